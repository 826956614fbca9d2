/*
 * Wraps one system socket handle and turns the results of its calls into the codes the layer above
 * works with. A handle arrives through Attach, and Recv, Send and SendFile then use it. A peer's
 * close or an error passed to HandleError leads to Close, which runs the disconnect hook for a
 * connected socket. Close also puts the flags back to unconnected and blocking, so a caller must
 * expect a changed object after a read or send.
 */
#include "qxlib/inet/custom_socket.h"

#include "qxlib/inet/file_range.h"

namespace qxlib::inet::socket {

int CreateSocketHandle(SocketHandle* out) {
    return CreateStreamSocket(out);
}

CCustomSocket::~CCustomSocket() {
    // Only the handle is released here: the derived parts are already gone, so no hook runs.
    if (handle_ != kInvalidSocket) {
        CloseSocketHandle(handle_);
        handle_ = kInvalidSocket;
    }
    connected_ = 0;
    blocking_ = 1;
}

void CCustomSocket::HandleError(int code) {
    OnError(code);
    Close();
}

// Takes over s and applies the mode held in blocking_, which SetBlocking can record before there
// is a handle. It neither closes a handle already held nor runs the connect hook.
void CCustomSocket::Attach(SocketHandle s) {
    handle_ = s;
    if (s == kInvalidSocket) {
        connected_ = 0;
        return;
    }
    connected_ = 1;
    SetSocketNonBlocking(s, blocking_ == 0);
}

int CCustomSocket::SetBlocking(bool blocking) {
    if ((blocking_ != 0) == blocking) {
        return 0;
    }
    if (handle_ != kInvalidSocket) {
        int rc = SetSocketNonBlocking(handle_, !blocking);
        if (rc != 0) {
            return rc;
        }
    }
    // Recorded only after the system accepted the change, so a failed call leaves the flag
    // matching the socket.
    blocking_ = blocking ? 1 : 0;
    return 0;
}

void CCustomSocket::Close() {
    if (handle_ != kInvalidSocket) {
        if (connected_) {
            // Cleared first so that a hook that closes again does not recurse.
            connected_ = 0;
            NotifyDisconnect();
        }
        CloseSocketHandle(handle_);
        handle_ = kInvalidSocket;
    }
    connected_ = 0;
    blocking_ = 1;
}

void CCustomSocket::CloseAfterPeerLeft() {
    Close();
}

int CCustomSocket::BindHost(const char* host, int port) {
    std::uint32_t address = 0;
    int rc = ResolveHostIPv4(host, &address);
    if (rc != 0) {
        return rc;
    }
    SocketAddress local{address, static_cast<std::uint16_t>(port)};
    rc = BindSocket(handle_, local);
    if (rc != 0) {
        return rc;
    }
    local_ = local;
    // Asked back from the system because binding port 0 lets it pick the port, which local_ should
    // then show.
    LocalSocketAddress(handle_, &local_);
    remote_ = local_;
    return 0;
}

int CCustomSocket::Listen(int backlog) {
    return ListenSocket(handle_, backlog);
}

int CCustomSocket::AcceptWithTimeout(SocketHandle* out, int milliseconds, SocketAddress* peer) {
    return socket::AcceptWithTimeout(handle_, milliseconds, out, peer);
}

int CCustomSocket::SetRecvBufferSize(int bytes) {
    return SetSocketBufferSize(handle_, true, bytes);
}

int CCustomSocket::SetSendBufferSize(int bytes) {
    return SetSocketBufferSize(handle_, false, bytes);
}

int CCustomSocket::Recv(char* buf, int len, int flags) {
    int error = 0;
    int n = RecvSocket(handle_, buf, len, flags, &error);
    if (n == 0) {
        CloseAfterPeerLeft();
        return 0;
    }
    // Only a non-blocking socket has its errors sorted here; on a blocking one the negative n goes
    // back as it is, with no hook and no close.
    if (n < 0 && !blocking_) {
        if (IsWouldBlockError(error)) {
            return kSocketWouldBlock;
        }
        HandleError(error);
        return kSocketFailed;
    }
    return n;
}

int CCustomSocket::Send(const char* buf, int len, int flags) {
    int total = 0;
    while (total < len) {
        int error = 0;
        int n = SendSocket(handle_, buf + total, len - total, flags, &error);
        if (n == 0) {
            CloseAfterPeerLeft();
            return 0;
        }
        if (n < 0) {
            if (blocking_) {
                return total;
            }
            if (IsWouldBlockError(error)) {
                // Part of the data may already be out: with len 1000 and 600 taken before the
                // socket fills, the result is 600 and the caller keeps the other 400.
                return total > 0 ? total : kSocketWouldBlock;
            }
            HandleError(error);
            return kSocketFailed;
        }
        total += n;
    }
    return total;
}

int CCustomSocket::SendFile(CFileRange& range) {
    int error = 0;
    int n = range.SendTo(handle_, &error);
    if (n > 0 || n == kSocketWouldBlock) {
        return n;
    }
    if (n == 0) {
        Close();  // the file shrank under its answer
        return kSocketFailed;
    }
    HandleError(error);
    return kSocketFailed;
}

}  // namespace qxlib::inet::socket
