#pragma once
// The two pieces of system crypto the web endpoints need: SHA-1 for the WebSocket
// handshake's accept value, and random bytes from the system's CSPRNG for the per-start
// secret. libcrypto and getrandom on POSIX, CNG on Windows. Any thread.
#include <cstddef>
#include <cstdint>

namespace resserver {

constexpr std::size_t kSha1Size = 20;

// False when the system could not compute it (out is then undefined).
bool Sha1(const void* data, std::size_t length, std::uint8_t out[kSha1Size]);

// Fills out with length bytes from the system's CSPRNG; false when it cannot.
bool SystemRandomBytes(void* out, std::size_t length);

}  // namespace resserver
