#pragma once
// SHA-256 of a file, for the self-update's check of a downloaded executable against its
// version document: libsodium's, on every system. Any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace update {

using Sha256Digest = std::array<uint8_t, 32>;

// Gives the next bytes into buffer: their count, 0 at the end, -1 on a failed read.
using Sha256Reader = std::function<int64_t(uint8_t* buffer, size_t size)>;

// Reads through read until its end; false (digest untouched) when a read fails.
bool Sha256Of(const Sha256Reader& read, Sha256Digest& digest);
// Reads the whole file; false (digest untouched) when it cannot be opened or read.
bool Sha256OfFile(const std::u16string& path, Sha256Digest& digest);

}  // namespace update
