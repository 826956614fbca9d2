/*
 * Builds two connected stream sockets by listening on a loopback port the system picks, connecting
 * peer to it and accepting the other end, then dropping the listener.
 */
#include "qxlib/inet/tests/socket_test_pair.h"

namespace inet_test {

namespace sock = qxlib::inet::socket;

SocketPair::SocketPair() {
    static int started = sock::StartupSockets();
    (void)started;
    sock::SocketHandle listener;
    sock::CreateStreamSocket(&listener);
    sock::SocketAddress a{0, 0};
    sock::ResolveHostIPv4("127.0.0.1", &a.address);
    sock::BindSocket(listener, a);
    sock::ListenSocket(listener, 1);
    sock::LocalSocketAddress(listener, &a);
    sock::CreateStreamSocket(&peer);
    sock::ConnectSocket(peer, a);
    sock::AcceptWithTimeout(listener, 3000, &accepted, nullptr);
    sock::CloseSocketHandle(listener);
}

// Leaves accepted alone: the socket it was attached to closes it.
SocketPair::~SocketPair() {
    sock::CloseSocketHandle(peer);
}

}  // namespace inet_test
