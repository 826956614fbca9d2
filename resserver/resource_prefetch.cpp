/*
 * Fetches stale cache files in the background through the shared HTTP client and passes the
 * answers on. Start queues a request per stale name and files it in pending_ under its address.
 * Dispatch lets the client deliver through OnAnswer to Answer, which removes the entry, counts it
 * and serves the orders that Join attached meanwhile. mutex_ guards the fields, while
 * dispatchMutex_ keeps Stop from closing the owner in the middle of a dispatch; where both are
 * held, dispatchMutex_ is taken first.
 */
#include "resserver/resource_prefetch.h"

#include "qxlib/clock/clock.h"
#include "qxlib/log/log.h"
#include "resserver/cache_path.h"
#include "resserver/protocol.h"
#include "resserver/resource_usage.h"
#include "resserver/session_server.h"
#include "update/curl_http_client.h"
#include "update/resource_checksum.h"
#include "update/resource_dictionary.h"

using update::CCurlHttpClient;
using update::CCurlHttpRequest;
using update::CCurlHttpResponse;

namespace resserver {

std::vector<std::string> ChangedResources(const std::vector<std::string>& used,
                                          const std::map<std::string, std::uint32_t>& before) {
    std::vector<std::string> changed;
    for (const std::string& name : used) {
        auto old = before.find(name);
        // A name missing from before counts as 0. An entry that went from 5 to 7 is listed, one
        // still at 5 is not.
        uint32_t was = old == before.end() ? 0 : old->second;
        if (static_cast<uint32_t>(update::ResourceDictionary::Lookup(name)) != was)
            changed.push_back(name);
    }
    return changed;
}

int CResourcePrefetch::Start(const std::u16string& directory, const std::string& base,
                             const std::vector<std::string>& names) {
    CCurlHttpClient* client = CCurlHttpClient::Existing();
    if (client == nullptr || base.empty() || names.empty())
        return 0;
    // Held until the last request is queued, so Dispatch cannot read owner_, nor Answer compare
    // done_ with total_, while the list is still growing.
    std::lock_guard<std::mutex> hold(mutex_);
    // owner_ stays set after the last answer, so another Start needs a Stop first.
    if (owner_ != 0)
        return 0;
    started_ = TickCount64();
    for (const std::string& name : names) {
        std::u16string full;
        // As the game's own request would be stored; others are not the cache's.
        if (ClassifyCachePath(directory, name.c_str(), kWidePathUnits, &full) !=
            CachePathKind::kCacheable)
            continue;
        uint32_t expected = static_cast<uint32_t>(update::ResourceDictionary::Lookup(name));
        uint32_t cached = 0;
        // A file whose checksum cannot be taken counts as stale and is fetched like one with the
        // wrong sum.
        if (update::TryResourceChecksum(full.c_str(), true, &cached) && cached == expected)
            continue;
        std::string url = base + name;
        if (pending_.count(url))
            continue;
        if (owner_ == 0)
            owner_ = client->OpenOwner(wake_, context_);
        auto request = std::make_unique<CCurlHttpRequest>();
        request->kind = 0;
        request->url = url;
        request->localPath = full;
        request->saveToFile = true;
        request->user = this;
        request->callback = &CResourcePrefetch::OnAnswer;
        request->owner = owner_;
        // A request that was not queued must stay out of pending_ and total_: with no answer to
        // come, done_ would not reach total_.
        if (client->AddRequest(std::move(request)) != 0) {
            continue;
        }
        pending_[url].name = name;
        ++total_;
    }
    if (total_ > 0)
        LogMessage(kLogInfo, "prefetch: %d changed resources of the last session, fetching",
                   total_);
    return total_;
}

void CResourcePrefetch::SetWaker(Waker wake, void* context) {
    std::lock_guard<std::mutex> hold(mutex_);
    wake_ = wake;
    context_ = context;
    // With no owner yet, the stored pair waits until Start opens one with it.
    if (owner_ == 0)
        return;
    if (CCurlHttpClient* client = CCurlHttpClient::Existing())
        client->SetOwnerWaker(owner_, wake, context);
}

void CResourcePrefetch::Dispatch() {
    std::lock_guard<std::mutex> dispatching(dispatchMutex_);
    uint32_t owner = 0;
    {
        // mutex_ is held only to copy owner_. The dispatch below comes back into Answer, which
        // locks mutex_ itself, and a std::mutex cannot be taken twice by one thread.
        std::lock_guard<std::mutex> hold(mutex_);
        owner = owner_;
    }
    if (owner == 0)
        return;
    if (CCurlHttpClient* client = CCurlHttpClient::Existing())
        client->DispatchResponses(owner);
}

void CResourcePrefetch::OnAnswer(void* user, CCurlHttpResponse* response) {
    if (user != nullptr && response != nullptr && response->request != nullptr)
        static_cast<CResourcePrefetch*>(user)->Answer(response);
}

void CResourcePrefetch::Answer(CCurlHttpResponse* response) {
    const CCurlHttpRequest& request = *response->request;
    Pending pending;
    bool last = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = pending_.find(request.url);
        if (it == pending_.end())
            return;
        // Once the entry is moved out and erased, Join returns false for this address, so no
        // waiter can be added to a list already being served. Delivery then runs without mutex_.
        pending = std::move(it->second);
        pending_.erase(it);
        ++done_;
        if (response->succeeded) {
            ++fetched_;
            bytes_ += static_cast<std::int64_t>(response->body.size());
        }
        // Failed fetches count as done too: of 3 requests with one failure, done_ ends at 3 and
        // fetched_ at 2.
        last = done_ == total_;
    }
    LogMessage(kLogInfo, "prefetch: %s %s, %zu bytes%s", pending.name.c_str(),
               response->succeeded ? "fetched" : "failed", response->body.size(),
               pending.waiters.empty() ? "" : ", joined by the game");
    // The game asked meanwhile: its requests take this answer (the work thread's dispatch).
    for (Waiter& waiter : pending.waiters)
        DeliverFetchAnswer(waiter.server, &waiter.order, *response);
    if (last)
        LogMessage(kLogInfo, "prefetch: done, %d of %d resources fetched, %lld bytes, %llu ms",
                   fetched_, total_, static_cast<long long>(bytes_),
                   static_cast<unsigned long long>(TickCount64() - started_));
}

