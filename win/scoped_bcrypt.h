#pragma once
// BCrypt's algorithm providers and hash objects, closed when their holder goes. Declare
// the provider before its hash, so that the hash is destroyed first. Link bcrypt.
#include <windows.h>
#include <bcrypt.h>

#include "win/scoped_handle.h"

namespace win {

struct BCryptAlgorithmTraits {
    using Handle = BCRYPT_ALG_HANDLE;
    static bool IsNone(BCRYPT_ALG_HANDLE h) { return h == nullptr; }
    static void Close(BCRYPT_ALG_HANDLE h) {
        (void)BCryptCloseAlgorithmProvider(h, 0);  // nothing to do if it fails
    }
};

struct BCryptHashTraits {
    using Handle = BCRYPT_HASH_HANDLE;
    static bool IsNone(BCRYPT_HASH_HANDLE h) { return h == nullptr; }
    static void Close(BCRYPT_HASH_HANDLE h) { (void)BCryptDestroyHash(h); }  // as above
};

using ScopedBCryptAlgorithm = ScopedResource<BCryptAlgorithmTraits>;
using ScopedBCryptHash = ScopedResource<BCryptHashTraits>;

}  // namespace win
