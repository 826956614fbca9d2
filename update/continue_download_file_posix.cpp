/*
 * Implements the file operations on POSIX descriptors. CDownloadFile keeps its descriptor in
 * handle_, with -1 for closed; after OpenAlways succeeds, SeekToEnd or Truncate sets the position
 * at which Append goes on writing. The free functions take paths and leave no descriptor open.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "update/continue_download_file.h"

namespace update {

bool CDownloadFile::OpenAlways(const char* path) {
    Close();
    handle_ = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    return handle_ >= 0;
}

void CDownloadFile::Close() {
    if (handle_ >= 0)
        close(static_cast<int>(handle_));
    // The reset lets the destructor run after an explicit Close without closing a reused
    // descriptor number.
    handle_ = -1;
}

int64_t CDownloadFile::Size() {
    struct stat st;
    if (fstat(static_cast<int>(handle_), &st) != 0)
        return -1;
    return st.st_size;
}

int64_t CDownloadFile::LastWriteTime() {
    struct stat st;
    if (fstat(static_cast<int>(handle_), &st) != 0)
        return INT64_MIN;
    return st.st_mtim.tv_sec;
}

bool CDownloadFile::SeekToEnd() {
    return lseek(static_cast<int>(handle_), 0, SEEK_END) >= 0;
}

bool CDownloadFile::Truncate() {
    // ftruncate leaves the offset alone; without the seek, the next write would leave a gap of
    // zeros before it.
    return ftruncate(static_cast<int>(handle_), 0) == 0 &&
           lseek(static_cast<int>(handle_), 0, SEEK_SET) == 0;
}

bool CDownloadFile::Append(const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(static_cast<int>(handle_), data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A write may take only part: if 600 of 1000 bytes went out, the loop continues with the
        // other 400.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool QueryExistingFile(const char* path, int64_t* size, int64_t* lastWrite) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // A directory can also be opened read-only, so only regular files count.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    if (ok) {
        *size = st.st_size;
        *lastWrite = st.st_mtim.tv_sec;
    }
    return ok;
}

bool RemoveFile(const char* path) {
    return unlink(path) == 0;
}

bool RenameFile(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}

}  // namespace update
