#pragma once
// A loopback stand-in for the launcher's local resource server, for the stand-in movie's
// fetch tests: greets a client that sends the client tag and answers command 2 from a
// map of files (a missing path gets a failed answer), or never answers when told to.
// One accept-and-serve thread, joined by the destructor.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qxlib/inet/socket_system.h"

namespace standin_flash_test {

class FakeResourceServer {
public:
    using Files = std::map<std::string, std::string>;  // path -> bytes

    // silent: greet, read requests, never answer them.
    explicit FakeResourceServer(Files files, bool silent = false);
    ~FakeResourceServer();
    FakeResourceServer(const FakeResourceServer&) = delete;
    FakeResourceServer& operator=(const FakeResourceServer&) = delete;

    int Port() const { return port_; }
    // Paths requested so far, in arrival order.
    std::vector<std::string> Requests();
    // Waits (polling) until at least count requests arrived.
    bool WaitForRequests(std::size_t count, int timeoutMs);

private:
    void Serve();
    void ServeConnection(qxlib::inet::socket::SocketHandle s);

    Files files_;
    bool silent_;
    qxlib::inet::socket::SocketHandle listener_ = qxlib::inet::socket::kInvalidSocket;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace standin_flash_test
