#include "update/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "app/base/shared_helpers.h"
#include "qxlib/clock/clock.h"
#include "qxlib/log/log.h"
#include "qxlib/string/strings.h"
#include "update/file_replace.h"
#include "update/resource_scramble.h"

namespace update {

using qxlib::sync::lock::CScopedLock;

namespace {

CCurlHttpClient* g_client = nullptr;
std::mutex g_instanceMutex;
int g_failInstances = 0;  // under g_instanceMutex

// libcurl's verbose lines go to the log facility instead of stderr; with no sink
// installed LogMessage returns at once.
int VerboseToLog(CURL*, curl_infotype type, char* data, size_t size, void*) {
    if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
        return 0;
    while (size > 0 && (data[size - 1] == '\n' || data[size - 1] == '\r'))
        --size;
    LogMessage(kLogInfo, "%.*s", static_cast<int>(size), data);
    return 0;
}

// A list's first n entries, taken off in order. The main list belongs to its consumer.
template <typename T>
std::vector<T> TakeFront(qxlib::container::CQueueList<T>& queue, int n) {
    if (n <= 0)
        return {};
    std::vector<T> taken(queue.Items(), queue.Items() + n);
    int rest = queue.Count() - n;
    if (rest > 0)
        // NOLINTNEXTLINE(bugprone-sizeof-expression): T is the stored pointer type.
        std::memmove(queue.Items(), queue.Items() + n, sizeof(T) * static_cast<size_t>(rest));
    auto& plain = static_cast<qxlib::container::CBaseList<T>&>(queue);
    while (plain.Count() > rest)
        plain.RemoveAt(plain.Count() - 1);
    return taken;
}

}  // namespace

struct CCurlHttpClient::PooledHandle {
    CURL* easy = nullptr;
    // One error buffer per handle: with a shared one, concurrent transfers would report
    // each other's errors.
    char error[CURL_ERROR_SIZE] = {};
    // The transfer's body and its cap, while the handle runs one.
    std::vector<char>* body = nullptr;
    int64_t bodyLimit = 0;
};

size_t CCurlHttpClient::AppendBody(char* data, size_t size, size_t count, void* target) {
    auto* handle = static_cast<PooledHandle*>(target);
    size_t n = size * count;
    if (static_cast<int64_t>(handle->body->size() + n) > handle->bodyLimit) {
        return 0;  // anything but n fails the transfer (CURLE_WRITE_ERROR)
    }
    std::vector<char>* body = handle->body;
    if (body->empty()) {
        // Room for an announced length at once (a reused buffer may be too small), instead
        // of a doubling series of copies.
        curl_off_t announced = -1;
        if (curl_easy_getinfo(handle->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                CURLE_OK &&
            announced > 0 && announced <= handle->bodyLimit)
            body->reserve(static_cast<size_t>(announced));
    }
    body->insert(body->end(), data, data + n);
    return n;
}

struct CCurlHttpClient::Transfer {
    PooledHandle* handle;
    curl_slist* headers;
    CCurlHttpResponse* response;
};

CCurlHttpClient* CCurlHttpClient::Instance() {
    std::lock_guard<std::mutex> hold(g_instanceMutex);
    if (g_client)
        return g_client;
    // Global set-up first: libcurl's implicit one inside curl_easy_init is not
    // thread-safe.
    (void)curl_global_init(CURL_GLOBAL_ALL);  // on failure curl_easy_init fails below
    auto* client = new CCurlHttpClient();
    bool injected = g_failInstances > 0;
    if (injected)
        --g_failInstances;
    bool made = true;
    for (int i = 0; i < kPoolSize && made; ++i) {
        auto* handle = new PooledHandle();
        handle->easy = injected && i == kPoolSize / 2 ? nullptr : curl_easy_init();
        client->allHandles_.push_back(handle);
        made = handle->easy && client->SetUpHandle(handle);
        if (made)
            client->pool_.push_back(handle);
    }
    if (made)
        client->multi_ = curl_multi_init();
    // A half-made client would take requests that nothing ever runs: none is kept.
    if (!made || !client->multi_) {
        delete client;
        LogMessage(kLogError, "http client: start failed, no %s",
                   made ? "multi handle" : "transfer handle");
        return nullptr;
    }
    g_client = client;
    return g_client;
}

CCurlHttpClient::CCurlHttpClient() {
    owners_[0];  // owner 0, the user-interface thread, takes answers from the start
}

CCurlHttpClient* CCurlHttpClient::Existing() {
    std::lock_guard<std::mutex> hold(g_instanceMutex);
    return g_client;
}

void CCurlHttpClient::FailNextInstances(int count) {
    std::lock_guard<std::mutex> hold(g_instanceMutex);
    g_failInstances = count;
}

// The per-handle global DNS cache stays off: the share object below caches instead.
static CURLcode DisableGlobalDnsCache(CURL* easy) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return curl_easy_setopt(easy, CURLOPT_DNS_USE_GLOBAL_CACHE, 0L);
#pragma GCC diagnostic pop
}

bool CCurlHttpClient::SetUpHandle(PooledHandle* handle) {
    CURL* easy = handle->easy;
    // Addresses come from remote documents: only http and https, also on redirects, so
    // that no file:// or other scheme reaches the local disk or other services. A library
    // that refuses the restriction must not run transfers without it.
    if (curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handle->error) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(transferTimeout)) != CURLE_OK ||
        DisableGlobalDnsCache(easy) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
        return false;
    // The rest are ignored when refused: each only tunes a transfer that works without it
    // (no signals, the DNS cache, the Referer, the verbose text), and the two TLS checks
    // are the library's defaults anyway.
    (void)curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    (void)curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    (void)curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    (void)curl_easy_setopt(easy, CURLOPT_AUTOREFERER, 1L);
    if (!share_) {
        share_ = curl_share_init();
        (void)curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    (void)curl_easy_setopt(easy, CURLOPT_SHARE, share_);
    (void)curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 259200L);
    (void)curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, VerboseToLog);
    return true;
}

