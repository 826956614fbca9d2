#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "update/download_transport.h"

namespace update {
namespace {

// The downloader's transport over one libcurl easy handle, driven through a private
// multi handle so that the body can be pulled block by block like InternetReadFile. Both
// handles last from job to job, and the multi handle keeps the connection alive between
// them. Runs on the downloader's worker thread only.
class CCurlDownloadTransport : public IDownloadTransport {
public:
    explicit CCurlDownloadTransport(const DownloadTimeouts& timeouts) : timeouts_(timeouts) {
        (void)curl_global_init(CURL_GLOBAL_ALL);  // on failure curl_easy_init fails below
        easy_ = curl_easy_init();
        multi_ = curl_multi_init();
    }
    ~CCurlDownloadTransport() override {
        Close();
        {
            std::lock_guard<std::mutex> hold(abortMutex_);
            if (multi_)
                curl_multi_cleanup(multi_);
            if (easy_)
                curl_easy_cleanup(easy_);
            multi_ = nullptr;
            easy_ = nullptr;
        }
        curl_global_cleanup();
    }

    bool Open(const char* address) override {
        Close();
        CURLU* parsed = curl_url();
        char* scheme = nullptr;
        bool ok = parsed && curl_url_set(parsed, CURLUPART_URL, address, 0) == CURLUE_OK &&
                  curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                  (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0);
        curl_free(scheme);
        curl_url_cleanup(parsed);
        if (!ok)
            return false;
        url_ = address;
        return easy_ && multi_ && !aborted_.load();
    }

    bool Probe(int64_t* length, int64_t* lastModified) override {
        if (!Begin(true, 0))
            return false;
        while (!done_)
            Pump([] { return false; });
        curl_off_t size = -1, time = -1;
        // A refused query leaves -1, which fails the probe below.
        (void)curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
        (void)curl_easy_getinfo(easy_, CURLINFO_FILETIME_T, &time);
        bool ok = result_ == CURLE_OK && size >= 0 && time >= 0;
        EndRequest();
        *length = size;
        *lastModified = time;
        return ok;
    }

    bool SendGet(int64_t offset, const std::string& ifRange, int* status) override {
        if (!Begin(false, offset, ifRange))
            return false;
        while (!headersDone_ && !done_)
            Pump([this] { return headersDone_; });
        long code = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
        *status = static_cast<int>(code);
        return code != 0;
    }

    int64_t ContentRangeStart() override { return contentRangeStart_; }

    bool AnswerFile(int64_t* length, int64_t* lastModified) override {
        long code = 0;
        curl_off_t size = -1;
        curl_off_t time = -1;
        (void)curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
        if (code == 206)
            size = contentRangeTotal_;
        else
            (void)curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
        (void)curl_easy_getinfo(easy_, CURLINFO_FILETIME_T, &time);
        if (size < 0 || time < 0)
            return false;
        *length = size;
        *lastModified = time;
        return true;
    }

    bool Read(char* buffer, size_t size, size_t* got) override {
        *got = 0;
        target_ = buffer;
        targetSize_ = size;
        targetUsed_ = 0;
        TakeSpill();
        if (paused_ && targetUsed_ < targetSize_) {
            paused_ = false;
            curl_easy_pause(easy_, CURLPAUSE_CONT);
        }
        // Only what has arrived, as on WinINet: a slow body must not hold the worker for a
        // buffer's worth of time.
        while (targetUsed_ == 0 && !done_ && !paused_)
            Pump([this] { return targetUsed_ > 0; });
        *got = targetUsed_;
        target_ = nullptr;
        // A cut or stalled transfer ends with an error once its bytes are handed out.
        return targetUsed_ > 0 || !done_ || result_ == CURLE_OK;
    }

    void Close() override {
        EndRequest();
        curl_slist_free_all(headers_);
        headers_ = nullptr;
    }

