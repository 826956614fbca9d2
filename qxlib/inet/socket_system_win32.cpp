// Windows' fd_set is a counted array: raise its size so one select covers every
// connection the server may hold.
#define FD_SETSIZE 4096
#include <winsock2.h>
#include <ws2tcpip.h>

#include "qxlib/inet/socket_system.h"

#include <cstring>
#include <memory>

namespace qxlib::inet::socket {

namespace {

::SOCKET Sock(SocketHandle handle) {
    return static_cast<::SOCKET>(handle);
}

sockaddr_in ToSockaddr(const SocketAddress& a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = a.address;
    sa.sin_port = htons(a.port);
    return sa;
}

// Turns Winsock's SOCKET_ERROR convention into the 0-or-error-code result of this layer. Call it
// directly on the result, before another Winsock call can replace the last error.
int ErrorOf(int rc) {
    return rc == SOCKET_ERROR ? WSAGetLastError() : 0;
}

}  // namespace

// WSAStartup returns its error code directly, since WSAGetLastError cannot be relied on before it
// has succeeded. It must come before the other socket calls; a CSocketWaker constructed earlier
// would fail to get a socket and stay invalid.
int StartupSockets() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
}

void CleanupSockets() {
    WSACleanup();
}

int LastSocketError() {
    return WSAGetLastError();
}

// A non-blocking connect that is still under way gives WSAEWOULDBLOCK here, where POSIX gives
// EINPROGRESS.
bool IsWouldBlockError(int code) {
    return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS;
}

int CreateStreamSocket(SocketHandle* out) {
    ::SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        *out = kInvalidSocket;
        return WSAGetLastError();
    }
    // Child processes (the update script, a restarted launcher) must not inherit it.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    *out = static_cast<SocketHandle>(s);
    return 0;
}

void CloseSocketHandle(SocketHandle handle) {
    if (handle != kInvalidSocket) {
        ::closesocket(Sock(handle));
    }
}

int SetSocketNonBlocking(SocketHandle handle, bool nonBlocking) {
    u_long arg = nonBlocking ? 1 : 0;
    return ErrorOf(::ioctlsocket(Sock(handle), FIONBIO, &arg));
}

int SetSocketBufferSize(SocketHandle handle, bool receive, int bytes) {
    return ErrorOf(::setsockopt(Sock(handle), SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF,
                                reinterpret_cast<const char*>(&bytes), sizeof bytes));
}

int SetSocketNoDelay(SocketHandle handle) {
    BOOL on = TRUE;
    return ErrorOf(::setsockopt(Sock(handle), IPPROTO_TCP, TCP_NODELAY,
                                reinterpret_cast<const char*>(&on), sizeof on));
}

int ResolveHostIPv4(const char* host, std::uint32_t* address) {
    hostent* entry = ::gethostbyname(host);
    // The type and the first list entry are checked because the copy below reads four bytes from
    // it.
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list[0] == nullptr) {
        int code = WSAGetLastError();
        // A rejected entry may leave no error set, and returning 0 would then claim success with
        // *address unwritten.
        return code != 0 ? code : WSAHOST_NOT_FOUND;
    }
    // The hostent belongs to Winsock and may be reused by this thread's next lookup, so the
    // address is copied out and nothing is freed. It is already in network order.
    std::memcpy(address, entry->h_addr_list[0], sizeof *address);
    return 0;
}

int BindSocket(SocketHandle handle, const SocketAddress& local) {
    // The exclusive-use option has to be set before bind to have an effect on it.
    sockaddr_in sa = ToSockaddr(local);
    // Without this another program could bind the same port next to ours.
    BOOL on = TRUE;
    ::setsockopt(Sock(handle), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on);
    return ErrorOf(::bind(Sock(handle), reinterpret_cast<sockaddr*>(&sa), sizeof sa));
}

int ListenSocket(SocketHandle handle, int backlog) {
    return ErrorOf(::listen(Sock(handle), backlog));
}

int ConnectSocket(SocketHandle handle, const SocketAddress& remote) {
    sockaddr_in sa = ToSockaddr(remote);
    return ErrorOf(::connect(Sock(handle), reinterpret_cast<sockaddr*>(&sa), sizeof sa));
}

int LocalSocketAddress(SocketHandle handle, SocketAddress* local) {
    sockaddr_in sa{};
    int len = sizeof sa;
    if (::getsockname(Sock(handle), reinterpret_cast<sockaddr*>(&sa), &len) == SOCKET_ERROR) {
        return WSAGetLastError();
    }
    local->address = sa.sin_addr.s_addr;
    local->port = ntohs(sa.sin_port);
    return 0;
}

int AcceptWithTimeout(SocketHandle listener, int milliseconds, SocketHandle* out,
                      SocketAddress* peer) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Sock(listener), &readable);
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us, 20
    // becomes 0 s and 20000 us.
    timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
    // Winsock ignores the first argument, so 0 does where POSIX would want the highest descriptor
    // plus one.
    int rc = ::select(0, &readable, nullptr, nullptr, &tv);
    if (rc == 0) {
        return kSocketWouldBlock;
    }
    if (rc == SOCKET_ERROR) {
        return WSAGetLastError();
    }
    sockaddr_in sa{};
    int len = sizeof sa;
    ::SOCKET s = ::accept(Sock(listener), reinterpret_cast<sockaddr*>(&sa), &len);
    if (s == INVALID_SOCKET) {
        int code = WSAGetLastError();
        // WSAECONNRESET means the peer gave up between select and accept. The listener itself is
        // still good, so this is reported as just another wait.
        return code == WSAEWOULDBLOCK || code == WSAECONNRESET ? kSocketWouldBlock : code;
    }
    // Accepted sockets are inheritable by default too; a child process holding a copy would keep
    // the connection open after we close ours.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    *out = static_cast<SocketHandle>(s);
    if (peer) {
        peer->address = sa.sin_addr.s_addr;
        peer->port = ntohs(sa.sin_port);
    }
    return 0;
}