bool CCurlHttpClient::Start() {
    if (started_)
        return false;
    stop_.store(0);
    started_ = true;
    transferThread_ = std::thread(&CCurlHttpClient::TransferLoop, this);
    writerThread_ = std::thread(&CCurlHttpClient::WriterLoop, this);
    // Both threads are up before the first request can arrive.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    while ((transferRunning_.load() == 0 || writerRunning_.load() == 0) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

int CCurlHttpClient::AddRequest(std::unique_ptr<CCurlHttpRequest> request) {
    CScopedLock hold(&requestLock_);
    int32_t stop = stop_.load();
    if (stop != 0)
        return stop;
    if (!started_.load())
        return kRefusedNotStarted;
    // The transfer thread sleeps in curl_multi_poll; a new request wakes it. Requests
    // that join a batch not yet taken need no wake-up of their own: the one the batch's
    // first request sent is still due, and the thread takes the whole batch at once.
    bool wake = requests_.Incoming().Count() == 0;
    requests_.Push(request.release());
    if (wake && multi_)
        (void)curl_multi_wakeup(multi_);  // a lost wake-up costs at most the 1 s poll cap
    return 0;
}

bool CCurlHttpClient::PrepareGet(PooledHandle* handle, CCurlHttpResponse* response,
                                 void** headersOut) {
    CURL* easy = handle->easy;
    handle->error[0] = '\0';
    {
        std::lock_guard<std::mutex> hold(spareMutex_);
        if (!spareBodies_.empty()) {
            response->body.swap(spareBodies_.back());
            spareBodies_.pop_back();
        }
    }
    handle->body = &response->body;
    int64_t cap = response->request->maxBodyBytes;
    handle->bodyLimit = cap > 0 && cap < maxBodyBytes ? cap : maxBodyBytes;
    curl_slist* headers = curl_slist_append(nullptr, "Connection: keep-alive");
    if (headers) {
        curl_slist* more = curl_slist_append(headers, "Keep-alive: 300");
        if (!more) {
            curl_slist_free_all(headers);
            headers = nullptr;
        }
    }
    *headersOut = headers;
    if (!headers)
        return false;
    return curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_URL, response->request->url.c_str()) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendBody) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_POST, 0L) == CURLE_OK &&
           (response->request->headOnly
                ? curl_easy_setopt(easy, CURLOPT_NOBODY, 1L)
                : curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L)) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_AUTOREFERER, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEDATA, handle) == CURLE_OK &&
           // A HEAD's announced length is the file's, not a body that comes.
           curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                            static_cast<curl_off_t>(
                                response->request->headOnly ? 0 : handle->bodyLimit)) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(transferTimeout)) ==
               CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout)) ==
               CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, transferLimitMs) == CURLE_OK;
}

