#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "update/download_transport.h"
#include "win/scoped_internet.h"

namespace update {
namespace {

int64_t FileTimeToUnixSeconds(const FILETIME& time) {
    ULARGE_INTEGER ticks;
    ticks.LowPart = time.dwLowDateTime;
    ticks.HighPart = time.dwHighDateTime;
    return static_cast<int64_t>(ticks.QuadPart / 10000000ULL) - 11644473600LL;
}

// The downloader's transport over WinINet: one session for all jobs and a connection per
// job, a HEAD probe and a ranged GET read with InternetReadFile. Runs on the downloader's
// worker.
class CWinInetDownloadTransport : public IDownloadTransport {
public:
    explicit CWinInetDownloadTransport(const DownloadTimeouts& timeouts) : timeouts_(timeouts) {
        session_.Reset(InternetOpenA("Breakpoint Continue Download", INTERNET_OPEN_TYPE_PRECONFIG,
                                     nullptr, nullptr, 0));
        if (session_ && timeouts_.connectMs) {
            DWORD ms = static_cast<DWORD>(timeouts_.connectMs);
            InternetSetOptionA(session_.Get(), INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof(ms));
        }
        if (session_)
            ApplyReceiveTimeout(session_.Get());
    }
    ~CWinInetDownloadTransport() override { Close(); }

    bool Open(const char* address) override {
        Close();
        char host[260] = {};
        char extra[260] = {};
        URL_COMPONENTSA parts = {};
        parts.dwStructSize = sizeof(parts);
        parts.lpszHostName = host;
        parts.dwHostNameLength = sizeof(host);
        parts.lpszUrlPath = path_;
        parts.dwUrlPathLength = sizeof(path_);
        parts.lpszExtraInfo = extra;
        parts.dwExtraInfoLength = sizeof(extra);
        if (!InternetCrackUrlA(address, 0, 0, &parts))
            return false;
        if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
            return false;
        if (std::strlen(path_) + std::strlen(extra) >= sizeof(path_))
            return false;
        std::strcat(path_, extra);
        // Never answered from or stored into the URL cache: a stale cached copy would
        // defeat the length and Range logic, and large files don't belong there.
        flags_ = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
        if (parts.nScheme == INTERNET_SCHEME_HTTPS)
            flags_ |= INTERNET_FLAG_SECURE;
        if (!session_)
            return false;
        connection_.Reset(InternetConnectA(session_.Get(), host, parts.nPort, nullptr, nullptr,
                                           INTERNET_SERVICE_HTTP, 0, 0));
        return static_cast<bool>(connection_);
    }

    bool Probe(int64_t* length, int64_t* lastModified) override {
        if (!OpenRequest("HEAD", nullptr))
            return false;
        bool ok = HttpSendRequestA(request_, nullptr, 0, nullptr, 0) &&
                  ReadLength(HTTP_QUERY_CONTENT_LENGTH, length) && ReadLastModified(lastModified);
        CloseRequest();
        return ok;
    }

    bool SendGet(int64_t offset, const std::string& ifRange, int* status) override {
        const char* accept[] = {"*/*", nullptr};
        if (!OpenRequest("GET", accept))
            return false;
        ApplyReceiveTimeout(request_);
        char header[128];
        std::snprintf(
            header, sizeof(header), "Range: bytes=%lld-\r\n%s%s%s", static_cast<long long>(offset),
            ifRange.empty() ? "" : "If-Range: ", ifRange.c_str(), ifRange.empty() ? "" : "\r\n");
        if (!HttpSendRequestA(request_, header, static_cast<DWORD>(-1), nullptr, 0))
            return false;
        DWORD code = 0;
        DWORD size = sizeof(code);
        if (!HttpQueryInfoW(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size,
                            nullptr))
            return false;
        *status = static_cast<int>(code);
        status_ = *status;
        return true;
    }

    int64_t ContentRangeStart() override {
        int64_t start = -1;
        int64_t total = -1;
        return ContentRange(&start, &total) ? start : -1;
    }

