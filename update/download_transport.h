#pragma once
// What the resumable downloader needs from HTTP: a HEAD probe for the length and the
// modification time, and a ranged GET read in blocks, whose answer tells the same two. WinINet
// carries it on Windows (download_transport_win32.cpp), libcurl's easy handle elsewhere
// (download_transport_curl.cpp). The downloader's worker drives one job after another
// through one, which keeps its session (and a kept-alive connection) between them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace update {

class IDownloadTransport {
public:
    virtual ~IDownloadTransport() = default;

    // Splits the address and opens the connection for one job.
    virtual bool Open(const char* address) = 0;
    // HEAD: the Content-Length and the Last-Modified time (seconds since 1970, UTC).
    // False unless both headers were read.
    virtual bool Probe(int64_t* length, int64_t* lastModified) = 0;
    // GET with "Range: bytes=<offset>-", and "If-Range: <ifRange>" when ifRange is not
    // empty; the status once the answer's head arrived.
    virtual bool SendGet(int64_t offset, const std::string& ifRange, int* status) = 0;
    // The first byte position of the answer's Content-Range; -1 when absent or unreadable.
    virtual int64_t ContentRangeStart() = 0;
    // The file the GET answer describes: its whole length (the total of a 206's
    // Content-Range, else the Content-Length) and Last-Modified. False unless both were read.
    virtual bool AnswerFile(int64_t* length, int64_t* lastModified) = 0;
    // Reads up to size body bytes, returning as soon as some have arrived; *got 0 at the
    // end. False on a failed read.
    virtual bool Read(char* buffer, size_t size, size_t* got) = 0;
    // Ends the job: closes its request and connection, whichever are open. The session
    // stays for the next job and is closed with the transport.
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

// A Content-Range value, "bytes <first>-<last>/<total>": the first position, and the total
// (-1 for "*"). False when it is not of that form.
bool ParseContentRange(const char* value, int64_t* start, int64_t* total);

// A time (seconds since 1970, UTC) as an HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(int64_t seconds);

}  // namespace update
