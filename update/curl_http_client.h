#pragma once
// The process-wide asynchronous HTTP GET client over libcurl's multi interface. Any
// thread adds requests; a private transfer thread runs at most ten transfers at once;
// each answer waits for its owner's thread to call DispatchResponses, which runs the
// callbacks there. An owner with a waker is woken as soon as an answer of its own is
// queued, so it need not poll. A private file-writer thread then stores successful
// bodies into the cache with their head scrambled.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qxlib/container/list.h"
#include "qxlib/sync/lock.h"
#include "update/body_caps.h"

namespace update {

class CCurlHttpResponse;

// One GET (or HEAD) to run. Made by the caller and handed to AddRequest, which owns it
// from then on whatever it answers; deleted together with its response.
class CCurlHttpRequest {
public:
    typedef void (*Callback)(void* user, CCurlHttpResponse* response);
    virtual ~CCurlHttpRequest() = default;

    bool saveToFile = true;  // after the callback, a successful body goes to localPath
    int32_t kind = 2;        // 0 is GET; any other kind fails without traffic
    // HEAD instead of GET: the answer's status tells whether the file is there, and no
    // body moves (the response's body stays empty, and nothing is saved).
    bool headOnly = false;
    std::string url;
    void* user = nullptr;
    Callback callback = nullptr;
    std::u16string localPath;  // the cache file to write (at most 259 units)
    // Routing data for the caller; the client never reads them.
    int32_t tag = 0;
    std::string tagText;
    uint32_t tagValues[3] = {0, 0, 0};
    // This request's body cap (body_caps.h); 0 leaves the client's. The smaller counts.
    int64_t maxBodyBytes = 0;
    // Whose thread takes the answer (OpenOwner); 0 is the process's user-interface thread.
    uint32_t owner = 0;
};

// The answer to one request, created by the client on the transfer thread and handed
// to the callback on the dispatching thread.
class CCurlHttpResponse {
public:
    explicit CCurlHttpResponse(CCurlHttpRequest* r) : request(r) {}
    virtual ~CCurlHttpResponse() { delete request; }
    CCurlHttpResponse(const CCurlHttpResponse&) = delete;
    CCurlHttpResponse& operator=(const CCurlHttpResponse&) = delete;

    CCurlHttpRequest* request;
    bool succeeded = false;  // no libcurl error and status 200
    std::vector<char> body;  // what arrived, even on failure
    int32_t statusCode = 0;  // the last answer's HTTP status; 0 when none came
    std::string errorText;   // libcurl's error text on failure
};

class CCurlHttpClient {
public:
    static constexpr int kPoolSize = 10;
    static constexpr long kTransferLimitMs = 40000;
    // Bodies are held in memory: a larger one fails (announced or not) and what was
    // received is capped at this. The local server's answers share the cap.
    static constexpr int64_t kMaxBodyBytes = kLargeBodyCap;
    // AddRequest's refusal while Start has not run: nothing would ever take the request.
    static constexpr int kRefusedNotStarted = 2;

    // Creates the client with its handle pool and multi handle on the first call. Null,
    // with a log line, each time a handle or the multi handle cannot be made; nothing of
    // a failed try is kept, so the next call tries again.
    static CCurlHttpClient* Instance();
    // The client if one exists; never makes one (for owners closing during shutdown).
    static CCurlHttpClient* Existing();
    // Tests: the next count tries of Instance fail as if a handle could not be made.
    static void FailNextInstances(int count);
    // Tears down the process-wide client (threads, handles, everything still queued).
    static void Shutdown();

    // Starts the transfer and file-writer threads; false when already started.
    bool Start();
    // Takes the request: 0 when queued; otherwise non-zero (the stop flag, or
    // kRefusedNotStarted), and the request is deleted at once.
    int AddRequest(std::unique_ptr<CCurlHttpRequest> request);
    // Runs the callbacks of owner's completed responses on the calling thread (the
    // owner's), then deletes them or hands them to the file writer.
    void DispatchResponses(uint32_t owner = 0);

    // Called on the transfer thread when an owner's first answer is queued (the owner has
    // taken all earlier ones). It must be quick and must not call into the client: a
    // socket waker or a posted message.
    typedef void (*Waker)(void* context);
    // A new owner (never 0) woken through wake(context); wake may be null.
    uint32_t OpenOwner(Waker wake, void* context);
    // After it returns the owner's waker never runs again, and its answers, queued or
    // still to come, are deleted without their callbacks.
    void CloseOwner(uint32_t owner);
    // The waker of owner 0, the user-interface thread; null stops the waking. After it
    // returns the old waker never runs again. A new waker runs at once when answers wait.
    void SetDefaultWaker(Waker wake, void* context);
    // The same for an owner OpenOwner gave, whose answers move to another thread's
    // dispatch; nothing when the owner is not open.
    void SetOwnerWaker(uint32_t owner, Waker wake, void* context);

