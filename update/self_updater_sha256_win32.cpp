/*
 * Computes the digest with Windows CNG from blocks that a callback supplies, and reads files
 * through a Win32 handle. Two small owner structs release the CNG objects and the file on every
 * return, including when setup stops halfway.
 */
#include "update/self_updater_sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

namespace update {
namespace {

// Owns a CNG algorithm and hash object for one computation.
struct HashRun {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The hash goes before the provider it was created from. If creating the hash failed, only the
    // provider is closed.
    ~HashRun() {
        if (hash != nullptr) {
            BCryptDestroyHash(hash);
        }
        if (algorithm != nullptr) {
            BCryptCloseAlgorithmProvider(algorithm, 0);
        }
    }
};

// Closes the file when the computation ends.
struct FileHandle {
    // CreateFileW reports failure with this value, not null.
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};

// Success and informational codes are non-negative; warnings and errors have the top bit set and
// so are negative.
bool Ok(NTSTATUS status) {
    return status >= 0;
}

}  // namespace

bool Sha256Of(const Sha256Reader& read, Sha256Digest& digest) {
    HashRun run;
    if (!Ok(BCryptOpenAlgorithmProvider(&run.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !Ok(BCryptCreateHash(run.algorithm, &run.hash, nullptr, 0, nullptr, 0, 0))) {
        return false;
    }
    std::vector<UCHAR> block(65536);
    for (;;) {
        int64_t got = read(block.data(), block.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        if (!Ok(BCryptHashData(run.hash, block.data(), static_cast<ULONG>(got), 0))) {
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

bool Sha256OfFile(const std::u16string& path, Sha256Digest& digest) {
    FileHandle file;
    // Sharing only reads keeps others from opening the file for writing or deletion while it is
    // hashed.
    file.handle =
        CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file.handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    return Sha256Of(
        [&](uint8_t* buffer, size_t size) -> int64_t {
            // At the end of the file ReadFile succeeds with got at 0, which ends the loop in
            // Sha256Of.
            DWORD got = 0;
            if (!ReadFile(file.handle, buffer, static_cast<DWORD>(size), &got, nullptr)) {
                return -1;
            }
            return got;
        },
        digest);
}

}  // namespace update
