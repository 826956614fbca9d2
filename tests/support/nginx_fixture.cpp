/*
 * Connects tests to an nginx that is already running and reads its access log. StartOrAttach picks
 * between a running server and a private one; Attach reads the port and token from a state folder
 * and takes the server over only once ServesToken has confirmed it. Url and the log readers then
 * work from the port and folder stored there.
 */
#include "tests/support/nginx_fixture.h"

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/http_socket.h"

namespace testsupport {

std::string NginxFixture::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> NginxFixture::AccessLog() const {
    std::vector<std::string> lines;
    // Opened afresh on each call, so lines added since the last one are seen; a log that cannot be
    // opened gives an empty list.
    std::ifstream in(prefix_ + "/access.log", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A line nginx is still writing has no newline yet; std::getline cannot tell, so
        // only count lines that end where the next begins or at a newline.
        if (!in.eof())
            lines.push_back(line);
    }
    return lines;
}

// mark is the number of lines to skip, taken from an earlier AccessLog(): with mark 3 and 5 lines
// it returns the last 2. On time-out it returns what there is, so callers must check the size.
std::vector<std::string> NginxFixture::AccessLogSince(size_t mark, size_t count,
                                                      int timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::vector<std::string> all = AccessLog();
        std::vector<std::string> tail;
        if (all.size() > mark)
            tail.assign(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
        // Checked after reading, so the log is read at least once even with a time-out of zero.
        if (tail.size() >= count || std::chrono::steady_clock::now() >= deadline)
            return tail;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool NginxFixture::ServesToken(int port, const std::string& token) {
    net::Socket s = net::ConnectLoopback(port);
    if (s == net::kInvalidSocket)
        return false;
    const std::string request = "GET /.fixture-token HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    std::string reply;
    if (net::SendAll(s, request.data(), request.size())) {
        char buf[4096];
        // HTTP/1.0: the answer ends with the connection. The deadline only ends a hang.
        for (int n; (n = net::Receive(s, buf, sizeof buf, 30000)) > 0;)
            reply.append(buf, static_cast<size_t>(n));
    }
    net::CloseSocket(s);
    size_t body = reply.find("\r\n\r\n");
    // The body must equal the token file byte for byte, a final newline included. An empty token
    // is refused, as it would match any empty body.
    return !token.empty() && reply.compare(0, 12, "HTTP/1.1 200") == 0 &&
           body != std::string::npos && reply.substr(body + 4) == token;
}

bool NginxFixture::Attach(const std::string& stateDir) {
    std::ifstream in(stateDir + "/port");
    int port = 0;
    if (!(in >> port) || port <= 0)
        return false;
    std::ifstream tokenFile(stateDir + "/token", std::ios::binary);
    std::string token((std::istreambuf_iterator<char>(tokenFile)),
                      std::istreambuf_iterator<char>());
    // The port file may outlive its server and the port may now belong to another program; the
    // token tells them apart. Members are set only after this, so a failed attach changes nothing.
    if (!ServesToken(port, token))
        return false;
    prefix_ = stateDir;
    root_ = stateDir + "/www";
    port_ = port;
    return true;
}

bool NginxFixture::StartOrAttach(const std::string& privateRoot) {
    const char* state = std::getenv("LAUNCHER_NGINX_STATE");
    // Once the variable names a folder, a failed attach is the final result; no private server is
    // started instead.
    if (state && *state) {
        std::string dir = state;
#ifdef _WIN32
        // ctest hands over a Linux path; wine maps the Linux root to drive Z:.
        if (!dir.empty() && dir[0] == '/')
            dir = "Z:" + dir;
#endif
        return Attach(dir);
    }
    return Start(privateRoot);
}

}  // namespace testsupport
