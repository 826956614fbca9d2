#pragma once
// Shared pieces of the resserver tests: a log sink that records lines, a fetcher whose
// fetches the test completes by hand, and a served cache directory.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "resserver/resource_fetcher.h"
#include "resserver/session_server.h"

namespace resserver_test {

// How long a test waits for something that should happen: only a hang reaches it, since a
// busy two-core machine (or a sanitizer, or wine) can take seconds for what takes
// milliseconds alone.
constexpr int kWaitMs = 30000;

// Records every log line while alive.
class LogRecorder {
public:
    LogRecorder();
    ~LogRecorder();
    std::vector<std::string> Lines();
    bool Contains(const std::string& text);
    // Waits until a line containing text appears.
    bool WaitFor(const std::string& text, int timeoutMs = kWaitMs);
};

// Fetches wait until the test finishes them; results are handed over on the work thread,
// and a successful body is stored at the order's cache path first, head scrambled, as the
// product's fetcher does.
class ManualFetcher : public resserver::IResourceFetcher {
public:
    bool Fetch(resserver::CSessionServer* server, const resserver::tagFetchOrder& order) override;
    void DispatchResponses() override;

    std::vector<resserver::tagFetchOrder> Orders();
    bool WaitForOrders(std::size_t count, int timeoutMs = kWaitMs);
    // Completes the order at index with the given outcome (any thread).
    void Finish(std::size_t index, bool succeeded, const std::string& body);

private:
    struct Done {
        resserver::tagFetchOrder order;
        bool succeeded;
        std::string body;
    };
    std::mutex lock_;
    resserver::CSessionServer* server_ = nullptr;
    std::vector<resserver::tagFetchOrder> orders_;
    std::vector<Done> done_;
};

// Loads dictionary entries (name -> expected checksum) for one test and empties the
// dictionary again afterwards (it is process-wide).
class ScopedDictionary {
public:
    explicit ScopedDictionary(const std::vector<std::pair<std::string, std::uint32_t>>& entries);
    ~ScopedDictionary();
    bool loaded = false;
};

// Native form of a test path (UTF-16, with the platform's separators as given).
std::u16string Wide(const std::string& utf8);

}  // namespace resserver_test
