#pragma once
// CMovieWorker: runs the stand-in movie's jobs (fetch files through the local protocol,
// then hand back the FlashCall requests that wait for them) on one worker thread, so
// that the control's user-interface thread never waits on the network.
// Threads: Submit, TakeResult and Stop on the owner's (user-interface) thread; the
// worker calls the notify and log callbacks. The worker starts with the first job and is
// joined by Stop, which the destructor calls: the owner must outlive neither.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qxlib/inet/socket_system.h"

namespace standin_flash {

struct MovieJob {
    int port = 0;  // 0: no connection; every path then fails
    std::vector<std::string> fetch;
    std::vector<std::vector<std::string>> calls;
};

struct MovieJobResult {
    std::vector<std::string> fetchLines;  // as logged, in order
    std::vector<std::vector<std::string>> calls;
};

// "fetch <path> ok <bytes> <crc32 as 8 lower-case hex digits>" / "fetch <path> failed".
std::string FetchLine(const std::string& path, bool ok, const std::string& data);

class CMovieWorker {
public:
    using Notify = std::function<void()>;
    using LogLine = std::function<void(const std::string&)>;

    // notify: a result waits for TakeResult. log: one fetch line, as soon as it is known.
    CMovieWorker(Notify notify, LogLine log);
    ~CMovieWorker();
    CMovieWorker(const CMovieWorker&) = delete;
    CMovieWorker& operator=(const CMovieWorker&) = delete;

    void Submit(MovieJob job);
    bool TakeResult(MovieJobResult* result);
    // Drops waiting jobs, wakes a fetch in progress (shuts its connection down) and
    // joins the worker. Results of finished jobs stay for TakeResult; a later Submit
    // starts a new worker.
    void Stop();

    // How long one file may take to arrive (the server may fetch it from far away).
    static constexpr int kFetchTimeoutMs = 60000;

private:
    void Run();
    MovieJobResult RunJob(const MovieJob& job);
    void SetConnection(qxlib::inet::socket::SocketHandle handle);

    Notify notify_;
    LogLine log_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<MovieJob> jobs_;
    std::deque<MovieJobResult> results_;
    bool stopping_ = false;
    qxlib::inet::socket::SocketHandle connection_ = qxlib::inet::socket::kInvalidSocket;
    std::thread thread_;
};

// Ends both directions of a connection so that a thread blocked on it wakes; the handle
// stays valid for its owner to close.
void ShutdownConnection(qxlib::inet::socket::SocketHandle handle);

}  // namespace standin_flash
