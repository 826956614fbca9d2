// Handle and file streams over POSIX descriptors. CreateFileW's share bits have no
// POSIX counterpart; a file without any write permission bit counts as read-only and
// is refused for write access even to root, as Windows refuses a read-only file.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qxlib/stream/stream.h"
#include "qxlib/string/strings.h"

namespace qxlib {
namespace stream {

namespace {
const int64_t kMaxTransfer = 0xFFFFFFFFll;  // ReadFile/WriteFile take a 32-bit count

bool IsReadOnlyFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}
}  // namespace

bool CHandleStream::FlushToDisk() {
    if (handle_ == -1) {
        return false;
    }
    int r;
    do {
        r = fsync(static_cast<int>(handle_));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool CHandleStream::SetSize(int64_t size) {
    if (handle_ == -1 || size < 0 || Seek(size, kSeekBegin) < 0) {
        return false;
    }
    return ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) == 0;
}

int64_t CHandleStream::Seek(int64_t distance, int origin) {
    if (handle_ == -1) {
        return -1;
    }
    int whence = origin == kSeekBegin ? SEEK_SET : origin == kSeekCurrent ? SEEK_CUR : SEEK_END;
    if (origin < kSeekBegin || origin > kSeekEnd) {
        return -1;
    }
    off_t r = lseek(static_cast<int>(handle_), static_cast<off_t>(distance), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t CHandleStream::Read(void* buffer, int64_t count) {
    if (handle_ == -1 || count < 0) {
        return -1;
    }
    if (count > kMaxTransfer) {
        count = kMaxTransfer;
    }
    ssize_t r;
    do {
        r = read(static_cast<int>(handle_), buffer, static_cast<size_t>(count));
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t CHandleStream::Write(const void* buffer, int64_t count) {
    if (handle_ == -1 || count < 0) {
        return -1;
    }
    if (count > kMaxTransfer) {
        count = kMaxTransfer;
    }
    // WriteFile on a file writes everything; loop over short POSIX writes to match.
    const char* p = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        ssize_t w = write(static_cast<int>(handle_), p + done, static_cast<size_t>(count - done));
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return done > 0 ? done : -1;
        }
        done += w;
    }
    return done;
}

CFileStream::CFileStream(const char16_t* path, unsigned mode) {
    size_t length = string::Utf16Length(path);
    fileName_ = CopyName(path, length);

    std::string native = string::Utf16ToUtf8(fileName_, length);
    bool read = false, write = false;
    int flags = O_CLOEXEC;
    if (mode & kModeCreate) {
        read = write = true;
        flags |= O_CREAT | O_TRUNC;
    } else {
        read = (mode & (kModeRead | kShareRead)) != 0;
        write = (mode & (kModeWrite | kShareWrite)) != 0;
    }
    // Neither access bit: opened for reading, the nearest POSIX has to a query handle.
    flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (write && IsReadOnlyFile(native)) {
        openError_ = EACCES;
        return;
    }
    int fd;
    do {
        fd = open(native.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        openError_ = errno;
        return;
    }
    // CreateFileW opens files only, never directories.
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        openError_ = EISDIR;
        close(fd);
        return;
    }
    handle_ = fd;
}

CFileStream::~CFileStream() {
    if (handle_ != -1) {
        close(static_cast<int>(handle_));
    }
    std::free(fileName_);
}

}  // namespace stream
}  // namespace qxlib
