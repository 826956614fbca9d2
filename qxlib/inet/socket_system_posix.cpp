/*
 * Maps the portable socket calls onto Linux system calls. Setup, connect and accept calls return 0
 * or an error code, while receive and send return a byte count and pass the error through a
 * pointer. AcceptWithTimeout waits on one listener, PollSockets waits on many handles at once, and
 * CSocketWaker supplies a handle that can sit among those, so that another thread can cut the wait
 * short. Nothing is shared between threads here except a waker's own handle and address, which
 * stay fixed once it is constructed.
 */
#include "qxlib/inet/socket_system.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace qxlib::inet::socket {

namespace {

// kInvalidSocket has all bits set and narrows to -1, a descriptor that poll skips and that other
// calls refuse with EBADF.
int Fd(SocketHandle handle) {
    return static_cast<int>(handle);
}

sockaddr_in ToSockaddr(const SocketAddress& a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = a.address;
    sa.sin_port = htons(a.port);
    return sa;
}

}  // namespace

int StartupSockets() {
    return 0;
}

void CleanupSockets() {}

// errno belongs to the calling thread and later calls may overwrite it, so read it straight after
// the failure.
int LastSocketError() {
    return errno;
}

// EINPROGRESS is what connect gives on a non-blocking socket while the handshake still runs, so it
// counts as waiting and not as a failure.
bool IsWouldBlockError(int code) {
    return code == EWOULDBLOCK || code == EAGAIN || code == EINPROGRESS;
}

int CreateStreamSocket(SocketHandle* out) {
    // Setting close-on-exec at creation leaves no moment in which another thread's fork and exec
    // could carry the descriptor into a child.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        *out = kInvalidSocket;
        return errno;
    }
    *out = static_cast<SocketHandle>(fd);
    return 0;
}

void CloseSocketHandle(SocketHandle handle) {
    if (handle != kInvalidSocket) {
        ::close(Fd(handle));
    }
}

int SetSocketNonBlocking(SocketHandle handle, bool nonBlocking) {
    int flags = ::fcntl(Fd(handle), F_GETFL, 0);
    if (flags < 0) {
        return errno;
    }
    // Only O_NONBLOCK changes; the other status flags read above are written back as they were.
    flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(Fd(handle), F_SETFL, flags) < 0 ? errno : 0;
}

int SetSocketBufferSize(SocketHandle handle, bool receive, int bytes) {
    return ::setsockopt(Fd(handle), SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, &bytes,
                        sizeof bytes) < 0
               ? errno
               : 0;
}

int SetSocketNoDelay(SocketHandle handle) {
    int on = 1;
    return ::setsockopt(Fd(handle), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) < 0 ? errno : 0;
}

int ResolveHostIPv4(const char* host, std::uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host, nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        // getaddrinfo has its own error codes and uses errno only with EAI_SYSTEM, so the result
        // may be an EAI_ value instead of an errno value.
        return rc == EAI_SYSTEM ? errno : (rc != 0 ? rc : EAI_NONAME);
    }
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return 0;
}

