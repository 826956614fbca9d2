#include "update/self_updater_sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

namespace update {
namespace {

// Owns a CNG algorithm and hash object and the file handle for one computation.
struct HashRun {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    ~HashRun() {
        if (hash != nullptr) {
            BCryptDestroyHash(hash);
        }
        if (algorithm != nullptr) {
            BCryptCloseAlgorithmProvider(algorithm, 0);
        }
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
    }
};

bool Ok(NTSTATUS status) {
    return status >= 0;
}

}  // namespace

bool Sha256OfFile(const std::u16string& path, Sha256Digest& digest) {
    HashRun run;
    run.file =
        CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (run.file == INVALID_HANDLE_VALUE ||
        !Ok(BCryptOpenAlgorithmProvider(&run.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !Ok(BCryptCreateHash(run.algorithm, &run.hash, nullptr, 0, nullptr, 0, 0))) {
        return false;
    }
    std::vector<UCHAR> block(65536);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(run.file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
            return false;
        }
        if (got == 0) {
            break;
        }
        if (!Ok(BCryptHashData(run.hash, block.data(), got, 0))) {
            return false;
        }
    }
    Sha256Digest out;
    if (!Ok(BCryptFinishHash(run.hash, out.data(), static_cast<ULONG>(out.size()), 0))) {
        return false;
    }
    digest = out;
    return true;
}

}  // namespace update