void DeliverFetchAnswer(CSessionServer* server, const tagFetchOrder* order,
                        const update::CCurlHttpResponse& response) {
    bool fits =
        response.body.size() <= static_cast<std::size_t>(update::CCurlHttpClient::kMaxBodyBytes);
    // The result points into order and response without copying, so both must outlive the
    // OnFetchDone call.
    tagFetchResult result;
    result.order = order;
    result.succeeded = response.succeeded && fits;
    result.data = reinterpret_cast<const std::uint8_t*>(response.body.data());
    result.length = fits ? static_cast<std::uint32_t>(response.body.size()) : 0;
    server->OnFetchDone(&result);
}

bool CResourcePrefetch::Join(CSessionServer* server, const tagFetchOrder& order) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = pending_.find(order.url);
    if (it == pending_.end())
        return false;
    // The order is copied, but server is kept as a bare pointer and must live until the answer is
    // delivered or Stop clears the entry.
    it->second.waiters.push_back({server, order});
    return true;
}

void CResourcePrefetch::Progress(int* done, int* total) {
    std::lock_guard<std::mutex> hold(mutex_);
    *done = done_;
    *total = total_;
}

void CResourcePrefetch::Stop() {
    // Waits for a running Dispatch to finish. Calling Stop from inside an answer would therefore
    // block on the thread's own lock.
    std::lock_guard<std::mutex> dispatching(dispatchMutex_);
    std::lock_guard<std::mutex> hold(mutex_);
    if (owner_ != 0) {
        if (CCurlHttpClient* client = CCurlHttpClient::Existing())
            client->CloseOwner(owner_);
    }
    owner_ = 0;
    wake_ = nullptr;
    context_ = nullptr;
    pending_.clear();
    total_ = done_ = fetched_ = 0;
    bytes_ = 0;
}

CResourcePrefetch& ResourcePrefetch() {
    static CResourcePrefetch prefetch;
    return prefetch;
}

}  // namespace resserver
