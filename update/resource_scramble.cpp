#include "update/resource_scramble.h"

namespace update {

void ResourceScramble(unsigned char* data, int length) {
    if (!data || length <= 0) {
        return;
    }
    // Longer buffers are cut to the head, so a caller passing a whole body cannot
    // scramble past it.
    int words = (length < kResourceScrambleHead ? length : kResourceScrambleHead) / 4;
    for (int i = 0; i < words; ++i) {
        uint32_t key = kResourceScrambleTable[i % 4];
        unsigned char* w = data + 4 * i;
        // Byte by byte, so the result is little-endian on any host.
        w[0] ^= static_cast<unsigned char>(key);
        w[1] ^= static_cast<unsigned char>(key >> 8);
        w[2] ^= static_cast<unsigned char>(key >> 16);
        w[3] ^= static_cast<unsigned char>(key >> 24);
    }
}

}  // namespace update