    virtual ~CCurlHttpClient();

    const int32_t connectTimeout = 20;   // seconds
    const int32_t transferTimeout = 30;  // seconds, overridden by the limit below
    // The limit after which a transfer is cut. Tests shorten it; the product keeps 40 s.
    long transferLimitMs = kTransferLimitMs;
    // The body cap. Tests lower it; the product keeps kMaxBodyBytes.
    int64_t maxBodyBytes = kMaxBodyBytes;
    // Bodies waiting for the file writer. A disk slower than the content server would
    // otherwise queue without bound; a body past this is not stored, which only means
    // it is fetched again next time. Tests lower it.
    static constexpr int64_t kMaxPendingSaveBytes = 32 * 1024 * 1024;
    int64_t maxPendingSaveBytes = kMaxPendingSaveBytes;
    // A wake-up for each answer as it is queued instead of one for the answers of a
    // transfer round; only the benchmarks set it, to compare the two in one run.
    std::atomic<bool> wakeEachAnswer{false};

private:
    struct PooledHandle;
    struct Transfer;

    CCurlHttpClient();
    static size_t AppendBody(char* data, size_t size, size_t count, void* handle);
    bool SetUpHandle(PooledHandle* handle);
    bool PrepareGet(PooledHandle* handle, CCurlHttpResponse* response, void** headers);
    void ResetHandle(PooledHandle* handle);
    void TransferLoop();
    bool StartPending(bool* running);
    void FinishTransfer(void* easy, int result);
    void WriterLoop();
    void WriteCacheFile(CCurlHttpResponse* response);
    // Counts a successful body into the writer's queue, or logs it dropped when the queue
    // is full.
    bool KeepForWriter(CCurlHttpResponse* response);
    void StopThreads();
    void Complete(CCurlHttpResponse* response);
    // Wakes the owners whose first waiting answer came in the round just ended.
    void WakeOwners();
    // Deletes a handled response, keeping its body's memory for a later transfer.
    void Recycle(CCurlHttpResponse* response);

    std::vector<PooledHandle*> allHandles_;
    std::vector<PooledHandle*> pool_;  // free handles, transfer thread only after Start
    std::vector<Transfer> transfers_;  // transfer thread only
    void* multi_ = nullptr;
    void* share_ = nullptr;

    qxlib::sync::lock::CCSLock requestLock_;
    qxlib::sync::lock::CCSLock saveLock_;
    qxlib::container::CQueueList<CCurlHttpRequest*> requests_{&requestLock_};
    qxlib::container::CQueueList<CCurlHttpResponse*> saves_{&saveLock_};

    // Completed responses by owner, and the open owners' wakers; the transfer thread calls
    // a waker under the lock, so that closing an owner waits for a waker running.
    struct OwnerEntry {
        Waker wake = nullptr;
        void* context = nullptr;
        std::vector<CCurlHttpResponse*> completed;
        bool wokenThisRound = false;  // woken (or due) in the transfer thread's round
        bool wakeDue = false;         // a wake-up waits for the end of the round
    };
    std::mutex ownerMutex_;
    std::map<uint32_t, OwnerEntry> owners_;  // owner 0 is always there
    uint32_t lastOwner_ = 0;
    bool wakesDue_ = false;  // some owner was woken or is due this round; transfer thread only

    std::atomic<int32_t> stop_{0};
    std::atomic<int32_t> transferRunning_{0};
    std::atomic<int32_t> writerRunning_{0};
    std::atomic<int64_t> pendingSaveBytes_{0};
    std::atomic<bool> started_{false};
    // The writer sleeps here until the dispatcher hands it bodies or the client stops.
    std::mutex writerMutex_;
    std::condition_variable writerWake_;
    bool writerSignalled_ = false;
    // Emptied bodies kept for reuse: a fresh buffer per transfer costs page faults and
    // copies as it grows. At most kPoolSize of at most kSpareBodyBytes each.
    static constexpr size_t kSpareBodyBytes = 256 * 1024;
    std::mutex spareMutex_;
    std::vector<std::vector<char>> spareBodies_;
    std::thread transferThread_;
    std::thread writerThread_;
};

}  // namespace update
