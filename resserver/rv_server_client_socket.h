#pragma once
// CCustomRVServerClientSocket: the opening and framing of a game-client connection.
// It answers the 23-byte policy request, checks the client tag, cuts the byte stream
// into frames (resynchronising on the magic) and hands each command to OnPacket. Runs
// on the server's work thread, once per step, over the bytes of the previous step.
#include <cstdint>

#include "qxlib/inet/server_socket.h"
#include "resserver/protocol.h"

namespace resserver {

class CCustomRVServerClientSocket : public qxlib::inet::socket::CCustomServerClientSocket {
public:
    CCustomRVServerClientSocket() = default;
    ~CCustomRVServerClientSocket() override = default;

    void NotifyDisconnect() override;
    void ProcessData(qxlib::inet::socket::RecvBuffer& buffer) override;
    // The opening and framing over any buffer of the byte stream: the socket's own, or the
    // bytes a WebSocket carried. Consumes what it used and leaves the rest in buffer.
    void ConsumeStream(qxlib::inet::socket::RecvBuffer& buffer);

    virtual void OnPacket(std::uint8_t command, PacketReader& reader) = 0;
    virtual bool CheckClientTag(const std::uint8_t* first4) = 0;
    virtual void OnVerified() {}
    // False makes the framing loop stop before the next frame (it waits in the buffer).
    virtual bool PacketAllowed() { return true; }
    // The first bytes are an HTTP request line. True: the derived class takes the
    // connection over (the bytes stay unconsumed); false: refused like a wrong tag.
    virtual bool OnHttpOpening() { return false; }
    // Every packet of the game protocol (policy answer, greeting, frames) leaves here, so
    // that a connection carried over WebSocket can wrap it.
    virtual void PostOutgoing(qxlib::inet::socket::CDataPacket* packet) { PostPacket(packet); }

    bool IsVerified() const { return verified_ != 0; }

protected:
    unsigned char verified_ = 0;
    std::int32_t reserved_ = 0;
    char connectionName_[40] = {};
};

}  // namespace resserver
