/*
 * Tells what kind of peer has connected from its first bytes, and takes the fields out of a frame
 * body. ClassifyOpening keeps no state: it judges the bytes given from their start, so it can be
 * asked again as more arrive. PacketReader moves one cursor forward and never past the end.
 */
#include "resserver/protocol.h"

#include <cstring>

namespace resserver {

namespace {

bool IsMethodChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
}

}  // namespace

OpeningKind ClassifyOpening(const unsigned char* data, int length) {
    if (length >= 4 && std::memcmp(data, kClientTag, 4) == 0) {
        // As before the web endpoints: 23 bytes are the policy request whatever they hold.
        return length == kPolicyRequestSize ? OpeningKind::kPolicy : OpeningKind::kClientTag;
    }
    int word = 0;
    // Counts up to 21, one past the limit, so a word of exactly 20 can be told from a longer one.
    // "GET" alone needs more, "GET " is HTTP, and 21 letters are rejected.
    while (word < length && word <= kMaxMethodLength && IsMethodChar(data[word])) {
        ++word;
    }
    if (word > 0 && word <= kMaxMethodLength && word < length && data[word] == ' ') {
        return OpeningKind::kHttp;
    }
    // Tested after the method word, so a 23-byte request line is still HTTP.
    if (length == kPolicyRequestSize) {
        return OpeningKind::kPolicy;
    }
    // Only letters so far: a method word may still be arriving.
    if (word == length && word <= kMaxMethodLength) {
        return OpeningKind::kNeedMore;
    }
    return length >= 4 ? OpeningKind::kRejected : OpeningKind::kNeedMore;
}

std::uint32_t PacketReader::ReadUInt32() {
    std::size_t left = Remaining();
    if (left >= 4) {
        std::uint32_t v = GetUInt32(position_);
        position_ += 4;
        return v;
    }
    // A cut-off number keeps its low bytes: with only 34 12 left the result is 0x1234.
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < left; ++i) {
        v |= static_cast<std::uint32_t>(position_[i]) << (8 * i);
    }
    position_ = end_;
    return v;
}

std::uint8_t PacketReader::ReadByte() {
    return position_ < end_ ? *position_++ : 0;
}

int PacketReader::ReadString(char* dest, int capacity) {
    if (Remaining() == 0) {
        if (capacity > 0) {
            dest[0] = '\0';
        }
        return 0;
    }
    int declared = 0;
    if (Remaining() >= 2) {
        declared = position_[0] | position_[1] << 8;
        position_ += 2;
    } else {
        declared = position_[0];
        position_ = end_;
    }
    // The copy is bounded by capacity and by the bytes left, but the cursor moves by the declared
    // length, which keeps the next field aligned. With capacity 4 and "abcdef" declared as 6, dest
    // gets "abc", six bytes and the NUL are passed, and 6 is returned; a result of capacity or
    // more therefore means a cut string.
    int left = static_cast<int>(Remaining());
    int k = declared;
    if (k > capacity) {
        k = capacity;
    }
    if (k > left) {
        k = left;
    }
    if (capacity > 0) {
        std::memcpy(dest, position_, static_cast<std::size_t>(k));
        if (k < capacity) {
            dest[k] = '\0';
        } else {
            dest[k - 1] = '\0';
        }
    }
    position_ += declared < left ? declared : left;
    if (position_ < end_) {
        ++position_;  // the NUL after the string
    }
    return declared;
}

}  // namespace resserver