void CCurlHttpClient::ResetHandle(PooledHandle* handle) {
    CURL* easy = handle->easy;
    if (curl_easy_setopt(easy, CURLOPT_PROXY, nullptr) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_COOKIE, nullptr) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_RANGE, nullptr) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_NOBODY, 0L) == CURLE_OK)
        (void)curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);  // the next transfer sets it again
    // The header list and the body die with their transfer; the handle must not point
    // at them. Clearing a list cannot fail.
    (void)curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    handle->body = nullptr;
}

void CCurlHttpClient::Recycle(CCurlHttpResponse* response) {
    std::vector<char>& body = response->body;
    if (body.capacity() > 0 && body.capacity() <= kSpareBodyBytes) {
        body.clear();
        std::lock_guard<std::mutex> hold(spareMutex_);
        if (spareBodies_.size() < static_cast<size_t>(kPoolSize))
            spareBodies_.push_back(std::move(body));
    }
    delete response;
}

void CCurlHttpClient::Complete(CCurlHttpResponse* response) {
    {
        std::lock_guard<std::mutex> hold(ownerMutex_);
        auto owner = owners_.find(response->request->owner);
        if (owner != owners_.end()) {
            OwnerEntry& entry = owner->second;
            entry.completed.push_back(response);
            // Later answers join the batch that this wake-up's dispatch takes. The first
            // wake-up of a transfer round goes at once, so a single answer never waits; one
            // more for answers that came after the owner took the first waits for the end
            // of the round (WakeOwners), so those are taken together.
            if (entry.completed.size() == 1 && entry.wake) {
                if (wakeEachAnswer || !entry.wokenThisRound)
                    entry.wake(entry.context);
                else
                    entry.wakeDue = true;
                entry.wokenThisRound = wakesDue_ = true;
            }
            return;
        }
    }
    // Its owner has closed: nobody takes it.
    LogMessage(kLogInfo, "http client: answer for closed owner %u dropped: %s",
               static_cast<unsigned>(response->request->owner), response->request->url.c_str());
    Recycle(response);
}

void CCurlHttpClient::WakeOwners() {
    if (!wakesDue_)
        return;
    wakesDue_ = false;
    std::lock_guard<std::mutex> hold(ownerMutex_);
    for (auto& owner : owners_) {
        OwnerEntry& entry = owner.second;
        // One the owner has emptied meanwhile has nothing to take.
        if (entry.wakeDue && entry.wake && !entry.completed.empty())
            entry.wake(entry.context);
        entry.wakeDue = entry.wokenThisRound = false;
    }
}

uint32_t CCurlHttpClient::OpenOwner(Waker wake, void* context) {
    std::lock_guard<std::mutex> hold(ownerMutex_);
    do
        ++lastOwner_;
    while (lastOwner_ == 0 || owners_.count(lastOwner_));
    OwnerEntry& entry = owners_[lastOwner_];
    entry.wake = wake;
    entry.context = context;
    return lastOwner_;
}

void CCurlHttpClient::CloseOwner(uint32_t owner) {
    std::vector<CCurlHttpResponse*> left;
    {
        std::lock_guard<std::mutex> hold(ownerMutex_);
        auto it = owners_.find(owner);
        if (owner == 0 || it == owners_.end())
            return;
        left.swap(it->second.completed);
        owners_.erase(it);
    }
    for (CCurlHttpResponse* response : left)
        Recycle(response);
}

void CCurlHttpClient::SetDefaultWaker(Waker wake, void* context) {
    SetOwnerWaker(0, wake, context);
}

void CCurlHttpClient::SetOwnerWaker(uint32_t owner, Waker wake, void* context) {
    std::lock_guard<std::mutex> hold(ownerMutex_);
    auto it = owners_.find(owner);
    if (it == owners_.end())
        return;
    OwnerEntry& entry = it->second;
    entry.wake = wake;
    entry.context = context;
    // Answers that came before the waker would otherwise wait: only the first of a batch
    // wakes.
    if (wake && !entry.completed.empty())
        wake(context);
}

