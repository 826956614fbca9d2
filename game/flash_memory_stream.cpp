/*
 * Presents a small header and the movie block as one continuous stream without joining them in
 * memory. The position alone decides which of the two a read copies from.
 */
#include "game/flash_memory_stream.h"

#include <cstring>

namespace game {

int32_t FlashStreamReader::Read(void* buffer, uint32_t count, uint32_t* read) {
    if (read) {
        *read = 0;
    }
    if (!buffer && count > 0) {
        return kStreamBadPointer;
    }
    // 64-bit arithmetic: position plus count may pass 2^32 near the end of a large movie.
    uint64_t left = Size() - position_;
    uint32_t n = count < left ? count : static_cast<uint32_t>(left);
    // A zero count also ends here, even with bytes left.
    if (n == 0) {
        return kStreamEnd;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t done = 0;
    unsigned char header[kFlashStreamHeaderSize];
    if (position_ < kFlashStreamHeaderSize) {
        std::memcpy(header, kFlashStreamSignature, sizeof kFlashStreamSignature);
        for (int i = 0; i < 4; ++i) {
            header[4 + i] = static_cast<unsigned char>(length_ >> (8 * i));
        }
        uint32_t from = static_cast<uint32_t>(position_);
        // A read may straddle the header's end: at position 6 with count 10 and enough movie left,
        // take is 2, then 8 bytes follow from movie offset 0.
        uint32_t take = kFlashStreamHeaderSize - from < n ? kFlashStreamHeaderSize - from : n;
        std::memcpy(out, header + from, take);
        done = take;
    }
    if (done < n) {
        uint64_t offset = position_ + done - kFlashStreamHeaderSize;
        std::memcpy(out + done, movie_ + offset, n - done);
    }
    position_ += n;
    if (read) {
        *read = n;
    }
    return kStreamOk;
}

}  // namespace game
