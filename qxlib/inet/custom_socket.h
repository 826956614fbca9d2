#pragma once
// CCustomSocket: one TCP handle with its addresses, blocking mode and connected state.
// Recv and Send fold the system's results into the layer's codes (0 closed, -1 failed,
// -2 would block). Driven by whichever thread owns the connection (the server's work
// thread for accepted connections, the accept thread for the listener).
#include "qxlib/inet/socket_system.h"

namespace qxlib::inet::socket {

class CFileRange;

// Creates a TCP handle: 0 or the system error code.
int CreateSocketHandle(SocketHandle* out);

class CCustomSocket {
public:
    CCustomSocket() = default;
    virtual ~CCustomSocket();
    CCustomSocket(const CCustomSocket&) = delete;
    CCustomSocket& operator=(const CCustomSocket&) = delete;

    virtual void OnConnect() {}
    virtual void OnDisconnect() {}
    virtual void OnError(int code) { (void)code; }
    virtual void NotifyConnect() { OnConnect(); }
    virtual void NotifyDisconnect() { OnDisconnect(); }
    // Reports the error, then closes.
    virtual void HandleError(int code);
    // Bytes read; 0 when the peer closed (the socket is then closed); -2 would block;
    // -1 failed (the socket is then closed).
    virtual int Recv(char* buf, int len, int flags);
    // Bytes sent (possibly fewer than len when the socket would block); -2 when none
    // could be sent; 0 closed; -1 failed.
    virtual int Send(const char* buf, int len, int flags);
    // Sends what the socket takes of range: the count; kSocketWouldBlock; kSocketFailed
    // when sending failed or the file ended early (the socket is then closed: the length
    // already announced could not be kept).
    virtual int SendFile(CFileRange& range);

    void Attach(SocketHandle s);
    int SetBlocking(bool blocking);
    void Close();
    int BindHost(const char* host, int port);
    int Listen(int backlog);
    int AcceptWithTimeout(SocketHandle* out, int milliseconds, SocketAddress* peer);
    int SetRecvBufferSize(int bytes);
    int SetSendBufferSize(int bytes);

    SocketHandle Handle() const { return handle_; }
    bool IsConnected() const { return connected_ != 0; }
    const SocketAddress& LocalAddress() const { return local_; }

protected:
    // Closes after the peer left: the shared end of Recv and Send.
    void CloseAfterPeerLeft();

    SocketHandle handle_ = kInvalidSocket;
    SocketAddress local_;
    SocketAddress remote_;
    unsigned char blocking_ = 1;
    unsigned char connected_ = 0;
};

}  // namespace qxlib::inet::socket
