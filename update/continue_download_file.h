#pragma once
// The downloader's file operations on the partial (".td") and target files. Paths are
// UTF-8; times are whole seconds since 1970 (UTC), the resolution of Last-Modified.
#include <cstddef>
#include <cstdint>

namespace update {

// The open partial file, used by the downloader's worker only.
class CDownloadFile {
public:
    CDownloadFile() = default;
    ~CDownloadFile() { Close(); }
    CDownloadFile(const CDownloadFile&) = delete;
    CDownloadFile& operator=(const CDownloadFile&) = delete;

    // Opens for reading and writing, no sharing, creating the file when missing.
    bool OpenAlways(const char* path);
    void Close();
    int64_t Size();           // -1 on failure
    int64_t LastWriteTime();  // INT64_MIN on failure
    bool SeekToEnd();
    // Empties the file and moves to its start.
    bool Truncate();
    // Writes all of it at the current position; false on a short or failed write.
    bool Append(const char* data, size_t size);

private:
    intptr_t handle_ = -1;
};

// Size and last-write time of an existing file; false when it can't be opened to read.
bool QueryExistingFile(const char* path, int64_t* size, int64_t* lastWrite);
bool RemoveFile(const char* path);
bool RenameFile(const char* from, const char* to);

}  // namespace update
