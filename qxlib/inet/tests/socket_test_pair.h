#pragma once
// A connected loopback pair for socket-layer tests: a plain peer handle and an accepted
// handle to attach to the socket under test.
#include "qxlib/inet/socket_system.h"

namespace inet_test {

struct SocketPair {
    SocketPair();
    ~SocketPair();
    qxlib::inet::socket::SocketHandle peer = qxlib::inet::socket::kInvalidSocket;
    qxlib::inet::socket::SocketHandle accepted = qxlib::inet::socket::kInvalidSocket;
};

}  // namespace inet_test
