/*
 * Serves programmed replies on loopback, faults included. The accept thread gives each connection
 * a thread in Serve, which splits the stream into request heads, records them and has Answer send
 * the reply routed for the path. Test and server threads share the routes, records, permits and
 * open sockets under mutex_, and changed_ signals a new request, a granted permit or the stop.
 * Start must come before Url, since it picks the port.
 */
#include "tests/support/http_fault_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

namespace testsupport {
namespace {

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 304:
            return "Not Modified";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Value of a header in a request head, empty when absent.
std::string HeaderValue(const std::string& head, const std::string& name) {
    // Lowering keeps every byte's position, so offsets found in the copy also fit head, whose
    // value keeps its case.
    std::string lower = Lower(head);
    // The leading line break ties the name to the start of a line; without it "Range" would also
    // match inside "If-Range:".
    std::string key = "\r\n" + Lower(name) + ":";
    size_t at = lower.find(key);
    if (at == std::string::npos)
        return {};
    size_t start = at + key.size();
    size_t end = head.find("\r\n", start);
    std::string value = head.substr(start, end - start);
    value.erase(0, value.find_first_not_of(' '));
    return value;
}

}  // namespace

HttpFaultServer::~HttpFaultServer() {
    Stop();
}

bool HttpFaultServer::Start() {
    listener_ = net::ListenLoopback(&port_);
    if (listener_ == net::kInvalidSocket)
        return false;
    stopping_ = false;
    acceptor_ = std::thread(&HttpFaultServer::AcceptLoop, this);
    return true;
}

// Does nothing unless the server is running, so the destructor may call it after an explicit
// Stop().
void HttpFaultServer::Stop() {
    if (listener_ == net::kInvalidSocket)
        return;
    {
        // AcceptLoop takes the same lock, so a new connection is either in open_ by now and shut
        // down here, or meets stopping_ and is closed there.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (net::Socket s : open_)
            net::ShutdownSocket(s);
    }
    changed_.notify_all();
    // A connection of our own wakes the blocked accept.
    net::Socket wake = net::ConnectLoopback(port_);
    // Joined before threads_ is walked, because the accept loop appends to it. The joins run
    // without mutex_, which Serve needs in order to finish.
    acceptor_.join();
    if (wake != net::kInvalidSocket)
        net::CloseSocket(wake);
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
    net::CloseSocket(listener_);
    listener_ = net::kInvalidSocket;
}

std::string HttpFaultServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Answer copies the reply when a request comes in, so a new route leaves replies under way as they
// are.
void HttpFaultServer::Route(const std::string& path, const FaultReply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = reply;
}

void HttpFaultServer::Release(int n) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Permits are kept until used: Release(2) with nobody waiting lets the next two waits pass
        // at once. released_ never goes down, while permits_ does.
        permits_ += n;
        released_ += n;
    }
    changed_.notify_all();
}

std::vector<RecordedRequest> HttpFaultServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t HttpFaultServer::RequestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

size_t HttpFaultServer::ConnectionCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

bool HttpFaultServer::WaitForRequests(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts from the server's creation, not from this call, so requests that already arrived
    // satisfy it at once.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return requests_.size() >= n; });
}

bool HttpFaultServer::WaitForRelease() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || permits_ > 0; });
    // Stopping wins over a permit that is still there, so a held reply is dropped rather than
    // sent.
    if (stopping_)
        return false;
    --permits_;
    return true;
}

void HttpFaultServer::AcceptLoop() {
    for (;;) {
        // Blocks without the lock, so that requests and tests go on meanwhile; Stop() ends the
        // wait by connecting.
        net::Socket s = net::Accept(listener_);
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            if (s != net::kInvalidSocket)
                net::CloseSocket(s);
            return;
        }
        if (s == net::kInvalidSocket)
            continue;
        ++connections_;
        open_.push_back(s);
        threads_.emplace_back(&HttpFaultServer::Serve, this, s);
    }
}

