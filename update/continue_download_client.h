#pragma once
// The background downloader for the two large files (the game movie and a new launcher
// executable). Any thread adds jobs; one worker thread runs them one at a time and
// resumes from the ".td" partial file with a Range request; the update window's timer
// calls DispatchCompleted, which hands back at most one finished job per call.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

#include "qxlib/container/list.h"
#include "qxlib/sync/lock.h"
#include "update/download_transport.h"

namespace update {

typedef void (*DownloadCompletion)(const char* address, const char* target, int32_t number,
                                   void* user);

// Paths are limited as the platform limits them: in UTF-16 units, terminator included
// (MAX_PATH). UTF-8 takes up to 3 bytes for such a unit, so 87 CJK characters already
// pass 260 bytes.
constexpr size_t kMaxPathUnits = 260;
constexpr size_t kMaxTargetBytes = kMaxPathUnits * 3;
// The partial file's suffix, which must fit as well.
constexpr const char* kPartialSuffix = ".td";

// True when a UTF-8 target and its partial file both fit kMaxPathUnits.
bool TargetPathFits(const char* target);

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
    char target[kMaxTargetBytes];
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
    // The client if one exists; never makes one (for owners letting go during exit).
    static CContinueDownloadClient* Existing();
    // Stops the worker and destroys the process-wide client (exit, and between tests).
    static void Destroy();

    bool StartWorker();
    // Queues a job and returns at once; false when the address does not fit 259 bytes or
    // the target fails TargetPathFits (such a job would fetch or write the wrong file, or
    // nothing ever). The user pointer is not stored. Without a limit a failed job is tried
    // again for ever.
    bool AddDownload(const char* address, const char* target, DownloadCompletion completion,
                     int32_t number, void* user, const tagDownloadRetryLimit* limit = nullptr);
    // Delivers at most one finished job on the calling thread; a failed one goes back
    // to the pending list to be tried again, or, past its limit, is given up.
    void DispatchCompleted();
    // Called on the worker thread as a job lands in the completed list, so that its owner
    // dispatches at once instead of at its next tick. It must be quick and must not call
    // into the client: a posted message. A job that failed without a limit does not wake:
    // it is tried again at the owner's own pace, not in a loop against a dead server.
    typedef void (*Waker)(void* context);
    // Null stops the waking; after it returns the old waker never runs again. A new
    // waker runs at once when a finished job already waits.
    void SetWaker(Waker wake, void* context);

    // Tells the worker to stop and ends the running job's network wait, so the worker
    // ends within moments; the job keeps its partial file for the next start. Any thread.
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
    // Appends a ran job to the completed list and wakes the owner when it should come.
    void QueueCompleted(tagDownloadJob* job);

    // True while the worker may go on; the running job checks it between blocks.
    bool KeepRunning() const { return !stopping_.load(); }

    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    // The transport for this job and the next, made for the first job and kept, with its
    // session and connection, for the jobs after it; made anew when the limits changed.
    // Guarded for StopWorker, which aborts it from another thread.
    IDownloadTransport* JobTransport();
    std::mutex transportMutex_;
    std::unique_ptr<IDownloadTransport> transport_;
    DownloadTimeouts transportTimeouts_;
    // The copy loop's block, kept from job to job.
    std::vector<char> copyBuffer_;
    // The running job's progress, written by the worker; number -1 when none runs.
    std::atomic<int32_t> progressNumber_{-1};
    std::atomic<int64_t> progressReceived_{0};
    std::atomic<int64_t> progressTotal_{0};
    DownloadTimeouts timeouts_;

    CReadWriteLock pendingLock_;
    CReadWriteLock completedLock_;
    qxlib::container::CBaseList<tagDownloadJob*> pending_;
    qxlib::container::CBaseList<tagDownloadJob*> completed_;
    // The owner's waker, called under its mutex so that SetWaker can end it.
    std::mutex wakerMutex_;
    Waker waker_ = nullptr;
    void* wakerContext_ = nullptr;
    // Wakes the worker early when a job arrives or it must stop; it still looks at the
    // pending list at least every 100 ms.
    std::mutex wakeMutex_;
    std::condition_variable wake_;
};

}  // namespace update
