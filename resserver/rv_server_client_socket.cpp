/*
 * Turns a client's byte stream into commands. Until verified_ is set, ConsumeStream classifies the
 * opening bytes and answers a policy request, hands over an HTTP opening, waits for more, or
 * checks the client tag. After that it cuts frames of magic, length and body, and passes them to
 * OnPacket. buffer.cursor marks what has been used; anything behind it stays for a later call, so
 * an incomplete frame simply waits.
 */
#include "resserver/rv_server_client_socket.h"

#include <cstring>

#include "qxlib/log/log.h"

namespace resserver {

using qxlib::inet::socket::CDataPacket;
using qxlib::inet::socket::RecvBuffer;

void CCustomRVServerClientSocket::NotifyDisconnect() {
    CCustomServerClientSocket::NotifyDisconnect();
    verified_ = 0;
    reserved_ = 0;
    connectionName_[0] = '\0';
}

void CCustomRVServerClientSocket::ProcessData(RecvBuffer& buffer) {
    // Input left over from a closed connection is thrown away, not parsed.
    if (!IsConnected()) {
        buffer.cursor = buffer.data;
        buffer.length = 0;
        CompactBuffers();
        return;
    }
    ConsumeStream(buffer);
    CompactBuffers();
}

void CCustomRVServerClientSocket::ConsumeStream(RecvBuffer& buffer) {
    if (buffer.Unconsumed() <= 0) {
        return;
    }
    if (!verified_) {
        int have = buffer.Unconsumed();
        OpeningKind kind =
            ClassifyOpening(reinterpret_cast<const unsigned char*>(buffer.cursor), have);
        if (kind == OpeningKind::kHttp && OnHttpOpening()) {
            return;
        }
        if (kind == OpeningKind::kPolicy) {
            LogMessage(kLogInfo, "Send policy datasize= %d", kPolicyRequestSize);
            CDataPacket* p = NewPacket();
            p->WriteString(kPolicyText, -1);
            PostOutgoing(p);
            buffer.cursor += kPolicyRequestSize;
            // verified_ is still 0, so the next call classifies the bytes after the policy request
            // as a new opening.
            return;
        }
        if (kind == OpeningKind::kNeedMore) {
            return;
        }
        // The tag is compared only after the opening was classified as one, since the check reads
        // four bytes.
        if (kind != OpeningKind::kClientTag ||
            !CheckClientTag(reinterpret_cast<const std::uint8_t*>(buffer.cursor))) {
            LogMessage(kLogInfo, "check 失败，关闭");
            Close();
            return;
        }
        verified_ = 1;
        std::strcpy(connectionName_, "Swf Client");
        buffer.cursor += 4;
        OnVerified();
    }
    // Both conditions are asked again before each frame, because OnPacket may close the connection
    // or use up the room for answers.
    while (IsConnected() && buffer.Unconsumed() >= kFrameHeaderSize && PacketAllowed()) {
        auto* at = reinterpret_cast<const unsigned char*>(buffer.cursor);
        auto* end = reinterpret_cast<const unsigned char*>(buffer.data + buffer.length);
        if (GetUInt32(at) != kFrameMagic) {
            const unsigned char* scan = at;
            while (end - scan >= 4 && GetUInt32(scan) != kFrameMagic) {
                ++scan;
            }
            if (end - scan < 4) {
                // The last three bytes may be the start of a magic still arriving, so they are
                // kept: of 10 bytes without a magic, 7 are dropped.
                buffer.cursor = reinterpret_cast<char*>(const_cast<unsigned char*>(end - 3));
                LogMessage(kLogError, "%s recv invalid server data, proto header can not be found",
                           connectionName_);
                return;
            }
            LogMessage(kLogError,
                       "%s recv invalid server data, proto header refound after %d bytes",
                       connectionName_, static_cast<int>(scan - at));
            buffer.cursor += scan - at;
            continue;
        }
        std::uint32_t length = GetUInt32(at + 4);
        if (length > kMaxClientFrameBody) {
            // No command of ours is this big: a peer that sends one is not a game client,
            // and waiting for its body would let it pin memory.
            LogMessage(kLogError, "%s recv oversize packet (%u bytes), closing", connectionName_,
                       length);
            Close();
            return;
        }
        // Added in 64 bits so the sum cannot wrap. The cursor still stands on the magic, and the
        // frame is read again from there once more bytes are in.
        if (static_cast<std::uint64_t>(end - at) < kFrameHeaderSize + std::uint64_t{length}) {
            break;
        }
        // Moved on before OnPacket runs, so the frame already counts as consumed during the
        // handler.
        buffer.cursor += kFrameHeaderSize + length;
        if (length == 0) {
            LogMessage(kLogError, "%s recv invalid server packet, packet size to few(%d)",
                       connectionName_, 0);
            continue;
        }
        // length includes the command byte: with length 5, the reader gets the 4 bytes after it.
        PacketReader reader(at + kFrameHeaderSize + 1, at + kFrameHeaderSize + length);
        OnPacket(at[kFrameHeaderSize], reader);
    }
}

}  // namespace resserver
