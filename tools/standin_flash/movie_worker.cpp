#include "tools/standin_flash/movie_worker.h"

#include <zlib.h>

#include <cstdio>

#include "tools/game_client.h"

namespace standin_flash {

namespace sock = qxlib::inet::socket;

std::string FetchLine(const std::string& path, bool ok, const std::string& data) {
    if (!ok) {
        return "fetch " + path + " failed";
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(crc));
    return "fetch " + path + " ok " + std::to_string(data.size()) + " " + hex;
}

CMovieWorker::CMovieWorker(Notify notify, LogLine log)
    : notify_(std::move(notify)), log_(std::move(log)) {}

CMovieWorker::~CMovieWorker() {
    Stop();
}

void CMovieWorker::Submit(MovieJob job) {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) {
        return;
    }
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) {
        thread_ = std::thread(&CMovieWorker::Run, this);
    }
    wake_.notify_one();
}

bool CMovieWorker::TakeResult(MovieJobResult* result) {
    std::lock_guard<std::mutex> hold(lock_);
    if (results_.empty()) {
        return false;
    }
    *result = std::move(results_.front());
    results_.pop_front();
    return true;
}

void CMovieWorker::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        jobs_.clear();
        if (connection_ != sock::kInvalidSocket) {
            ShutdownConnection(connection_);
        }
        wake_.notify_one();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    // A control that is closed and activated again may submit again.
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = false;
}

void CMovieWorker::SetConnection(sock::SocketHandle handle) {
    std::lock_guard<std::mutex> hold(lock_);
    connection_ = handle;
    if (stopping_ && handle != sock::kInvalidSocket) {
        ShutdownConnection(handle);
    }
}

void CMovieWorker::Run() {
    sock::StartupSockets();
    for (;;) {
        MovieJob job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                break;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        MovieJobResult result = RunJob(job);
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (stopping_) {
                break;
            }
            results_.push_back(std::move(result));
        }
        notify_();
    }
    sock::CleanupSockets();
}

MovieJobResult CMovieWorker::RunJob(const MovieJob& job) {
    MovieJobResult result;
    result.calls = job.calls;
    gameclient::CGameClient client;
    bool connected = false;
    if (job.port > 0 && !job.fetch.empty() && client.Connect(job.port)) {
        SetConnection(client.Handle());
        connected = client.Open();
    }
    for (const std::string& path : job.fetch) {
        gameclient::FileAnswer answer;
        // After one lost answer the connection is out of step: the rest fail at once.
        connected = connected && client.Fetch(path, &answer, kFetchTimeoutMs);
        std::string line = FetchLine(path, connected && !answer.failed, answer.data);
        log_(line);
        result.fetchLines.push_back(line);
    }
    SetConnection(sock::kInvalidSocket);
    client.Close();
    return result;
}

}  // namespace standin_flash
