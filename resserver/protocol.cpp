#include "resserver/protocol.h"

#include <cstring>

namespace resserver {

std::uint32_t PacketReader::ReadUInt32() {
    std::size_t left = Remaining();
    if (left >= 4) {
        std::uint32_t v = GetUInt32(m_position);
        m_position += 4;
        return v;
    }
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < left; ++i) {
        v |= static_cast<std::uint32_t>(m_position[i]) << (8 * i);
    }
    m_position = m_end;
    return v;
}

std::uint8_t PacketReader::ReadByte() {
    return m_position < m_end ? *m_position++ : 0;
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
        declared = m_position[0] | m_position[1] << 8;
        m_position += 2;
    } else {
        declared = m_position[0];
        m_position = m_end;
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
        std::memcpy(dest, m_position, static_cast<std::size_t>(k));
        if (k < capacity) {
            dest[k] = '\0';
        } else {
            dest[k - 1] = '\0';
        }
    }
    m_position += declared < left ? declared : left;
    if (m_position < m_end) {
        ++m_position;  // the NUL after the string
    }
    return declared;
}

}  // namespace resserver
