#pragma once
// What the resumable downloader needs from HTTP: a HEAD probe for the length and the
// modification time, and a ranged GET read in blocks. WinINet carries it on Windows
// (download_transport_win32.cpp), libcurl's easy handle elsewhere
// (download_transport_curl.cpp). One job on the downloader's worker thread drives one.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace update {

class IDownloadTransport {
public:
    virtual ~IDownloadTransport() = default;

    // Splits the address and opens the session and the connection.
    virtual bool Open(const char* address) = 0;
    // HEAD: the Content-Length and the Last-Modified time (seconds since 1970, UTC).
    // False unless both headers were read.
    virtual bool Probe(int64_t* length, int64_t* lastModified) = 0;
    // GET with "Range: bytes=<offset>-"; the status once the answer's head arrived.
    virtual bool SendGet(int64_t offset, int* status) = 0;
    // The first byte position of the answer's Content-Range; -1 when absent or unreadable.
    virtual int64_t ContentRangeStart() = 0;
    // Reads up to size body bytes; *got 0 at the end. False on a failed read.
    virtual bool Read(char* buffer, size_t size, size_t* got) = 0;
    // Closes the request, the connection and the session, whichever are open.
    virtual void Close() = 0;
};

// Limits of one transfer; 0 keeps the transport's own default.
struct DownloadTimeouts {
    int connectMs = 0;
    int receiveMs = 0;  // longest wait for the next bytes
};

std::unique_ptr<IDownloadTransport> CreateDownloadTransport(const DownloadTimeouts& timeouts);

}  // namespace update