    bool AnswerFile(int64_t* length, int64_t* lastModified) override {
        int64_t start = -1;
        if (!request_)
            return false;
        bool haveLength = status_ == 206 ? ContentRange(&start, length) && *length >= 0
                                         : ReadLength(HTTP_QUERY_CONTENT_LENGTH, length);
        return haveLength && ReadLastModified(lastModified);
    }

    bool Read(char* buffer, size_t size, size_t* got) override {
        // Only what has arrived: InternetReadFile waits until the whole buffer is full, so
        // a slow body would keep the worker from seeing a stop for a buffer's worth of time.
        // When nothing is reported (a body cut short, under Wine, reports nothing though
        // bytes wait) the read itself tells the end from the bytes.
        DWORD available = 0;
        DWORD want = static_cast<DWORD>(size);
        if (InternetQueryDataAvailable(request_, &available, 0, 0) && available > 0 &&
            available < want)
            want = available;
        DWORD read = 0;
        BOOL ok = InternetReadFile(request_, buffer, want, &read);
        *got = ok ? read : 0;
        return ok != FALSE;
    }

    void Close() override {
        CloseRequest();
        connection_.Reset();
    }

    void Abort() override {
        std::lock_guard<std::mutex> hold(handlesMutex_);
        if (aborted_)
            return;
        aborted_ = true;
        // Closing a handle from another thread is WinINet's way to end a call blocked on
        // it. The handle is closed only here then, never again by CloseRequest.
        if (request_)
            InternetCloseHandle(request_);
    }

private:
    // A header of the open request read as a signed 64-bit decimal number.
    bool ReadLength(DWORD query, int64_t* value) {
        char text[30] = {};
        DWORD size = sizeof(text) - 1;
        if (!HttpQueryInfoA(request_, query, text, &size, nullptr))
            return false;
        *value = std::strtoll(text, nullptr, 10);
        return true;
    }

    bool ReadLastModified(int64_t* seconds) {
        SYSTEMTIME modified = {};
        DWORD size = sizeof(modified);
        FILETIME fileTime = {};
        if (!HttpQueryInfoA(request_, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME,
                            &modified, &size, nullptr) ||
            !SystemTimeToFileTime(&modified, &fileTime))
            return false;
        *seconds = FileTimeToUnixSeconds(fileTime);
        return true;
    }

    bool ContentRange(int64_t* start, int64_t* total) {
        char text[100] = {};
        DWORD size = sizeof(text) - 1;
        return request_ &&
               HttpQueryInfoA(request_, HTTP_QUERY_CONTENT_RANGE, text, &size, nullptr) &&
               ParseContentRange(text, start, total);
    }

    bool OpenRequest(const char* verb, const char** accept) {
        CloseRequest();
        std::lock_guard<std::mutex> hold(handlesMutex_);
        if (aborted_)
            return false;
        request_ = HttpOpenRequestA(connection_.Get(), verb, path_, "HTTP/1.1", nullptr, accept,
                                    flags_, 0);
        return request_ != nullptr;
    }

    // Set on the request as well: not every WinINet passes the session's value down.
    void ApplyReceiveTimeout(HINTERNET handle) {
        if (!timeouts_.receiveMs)
            return;
        DWORD ms = static_cast<DWORD>(timeouts_.receiveMs);
        InternetSetOptionA(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof(ms));
        InternetSetOptionA(handle, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &ms, sizeof(ms));
    }

    void CloseRequest() {
        std::lock_guard<std::mutex> hold(handlesMutex_);
        if (request_ && !aborted_)
            InternetCloseHandle(request_);
        request_ = nullptr;
    }

    DownloadTimeouts timeouts_;
    win::ScopedInternet session_;
    win::ScopedInternet connection_;
    HINTERNET request_ = nullptr;
    // Guards the request handle between the worker, which opens and closes it, and Abort.
    // The worker's calls on the handle run outside the lock: Abort must reach them.
    std::mutex handlesMutex_;
    bool aborted_ = false;
    DWORD flags_ = 0;
    int status_ = 0;  // the GET answer's
    char path_[260] = {};
};

}  // namespace

std::unique_ptr<IDownloadTransport> CreateDownloadTransport(const DownloadTimeouts& timeouts) {
    return std::make_unique<CWinInetDownloadTransport>(timeouts);
}

}  // namespace update
