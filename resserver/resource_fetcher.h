#pragma once
// The session server's way to the content server: queue a GET of resource base + path
// with the cache file as its save target, and later hand the result back on the work
// thread. The product's fetcher runs over CCurlHttpClient; tests may put in their own.
#include <cstdint>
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
};

// The product's fetcher over the process-wide CCurlHttpClient; it saves successful bodies
// into the cache with their head scrambled.
IResourceFetcher* CurlResourceFetcher();

}  // namespace resserver