bool CCurlHttpClient::StartPending(bool* running) {
    requests_.Flush();
    int n = std::min(static_cast<int>(pool_.size()), requests_.Count());
    if (n < 1) {
        *running = pool_.size() < static_cast<size_t>(kPoolSize);
        return false;
    }
    bool started = false;
    for (CCurlHttpRequest* request : TakeFront(requests_, n)) {
        auto* response = new CCurlHttpResponse(request);
        PooledHandle* handle = pool_.back();
        pool_.pop_back();
        void* headers = nullptr;
        if (request->kind == 0 && PrepareGet(handle, response, &headers) &&
            curl_multi_add_handle(multi_, handle->easy) == CURLM_OK) {
            transfers_.push_back({handle, static_cast<curl_slist*>(headers), response});
            started = true;
            continue;
        }
        curl_slist_free_all(static_cast<curl_slist*>(headers));
        LogMessage(kLogError, "fail %s", request->url.c_str());
        response->succeeded = false;
        response->errorText = handle->error;
        ResetHandle(handle);
        pool_.push_back(handle);
        Complete(response);
    }
    *running = !transfers_.empty();
    return started;
}

void CCurlHttpClient::FinishTransfer(void* easy, int result) {
    auto it = std::find_if(transfers_.begin(), transfers_.end(),
                           [&](const Transfer& t) { return t.handle->easy == easy; });
    if (it == transfers_.end())
        return;
    Transfer transfer = *it;
    transfers_.erase(it);
    curl_slist_free_all(transfer.headers);
    long code = 0;
    bool queried =
        curl_easy_getinfo(transfer.handle->easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK;
    CCurlHttpResponse* response = transfer.response;
    response->statusCode = static_cast<int32_t>(code);
    response->succeeded = result == CURLE_OK && queried && code == 200;
    if (!response->succeeded)
        response->errorText = transfer.handle->error;
    (void)curl_multi_remove_handle(multi_, transfer.handle->easy);  // it is in the multi
    ResetHandle(transfer.handle);
    pool_.push_back(transfer.handle);
    Complete(response);
}

void CCurlHttpClient::TransferLoop() {
    int32_t expected = 0;
    if (!transferRunning_.compare_exchange_strong(expected, 1))
        return;
    while (stop_.load() == 0) {
        bool running = false;
        StartPending(&running);
        int stillRunning = 0;
        if (running)
            (void)curl_multi_perform(multi_, &stillRunning);  // errors end their transfers
        bool returned = false;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE) {
                FinishTransfer(message->easy_handle, message->data.result);
                returned = true;
            }
        }
        // The answers of this round that came after their owner's first wake-up.
        WakeOwners();
        // A returned handle may take the next queued request at once.
        if (returned)
            continue;
        // Waits for socket activity, libcurl's own timers, or a wake-up from AddRequest
        // or Shutdown; the 1 s cap only bounds the cost of a missed wake-up.
        (void)curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);  // any return means look again
    }
    transferRunning_.store(0);
}

void CCurlHttpClient::DispatchResponses(uint32_t owner) {
    if (stop_.load() != 0 || !started_)
        return;
    uint64_t begin = TickCount64();
    std::vector<CCurlHttpResponse*> ready;
    {
        std::lock_guard<std::mutex> hold(ownerMutex_);
        auto it = owners_.find(owner);
        if (it != owners_.end())
            ready.swap(it->second.completed);
    }
    for (CCurlHttpResponse* response : ready) {
        CCurlHttpRequest* request = response->request;
        if (request->user && request->callback)
            request->callback(request->user, response);
    }
    bool handedOver = false;
    {
        CScopedLock hold(&saveLock_);
        for (auto it = ready.rbegin(); it != ready.rend(); ++it) {
            CCurlHttpResponse* response = *it;
            if (response->request->saveToFile && !response->request->headOnly &&
                response->succeeded && KeepForWriter(response)) {
                saves_.Push(response);
                handedOver = true;
            } else {
                Recycle(response);
            }
        }
    }
    if (handedOver) {
        std::lock_guard<std::mutex> hold(writerMutex_);
        writerSignalled_ = true;
        writerWake_.notify_one();
    }
    uint64_t spent = TickCount64() - begin;
    if (!ready.empty() && spent > 1)
        LogMessage(kLogInfo, "time response=%d", static_cast<int>(spent));
}

bool CCurlHttpClient::KeepForWriter(CCurlHttpResponse* response) {
    int64_t bytes = static_cast<int64_t>(response->body.size());
    // One body always fits, however large: the writer is idle then.
    int64_t pending = pendingSaveBytes_.load();
    if (pending > 0 && pending + bytes > maxPendingSaveBytes) {
        std::string name = qxlib::string::Utf16ToUtf8(response->request->localPath.c_str());
        LogMessage(kLogError, "cache write dropped %s", name.c_str());
        return false;
    }
    pendingSaveBytes_ += bytes;
    return true;
}