    void Abort() override {
        std::lock_guard<std::mutex> hold(abortMutex_);
        aborted_.store(true);
        if (multi_)
            (void)curl_multi_wakeup(multi_);  // missed, the poll's 200 ms cap ends the wait
    }

private:
    bool Begin(bool head, int64_t offset, const std::string& ifRange = std::string()) {
        EndRequest();
        if (!easy_ || aborted_.load())
            return false;
        curl_easy_reset(easy_);
        curl_slist_free_all(headers_);  // the handle no longer points at it after the reset
        headers_ = nullptr;
        std::string range = std::to_string(offset) + "-";
        bool ok = curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str()) == CURLE_OK &&
                  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
                  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
                  curl_easy_setopt(easy_, CURLOPT_USERAGENT, "Breakpoint Continue Download") ==
                      CURLE_OK &&
                  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 204800L) == CURLE_OK &&
                  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                                   static_cast<long>(timeouts_.connectMs
                                                         ? timeouts_.connectMs
                                                         : kDownloadConnectLimitMs)) == CURLE_OK &&
                  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, OnHeader) == CURLE_OK &&
                  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this) == CURLE_OK &&
                  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK &&
                  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this) == CURLE_OK &&
                  curl_easy_setopt(easy_, CURLOPT_FILETIME, 1L) == CURLE_OK;
        if (head)
            ok = ok && curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L) == CURLE_OK;
        else
            ok = ok && curl_easy_setopt(easy_, CURLOPT_RANGE, range.c_str()) == CURLE_OK;
        if (!ifRange.empty()) {
            headers_ = curl_slist_append(nullptr, ("If-Range: " + ifRange).c_str());
            ok =
                ok && headers_ && curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_) == CURLE_OK;
        }
        if (!ok || curl_multi_add_handle(multi_, easy_) != CURLM_OK)
            return false;
        added_ = true;
        done_ = false;
        headersDone_ = false;
        result_ = CURLE_OK;
        contentRangeStart_ = -1;
        contentRangeTotal_ = -1;
        spill_.clear();
        spillAt_ = 0;
        paused_ = false;
        lastBytes_ = std::chrono::steady_clock::now();
        return true;
    }

    void EndRequest() {
        if (added_)
            curl_multi_remove_handle(multi_, easy_);
        added_ = false;
        spill_.clear();
        spillAt_ = 0;
    }

    // One round of libcurl work; waits for the socket only while `satisfied` says more
    // is needed, so a filled buffer returns at once.
    template <typename Satisfied>
    void Pump(Satisfied satisfied) {
        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE) {
                done_ = true;
                result_ = message->data.result;
            }
        }
        if (done_ || satisfied())
            return;
        curl_multi_poll(multi_, nullptr, 0, 200, nullptr);
        if (aborted_.load()) {
            done_ = true;
            result_ = CURLE_ABORTED_BY_CALLBACK;
            return;
        }
        // Like WinINet's receive time-out: no byte for this long ends the transfer.
        // (libcurl's low-speed limit averages over seconds and reacts far later.)
        auto silent = std::chrono::steady_clock::now() - lastBytes_;
        if (silent > std::chrono::milliseconds(timeouts_.receiveMs ? timeouts_.receiveMs
                                                                   : kDownloadReceiveLimitMs)) {
            done_ = true;
            result_ = CURLE_OPERATION_TIMEDOUT;
        }
    }

    void TakeSpill() {
        size_t n = std::min(spill_.size() - spillAt_, targetSize_ - targetUsed_);
        if (n == 0)
            return;
        std::memcpy(target_ + targetUsed_, spill_.data() + spillAt_, n);
        targetUsed_ += n;
        spillAt_ += n;
        if (spillAt_ == spill_.size()) {
            spill_.clear();
            spillAt_ = 0;
        }
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<CCurlDownloadTransport*>(self);
        size_t n = size * count;
        t->lastBytes_ = std::chrono::steady_clock::now();
        std::string line(data, n);
        if (line == "\r\n" || line == "\n") {
            long code = 0;
            curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &code);
            // Interim answers and redirects that libcurl follows have their own heads.
            if (code >= 200 && !(code >= 300 && code < 400))
                t->headersDone_ = true;
        } else if (line.size() > 14 && strncasecmp(line.c_str(), "content-range:", 14) == 0) {
            const char* p = line.c_str() + 14;
            while (*p == ' ')
                ++p;
            if (!ParseContentRange(p, &t->contentRangeStart_, &t->contentRangeTotal_)) {
                t->contentRangeStart_ = -1;
                t->contentRangeTotal_ = -1;
            }
        } else if (line.compare(0, 5, "HTTP/") == 0) {
            t->contentRangeStart_ = -1;
            t->contentRangeTotal_ = -1;
        }
        return n;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<CCurlDownloadTransport*>(self);
        size_t n = size * count;
        t->headersDone_ = true;
        t->lastBytes_ = std::chrono::steady_clock::now();
        size_t room = t->target_ && t->spill_.empty() ? t->targetSize_ - t->targetUsed_ : 0;
        // Nobody is reading: libcurl keeps the block until Read resumes the transfer, so
        // memory stays at one block however fast the server sends.
        if (room == 0) {
            t->paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        size_t direct = std::min(n, room);
        std::memcpy(t->target_ + t->targetUsed_, data, direct);
        t->targetUsed_ += direct;
        t->spill_.insert(t->spill_.end(), data + direct, data + n);
        return n;
    }

    DownloadTimeouts timeouts_;
    std::string url_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    curl_slist* headers_ = nullptr;  // the request's extra headers, alive while it runs
    bool added_ = false;
    bool done_ = false;
    bool headersDone_ = false;
    CURLcode result_ = CURLE_OK;
    int64_t contentRangeStart_ = -1;
    int64_t contentRangeTotal_ = -1;  // -1 also for "*"
    char* target_ = nullptr;
    size_t targetSize_ = 0;
    size_t targetUsed_ = 0;
    std::vector<char> spill_;
    size_t spillAt_ = 0;
    bool paused_ = false;
    std::chrono::steady_clock::time_point lastBytes_;
    // Abort comes from another thread; the lock keeps multi_ alive while it wakes it.
    std::mutex abortMutex_;
    std::atomic<bool> aborted_{false};
};

}  // namespace

std::unique_ptr<IDownloadTransport> CreateDownloadTransport(const DownloadTimeouts& timeouts) {
    return std::make_unique<CCurlDownloadTransport>(timeouts);
}

}  // namespace update
