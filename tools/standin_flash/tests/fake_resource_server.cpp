/*
 * Serves a small framed file protocol on a loopback port, so that tests can run a real client
 * against it. The constructor binds, listens and then starts one thread on Serve, which accepts a
 * connection, leaves it to ServeConnection until that returns, and then accepts the next, so
 * clients are served one after another. That thread appends to requests_ under lock_, and tests
 * read the list through Requests and WaitForRequests. Serve and ReadExactly poll stop_, which lets
 * the destructor join the thread before it closes the listener.
 */
#include "tools/standin_flash/tests/fake_resource_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "resserver/protocol.h"
#include "tools/game_client.h"

namespace standin_flash_test {

namespace sock = qxlib::inet::socket;

namespace {

constexpr int kStepMs = 20;  // how often a blocked wait looks at the stop flag

// Reads exactly n bytes; false when the peer closed or the server stops.
bool ReadExactly(sock::SocketHandle s, std::size_t n, std::string* out,
                 const std::atomic<bool>& stop) {
    // Cleared first, so n == 0 gives true and an empty string without a read; a frame with an
    // empty body passes this way.
    out->clear();
    while (out->size() < n) {
        if (stop) {
            return false;
        }
        sock::PollEntry e{s, sock::kPollRead, 0};
        if (sock::PollSockets(&e, 1, kStepMs) <= 0) {
            continue;
        }
        char buffer[4096];
        int error = 0;
        // Capped at what is still missing, so that bytes of the next frame stay in the socket:
        // with n = 5000 and 4096 read, want is 904.
        int want = static_cast<int>(std::min<std::size_t>(sizeof buffer, n - out->size()));
        int got = sock::RecvSocket(s, buffer, want, 0, &error);
        if (got <= 0) {
            return false;
        }
        out->append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

bool SendAll(sock::SocketHandle s, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        int error = 0;
        int n = sock::SendSocket(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0,
                                 &error);
        if (n <= 0) {
            return false;
        }
        // A send may take part of the bytes, so the next one starts at the first unsent byte.
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint32_t U32(const std::string& s, std::size_t at) {
    return resserver::GetUInt32(reinterpret_cast<const unsigned char*>(s.data() + at));
}

void PutU32(std::string* out, std::uint32_t v) {
    unsigned char b[4];
    resserver::PutUInt32(b, v);
    out->append(reinterpret_cast<char*>(b), 4);
}

// Reads two length bytes, low byte first, then the text, and steps over one more byte after it.
// "ab" is 02 00 61 62 and that byte, so *at moves by 5. On failure *at and *out stay as they were.
bool TakeString(const std::string& s, std::size_t* at, std::string* out) {
    if (*at + 2 > s.size()) {
        return false;
    }
    std::size_t n = static_cast<unsigned char>(s[*at]) |
                    (static_cast<std::size_t>(static_cast<unsigned char>(s[*at + 1])) << 8);
    if (*at + 2 + n > s.size()) {
        return false;
    }
    out->assign(s, *at + 2, n);
    *at += 2 + n + 1;
    return true;
}

}  // namespace

FakeResourceServer::FakeResourceServer(Files files, bool silent)
    : files_(std::move(files)), silent_(silent) {
    sock::StartupSockets();
    sock::SocketAddress local{0, 0};
    sock::ResolveHostIPv4("127.0.0.1", &local.address);
    // Port 0 lets the system pick a free port, and LocalSocketAddress reads back which one. If a
    // step fails, port_ stays 0 and no thread starts, so a test can check Port().
    if (sock::CreateStreamSocket(&listener_) != 0 || sock::BindSocket(listener_, local) != 0 ||
        sock::ListenSocket(listener_, 8) != 0 || sock::LocalSocketAddress(listener_, &local) != 0) {
        return;
    }
    port_ = local.port;
    thread_ = std::thread(&FakeResourceServer::Serve, this);
}

FakeResourceServer::~FakeResourceServer() {
    // Set before the join, or the thread would never leave its loop. After an early return in the
    // constructor there is no thread to join.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    sock::CloseSocketHandle(listener_);
    sock::CleanupSockets();
}

std::vector<std::string> FakeResourceServer::Requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

// Looks at the clock before the list, so a time-out of 0 gives false whatever has arrived.
bool FakeResourceServer::WaitForRequests(std::size_t count, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (Requests().size() >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
    }
    return false;
}

void FakeResourceServer::Serve() {
    while (!stop_) {
        sock::SocketHandle s = sock::kInvalidSocket;
        sock::SocketAddress peer;
        if (sock::AcceptWithTimeout(listener_, kStepMs, &s, &peer) != 0) {
            continue;
        }
        ServeConnection(s);
        sock::CloseSocketHandle(s);
    }
}

void FakeResourceServer::ServeConnection(sock::SocketHandle s) {
    std::string bytes;
    if (!ReadExactly(s, 4, &bytes, stop_) ||
        std::memcmp(bytes.data(), resserver::kClientTag, 4) != 0 ||
        !SendAll(s, std::string(resserver::kGreeting, 4))) {
        return;
    }
    for (;;) {
        std::string header, body;
        // The header holds the magic at offset 0 and the body length at offset 4. A wrong magic
        // ends the connection, since the start of the next frame is then unknown.
        if (!ReadExactly(s, resserver::kFrameHeaderSize, &header, stop_) ||
            U32(header, 0) != resserver::kFrameMagic ||
            !ReadExactly(s, U32(header, 4), &body, stop_)) {
            return;
        }
        std::size_t at = 13;  // command, three tags
        std::string name, path;
        // The whole body has been read by now, so skipping a request that does not parse keeps the
        // stream in step.
        if (body.size() < at || body[0] != resserver::kCommandFile ||
            !TakeString(body, &at, &name) || !TakeString(body, &at, &path)) {
            continue;
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Recorded before the silent check and before the answer, so a client that has its
            // answer finds its path in Requests().
            requests_.push_back(path);
        }
        if (silent_) {
            continue;
        }
        // The 12 bytes after the command and the name go back as they came. Then follow a status
        // byte, a 32-bit size and the file's bytes, or status 1, size 0 and a URL string for a
        // missing path.
        std::string fields = body.substr(1, 12) + gameclient::EncodeString(name);
        auto file = files_.find(path);
        if (file == files_.end()) {
            fields.push_back('\1');
            PutU32(&fields, 0);
            fields += gameclient::EncodeString("http://127.0.0.1/" + path);
        } else {
            fields.push_back('\0');
            PutU32(&fields, static_cast<std::uint32_t>(file->second.size()));
            fields += file->second;
        }
        if (!SendAll(s, gameclient::EncodeFrame(2, fields))) {
            return;
        }
    }
}

}  // namespace standin_flash_test
