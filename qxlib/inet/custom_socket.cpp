#include "qxlib/inet/custom_socket.h"

#include "qxlib/inet/file_range.h"

namespace qxlib::inet::socket {

int CreateSocketHandle(SocketHandle* out) {
    return CreateStreamSocket(out);
}

CCustomSocket::~CCustomSocket() {
    // Only the handle is released here: the derived parts are already gone, so no hook runs.
    if (m_handle != kInvalidSocket) {
        CloseSocketHandle(m_handle);
        m_handle = kInvalidSocket;
    }
    m_connected = 0;
    m_blocking = 1;
}

void CCustomSocket::HandleError(int code) {
    OnError(code);
    Close();
}

void CCustomSocket::Attach(SocketHandle s) {
    m_handle = s;
    if (s == kInvalidSocket) {
        m_connected = 0;
        return;
    }
    m_connected = 1;
    SetSocketNonBlocking(s, m_blocking == 0);
}

int CCustomSocket::SetBlocking(bool blocking) {
    if ((m_blocking != 0) == blocking) {
        return 0;
    }
    if (m_handle != kInvalidSocket) {
        int rc = SetSocketNonBlocking(m_handle, !blocking);
        if (rc != 0) {
            return rc;
        }
    }
    m_blocking = blocking ? 1 : 0;
    return 0;
}

void CCustomSocket::Close() {
    if (m_handle != kInvalidSocket) {
        if (m_connected) {
            // Cleared first so that a hook that closes again does not recurse.
            m_connected = 0;
            NotifyDisconnect();
        }
        CloseSocketHandle(m_handle);
        m_handle = kInvalidSocket;
    }
    m_connected = 0;
    m_blocking = 1;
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
    rc = BindSocket(m_handle, local);
    if (rc != 0) {
        return rc;
    }
    m_local = local;
    LocalSocketAddress(m_handle, &m_local);
    m_remote = m_local;
    return 0;
}

int CCustomSocket::Listen(int backlog) {
    return ListenSocket(m_handle, backlog);
}

int CCustomSocket::AcceptWithTimeout(SocketHandle* out, int milliseconds, SocketAddress* peer) {
    return socket::AcceptWithTimeout(m_handle, milliseconds, out, peer);
}

int CCustomSocket::SetRecvBufferSize(int bytes) {
    return SetSocketBufferSize(m_handle, true, bytes);
}

int CCustomSocket::SetSendBufferSize(int bytes) {
    return SetSocketBufferSize(m_handle, false, bytes);
}

int CCustomSocket::Recv(char* buf, int len, int flags) {
    int error = 0;
    int n = RecvSocket(m_handle, buf, len, flags, &error);
    if (n == 0) {
        CloseAfterPeerLeft();
        return 0;
    }
    if (n < 0 && !m_blocking) {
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
        int n = SendSocket(m_handle, buf + total, len - total, flags, &error);
        if (n == 0) {
            CloseAfterPeerLeft();
            return 0;
        }
        if (n < 0) {
            if (m_blocking) {
                return total;
            }
            if (IsWouldBlockError(error)) {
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
    int n = range.SendTo(m_handle, &error);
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
