#pragma once
// The background downloader for the two large files (the game movie and a new launcher
// executable). Any thread adds jobs; one worker thread runs them one at a time and
// resumes from the ".td" partial file with a Range request; the update window's timer
// calls DispatchCompleted, which hands back at most one finished job per call.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "qxlib/container/list.h"
#include "qxlib/sync/lock.h"
#include "update/download_transport.h"

namespace update {

typedef void (*DownloadCompletion)(const char* address, const char* target, int32_t number,
                                   void* user);

// A caller's bound on a download that must not be retried for ever. After maxFailures
// failed attempts, gaveUp is called (where completions are dispatched, with the same
// arguments) and the job is dropped. Before each new attempt the job waits
// firstDelayMs, doubled after each failure up to longestDelayMs. All zero: the job is
// retried at every dispatch without end, as every job is without a limit.
struct tagDownloadRetryLimit {
    int32_t maxFailures;
    int32_t firstDelayMs;
    int32_t longestDelayMs;
    DownloadCompletion gaveUp;
};

// One download, zero-filled when created; owned by exactly one list or the worker.
struct tagDownloadJob {
    int32_t state;  // 0 new or running, 1 done, -1 failed
    char address[260];
    char target[260];
    DownloadCompletion completion;
    int32_t number;  // the request number that routes the completion
    void* user;      // always null
    tagDownloadRetryLimit limit;
    int32_t failures;   // failed attempts so far, counted only under a limit
    int64_t notBefore;  // steady-clock milliseconds before which the worker leaves it
};

class CContinueDownloadClient {
public:
    static constexpr size_t kCopyBufferSize = 204800;

    // Creates the client on the first call.
    static CContinueDownloadClient* Instance();
    // Stops the worker and destroys the process-wide client (exit, and between tests).
    static void Destroy();

    bool StartWorker();
    // Queues a job and returns at once; false when a text does not fit 259 bytes (such
    // a job would fetch or write the wrong file). The user pointer is not stored. Without
    // a limit a failed job is tried again for ever.
    bool AddDownload(const char* address, const char* target, DownloadCompletion completion,
                     int32_t number, void* user, const tagDownloadRetryLimit* limit = nullptr);
    // Delivers at most one finished job on the calling thread; a failed one goes back
    // to the pending list to be tried again, or, past its limit, is given up.
    void DispatchCompleted();
    void StopWorker();

    // Transfer limits of the transport; tests shorten them, the product keeps defaults.
    void SetTimeouts(const DownloadTimeouts& timeouts) { timeouts_ = timeouts; }

    // Runs one job on the calling thread (the worker's step, also used by tests).
    void RunJob(tagDownloadJob* job);

    // How far the running job is: its number, the bytes of its file on disk and the
    // file's length. False while no job with a known length runs. Any thread.
    bool CurrentProgress(int32_t* number, int64_t* received, int64_t* total) const;

    virtual ~CContinueDownloadClient();

private:
    CContinueDownloadClient() = default;
    void WorkerLoop();
    void QueuePending(tagDownloadJob* job);

    std::thread worker_;
    std::atomic<bool> running_{false};
    // The running job's progress, written by the worker; number -1 when none runs.
    std::atomic<int32_t> progressNumber_{-1};
    std::atomic<int64_t> progressReceived_{0};
    std::atomic<int64_t> progressTotal_{0};
    DownloadTimeouts timeouts_;

    CReadWriteLock pendingLock_;
    CReadWriteLock completedLock_;
    qxlib::container::CBaseList<tagDownloadJob*> pending_;
    qxlib::container::CBaseList<tagDownloadJob*> completed_;
    // Wakes the worker early when a job arrives or it must stop; it still looks at the
    // pending list at least every 100 ms.
    std::mutex wakeMutex_;
    std::condition_variable wake_;
};

}  // namespace update
