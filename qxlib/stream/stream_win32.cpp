// Handle and file streams over Win32 file handles.
#include <windows.h>
#include <cstdlib>
#include <cstring>

#include "qxlib/stream/stream.h"
#include "qxlib/string/strings.h"

namespace qxlib {
namespace stream {

namespace {
// Drives Win32 files through a handle kept as an integer, where -1 means none. The operations
// check for that value first and turn a system failure into -1 or false. The path constructor
// translates the mode bits into access, share and disposition, and sets the handle only as its
// last step, so an early return leaves the stream invalid with an error code set.
const int64_t kMaxTransfer = 0xFFFFFFFFll;

HANDLE AsHandle(intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
}  // namespace

bool CHandleStream::FlushToDisk() {
    return handle_ != -1 && FlushFileBuffers(AsHandle(handle_)) != FALSE;
}

bool CHandleStream::SetSize(int64_t size) {
    // SetEndOfFile cuts or extends the file at the current position, so the seek must come first;
    // the position stays at the new end.
    if (handle_ == -1 || size < 0 || Seek(size, kSeekBegin) < 0) {
        return false;
    }
    return SetEndOfFile(AsHandle(handle_)) != 0;
}

int64_t CHandleStream::Seek(int64_t distance, int origin) {
    // origin indexes kMethods below, so it must be range-checked before use.
    if (handle_ == -1 || origin < kSeekBegin || origin > kSeekEnd) {
        return -1;
    }
    static const DWORD kMethods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    LARGE_INTEGER move, now;
    move.QuadPart = distance;
    if (!SetFilePointerEx(AsHandle(handle_), move, &now, kMethods[origin])) {
        return -1;
    }
    return now.QuadPart;
}

int64_t CHandleStream::Read(void* buffer, int64_t count) {
    if (handle_ == -1 || count < 0) {
        return -1;
    }
    DWORD got = 0;
    // Clamped before the cast, which keeps only the low 32 bits: a count of 0x100000000 would
    // otherwise become a read of 0 bytes and look like the end of the file.
    DWORD want = static_cast<DWORD>(count > kMaxTransfer ? kMaxTransfer : count);
    if (!ReadFile(AsHandle(handle_), buffer, want, &got, nullptr)) {
        return -1;
    }
    return got;
}

int64_t CHandleStream::Write(const void* buffer, int64_t count) {
    if (handle_ == -1 || count < 0) {
        return -1;
    }
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(count > kMaxTransfer ? kMaxTransfer : count);
    if (!WriteFile(AsHandle(handle_), buffer, want, &put, nullptr)) {
        return -1;
    }
    return put;
}

CFileStream::CFileStream(const char16_t* path, unsigned mode) {
    size_t length = string::Utf16Length(path);
    fileName_ = CopyName(path, length);

    DWORD access = 0, share = 0, disposition = OPEN_EXISTING;
    if (mode & kModeCreate) {
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
    } else {
        // A share bit grants access too: kModeRead | kShareWrite opens for reading and writing and
        // shares writing.
        if (mode & (kModeRead | kShareRead)) {
            access |= GENERIC_READ;
        }
        if (mode & (kModeWrite | kShareWrite)) {
            access |= GENERIC_WRITE;
        }
        if (mode & kShareRead) {
            share |= FILE_SHARE_READ;
        }
        if (mode & kShareWrite) {
            share |= FILE_SHARE_WRITE;
        }
        if (mode & kShareDelete) {
            share |= FILE_SHARE_DELETE;
        }
    }
    // Windows refuses write access to a read-only file; Wine running as root does not, so
    // the attribute is checked here as well, which changes nothing on Windows.
    if (access & GENERIC_WRITE) {
        DWORD attributes = GetFileAttributesW(string::WinText(fileName_));
        // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file
        // would pass for a read-only one.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
            openError_ = ERROR_ACCESS_DENIED;
            return;
        }
    }
    HANDLE h = CreateFileW(string::WinText(fileName_), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        openError_ = static_cast<int>(GetLastError());
        return;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
}

// Also runs after a failed open, since the constructor returns normally then; the name is freed
// either way.
CFileStream::~CFileStream() {
    if (handle_ != -1) {
        CloseHandle(AsHandle(handle_));
    }
    std::free(fileName_);
}

}  // namespace stream
}  // namespace qxlib
