/*
 * Encodes bytes to a string and strictly decodes text into a caller's fixed buffer, both through
 * libsodium.
 */
#include "update/base64.h"

#include <sodium.h>

#include <cstring>

namespace update {
namespace {
constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
}  // namespace

std::string Base64(const std::uint8_t* data, std::size_t size) {
    // The length macro counts the terminating zero: 3 bytes give 5, trimmed to 4 below.
    std::string text(sodium_base64_ENCODED_LEN(size, kVariant), '\0');
    sodium_bin2base64(&text[0], text.size(), data, size, kVariant);
    text.resize(std::strlen(text.c_str()));
    return text;
}

bool Base64Exact(std::string_view text, std::uint8_t* out, std::size_t size) {
    if (text.empty()) {
        return false;
    }
    std::size_t decoded = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &decoded, &end, kVariant) !=
        0) {
        return false;
    }
    // Rejects text that decodes short or leaves characters unread.
    return decoded == size && end == text.data() + text.size();
}

}  // namespace update
