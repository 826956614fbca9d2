/*
 * Gives the session tests a process-wide log recorder and a fetcher under the test's control. The
 * server under test calls Fetch, which only queues the order; the test picks it by index and calls
 * Finish, and the next DispatchResponses stores a successful body and reports to the server. One
 * mutex guards the recorded lines and another the fetcher's lists, since test and server threads
 * meet there. Waiting is done by polling copies of that state.
 */
#include "resserver/tests/session_test_support.h"

#include <chrono>
#include <thread>

#include "qxlib/inet/socket_system.h"
#include "qxlib/log/log.h"
#include "qxlib/string/strings.h"
#include "update/file_replace.h"
#include "update/resource_dictionary.h"
#include "update/resource_dictionary_build.h"
#include "update/resource_scramble.h"

using update::FormatResourceDictionary;
using update::ReplaceFileContents;
using update::ResourceChecksumMap;
using update::ResourceDictionary;
using update::ResourceScramble;

namespace resserver_test {

namespace {
// Windows Sockets must be started before a server or client socket is made.
struct SocketsStarted {
    SocketsStarted() { qxlib::inet::socket::StartupSockets(); }
} g_socketsStarted;

// Global because the sink is a plain function with no object argument; two recorders alive at once
// would therefore share these lines.
std::mutex g_logLock;
std::vector<std::string> g_lines;

int RecordLine(int, const char* text, int length) {
    std::lock_guard<std::mutex> hold(g_logLock);
    g_lines.emplace_back(text, static_cast<size_t>(length));
    return 0;
}
}  // namespace

LogRecorder::LogRecorder() {
    {
        std::lock_guard<std::mutex> hold(g_logLock);
        g_lines.clear();
    }
    // Not under g_logLock: the log's own lock is held while the sink takes it.
    SetLogSink(&RecordLine);
}

LogRecorder::~LogRecorder() {
    SetLogSink(nullptr);
}

// Returns a copy, so a caller can search it while the server goes on logging.
std::vector<std::string> LogRecorder::Lines() {
    std::lock_guard<std::mutex> hold(g_logLock);
    return g_lines;
}

bool LogRecorder::Contains(const std::string& text) {
    for (const std::string& line : Lines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool LogRecorder::WaitFor(const std::string& text, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (Contains(text)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool ManualFetcher::Fetch(resserver::CSessionServer* server,
                          const resserver::tagFetchOrder& order) {
    std::lock_guard<std::mutex> hold(lock_);
    server_ = server;
    orders_.push_back(order);
    return true;
}

void ManualFetcher::DispatchResponses() {
    std::vector<Done> done;
    resserver::CSessionServer* server;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Takes the list and releases the lock first: a Fetch made from inside OnFetchDone would
        // otherwise lock lock_ twice on one thread, which std::mutex does not allow.
        done.swap(done_);
        server = server_;
    }
    for (Done& d : done) {
        if (d.succeeded && !d.order.localPath.empty()) {
            // A copy is scrambled because the server still gets the plain body below. A 700-byte
            // body has its first 256 bytes scrambled, a 12-byte body all 12.
            std::string stored = d.body;
            ResourceScramble(reinterpret_cast<unsigned char*>(&stored[0]),
                             static_cast<int>(stored.size() < 256 ? stored.size() : 256));
            ReplaceFileContents(d.order.localPath.c_str(), stored.data(),
                                static_cast<std::int64_t>(stored.size()));
        }
        resserver::tagFetchResult r;
        // The result borrows from d, which is gone once this function returns.
        r.order = &d.order;
        r.succeeded = d.succeeded;
        r.data = reinterpret_cast<const std::uint8_t*>(d.body.data());
        r.length = static_cast<std::uint32_t>(d.body.size());
        server->OnFetchDone(&r);
    }
}

std::vector<resserver::tagFetchOrder> ManualFetcher::Orders() {
    std::lock_guard<std::mutex> hold(lock_);
    return orders_;
}

bool ManualFetcher::WaitForOrders(std::size_t count, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (Orders().size() >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void ManualFetcher::Finish(std::size_t index, bool succeeded, const std::string& body) {
    std::lock_guard<std::mutex> hold(lock_);
    // Throws std::out_of_range for an order not yet recorded, so tests call WaitForOrders first;
    // orders_ never shrinks, which keeps indexes stable.
    done_.push_back(Done{orders_.at(index), succeeded, body});
}

ScopedDictionary::ScopedDictionary(
    const std::vector<std::pair<std::string, std::uint32_t>>& entries) {
    ResourceChecksumMap map;
    for (const auto& e : entries) {
        // A name given twice keeps its last checksum.
        map[e.first] = e.second;
    }
    loaded = ResourceDictionary::LoadText(FormatResourceDictionary(map));
}

ScopedDictionary::~ScopedDictionary() {
    ResourceDictionary::Destroy();
}

std::u16string Wide(const std::string& utf8) {
    return qxlib::string::Utf8ToUtf16(utf8);
}

}  // namespace resserver_test
