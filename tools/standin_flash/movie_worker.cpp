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
    : m_notify(std::move(notify)), m_log(std::move(log)) {}

CMovieWorker::~CMovieWorker() {
    Stop();
}

void CMovieWorker::Submit(MovieJob job) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopping) {
        return;
    }
    m_jobs.push_back(std::move(job));
    if (!m_thread.joinable()) {
        m_thread = std::thread(&CMovieWorker::Run, this);
    }
    m_wake.notify_one();
}

bool CMovieWorker::TakeResult(MovieJobResult* result) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_results.empty()) {
        return false;
    }
    *result = std::move(m_results.front());
    m_results.pop_front();
    return true;
}

void CMovieWorker::Stop() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
        m_jobs.clear();
        if (m_connection != sock::kInvalidSocket) {
            ShutdownConnection(m_connection);
        }
        m_wake.notify_one();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // A control that is closed and activated again may submit again.
    std::lock_guard<std::mutex> hold(m_lock);
    m_stopping = false;
}

void CMovieWorker::SetConnection(sock::SocketHandle handle) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_connection = handle;
    if (m_stopping && handle != sock::kInvalidSocket) {
        ShutdownConnection(handle);
    }
}

void CMovieWorker::Run() {
    sock::StartupSockets();
    for (;;) {
        MovieJob job;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_wake.wait(hold, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) {
                break;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        MovieJobResult result = RunJob(job);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_stopping) {
                break;
            }
            m_results.push_back(std::move(result));
        }
        m_notify();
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
        m_log(line);
        result.fetchLines.push_back(line);
    }
    SetConnection(sock::kInvalidSocket);
    client.Close();
    return result;
}

}  // namespace standin_flash
