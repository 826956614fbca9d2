#pragma once
// The one base64 of the program: standard base64 with padding (libsodium's "original"
// variant). Any thread; the codec needs no set-up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace update {

std::string Base64(const std::uint8_t* data, std::size_t size);
// Decodes base64 text of exactly `size` bytes, nothing before or after it; false otherwise.
bool Base64Exact(std::string_view text, std::uint8_t* out, std::size_t size);

}  // namespace update
