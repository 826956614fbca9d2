#pragma once
// The WebSocket frame codec of the local server (RFC 6455): the reader takes a client's
// frames one at a time, checks them (masked, no extension bits, known opcodes, control
// frames short and whole), joins fragments into messages and reports control frames;
// the writer makes the server's unmasked frame heads. Pure; one reader per connection,
// driven on the server's work thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace resserver {

enum : std::uint8_t {
    kWsContinuation = 0x0,
    kWsText = 0x1,
    kWsBinary = 0x2,
    kWsClose = 0x8,
    kWsPing = 0x9,
    kWsPong = 0xA,
};

// Close codes the server sends (RFC 6455 7.4.1).
enum : std::uint16_t {
    kWsCloseNormal = 1000,
    kWsCloseProtocolError = 1002,
    kWsCloseUnsupportedData = 1003,
    kWsCloseNoStatus = 1005,  // never sent: a close frame without a code
    kWsCloseInvalidData = 1007,
    kWsCloseTooBig = 1009,
};

// A message, whole or in fragments, may carry at most this many bytes. A game client's
// commands are a few hundred bytes and an invoke document less than 1 KiB; the cap is
// what keeps a peer from making the server hold unbounded memory.
constexpr std::size_t kMaxWebSocketMessage = 1024 * 1024;
constexpr std::size_t kMaxWebSocketControlPayload = 125;
// 2 bytes, up to 8 of extended length, 4 of mask.
constexpr std::size_t kMaxWebSocketHead = 14;

class CWebSocketReader {
public:
    enum class Event {
        kNeedMore,  // the next frame has not fully arrived; nothing was consumed
        kFrame,     // a data fragment was taken into the message; call again
        kMessage,   // Opcode() and Payload() hold a whole text or binary message
        kPing,      // Payload() holds the ping's data
        kPong,
        kClose,  // CloseCode() (kWsCloseNoStatus without one) and Payload() its reason
        kError,  // the peer broke the protocol: send a close with CloseCode(), stop
    };

    explicit CWebSocketReader(std::size_t maxMessage = kMaxWebSocketMessage)
        : maxMessage_(maxMessage) {}

    // Takes at most one frame from the start of data; *consumed is set to the bytes
    // taken (0 with kNeedMore and kError). After kError the reader stays broken.
    Event Next(const std::uint8_t* data, std::size_t length, std::size_t* consumed);

    std::uint8_t Opcode() const { return opcode_; }
    const std::string& Payload() const { return payload_; }
    std::uint16_t CloseCode() const { return closeCode_; }
    // Why the last kError happened, for the log.
    const char* ErrorText() const { return error_; }

private:
    Event Fail(std::uint16_t code, const char* why);

    std::size_t maxMessage_;
    std::string message_;             // fragments so far
    std::uint8_t messageOpcode_ = 0;  // text or binary while a fragmented message is open
    std::uint8_t opcode_ = 0;
    std::string payload_;
    std::uint16_t closeCode_ = 0;
    const char* error_ = "";
    bool broken_ = false;
};

// Writes the head of an unmasked server frame with FIN set into out; returns its size.
std::size_t EncodeWebSocketHead(std::uint8_t opcode, std::uint64_t payloadLength,
                                std::uint8_t out[kMaxWebSocketHead]);
// A whole unmasked server frame.
std::string EncodeWebSocketFrame(std::uint8_t opcode, const std::string& payload);
// A close frame's payload: the code (big-endian) and a reason; kWsCloseNoStatus gives "".
std::string WebSocketClosePayload(std::uint16_t code, const char* reason = "");

}  // namespace resserver
