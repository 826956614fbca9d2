/*
 * Implements the socket calls on BSD sockets, with a descriptor carried as a Socket. Calls that a
 * signal interrupts are repeated, so callers see only data, end, time-out or failure.
 */
#include "tests/support/http_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace testsupport::net {

Socket ListenLoopback(int* port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return kInvalidSocket;
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // The port stays zero, so bind picks a free one and getsockname then reads back which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(s, 64) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(s);
        return kInvalidSocket;
    }
    *port = ntohs(a.sin_port);
    return s;
}

Socket Accept(Socket listener) {
    int s;
    do {
        s = accept(static_cast<int>(listener), nullptr, nullptr);
    } while (s < 0 && errno == EINTR);
    if (s < 0)
        return kInvalidSocket;
    int one = 1;
    // Small writes go out at once instead of waiting to be merged, so the part of a body sent
    // before a stall reaches the client promptly.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return s;
}

Socket ConnectLoopback(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return kInvalidSocket;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(s);
        return kInvalidSocket;
    }
    return s;
}

int Receive(Socket s, char* buffer, int size, int timeoutMs) {
    pollfd p{static_cast<int>(s), POLLIN, 0};
    int ready;
    do {
        // An interrupted wait starts over with the whole timeoutMs, so signals can make it longer.
        ready = poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // Kept apart from 0, which recv returns when the peer has ended the stream.
    if (ready == 0)
        return -2;
    if (ready < 0)
        return -1;
    ssize_t n;
    do {
        n = recv(static_cast<int>(s), buffer, static_cast<size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

bool SendAll(Socket s, const char* data, size_t size) {
    while (size > 0) {
        // May take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into
        // an error return; otherwise SIGPIPE could end the test process.
        ssize_t n = send(static_cast<int>(s), data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void ShutdownSocket(Socket s) {
    // The descriptor stays valid, so a thread waiting on it in Receive wakes and sees the end;
    // CloseSocket frees it later.
    shutdown(static_cast<int>(s), SHUT_RDWR);
}

void CloseSocket(Socket s) {
    close(static_cast<int>(s));
}

}  // namespace testsupport::net