int BindSocket(SocketHandle handle, const SocketAddress& local) {
    sockaddr_in sa = ToSockaddr(local);
    // A port whose last connections wait in TIME_WAIT is bound again at once (a restarted
    // launcher keeps connectPort); Linux never lets this share a port with a listener.
    int on = 1;
    (void)::setsockopt(Fd(handle), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // tuning only
    return ::bind(Fd(handle), reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 ? errno : 0;
}

int ListenSocket(SocketHandle handle, int backlog) {
    return ::listen(Fd(handle), backlog) < 0 ? errno : 0;
}

int ConnectSocket(SocketHandle handle, const SocketAddress& remote) {
    sockaddr_in sa = ToSockaddr(remote);
    return ::connect(Fd(handle), reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 ? errno : 0;
}

int LocalSocketAddress(SocketHandle handle, SocketAddress* local) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(Fd(handle), reinterpret_cast<sockaddr*>(&sa), &len) < 0) {
        return errno;
    }
    local->address = sa.sin_addr.s_addr;
    local->port = ntohs(sa.sin_port);
    return 0;
}

int AcceptWithTimeout(SocketHandle listener, int milliseconds, SocketHandle* out,
                      SocketAddress* peer) {
    pollfd p{Fd(listener), POLLIN, 0};
    int rc = ::poll(&p, 1, milliseconds);
    if (rc == 0) {
        return kSocketWouldBlock;
    }
    if (rc < 0) {
        // A signal that interrupts the wait looks like a time-out, so the caller just asks again.
        return errno == EINTR ? kSocketWouldBlock : errno;
    }
    // poll reports a closed descriptor at once. Returning an error here, and not a time-out, keeps
    // a retrying caller from spinning.
    if (p.revents & POLLNVAL) {
        return EBADF;
    }
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // On Linux the accepted socket does not inherit O_NONBLOCK from the listener, so it starts out
    // blocking whatever the listener's mode is.
    int fd = ::accept4(Fd(listener), reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        // A connection that vanished between poll and accept is just another wait.
        return IsWouldBlockError(errno) || errno == ECONNABORTED ? kSocketWouldBlock : errno;
    }
    *out = static_cast<SocketHandle>(fd);
    if (peer) {
        peer->address = sa.sin_addr.s_addr;
        peer->port = ntohs(sa.sin_port);
    }
    return 0;
}

int RecvSocket(SocketHandle handle, char* buffer, int length, int flags, int* error) {
    ssize_t n;
    do {
        n = ::recv(Fd(handle), buffer, static_cast<size_t>(length), flags);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *error = errno;
        return -1;
    }
    return static_cast<int>(n);
}

// May move fewer bytes than length, in which case the caller must send the rest itself. kSendMore
// is our own bit and is taken out of flags before the kernel sees them.
int SendSocket(SocketHandle handle, const char* buffer, int length, int flags, int* error) {
    ssize_t n;
    do {
        // A peer that left must not kill the process with SIGPIPE.
        int system = (flags & ~kSendMore) | ((flags & kSendMore) ? MSG_MORE : 0);
        n = ::send(Fd(handle), buffer, static_cast<size_t>(length), system | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *error = errno;
        return -1;
    }
    return static_cast<int>(n);
}

int PollSockets(PollEntry* entries, int count, int milliseconds) {
    // Kept per thread so that repeated waits reuse the array's memory and two polling threads
    // never share it.
    thread_local std::vector<pollfd> fds;
    fds.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        fds[i].fd = Fd(entries[i].handle);
        fds[i].events = static_cast<short>(((entries[i].events & kPollRead) ? POLLIN : 0) |
                                           ((entries[i].events & kPollWrite) ? POLLOUT : 0));
        fds[i].revents = 0;
    }
    int rc = ::poll(fds.data(), static_cast<nfds_t>(count), milliseconds);
    if (rc < 0) {
        return errno == EINTR ? 0 : -1;
    }
    for (int i = 0; i < count; ++i) {
        short r = fds[i].revents;
        // A hang-up is reported as readable so that the owner calls recv and learns of the close
        // there. Errors are reported even for an entry that asked for no events.
        entries[i].ready = static_cast<short>(((r & (POLLIN | POLLHUP)) ? kPollRead : 0) |
                                              ((r & POLLOUT) ? kPollWrite : 0) |
                                              ((r & (POLLERR | POLLNVAL)) ? kPollError : 0));
    }
    return rc;
}

CSocketWaker::CSocketWaker() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return;
    }
    SocketAddress local{htonl(INADDR_LOOPBACK), 0};
    sockaddr_in sa = ToSockaddr(local);
    // Binding to port 0 lets the system pick a free port; LocalSocketAddress then stores the real
    // one in address_, which is where Wake sends.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 ||
        LocalSocketAddress(static_cast<SocketHandle>(fd), &address_) != 0) {
        ::close(fd);
        return;
    }
    // Set last, so a waker that failed at an earlier step stays invalid, and Wake and Drain then
    // do nothing.
    handle_ = static_cast<SocketHandle>(fd);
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
    (void)::sendto(Fd(handle_), &byte, 1, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa),
                   sizeof sa);
}

void CSocketWaker::Drain() {
    char buffer[64];
    // Each Wake queued its own datagram, so one recv is not enough. The socket is non-blocking,
    // which is what ends the loop once the queue is empty.
    while (IsValid() && ::recv(Fd(handle_), buffer, sizeof buffer, 0) > 0) {
    }
}

}  // namespace qxlib::inet::socket
