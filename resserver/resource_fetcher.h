#pragma once
// The session server's way to the content server: queue a GET of resource base + path
// with the cache file as its save target, and later hand the result back on the work
// thread. The product's fetcher runs over CCurlHttpClient; tests may put in their own.
#include <cstdint>
#include <memory>
#include <string>

namespace resserver {

class CSessionServer;

struct tagFetchOrder {
    std::string url;
    std::u16string localPath;  // empty: the body is answered but not stored
    int clientId = 0;
    std::string name;
    std::uint32_t tags[3] = {0, 0, 0};
};

struct tagFetchResult {
    const tagFetchOrder* order = nullptr;
    bool succeeded = false;
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
};

class IResourceFetcher {
public:
    virtual ~IResourceFetcher() = default;
    // Any thread; returns at once. False when no answer will ever come.
    virtual bool Fetch(CSessionServer* server, const tagFetchOrder& order) = 0;
    // Work thread, once per step: calls server->OnFetchDone for every finished fetch.
    virtual void DispatchResponses() = 0;
    // Work thread, at its start: from now on a finished fetch calls wake(context) on
    // another thread. True when it will; otherwise the thread has to look often.
    virtual bool AttachWaker(void (*wake)(void* context), void* context) {
        (void)wake;
        (void)context;
        return false;
    }
    // Work thread, at its end: after it returns wake is never called again.
    virtual void DetachWaker() {}
};

// A fetcher over the process-wide CCurlHttpClient, for one server; it saves successful
// bodies into the cache with their head scrambled.
std::unique_ptr<IResourceFetcher> NewCurlResourceFetcher();

}  // namespace resserver
