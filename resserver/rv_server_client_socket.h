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

    virtual void OnPacket(std::uint8_t command, PacketReader& reader) = 0;
    virtual bool CheckClientTag(const std::uint8_t* first4) = 0;
    virtual void OnVerified() {}
    // False makes the framing loop stop before the next frame (it waits in the buffer).
    virtual bool PacketAllowed() { return true; }

    bool IsVerified() const { return verified_ != 0; }

protected:
    unsigned char verified_ = 0;
    std::int32_t reserved_ = 0;
    char connectionName_[40] = {};
};

}  // namespace resserver