void CCurlHttpClient::WriteCacheFile(CCurlHttpResponse* response) {
    const std::u16string& path = response->request->localPath;
    if (path.empty())
        return;
    if (!app::FileExists(path.c_str())) {
        char16_t parent[4096];
        if (app::ParentDirectory(path.c_str(), parent, sizeof(parent) / sizeof(parent[0])) > 0)
            app::CreateDirectoryChain(parent);
    }
    std::vector<char>& body = response->body;
    size_t head = std::min<size_t>(kResourceScrambleHead, body.size());
    ResourceScramble(reinterpret_cast<unsigned char*>(body.data()), static_cast<int>(head));
    // A file that cannot be written leaves the old copy (or none); it is fetched again.
    if (!ReplaceFileContents(path.c_str(), body.data(), static_cast<int64_t>(body.size()))) {
        std::string name = qxlib::string::Utf16ToUtf8(path.c_str());
        LogMessage(kLogError, "cache write failed %s", name.c_str());
    }
}

void CCurlHttpClient::WriterLoop() {
    int32_t expected = 0;
    if (!writerRunning_.compare_exchange_strong(expected, 1))
        return;
    std::vector<CCurlHttpResponse*> work;
    while (stop_.load() == 0) {
        if (work.empty()) {
            saves_.Flush();
            work = TakeFront(saves_, saves_.Count());
        }
        if (work.empty()) {
            std::unique_lock<std::mutex> hold(writerMutex_);
            writerWake_.wait_for(hold, std::chrono::milliseconds(5000),
                                 [&] { return writerSignalled_ || stop_.load() != 0; });
            writerSignalled_ = false;
            continue;
        }
        // The dispatcher queued them last first; this restores the arrival order, so a
        // later answer for the same file is written last.
        for (auto it = work.rbegin(); it != work.rend(); ++it) {
            WriteCacheFile(*it);
            pendingSaveBytes_ -= static_cast<int64_t>((*it)->body.size());
            Recycle(*it);
        }
        work.clear();
    }
    for (CCurlHttpResponse* response : work)
        delete response;
    writerRunning_.store(0);
}

void CCurlHttpClient::StopThreads() {
    {
        CScopedLock hold(&requestLock_);
        int32_t expected = 0;
        stop_.compare_exchange_strong(expected, 1);
    }
    {
        std::lock_guard<std::mutex> hold(writerMutex_);
        writerWake_.notify_all();
    }
    if (multi_)
        (void)curl_multi_wakeup(multi_);  // missed, it costs at most the 1 s poll cap
    // Both threads notice the flag within one wake-up, so they are always joined: a
    // thread left running would use the handles freed below.
    if (writerThread_.joinable())
        writerThread_.join();
    if (transferThread_.joinable())
        transferThread_.join();
}

void CCurlHttpClient::Shutdown() {
    std::lock_guard<std::mutex> hold(g_instanceMutex);
    if (!g_client)
        return;
    delete g_client;
    g_client = nullptr;
}

CCurlHttpClient::~CCurlHttpClient() {
    StopThreads();
    // Transfers still running are cancelled; their requests go with them.
    for (Transfer& t : transfers_) {
        (void)curl_multi_remove_handle(multi_, t.handle->easy);  // the handle goes next anyway
        curl_slist_free_all(t.headers);
        delete t.response;
    }
    transfers_.clear();
    for (PooledHandle* handle : allHandles_) {
        if (handle->easy)
            curl_easy_cleanup(handle->easy);
        delete handle;
    }
    allHandles_.clear();
    pool_.clear();
    if (multi_)
        (void)curl_multi_cleanup(multi_);  // nothing is left to report a failure to
    if (share_)
        (void)curl_share_cleanup(share_);
    curl_global_cleanup();
    requests_.Flush();
    for (int i = 0; i < requests_.Count(); ++i)
        delete requests_[i];
    saves_.Flush();
    for (int i = 0; i < saves_.Count(); ++i)
        delete saves_[i];
    for (auto& owner : owners_) {
        for (CCurlHttpResponse* response : owner.second.completed)
            delete response;
    }
}

}  // namespace update
