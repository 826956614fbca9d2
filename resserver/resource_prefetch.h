#pragma once
// The resources the last session used (resource_usage.h) whose cached copy no longer
// matches the dictionary, fetched in the background once the dictionary is loaded, so that
// the game finds them in the cache instead of waiting for each as it asks. The fetches go
// through the process's CCurlHttpClient with the cache file as their save target (the same
// client, writer and caps as the local server's own fetches), on an owner of their own:
// the update window takes the answers while it is open, the local server's work thread
// from the game's start on. A game request for a resource still on its way joins that
// fetch instead of starting another. Nothing here holds up the game window. Logs a line per
// resource and, when the last has come, the total.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "resserver/resource_fetcher.h"

namespace update {
class CCurlHttpResponse;
}

namespace resserver {

class CSessionServer;

// Hands a fetch's answer to the server that asked for order. A body over the HTTP client's
// cap fails, which keeps the 32-bit length honest whatever the client lets through.
void DeliverFetchAnswer(CSessionServer* server, const tagFetchOrder* order,
                        const update::CCurlHttpResponse& response);

// The used names whose entry in the loaded dictionary differs from before (the dictionary
// the cache was filled against): only these can have gone stale, so an unchanged start
// reads no cache file for the prefetch.
std::vector<std::string> ChangedResources(const std::vector<std::string>& used,
                                          const std::map<std::string, std::uint32_t>& before);

class CResourcePrefetch {
public:
    typedef void (*Waker)(void* context);

    // Fetches base + name for each of names whose cache file in directory (ending with
    // the separator) does not hold what the loaded dictionary expects. Returns how many
    // were asked for; 0 when a prefetch runs already, or there is no HTTP client.
    int Start(const std::u16string& directory, const std::string& base,
              const std::vector<std::string>& names);
    // The thread that takes the answers: wake(context) runs when one comes (null: none
    // until the next call). After it returns the old waker never runs again.
    void SetWaker(Waker wake, void* context);
    // The waking thread: handles the answers that came (log lines, joined requests).
    void Dispatch();
    // Work thread (the local server's fetcher): when order's address is being prefetched,
    // the answer goes to server->OnFetchDone with order as well, and true.
    bool Join(CSessionServer* server, const tagFetchOrder& order);
    // Asked for and answered so far.
    void Progress(int* done, int* total);
    // Ends the prefetch: answers still to come are dropped (exit, and between tests).
    void Stop();

private:
    struct Waiter {
        CSessionServer* server;
        tagFetchOrder order;
    };
    struct Pending {
        std::string name;
        std::vector<Waiter> waiters;
    };
    static void OnAnswer(void* user, update::CCurlHttpResponse* response);
    void Answer(update::CCurlHttpResponse* response);

    std::mutex mutex_;  // the fields below; Dispatch runs under dispatchMutex_
    std::mutex dispatchMutex_;
    std::uint32_t owner_ = 0;
    Waker wake_ = nullptr;
    void* context_ = nullptr;
    std::map<std::string, Pending> pending_;  // by address
    int total_ = 0;
    int done_ = 0;
    int fetched_ = 0;
    std::int64_t bytes_ = 0;
    std::uint64_t started_ = 0;
};

// The process's prefetch.
CResourcePrefetch& ResourcePrefetch();

}  // namespace resserver
