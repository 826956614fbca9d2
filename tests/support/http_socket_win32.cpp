/*
 * Implements the same socket calls on Winsock. ListenLoopback and ConnectLoopback start the
 * library first; the other calls need a socket from one of these or from Accept, so they rely on
 * it being up.
 */
#include "tests/support/http_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstddef>

namespace testsupport::net {
namespace {

bool StartWinsock() {
    // A local static is initialised once even when threads race here, and a failed start is
    // remembered rather than tried again.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SOCKET Raw(Socket s) {
    return static_cast<SOCKET>(s);
}

}  // namespace

Socket ListenLoopback(int* port) {
    if (!StartWinsock())
        return kInvalidSocket;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return kInvalidSocket;
    // Port zero asks bind for a free port, which getsockname then reports.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof(a);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(s, 64) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        closesocket(s);
        return kInvalidSocket;
    }
    *port = ntohs(a.sin_port);
    return static_cast<Socket>(s);
}

Socket Accept(Socket listener) {
    SOCKET s = accept(Raw(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return kInvalidSocket;
    BOOL one = TRUE;
    // Sends small pieces at once, so a partial body is not kept back to be merged with later data.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one));
    return static_cast<Socket>(s);
}

Socket ConnectLoopback(int port) {
    if (!StartWinsock())
        return kInvalidSocket;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return kInvalidSocket;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        closesocket(s);
        return kInvalidSocket;
    }
    return static_cast<Socket>(s);
}

int Receive(Socket s, char* buffer, int size, int timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(Raw(s), &set);
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us, 50
    // becomes 0 s and 50000 us.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // Winsock ignores the first argument, which BSD systems use for the highest descriptor plus
    // one.
    int ready = select(0, &set, nullptr, nullptr, &tv);
    if (ready == 0)
        return -2;
    if (ready < 0)
        return -1;
    // Its error value is -1 and its end of stream 0, so the result already fits what Receive
    // promises.
    return recv(Raw(s), buffer, size, 0);
}

bool SendAll(Socket s, const char* data, size_t size) {
    while (size > 0) {
        // send takes an int length, so the size is capped before the cast. 150000 bytes go as
        // 65536, 65536 and 18928 if each call takes its whole chunk.
        int chunk = size > 65536 ? 65536 : static_cast<int>(size);
        int n = send(Raw(s), data, chunk, 0);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void ShutdownSocket(Socket s) {
    shutdown(Raw(s), SD_BOTH);
}

void CloseSocket(Socket s) {
    closesocket(Raw(s));
}

}  // namespace testsupport::net
