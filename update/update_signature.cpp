/*
 * Wraps libsodium's detached Ed25519 calls and reads and writes the text forms of keys and
 * signatures. Functions that reach libsodium go through SodiumReady first, so callers need no
 * set-up call. PublicKeyOf is the one test that a secret key is genuine: ParseSecretKeyFile and
 * HoldsSecretKey both reach it through ConsistentSecretKey after decoding the base64. Failures
 * come back as false or an empty string.
 */
#include "update/update_signature.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace update {
namespace {

// Longer lines cannot be a key; the edition check meets whole images here.
constexpr size_t kLongestKeyLine = 200;

// sodium_init once per process; it is safe to call again, but the answer is kept.
bool SodiumReady() {
    // sodium_init returns 1 when the library was already set up, so only a negative answer is a
    // failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The lines of a text, without their LF or CR LF.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // Steps over the LF, so "a\r\nb\n" gives "a" and "b" with no empty line after the last LF,
        // while "a\n\n" gives "a" and "".
        pos = end + 1;
    }
    return lines;
}

bool ConsistentSecretKey(const UpdateSecretKey& secretKey) {
    UpdateKey publicKey{};
    return PublicKeyOf(secretKey, publicKey);
}

}  // namespace

bool DecodeUpdateKey(std::string_view text, UpdateKey& key) {
    return SodiumReady() && Base64Exact(text, key.data(), key.size());
}

bool VerifyUpdateSignature(std::string_view signedBytes, std::string_view signatureBase64,
                           const UpdateKey& key) {
    uint8_t signature[kUpdateSignatureBytes];
    if (!SodiumReady() || !Base64Exact(signatureBase64, signature, sizeof signature)) {
        return false;
    }
    return crypto_sign_verify_detached(signature,
                                       reinterpret_cast<const unsigned char*>(signedBytes.data()),
                                       signedBytes.size(), key.data()) == 0;
}

bool MakeUpdateKeyPair(UpdateKey& publicKey, UpdateSecretKey& secretKey) {
    return SodiumReady() && crypto_sign_keypair(publicKey.data(), secretKey.data()) == 0;
}

std::string SignUpdateBytes(std::string_view bytes, const UpdateSecretKey& secretKey) {
    uint8_t signature[kUpdateSignatureBytes];
    // The empty string marks failure; a real signature is 64 bytes and never encodes to nothing.
    if (!SodiumReady() || crypto_sign_detached(signature, nullptr,
                                               reinterpret_cast<const unsigned char*>(bytes.data()),
                                               bytes.size(), secretKey.data()) != 0) {
        return std::string();
    }
    return Base64(signature, sizeof signature);
}

bool PublicKeyOf(const UpdateSecretKey& secretKey, UpdateKey& publicKey) {
    if (!SodiumReady()) {
        return false;
    }
    uint8_t seed[crypto_sign_SEEDBYTES];
    UpdateSecretKey derived{};
    // The seed is the first half of the secret key. Deriving the pair again from it and comparing
    // all 64 bytes exposes a second half that belongs to another key. publicKey is written before
    // that comparison, so it counts only when the result is true.
    crypto_sign_ed25519_sk_to_seed(seed, secretKey.data());
    bool made = crypto_sign_seed_keypair(publicKey.data(), derived.data(), seed) == 0;
    sodium_memzero(seed, sizeof seed);
    bool same = made && sodium_memcmp(derived.data(), secretKey.data(), derived.size()) == 0;
    sodium_memzero(derived.data(), derived.size());
    return same;
}

std::string FormatSecretKeyFile(const UpdateSecretKey& secretKey) {
    return std::string(kSecretKeyFileHeader) + "\n" + Base64(secretKey.data(), secretKey.size()) +
           "\n";
}

bool ParseSecretKeyFile(std::string_view text, UpdateSecretKey& secretKey) {
    std::vector<std::string_view> lines = Lines(text);
    if (lines.size() < 2 || lines[0] != kSecretKeyFileHeader) {
        return false;
    }
    // Empty lines after the key are tolerated, but a line holding even one space refuses the file.
    for (size_t i = 2; i < lines.size(); ++i) {
        if (!lines[i].empty()) {
            return false;
        }
    }
    return SodiumReady() && Base64Exact(lines[1], secretKey.data(), secretKey.size()) &&
           ConsistentSecretKey(secretKey);
}

bool HoldsSecretKey(std::string_view bytes) {
    for (std::string_view line : Lines(bytes)) {
        // Tested before the length limit, so the header is found inside a very long line too.
        if (line.find(kSecretKeyFileHeader) != std::string_view::npos) {
            return true;
        }
        // Blanks around the text, as an editor may leave them.
        size_t first = line.find_first_not_of(" \t");
        size_t last = line.find_last_not_of(" \t");
        if (first == std::string_view::npos || last - first + 1 > kLongestKeyLine) {
            continue;
        }
        std::string_view text = line.substr(first, last - first + 1);
        // A whole line, or the value of a key=value line (a secret pasted into cg.txt).
        size_t equals = text.find('=');
        // Both readings are needed: in a bare key the first '=' is the base64 padding, so only the
        // whole text decodes; in "name=key" only the part after the first '=' does.
        for (std::string_view candidate :
             {text,
              equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1)}) {
            UpdateSecretKey key{};
            bool found = Base64Exact(candidate, key.data(), key.size()) && ConsistentSecretKey(key);
            // Wiped before the result is acted on, so the early return leaves no decoded key
            // behind.
            sodium_memzero(key.data(), key.size());
            if (found) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace update
