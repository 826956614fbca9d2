/*
 * Hashes with OpenSSL's one-shot digest call and fills random buffers from getrandom, reporting
 * failure as false.
 */
#include "resserver/web_crypto.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>

namespace resserver {

bool Sha1(const void* data, std::size_t length, std::uint8_t out[kSha1Size]) {
    unsigned int size = 0;
    return EVP_Digest(data, length, out, &size, EVP_sha1(), nullptr) == 1 && size == kSha1Size;
}

bool SystemRandomBytes(void* out, std::size_t length) {
    auto* at = static_cast<unsigned char*>(out);
    while (length > 0) {
        // getrandom may return fewer bytes than asked, so the loop advances by what arrived; an
        // interrupted call is simply repeated.
        ssize_t got = getrandom(at, length, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        at += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace resserver
