#pragma once
// A small programmable HTTP/1.1 server on loopback for the faults nginx won't produce:
// chosen status codes, Range ignored or answered wrongly, bodies that stall or are cut,
// missing headers. Each connection gets its own thread; tests program the replies by
// path and read back what was requested.
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_socket.h"

namespace testsupport {

struct FaultReply {
    static constexpr size_t kNever = static_cast<size_t>(-1);
    int status = 200;
    std::string body;
    bool contentLength = true;  // false: no Content-Length, the body ends with the connection
    long long headContentLength = -1;  // when set, the length a HEAD answer announces
    std::string lastModified;          // HTTP date; empty: no Last-Modified header
    // Answer "Range: bytes=N-" with 206 and the tail (status becomes 206).
    bool honourRange = false;
    // With honourRange: the Last-Modified of what GETs serve now, when it is no longer the
    // one HEAD announces (the file changed in between). A Range whose If-Range differs from
    // it is ignored, as a server ignores it for a changed file: 200 and the whole body.
    std::string currentLastModified;
    std::string contentRange;        // an explicit Content-Range header
    bool holdBeforeHeaders = false;  // send nothing until Release() or Stop()
    size_t stallAfter = kNever;      // after this many body bytes, wait for Release() or Stop()
    size_t cutAfter = kNever;        // after this many body bytes, close the connection
    // A body without end: after the body, trickleBytes more every trickleEveryMs until
    // Stop() or the peer leaves. Pair it with contentLength false.
    size_t trickleBytes = 0;
    int trickleEveryMs = 0;
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string range;       // value of the Range header, empty when absent
    std::string ifRange;     // value of the If-Range header, empty when absent
    std::string head;        // the request line and headers as received
    int releasesBefore = 0;  // Release() permits granted before the request arrived
};

class HttpFaultServer {
public:
    HttpFaultServer() = default;
    ~HttpFaultServer();
    HttpFaultServer(const HttpFaultServer&) = delete;
    HttpFaultServer& operator=(const HttpFaultServer&) = delete;

    bool Start();
    // Closes every connection; held and stalled replies end at once.
    void Stop();
    int port() const { return port_; }
    std::string Url(const std::string& path) const;

    // Replies to requests for exactly this path (query ignored); others get 404.
    void Route(const std::string& path, const FaultReply& reply);
    // Lets n held or stalled replies go on.
    void Release(int n = 1);

    std::vector<RecordedRequest> Requests() const;
    size_t RequestCount() const;
    // Waits until at least n requests arrived; false on time-out.
    bool WaitForRequests(size_t n, int timeoutMs) const;
    // Connections accepted so far.
    size_t ConnectionCount() const;

private:
    void AcceptLoop();
    void Serve(net::Socket s);
    // Sends one reply; false when the connection must close afterwards.
    bool Answer(net::Socket s, const RecordedRequest& request);
    bool WaitForRelease();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, FaultReply> routes_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::thread> threads_;
    std::vector<net::Socket> open_;
    size_t connections_ = 0;
    int permits_ = 0;
    int released_ = 0;  // permits granted in all
    bool stopping_ = false;
    net::Socket listener_ = net::kInvalidSocket;
    std::thread acceptor_;
    int port_ = 0;
};

}  // namespace testsupport
