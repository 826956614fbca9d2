#pragma once
// The reversible head scramble of every file in the resource cache: the first 256
// bytes, as little-endian 32-bit words, are XORed with a fixed four-word table. The
// HTTP client's file writer applies it when it stores a file; the local server removes
// it when it serves or checksums one. Stateless; any thread.
#include <cstdint>

namespace update {

// The key of the cache file format (docs/cache-format.md). Changing it orphans every
// cached file, which is then fetched again.
constexpr uint32_t kResourceScrambleTable[4] = {0x6C9A3E51u, 0xB2D4078Fu, 0x1F8E5CA3u, 0xE7346B2Du};

// The scramble covers at most this many leading bytes of a file.
constexpr int kResourceScrambleHead = 256;

// XORs the whole 32-bit words among the first min(length, 256) bytes of data, in place;
// 1 to 3 trailing bytes stay as they are. Applying it twice restores the buffer.
void ResourceScramble(unsigned char* data, int length);

}  // namespace update
