#include "resserver/web_crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>

namespace resserver {

namespace {

bool Ok(NTSTATUS status) {
    return status >= 0;
}

}  // namespace

bool Sha1(const void* data, std::size_t length, std::uint8_t out[kSha1Size]) {
    if (length > ULONG_MAX) {
        return false;
    }
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The same three calls as the update's SHA-256, which Wine is known to run.
    bool ok = Ok(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0)) &&
              Ok(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0)) &&
              Ok(BCryptHashData(hash, static_cast<PUCHAR>(const_cast<void*>(data)),
                                static_cast<ULONG>(length), 0)) &&
              Ok(BCryptFinishHash(hash, out, static_cast<ULONG>(kSha1Size), 0));
    if (hash != nullptr) {
        BCryptDestroyHash(hash);
    }
    if (algorithm != nullptr) {
        BCryptCloseAlgorithmProvider(algorithm, 0);
    }
    return ok;
}

bool SystemRandomBytes(void* out, std::size_t length) {
    if (length > ULONG_MAX) {
        return false;
    }
    return Ok(BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(length),
                              BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace resserver