void HttpFaultServer::Serve(net::Socket s) {
    // Bytes received but not yet used; they may hold the start of the next request on a kept
    // connection.
    std::string pending;
    char buffer[4096];
    bool open = true;
    while (open) {
        size_t end = pending.find("\r\n\r\n");
        if (end == std::string::npos) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_)
                    break;
            }
            // The short time-out brings the loop back to the stopping_ check every 50 ms while the
            // connection is idle.
            int n = net::Receive(s, buffer, sizeof(buffer), 50);
            if (n == -2)
                continue;
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<size_t>(n));
            continue;
        }
        RecordedRequest request;
        // Keeps the line break of the last header, which HeaderValue looks for as the end of a
        // value, and drops the blank line.
        request.head = pending.substr(0, end + 2);
        pending.erase(0, end + 4);
        // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, so the path is the 4 characters from
        // 4, "/a?b", query included.
        size_t sp1 = request.head.find(' ');
        size_t sp2 = request.head.find(' ', sp1 + 1);
        request.method = request.head.substr(0, sp1);
        request.path = request.head.substr(sp1 + 1, sp2 - sp1 - 1);
        request.range = HeaderValue(request.head, "Range");
        request.ifRange = HeaderValue(request.head, "If-Range");
        {
            // Recorded before the reply is sent, so a test can wait for a request whose reply is
            // held and then release it.
            std::lock_guard<std::mutex> lock(mutex_);
            request.releasesBefore = released_;
            requests_.push_back(request);
        }
        changed_.notify_all();
        open = Answer(s, request);
    }
    // Leaving open_ and closing happen under one lock; otherwise Stop() could shut down a socket
    // number already closed and given to something else.
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(std::remove(open_.begin(), open_.end(), s), open_.end());
    net::ShutdownSocket(s);
    net::CloseSocket(s);
}

// Works on a copy of the route, so no lock is held while it waits or sends. Holding and stalling
// use one permit each, so a reply that does both needs two.
bool HttpFaultServer::Answer(net::Socket s, const RecordedRequest& request) {
    FaultReply reply;
    bool found;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string path = request.path.substr(0, request.path.find('?'));
        auto it = routes_.find(path);
        found = it != routes_.end();
        if (found)
            reply = it->second;
    }
    if (!found) {
        reply.status = 404;
        reply.body = "not found";
    }
    if (reply.holdBeforeHeaders && !WaitForRelease())
        return false;

    std::string body = reply.body;
    std::string contentRange = reply.contentRange;
    // A range without If-Range counts as unchanged and is still honoured.
    bool changed = !reply.currentLastModified.empty() && !request.ifRange.empty() &&
                   request.ifRange != reply.currentLastModified;
    if (reply.honourRange && request.range.compare(0, 6, "bytes=") == 0 && !changed) {
        size_t from = std::strtoull(request.range.c_str() + 6, nullptr, 10);
        if (from >= reply.body.size()) {
            reply.status = 416;
            contentRange = "bytes */" + std::to_string(reply.body.size());
            body.clear();
        } else {
            reply.status = 206;
            contentRange = "bytes " + std::to_string(from) + "-" +
                           std::to_string(reply.body.size() - 1) + "/" +
                           std::to_string(reply.body.size());
            body = reply.body.substr(from);
        }
    }
    // The connection can serve another request only if the client can tell where this body ends,
    // which takes a length and a body sent in full.
    bool keepAlive = reply.contentLength && reply.cutAfter == FaultReply::kNever;
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) +
                       "\r\nServer: fault\r\n";
    if (request.method == "HEAD" && reply.headContentLength >= 0)
        head += "Content-Length: " + std::to_string(reply.headContentLength) + "\r\n";
    else if (reply.contentLength)
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (!reply.lastModified.empty())
        head += "Last-Modified: " + reply.lastModified + "\r\n";
    if (!contentRange.empty())
        head += "Content-Range: " + contentRange + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!net::SendAll(s, head.data(), head.size()))
        return false;
    if (request.method == "HEAD")
        return keepAlive;

    size_t sent = 0;
    // The limit is a position in the body, not an amount. With 10 bytes, stallAfter 4 and cutAfter
    // 7, it sends 4, waits, sends 3 more and the connection closes. A limit past the end is
    // clamped.
    auto sendUpTo = [&](size_t limit) {
        size_t n = std::min(limit, body.size()) - std::min(sent, std::min(limit, body.size()));
        bool ok = net::SendAll(s, body.data() + sent, n);
        sent += n;
        return ok;
    };
    if (reply.stallAfter != FaultReply::kNever) {
        if (!sendUpTo(reply.stallAfter) || !WaitForRelease())
            return false;
    }
    if (reply.cutAfter != FaultReply::kNever) {
        sendUpTo(reply.cutAfter);
        return false;
    }
    if (!sendUpTo(body.size()))
        return false;
    if (reply.trickleBytes > 0) {
        const std::string filler(reply.trickleBytes, 't');
        for (;;) {
            {
                // Waiting on changed_ serves as the timer, so Stop() ends the pause early. The
                // lock is gone again before sending, which may block.
                std::unique_lock<std::mutex> lock(mutex_);
                if (changed_.wait_for(lock, std::chrono::milliseconds(reply.trickleEveryMs),
                                      [&] { return stopping_; }))
                    return false;
            }
            if (!net::SendAll(s, filler.data(), filler.size()))
                return false;
        }
    }
    return keepAlive;
}

}  // namespace testsupport
