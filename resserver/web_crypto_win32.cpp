/*
 * Does both jobs through CNG, turning each NTSTATUS into a bool. The hash calls are chained with
 * &&, so the first failure skips the rest.
 */
#include "resserver/web_crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>

#include "win/scoped_bcrypt.h"

namespace resserver {

namespace {

// Success and informational codes are not negative; warnings and errors are.
bool Ok(NTSTATUS status) {
    return status >= 0;
}

}  // namespace

bool Sha1(const void* data, std::size_t length, std::uint8_t out[kSha1Size]) {
    // CNG takes a 32-bit ULONG length, so a larger size_t would be cut short by the cast below.
    if (length > ULONG_MAX) {
        return false;
    }
    win::ScopedBCryptAlgorithm algorithm;
    win::ScopedBCryptHash hash;
    // The three calls that Wine is known to run.
    return Ok(BCryptOpenAlgorithmProvider(algorithm.Receive(), BCRYPT_SHA1_ALGORITHM, nullptr,
                                          0)) &&
           Ok(BCryptCreateHash(algorithm.Get(), hash.Receive(), nullptr, 0, nullptr, 0, 0)) &&
           Ok(BCryptHashData(hash.Get(), static_cast<PUCHAR>(const_cast<void*>(data)),
                             static_cast<ULONG>(length), 0)) &&
           Ok(BCryptFinishHash(hash.Get(), out, static_cast<ULONG>(kSha1Size), 0));
}

bool SystemRandomBytes(void* out, std::size_t length) {
    if (length > ULONG_MAX) {
        return false;
    }
    // A null algorithm handle is accepted only together with this flag.
    return Ok(BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(length),
                              BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace resserver
