#include "resserver/protocol.h"

#include <cstring>

namespace resserver {

std::uint32_t PacketReader::ReadUInt32() {
    std::size_t left = Remaining();
    if (left >= 4) {
        std::uint32_t v = GetUInt32(position_);
        position_ += 4;
        return v;
    }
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
