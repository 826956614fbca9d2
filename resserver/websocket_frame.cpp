/*
 * Decodes the WebSocket frames a client sends and encodes the ones sent back.
 * CWebSocketReader::Next takes one frame from the front of the caller's buffer and returns an
 * event; the caller drops the consumed bytes and calls again. Data fragments gather in message_
 * under messageOpcode_ until the final one, while control frames arriving between them use only
 * payload_. An error is final: broken_ makes later calls fail too. The encoders write whole,
 * unmasked frames and keep no state.
 */
#include "resserver/websocket_frame.h"

#include <cstring>

#include "qxlib/string/strings.h"

namespace resserver {

namespace {

constexpr std::uint8_t kFin = 0x80;
constexpr std::uint8_t kReservedBits = 0x70;
constexpr std::uint8_t kOpcodeBits = 0x0F;
constexpr std::uint8_t kMaskBit = 0x80;
constexpr std::uint8_t kLengthBits = 0x7F;
// Lengths up to 125 stand in the seven bits themselves; 126 and 127 say that the real length
// follows in 2 or 8 bytes.
constexpr std::uint8_t kLength16 = 126;
constexpr std::uint8_t kLength64 = 127;

// Opcodes from 8 up have this bit set: close is 8, ping 9 and pong 10.
bool IsControl(std::uint8_t opcode) {
    return (opcode & 0x8) != 0;
}

// Codes a peer may send (RFC 6455 7.4): the defined ones and the registered ranges.
bool IsValidCloseCode(std::uint16_t code) {
    if (code >= 3000 && code <= 4999) {
        return true;
    }
    // The gap leaves out 1005 and 1006, which stand for a missing code and a lost connection and
    // may not be sent in a frame.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011);
}

}  // namespace

CWebSocketReader::Event CWebSocketReader::Fail(std::uint16_t code, const char* why) {
    broken_ = true;
    closeCode_ = code;
    error_ = why;
    message_.clear();
    payload_.clear();
    return Event::kError;
}

// Until the whole frame is there, no member changes and consumed stays 0, so after kNeedMore the
// caller repeats the call with the same bytes and more behind them.
CWebSocketReader::Event CWebSocketReader::Next(const std::uint8_t* data, std::size_t length,
                                               std::size_t* consumed) {
    *consumed = 0;
    if (broken_) {
        return Event::kError;
    }
    if (length < 2) {
        return Event::kNeedMore;
    }
    std::uint8_t b0 = data[0];
    std::uint8_t b1 = data[1];
    bool fin = (b0 & kFin) != 0;
    std::uint8_t opcode = b0 & kOpcodeBits;
    if (b0 & kReservedBits) {
        return Fail(kWsCloseProtocolError, "reserved bits set");
    }
    // RFC 6455 obliges clients to mask every frame.
    if (!(b1 & kMaskBit)) {
        return Fail(kWsCloseProtocolError, "unmasked client frame");
    }
    bool control = IsControl(opcode);
    if (opcode != kWsContinuation && opcode != kWsText && opcode != kWsBinary &&
        opcode != kWsClose && opcode != kWsPing && opcode != kWsPong) {
        return Fail(kWsCloseProtocolError, "unknown opcode");
    }
    std::size_t at = 2;
    std::uint64_t size = b1 & kLengthBits;
    if (size == kLength16 || size == kLength64) {
        std::size_t bytes = size == kLength16 ? 2 : 8;
        if (length < at + bytes) {
            return Event::kNeedMore;
        }
        // The most significant byte comes first: after a marker of 126, the bytes 01 00 give 256.
        size = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            size = size << 8 | data[at + i];
        }
        at += bytes;
        if (size >> 63) {
            return Fail(kWsCloseProtocolError, "length with its top bit set");
        }
    }
    // A control frame must be whole and short, so that it can be handled in the middle of a
    // fragmented message.
    if (control && (!fin || size > kMaxWebSocketControlPayload)) {
        return Fail(kWsCloseProtocolError, "fragmented or long control frame");
    }
    if (!control) {
        if (opcode == kWsContinuation && messageOpcode_ == 0) {
            return Fail(kWsCloseProtocolError, "continuation without a message");
        }
        if (opcode != kWsContinuation && messageOpcode_ != 0) {
            return Fail(kWsCloseProtocolError, "new message inside a fragmented one");
        }
        // Refused on its declared length, before its bytes are waited for.
        if (size > maxMessage_ - message_.size()) {
            return Fail(kWsCloseTooBig, "message over the size cap");
        }
    }
    const std::uint8_t* mask = data + at;
    at += 4;
    // The first test keeps length - at from wrapping. Once both pass, size fits in the buffer, so
    // the cast to size_t below loses nothing.
    if (length < at || length - at < size) {
        return Event::kNeedMore;
    }
    const std::uint8_t* body = data + at;
    auto n = static_cast<std::size_t>(size);
    *consumed = at + n;

