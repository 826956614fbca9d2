#pragma once
// SHA-256 of a file, for the self-update's check of a downloaded executable against its
// version document. Windows computes it with CNG (bcrypt.dll), other systems with
// OpenSSL's libcrypto. Any thread.
#include <array>
#include <cstdint>
#include <string>

namespace update {

using Sha256Digest = std::array<uint8_t, 32>;

// Reads the whole file; false (digest untouched) when it cannot be opened or read.
bool Sha256OfFile(const std::u16string& path, Sha256Digest& digest);

}  // namespace update
