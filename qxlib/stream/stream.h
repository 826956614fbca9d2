#pragma once
// Byte streams of the base library: the abstract stream with its chunked CopyFrom, a
// stream over a file handle it does not own, and a file stream that opens and closes
// its own handle. The system parts live in stream_win32.cpp and stream_posix.cpp.
#include <cstddef>
#include <cstdint>

namespace qxlib {
namespace stream {

// Open modes of CFileStream. kShareRead/kShareWrite also add read/write access.
// On POSIX the share bits have no meaning (no mandatory share locks): kShareRead and
// kShareWrite only add their access, kShareDelete is ignored, and kCreate does not
// keep others out.
enum : unsigned {
    kModeRead = 0x0001,
    kModeWrite = 0x0002,
    kShareRead = 0x0100,
    kShareWrite = 0x0200,
    kShareDelete = 0x0400,
    // Read and write, no sharing, always created anew (truncated); other bits ignored.
    kModeCreate = 0x1000,
};

enum : int { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

// A seekable byte stream. Positions, sizes and counts are signed 64-bit; -1 is failure.
// One thread drives a stream at a time.
class CBaseStream {
public:
    virtual ~CBaseStream() = default;
    // Saves the position, seeks to the end, restores it; the end position or -1.
    virtual int64_t GetSize();
    // Not supported by the base: false.
    virtual bool SetSize(int64_t size);
    virtual int64_t Seek(int64_t distance, int origin) = 0;
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Copies count bytes from source's position (count 0: the whole source from its
    // start) through one 8192-byte buffer; the source's position is restored. Returns
    // the bytes written here; it stops early when a read ends or a write falls short.
    virtual int64_t CopyFrom(CBaseStream& source, int64_t count);
};

// A stream over an open file handle (HANDLE on Win32, descriptor on POSIX; -1 is
// invalid). It never closes the handle. Driven by the thread that owns the handle.
class CHandleStream : public CBaseStream {
public:
    explicit CHandleStream(intptr_t handle = -1) : handle_(handle) {}

    bool SetSize(int64_t size) override;
    int64_t Seek(int64_t distance, int origin) override;
    // Reads at most count bytes (more than 2^32 - 1 are read as 2^32 - 1).
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;

    // Writes what the system still holds of the file to the disk (fsync, FlushFileBuffers),
    // so that a rename after it cannot outlast the data it names when the power fails.
    bool FlushToDisk();

    intptr_t Handle() const { return handle_; }
    bool IsValid() const { return handle_ != -1; }

protected:
    intptr_t handle_;
};

// A file opened by path (UTF-16) with the mode bits above; the handle stays -1 when
// opening fails, so check IsValid right after construction. Closes its handle.
class CFileStream : public CHandleStream {
public:
    CFileStream(const char16_t* path, unsigned mode);
    ~CFileStream() override;
    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;

    const char16_t* FileName() const { return fileName_ ? fileName_ : u""; }
    // The system error code of a failed open, 0 after a successful one.
    int OpenError() const { return openError_; }

private:
    // The heap copy of the name that both platforms' constructors keep.
    static char16_t* CopyName(const char16_t* path, size_t length);

    char16_t* fileName_ = nullptr;
    int openError_ = 0;
};

}  // namespace stream
}  // namespace qxlib