    if (control) {
        payload_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            // The four mask bytes repeat, so body byte 5 uses mask[1].
            payload_[i] = static_cast<char>(body[i] ^ mask[i & 3]);
        }
        opcode_ = opcode;
        if (opcode == kWsPing) {
            return Event::kPing;
        }
        if (opcode == kWsPong) {
            return Event::kPong;
        }
        if (n == 0) {
            closeCode_ = kWsCloseNoStatus;
            return Event::kClose;
        }
        // A close code takes two bytes. Here and in the failures below, consumed goes back to 0,
        // as in the errors found earlier.
        if (n == 1) {
            *consumed = 0;
            return Fail(kWsCloseProtocolError, "close frame of one byte");
        }
        // The bytes 03 E8 give 1000. Without the inner casts, a signed char of 0x80 or more would
        // spread its sign into the code.
        std::uint16_t code = static_cast<std::uint16_t>(
            static_cast<std::uint8_t>(payload_[0]) << 8 | static_cast<std::uint8_t>(payload_[1]));
        if (!IsValidCloseCode(code)) {
            *consumed = 0;
            return Fail(kWsCloseProtocolError, "invalid close code");
        }
        if (!qxlib::string::IsValidUtf8(payload_.data() + 2, n - 2)) {
            *consumed = 0;
            return Fail(kWsCloseInvalidData, "close reason not UTF-8");
        }
        closeCode_ = code;
        // Leaves only the reason text in payload_.
        payload_.erase(0, 2);
        return Event::kClose;
    }

    // Continuation frames carry opcode 0, so the type of the message is remembered from its first
    // frame.
    if (opcode != kWsContinuation) {
        messageOpcode_ = opcode;
    }
    std::size_t old = message_.size();
    message_.resize(old + n);
    for (std::size_t i = 0; i < n; ++i) {
        message_[old + i] = static_cast<char>(body[i] ^ mask[i & 3]);
    }
    if (!fin) {
        return Event::kFrame;
    }
    // Clearing messageOpcode_ lets the next message begin. The swap hands the gathered bytes over
    // without copying them.
    opcode_ = messageOpcode_;
    messageOpcode_ = 0;
    payload_.swap(message_);
    message_.clear();
    // Checked on the whole message only, because a character may be split between two fragments.
    if (opcode_ == kWsText && !qxlib::string::IsValidUtf8(payload_.data(), payload_.size())) {
        *consumed = 0;
        return Fail(kWsCloseInvalidData, "text message not UTF-8");
    }
    return Event::kMessage;
}

// The mask bit stays clear, as a server's frames must be unmasked. A length of 125 gives a head of
// 2 bytes, 300 gives 4 (126, 01, 2C) and 70000 gives 10. The shortest form is chosen, as the
// protocol demands.
std::size_t EncodeWebSocketHead(std::uint8_t opcode, std::uint64_t payloadLength,
                                std::uint8_t out[kMaxWebSocketHead]) {
    out[0] = static_cast<std::uint8_t>(kFin | (opcode & kOpcodeBits));
    if (payloadLength < kLength16) {
        out[1] = static_cast<std::uint8_t>(payloadLength);
        return 2;
    }
    if (payloadLength <= 0xFFFF) {
        out[1] = kLength16;
        out[2] = static_cast<std::uint8_t>(payloadLength >> 8);
        out[3] = static_cast<std::uint8_t>(payloadLength);
        return 4;
    }
    out[1] = kLength64;
    for (int i = 0; i < 8; ++i) {
        out[2 + i] = static_cast<std::uint8_t>(payloadLength >> (56 - 8 * i));
    }
    return 10;
}

std::string EncodeWebSocketFrame(std::uint8_t opcode, const std::string& payload) {
    std::uint8_t head[kMaxWebSocketHead];
    std::size_t n = EncodeWebSocketHead(opcode, payload.size(), head);
    std::string frame(reinterpret_cast<const char*>(head), n);
    frame += payload;
    return frame;
}

// The no-status code may not appear in a frame, so it becomes an empty payload, which Next in turn
// reads as that code.
std::string WebSocketClosePayload(std::uint16_t code, const char* reason) {
    if (code == kWsCloseNoStatus) {
        return std::string();
    }
    std::string payload;
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xFF));
    // A control frame holds at most 125 bytes.
    std::size_t room = kMaxWebSocketControlPayload - 2;
    std::size_t n = reason ? std::strlen(reason) : 0;
    // The two code bytes leave room for 123, and a longer reason is cut there. A null reason adds
    // nothing.
    payload.append(reason ? reason : "", n < room ? n : room);
    return payload;
}

}  // namespace resserver
