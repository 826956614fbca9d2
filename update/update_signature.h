#pragma once
// Ed25519 signatures over the version document (libsodium): the launcher checks line 3
// against its edition's updateKey; the publisher's tools make the key pair and sign. Also
// the secret key file's format, so that the tools can read it and the edition check can
// recognise one that must not be packed. Any thread; libsodium is set up on first use.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "update/base64.h"

namespace update {

constexpr size_t kUpdateKeyBytes = 32;        // Ed25519 public key
constexpr size_t kUpdateSecretKeyBytes = 64;  // libsodium's secret key: seed, then public key
constexpr size_t kUpdateSignatureBytes = 64;

using UpdateKey = std::array<uint8_t, kUpdateKeyBytes>;
using UpdateSecretKey = std::array<uint8_t, kUpdateSecretKeyBytes>;

// The secret key file: this header line, then the base64 text of the 64-byte secret key,
// each line ending with LF.
constexpr std::string_view kSecretKeyFileHeader = "launcher update secret key (ed25519)";

// The edition's updateKey text; false unless it is the base64 of 32 bytes.
bool DecodeUpdateKey(std::string_view text, UpdateKey& key);
// Whether signatureBase64 is a valid signature of exactly these bytes under the key.
bool VerifyUpdateSignature(std::string_view signedBytes, std::string_view signatureBase64,
                           const UpdateKey& key);

// A new key pair from the system's random source; false when libsodium cannot start.
bool MakeUpdateKeyPair(UpdateKey& publicKey, UpdateSecretKey& secretKey);
// The base64 text of the signature of these bytes.
std::string SignUpdateBytes(std::string_view bytes, const UpdateSecretKey& secretKey);

std::string FormatSecretKeyFile(const UpdateSecretKey& secretKey);
// The secret key of a file in the format above; false for anything else, including a key
// whose two halves do not belong together.
bool ParseSecretKeyFile(std::string_view text, UpdateSecretKey& secretKey);
// Whether the bytes look like a secret key file: the header line anywhere, or any line
// that is the base64 of a consistent 64-byte secret key (a file renamed or stripped of
// its header still holds the key).
bool HoldsSecretKey(std::string_view bytes);
// The public key that belongs to a secret key (its second half, checked against its seed).
bool PublicKeyOf(const UpdateSecretKey& secretKey, UpdateKey& publicKey);

}  // namespace update
