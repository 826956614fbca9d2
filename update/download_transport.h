#pragma once
// What the resumable downloader needs from HTTP: a HEAD probe for the length and the
// modification time, and a ranged GET read in blocks. WinINet carries it on Windows
// (download_transport_win32.cpp), libcurl's easy handle elsewhere
// (download_transport_curl.cpp). One job on the downloader's worker thread drives one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace update {

class IDownloadTransport {
public:
    virtual ~IDownloadTransport() = default;

    // Splits the address and opens the session and the connection.
    virtual bool Open(const char* address) = 0;
    // HEAD: the Content-Length and the Last-Modified time (seconds since 1970, UTC).
    // False unless both headers were read.
    virtual bool Probe(int64_t* length, int64_t* lastModified) = 0;
    // GET with "Range: bytes=<offset>-", and "If-Range: <ifRange>" when ifRange is not
    // empty; the status once the answer's head arrived.
    virtual bool SendGet(int64_t offset, const std::string& ifRange, int* status) = 0;
    // The first byte position of the answer's Content-Range; -1 when absent or unreadable.
    virtual int64_t ContentRangeStart() = 0;
    // Reads up to size body bytes, returning as soon as some have arrived; *got 0 at the
    // end. False on a failed read.
    virtual bool Read(char* buffer, size_t size, size_t* got) = 0;
    // Closes the request, the connection and the session, whichever are open.
    virtual void Close() = 0;
    // Any thread: ends a call that waits on the network, and makes every later call fail,
    // so that the worker can be stopped in the middle of a job. The worker still calls
    // Close.
    virtual void Abort() = 0;
};

// The limits the product runs with. Without a receive limit WinINet's own applies, and a
// server that stops sending holds the worker (and the exit that waits for it) for minutes.
constexpr int kDownloadConnectLimitMs = 60000;
constexpr int kDownloadReceiveLimitMs = 30000;

// Limits of one transfer; tests shorten them, and 0 leaves the transport's own default.
struct DownloadTimeouts {
    int connectMs = kDownloadConnectLimitMs;
    int receiveMs = kDownloadReceiveLimitMs;  // longest wait for the next bytes
};

std::unique_ptr<IDownloadTransport> CreateDownloadTransport(const DownloadTimeouts& timeouts);

// A time (seconds since 1970, UTC) as an HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(int64_t seconds);

}  // namespace update
