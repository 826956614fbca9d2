/*
 * Implements the same operations on Win32 handles, kept in handle_ as an integer. UTF-8 paths are
 * widened for the wide-character calls, and file times pass through ToUnixSeconds, so callers see
 * whole seconds since 1970. An open CDownloadFile excludes other opens of its file,
 * QueryExistingFile included, until Close.
 */
#include <windows.h>

#include <climits>
#include <cstdio>
#include <string>

#include "app/base/shared_helpers.h"
#include "update/continue_download_file.h"
#include "win/scoped_handle.h"

namespace update {
namespace {

using app::Wide;

HANDLE H(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// FILETIME counts 100 ns ticks since 1601: 116444736010000000 ticks make 11644473601 seconds, less
// the 11644473600 between 1601 and 1970 gives 1. Fractions are dropped.
int64_t ToUnixSeconds(const FILETIME& time) {
    ULARGE_INTEGER ticks;
    ticks.LowPart = time.dwLowDateTime;
    ticks.HighPart = time.dwHighDateTime;
    return static_cast<int64_t>(ticks.QuadPart / 10000000ULL) - 11644473600LL;
}

}  // namespace

bool CDownloadFile::OpenAlways(const char* path) {
    Close();
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Close has already set handle_ to -1, so a failed open leaves the object closed.
    if (file == INVALID_HANDLE_VALUE)
        return false;
    handle_ = reinterpret_cast<intptr_t>(file);
    return true;
}

void CDownloadFile::Close() {
    if (handle_ != -1)
        CloseHandle(H(handle_));
    handle_ = -1;
}

int64_t CDownloadFile::Size() {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(H(handle_), &size))
        return -1;
    return size.QuadPart;
}

int64_t CDownloadFile::LastWriteTime() {
    FILETIME written;
    if (!GetFileTime(H(handle_), nullptr, nullptr, &written))
        return INT64_MIN;
    return ToUnixSeconds(written);
}

bool CDownloadFile::SeekToEnd() {
    LARGE_INTEGER zero = {};
    return SetFilePointerEx(H(handle_), zero, nullptr, FILE_END) != FALSE;
}

bool CDownloadFile::Truncate() {
    LARGE_INTEGER zero = {};
    // SetEndOfFile cuts at the current position, so the move to the start must come first.
    return SetFilePointerEx(H(handle_), zero, nullptr, FILE_BEGIN) && SetEndOfFile(H(handle_));
}

bool CDownloadFile::Append(const char* data, size_t size) {
    while (size > 0) {
        // WriteFile takes a 32-bit count, so large blocks go out in pieces of at most 1 GiB: 2.5
        // GiB takes three writes.
        DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(H(handle_), data, chunk, &written, nullptr) || written != chunk)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

bool QueryExistingFile(const char* path, int64_t* size, int64_t* lastWrite) {
    win::ScopedHandle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    LARGE_INTEGER length;
    FILETIME written;
    // Both queries must succeed before either output is set; on failure the caller's values stay
    // untouched.
    bool ok =
        GetFileSizeEx(file.Get(), &length) && GetFileTime(file.Get(), nullptr, nullptr, &written);
    if (ok) {
        *size = length.QuadPart;
        *lastWrite = ToUnixSeconds(written);
    }
    return ok;
}

bool RemoveFile(const char* path) {
    return DeleteFileW(Wide(path).c_str()) != FALSE;
}

// Unlike POSIX rename, _wrename fails when the new name exists, so an old target must be removed
// first.
bool RenameFile(const char* from, const char* to) {
    return _wrename(Wide(from).c_str(), Wide(to).c_str()) == 0;
}

}  // namespace update
