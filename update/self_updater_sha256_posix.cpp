#include "update/self_updater_sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

#include "app/base/codepage.h"

namespace update {

bool Sha256OfFile(const std::u16string& path, Sha256Digest& digest) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        std::fopen(app::NativePath(path).c_str(), "rb"), &std::fclose);
    if (!file) {
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return false;
    }
    unsigned char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) {
        if (EVP_DigestUpdate(context.get(), block, got) != 1) {
            return false;
        }
    }
    if (std::ferror(file.get())) {
        return false;
    }
    unsigned int length = 0;
    Sha256Digest out;
    if (EVP_DigestFinal_ex(context.get(), out.data(), &length) != 1 || length != out.size()) {
        return false;
    }
    digest = out;
    return true;
}

}  // namespace update
