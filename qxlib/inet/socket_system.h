#pragma once
// The few socket calls the socket layer needs, over Windows Sockets or POSIX sockets.
// Everything above this header is portable: handles are plain integers, addresses are
// IPv4 in network byte order, and errors are the system's own codes.
#include <cstdint>

namespace qxlib::inet::socket {

using SocketHandle = std::uintptr_t;
constexpr SocketHandle kInvalidSocket = ~static_cast<SocketHandle>(0);

// Reserved results of the socket layer: -2 means would-block or time-out.
constexpr int kSocketFailed = -1;
constexpr int kSocketWouldBlock = -2;

// An IPv4 endpoint: address in network byte order, port in host byte order.
struct SocketAddress {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// Windows Sockets 2.2 start and clean-up; nothing to do on POSIX (returns 0).
int StartupSockets();
void CleanupSockets();

int LastSocketError();
bool IsWouldBlockError(int code);

// socket(AF_INET, SOCK_STREAM, IPPROTO_TCP): 0 or the error code.
int CreateStreamSocket(SocketHandle* out);
void CloseSocketHandle(SocketHandle handle);
int SetSocketNonBlocking(SocketHandle handle, bool nonBlocking);
int SetSocketBufferSize(SocketHandle handle, bool receive, int bytes);
int SetSocketNoDelay(SocketHandle handle);

// First IPv4 address of host (gethostbyname semantics); 0 or the error code.
int ResolveHostIPv4(const char* host, std::uint32_t* address);
int BindSocket(SocketHandle handle, const SocketAddress& local);
int ListenSocket(SocketHandle handle, int backlog);
int ConnectSocket(SocketHandle handle, const SocketAddress& remote);
// The address the socket is bound to (useful after binding port 0).
int LocalSocketAddress(SocketHandle handle, SocketAddress* local);

// Waits up to milliseconds for the listening handle to become readable, then accepts:
// 0 accepted, kSocketWouldBlock on time-out, or the error code.
int AcceptWithTimeout(SocketHandle listener, int milliseconds, SocketHandle* out,
                      SocketAddress* peer);

// A send flag of ours: more bytes follow at once, so the system may hold this piece to
// join them (MSG_MORE on Linux; ignored where the system has no such flag).
constexpr int kSendMore = 0x40000000;

// recv/send: bytes moved, 0 when the peer closed (recv), or -1 with *error set.
int RecvSocket(SocketHandle handle, char* buffer, int length, int flags, int* error);
int SendSocket(SocketHandle handle, const char* buffer, int length, int flags, int* error);

// Readiness of many sockets at once (poll on POSIX, select on Windows).
enum : short { kPollRead = 1, kPollWrite = 2, kPollError = 4 };
struct PollEntry {
    SocketHandle handle = kInvalidSocket;
    short events = 0;
    short ready = 0;
};
// Number of ready entries, 0 on time-out, -1 on error.
int PollSockets(PollEntry* entries, int count, int milliseconds);

// A loopback datagram socket that another thread can poke to end a PollSockets wait.
class CSocketWaker {
public:
    CSocketWaker();
    ~CSocketWaker();
    CSocketWaker(const CSocketWaker&) = delete;
    CSocketWaker& operator=(const CSocketWaker&) = delete;

    bool IsValid() const { return handle_ != kInvalidSocket; }
    SocketHandle Handle() const { return handle_; }
    // Any thread.
    void Wake();
    // The waiting thread, after the handle was reported readable.
    void Drain();

private:
    SocketHandle handle_ = kInvalidSocket;
    SocketAddress address_;
};

}  // namespace qxlib::inet::socket
