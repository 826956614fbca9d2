/*
 * Computes the digest through OpenSSL's EVP interface, feeding it blocks that a callback supplies
 * until it reports the end. The file variant adapts stdio to that callback, and smart pointers
 * release the context and the file on every return path.
 */
#include "update/self_updater_sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

#include "app/base/codepage.h"

namespace update {

bool Sha256Of(const Sha256Reader& read, Sha256Digest& digest) {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return false;
    }
    static constexpr size_t kBlock = 65536;
    std::unique_ptr<uint8_t[]> block(new uint8_t[kBlock]);
    for (;;) {
        int64_t got = read(block.get(), kBlock);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        if (EVP_DigestUpdate(context.get(), block.get(), static_cast<size_t>(got)) != 1) {
            return false;
        }
    }
    unsigned int length = 0;
    Sha256Digest out;
    // The length OpenSSL reports must fill all 32 bytes before digest is assigned.
    if (EVP_DigestFinal_ex(context.get(), out.data(), &length) != 1 || length != out.size()) {
        return false;
    }
    digest = out;
    return true;
}

bool Sha256OfFile(const std::u16string& path, Sha256Digest& digest) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        std::fopen(app::NativePath(path).c_str(), "rb"), &std::fclose);
    if (!file) {
        return false;
    }
    return Sha256Of(
        [&](uint8_t* buffer, size_t size) -> int64_t {
            // A short count can mean the end or an error, so ferror decides; bytes read just
            // before an error are dropped.
            size_t got = std::fread(buffer, 1, size, file.get());
            return std::ferror(file.get()) ? -1 : static_cast<int64_t>(got);
        },
        digest);
}

}  // namespace update