int RecvSocket(SocketHandle handle, char* buffer, int length, int flags, int* error) {
    int n = ::recv(Sock(handle), buffer, length, flags);
    if (n == SOCKET_ERROR) {
        *error = WSAGetLastError();
        return -1;
    }
    return n;
}

// A short count is possible, as on POSIX, and leaves the remaining bytes to the caller.
int SendSocket(SocketHandle handle, const char* buffer, int length, int flags, int* error) {
    // Windows has no flag to hold a piece for the next: kSendMore is dropped.
    int n = ::send(Sock(handle), buffer, length, flags & ~kSendMore);
    if (n == SOCKET_ERROR) {
        *error = WSAGetLastError();
        return -1;
    }
    return n;
}

int PollSockets(PollEntry* entries, int count, int milliseconds) {
    // Three sets of 4096 handles are too big for the stack of every thread.
    struct Sets {
        // On 64-bit Windows each set holds 4096 handles of 8 bytes, about 32 KiB, so the three
        // take some 96 KiB.
        fd_set read, write, error;
    };
    // Allocated on a thread's first call and freed when that thread ends.
    thread_local std::unique_ptr<Sets> sets(new Sets);
    // select overwrites the sets with its results, so they are rebuilt on every call.
    FD_ZERO(&sets->read);
    FD_ZERO(&sets->write);
    FD_ZERO(&sets->error);
    int watched = 0;
    int overflow = 0;
    for (int i = 0; i < count; ++i) {
        entries[i].ready = 0;
        // An entry with no events is left out altogether and gets no error report either, unlike
        // in the POSIX version.
        if (entries[i].events == 0) {
            continue;
        }
        // With 5000 active entries, 4096 are watched and the other 904 are marked ready for
        // whatever they asked. Their owners must therefore cope with a would-block result.
        if (watched >= FD_SETSIZE) {
            // Beyond the set's size: report it ready so that its owner simply tries.
            entries[i].ready = entries[i].events;
            ++overflow;
            continue;
        }
        ++watched;
        if (entries[i].events & kPollRead) {
            FD_SET(Sock(entries[i].handle), &sets->read);
        }
        if (entries[i].events & kPollWrite) {
            FD_SET(Sock(entries[i].handle), &sets->write);
        }
        // Every watched handle goes into the error set, since a failed non-blocking connect shows
        // up there and not in the write set.
        FD_SET(Sock(entries[i].handle), &sets->error);
    }
    // select fails at once when all its sets are empty, so the wait is done with Sleep; otherwise
    // a caller with nothing to watch would spin.
    if (watched == 0) {
        if (overflow == 0 && milliseconds > 0) {
            Sleep(static_cast<DWORD>(milliseconds));
        }
        return overflow;
    }
    // With entries already reported ready, only look without waiting.
    timeval tv{overflow ? 0 : milliseconds / 1000, overflow ? 0 : (milliseconds % 1000) * 1000};
    int rc = ::select(0, &sets->read, &sets->write, &sets->error, &tv);
    if (rc == SOCKET_ERROR) {
        return -1;
    }
    int ready = overflow;
    for (int i = 0; i < count; ++i) {
        // Skips the overflow entries, which were never in the sets and are already counted in
        // ready.
        if (entries[i].events == 0 || entries[i].ready != 0) {
            continue;
        }
        ::SOCKET s = Sock(entries[i].handle);
        short r = static_cast<short>((FD_ISSET(s, &sets->read) ? kPollRead : 0) |
                                     (FD_ISSET(s, &sets->write) ? kPollWrite : 0) |
                                     (FD_ISSET(s, &sets->error) ? kPollError : 0));
        entries[i].ready = r;
        // Counts an entry once however many bits it has, so a socket both readable and writable
        // adds 1.
        ready += r != 0;
    }
    return ready;
}

CSocketWaker::CSocketWaker() {
    ::SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        return;
    }
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    u_long nonBlocking = 1;
    SocketAddress local{htonl(INADDR_LOOPBACK), 0};
    sockaddr_in sa = ToSockaddr(local);
    // Non-blocking mode is needed by Drain, whose loop would otherwise hang in recv after the last
    // datagram. The bind to port 0 picks a free port, and address_ receives it for Wake.
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR ||
        ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == SOCKET_ERROR ||
        LocalSocketAddress(static_cast<SocketHandle>(s), &address_) != 0) {
        ::closesocket(s);
        return;
    }
    // Assigned only after every step has succeeded, so IsValid also vouches for address_.
    handle_ = static_cast<SocketHandle>(s);
}

CSocketWaker::~CSocketWaker() {
    CloseSocketHandle(handle_);
}

void CSocketWaker::Wake() {
    if (!IsValid()) {
        return;
    }
    char byte = 1;
    sockaddr_in sa = ToSockaddr(address_);
    // A full queue already guarantees a wake-up, so a failed send is harmless.
    ::sendto(Sock(handle_), &byte, 1, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

// Leaving datagrams queued would keep the handle readable and make the next PollSockets return at
// once.
void CSocketWaker::Drain() {
    char buffer[64];
    while (IsValid() && ::recv(Sock(handle_), buffer, sizeof buffer, 0) > 0) {
    }
}

}  // namespace qxlib::inet::socket
