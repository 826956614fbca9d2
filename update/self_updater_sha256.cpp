/*
 * Hashes a byte stream with libsodium in blocks of up to 64 KiB, pulled from the caller's callback
 * until it returns 0. The file variant only opens the path and wraps its reads in such a callback,
 * so both share one loop.
 */
#include "update/self_updater_sha256.h"

#include <sodium.h>

#include <vector>

#include "qxlib/stream/stream.h"

namespace update {

bool Sha256Of(const Sha256Reader& read, Sha256Digest& digest) {
    // A repeated call returns 1, not an error, so only negative results count as failure.
    if (sodium_init() < 0) {
        return false;
    }
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<uint8_t> block(65536);
    for (;;) {
        int64_t got = read(block.data(), block.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        crypto_hash_sha256_update(&state, block.data(), static_cast<unsigned long long>(got));
    }
    Sha256Digest out;
    crypto_hash_sha256_final(&state, out.data());
    digest = out;
    return true;
}

bool Sha256OfFile(const std::u16string& path, Sha256Digest& digest) {
    qxlib::stream::CFileStream file(path.c_str(),
                                    qxlib::stream::kModeRead | qxlib::stream::kShareRead);
    if (!file.IsValid()) {
        return false;
    }
    return Sha256Of(
        [&](uint8_t* buffer, size_t size) { return file.Read(buffer, static_cast<int64_t>(size)); },
        digest);
}

}  // namespace update
