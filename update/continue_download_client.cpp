#include "update/continue_download_client.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qxlib/string/strings.h"
#include "update/continue_download_file.h"

namespace update {
namespace {

CContinueDownloadClient* g_downloader = nullptr;
std::mutex g_downloaderMutex;

// Takes the first job off a list under its lock, exclusively; null when empty.
tagDownloadJob* TakeFirst(CReadWriteLock& lock,
                          qxlib::container::CBaseList<tagDownloadJob*>& list) {
    lock.AcquireExclusive();
    tagDownloadJob* job = nullptr;
    if (list.Count() > 0) {
        job = list[0];
        list.RemoveAt(0);
    }
    lock.Release();
    return job;
}

void Append(CReadWriteLock& lock, qxlib::container::CBaseList<tagDownloadJob*>& list,
            tagDownloadJob* job) {
    lock.AcquireExclusive();
    list.Add(job);
    lock.Release();
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Takes the first job whose wait is over off the pending list; null when none is due.
tagDownloadJob* TakeFirstDue(CReadWriteLock& lock,
                             qxlib::container::CBaseList<tagDownloadJob*>& list) {
    int64_t now = NowMs();
    lock.AcquireExclusive();
    tagDownloadJob* job = nullptr;
    for (int i = 0; i < list.Count(); ++i) {
        if (list[i]->notBefore <= now) {
            job = list[i];
            list.RemoveAt(i);
            break;
        }
    }
    lock.Release();
    return job;
}

// The wait before the next attempt after this many failures.
int64_t RetryDelayMs(const tagDownloadRetryLimit& limit, int32_t failures) {
    int64_t delay = limit.firstDelayMs;
    for (int32_t i = 1; i < failures && delay < limit.longestDelayMs; ++i) {
        delay *= 2;
    }
    return std::min<int64_t>(delay, limit.longestDelayMs);
}

// Whether the owner is woken for a ran job: a finished one, or one whose limit paces it.
bool WakesOwner(const tagDownloadJob* job) {
    return job->state == 1 || job->limit.maxFailures > 0;
}

// Renames the finished partial file over the target.
bool Finish(const std::string& partial, const char* target) {
    RemoveFile(target);
    return RenameFile(partial.c_str(), target);
}

}  // namespace

std::string HttpDate(int64_t seconds) {
    static const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t rest = seconds - days * 86400;
    // Days since 1970 to the civil date (proleptic Gregorian), in eras of 400 years.
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t dayOfEra = z - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t shifted = (5 * dayOfYear + 2) / 153;  // months from March
    int64_t day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    int64_t month = shifted < 10 ? shifted + 3 : shifted - 9;
    int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04lld %02d:%02d:%02d GMT",
                  kDays[((days % 7) + 7) % 7], static_cast<int>(day), kMonths[month - 1],
                  static_cast<long long>(year), static_cast<int>(rest / 3600),
                  static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return text;
}

CContinueDownloadClient* CContinueDownloadClient::Instance() {
    std::lock_guard<std::mutex> hold(g_downloaderMutex);
    if (!g_downloader)
        g_downloader = new CContinueDownloadClient();
    return g_downloader;
}

CContinueDownloadClient* CContinueDownloadClient::Existing() {
    std::lock_guard<std::mutex> hold(g_downloaderMutex);
    return g_downloader;
}

void CContinueDownloadClient::Destroy() {
    std::lock_guard<std::mutex> hold(g_downloaderMutex);
    if (!g_downloader)
        return;
    g_downloader->StopWorker();
    delete g_downloader;
    g_downloader = nullptr;
}

bool TargetPathFits(const char* target) {
    if (!target || std::strlen(target) >= kMaxTargetBytes)
        return false;
    size_t units = qxlib::string::Utf8ToUtf16(target).size() + std::strlen(kPartialSuffix);
    return units < kMaxPathUnits;
}

bool CContinueDownloadClient::StartWorker() {
    if (worker_.joinable())
        return false;
    stopping_.store(false);
    running_.store(true);
    worker_ = std::thread(&CContinueDownloadClient::WorkerLoop, this);
    return true;
}

void CContinueDownloadClient::StopWorker() {
    stopping_.store(true);
    running_.store(false);
    {
        std::lock_guard<std::mutex> hold(transportMutex_);
        if (transport_)
            transport_->Abort();
    }
    std::lock_guard<std::mutex> hold(wakeMutex_);
    wake_.notify_all();
}

CContinueDownloadClient::~CContinueDownloadClient() {
    StopWorker();
    // The running job ends at its next block or when its transport gives up the wait.
    if (worker_.joinable())
        worker_.join();
    for (auto* list : {&pending_, &completed_}) {
        for (int i = 0; i < list->Count(); ++i)
            delete (*list)[i];
        list->Clear();
    }
}

bool CContinueDownloadClient::AddDownload(const char* address, const char* target,
                                          DownloadCompletion completion, int32_t number, void*,
                                          const tagDownloadRetryLimit* limit) {
    if (!address || std::strlen(address) >= sizeof(tagDownloadJob::address) ||
        !TargetPathFits(target))
        return false;
    auto* job = new tagDownloadJob();
    std::strcpy(job->address, address);
    std::strcpy(job->target, target);
    job->completion = completion;
    job->number = number;
    if (limit)
        job->limit = *limit;
    QueuePending(job);
    return true;
}

void CContinueDownloadClient::QueuePending(tagDownloadJob* job) {
    Append(pendingLock_, pending_, job);
    std::lock_guard<std::mutex> hold(wakeMutex_);
    wake_.notify_all();
}

void CContinueDownloadClient::SetWaker(Waker wake, void* context) {
    std::lock_guard<std::mutex> hold(wakerMutex_);
    waker_ = wake;
    wakerContext_ = context;
    if (!wake)
        return;
    bool waiting = false;
    completedLock_.AcquireExclusive();
    for (int i = 0; i < completed_.Count() && !waiting; ++i)
        waiting = WakesOwner(completed_[i]);
    completedLock_.Release();
    if (waiting)
        wake(context);
}

void CContinueDownloadClient::QueueCompleted(tagDownloadJob* job) {
    bool wakes = WakesOwner(job);
    Append(completedLock_, completed_, job);
    if (!wakes)
        return;
    std::lock_guard<std::mutex> hold(wakerMutex_);
    if (waker_)
        waker_(wakerContext_);
}

void CContinueDownloadClient::DispatchCompleted() {
    tagDownloadJob* job = TakeFirst(completedLock_, completed_);
    if (!job)
        return;
    if (job->state == 1) {
        if (job->completion)
            job->completion(job->address, job->target, job->number, nullptr);
        delete job;
        return;
    }
    if (job->limit.maxFailures > 0) {
        if (++job->failures >= job->limit.maxFailures) {
            if (job->limit.gaveUp)
                job->limit.gaveUp(job->address, job->target, job->number, nullptr);
            delete job;
            return;
        }
        job->notBefore = NowMs() + RetryDelayMs(job->limit, job->failures);
    }
    QueuePending(job);
}

IDownloadTransport* CContinueDownloadClient::JobTransport() {
    std::lock_guard<std::mutex> hold(transportMutex_);
    if (!transport_ || transportTimeouts_.connectMs != timeouts_.connectMs ||
        transportTimeouts_.receiveMs != timeouts_.receiveMs) {
        transport_ = CreateDownloadTransport(timeouts_);
        transportTimeouts_ = timeouts_;
    }
    return transport_.get();
}

void CContinueDownloadClient::WorkerLoop() {
    // The copy block is ready before the first job arrives; the transport is not made
    // until a job needs it: a start whose movie is current never loads its libraries.
    copyBuffer_.resize(kCopyBufferSize);
    while (running_.load()) {
        if (tagDownloadJob* job = TakeFirstDue(pendingLock_, pending_)) {
            RunJob(job);
            continue;
        }
        std::unique_lock<std::mutex> hold(wakeMutex_);
        wake_.wait_for(hold, std::chrono::milliseconds(100), [&] {
            if (!running_.load())
                return true;
            int64_t now = NowMs();
            bool due = false;
            pendingLock_.AcquireExclusive();
            for (int i = 0; i < pending_.Count() && !due; ++i)
                due = pending_[i]->notBefore <= now;
            pendingLock_.Release();
            return due;
        });
    }
}

namespace {

enum class Prepared { kFailed, kDone, kReady };

// A job with a target or a partial file on disk: the probe says whether the target is
// already current and whether the partial file still belongs to the server's copy, then
// the GET asks for what is missing. Leaves the partial file open at the offset to write.
Prepared PrepareResume(IDownloadTransport& transport, const tagDownloadJob& job,
                       const std::string& partialPath, CDownloadFile& partial, int64_t* length,
                       int64_t* offset) {
    int64_t serverTime = 0;
    if (!transport.Probe(length, &serverTime) || *length < 0)
        return Prepared::kFailed;
    int64_t targetSize = 0;
    int64_t targetTime = 0;
    if (QueryExistingFile(job.target, &targetSize, &targetTime) && targetSize == *length &&
        targetTime >= serverTime)
        return Prepared::kDone;
    if (!partial.OpenAlways(partialPath.c_str()))
        return Prepared::kFailed;
    // Partial data older than the server's copy belongs to another version.
    if (partial.LastWriteTime() < serverTime) {
        partial.Close();
        RemoveFile(partialPath.c_str());
        if (!partial.OpenAlways(partialPath.c_str()))
            return Prepared::kFailed;
    }
    int64_t have = partial.Size();
    // Longer than the file can only be wrong data: resuming from it would never end.
    if (have > *length) {
        if (!partial.Truncate())
            return Prepared::kFailed;
        have = 0;
    }
    if (have == *length) {
        partial.Close();
        return Finish(partialPath, job.target) ? Prepared::kDone : Prepared::kFailed;
    }
    if (have > 0 && !partial.SeekToEnd())
        return Prepared::kFailed;
    *offset = have;

    // At most two requests: a 206 that doesn't start where the partial file ends
    // restarts the download from 0.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int status = 0;
        // A resumed part is only good for the file it came from: If-Range makes a
        // server whose file changed since the probe send all of it (200) instead.
        if (!transport.SendGet(*offset, *offset > 0 ? HttpDate(serverTime) : std::string(),
                               &status))
            return Prepared::kFailed;
        if (status == 206) {
            if (transport.ContentRangeStart() == *offset)
                return Prepared::kReady;
            if (*offset == 0 || !partial.Truncate())
                return Prepared::kFailed;
            *offset = 0;
        } else if (status == 200) {
            // The server ignored Range and sends the whole file: start over.
            if (*offset > 0 && !partial.Truncate())
                return Prepared::kFailed;
            *offset = 0;
            return Prepared::kReady;
        } else {
            return Prepared::kFailed;  // 416 and everything else: nothing is written
        }
    }
    return Prepared::kFailed;
}

// A job with nothing on disk has nothing to compare or resume: the GET goes out at once,
// and its answer tells the length and time that a probe would have, a round trip sooner.
// Nothing is written unless the answer is the whole file from its first byte with both.
Prepared PrepareFresh(IDownloadTransport& transport, const std::string& partialPath,
                      CDownloadFile& partial, int64_t* length) {
    int status = 0;
    int64_t serverTime = 0;
    if (!transport.SendGet(0, std::string(), &status))
        return Prepared::kFailed;
    if (status != 200 && !(status == 206 && transport.ContentRangeStart() == 0))
        return Prepared::kFailed;
    if (!transport.AnswerFile(length, &serverTime) || *length < 0)
        return Prepared::kFailed;
    return partial.OpenAlways(partialPath.c_str()) ? Prepared::kReady : Prepared::kFailed;
}

}  // namespace

bool ParseContentRange(const char* value, int64_t* start, int64_t* total) {
    if (!value)
        return false;
    // Range units compare without regard to case.
    for (const char* unit = "bytes "; *unit; ++unit, ++value) {
        if (std::tolower(static_cast<unsigned char>(*value)) != *unit)
            return false;
    }
    const char* end = value + std::strlen(value);
    const char* p = value;
    // A decimal number of at least one digit that fits; -1 otherwise.
    auto number = [&p, end]() -> int64_t {
        int64_t n = -1;
        if (p == end || *p < '0' || *p > '9')
            return -1;
        std::from_chars_result r = std::from_chars(p, end, n);
        p = r.ptr;
        return r.ec == std::errc() ? n : -1;
    };
    int64_t first = number();
    if (first < 0 || p == end || *p++ != '-')
        return false;
    int64_t last = number();
    if (last < first || p == end || *p++ != '/')
        return false;
    int64_t whole = -1;
    if (p != end && *p == '*') {
        ++p;
    } else {
        whole = number();
        if (whole <= last)
            return false;
    }
    while (p != end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        ++p;
    if (p != end)
        return false;
    *start = first;
    *total = whole;
    return true;
}

void CContinueDownloadClient::RunJob(tagDownloadJob* job) {
    job->state = 0;
    IDownloadTransport* transport = JobTransport();
    const std::string partialPath = std::string(job->target) + kPartialSuffix;
    CDownloadFile partial;
    int64_t length = -1;
    int64_t offset = 0;

    do {
        // A stop that came before a new transport was made found none to abort.
        if (!KeepRunning() || !transport->Open(job->address))
            break;
        int64_t foundSize = 0;
        int64_t foundTime = 0;
        bool onDisk = QueryExistingFile(job->target, &foundSize, &foundTime) ||
                      QueryExistingFile(partialPath.c_str(), &foundSize, &foundTime);
        Prepared prepared =
            onDisk ? PrepareResume(*transport, *job, partialPath, partial, &length, &offset)
                   : PrepareFresh(*transport, partialPath, partial, &length);
        if (prepared == Prepared::kDone)
            job->state = 1;
        if (prepared != Prepared::kReady)
            break;

        copyBuffer_.resize(kCopyBufferSize);
        progressReceived_.store(offset);
        progressTotal_.store(length);
        progressNumber_.store(job->number);
        while (KeepRunning()) {
            size_t got = 0;
            if (!transport->Read(copyBuffer_.data(), copyBuffer_.size(), &got) || got == 0)
                break;
            if (!partial.Append(copyBuffer_.data(), got))
                break;
            progressReceived_.fetch_add(static_cast<int64_t>(got));
        }
        int64_t size = partial.Size();
        partial.Close();
        if (size == length && Finish(partialPath, job->target))
            job->state = 1;
    } while (false);

    progressNumber_.store(-1);
    partial.Close();
    transport->Close();
    if (job->state != 1)
        job->state = -1;
    QueueCompleted(job);
}

bool CContinueDownloadClient::CurrentProgress(int32_t* number, int64_t* received,
                                              int64_t* total) const {
    int32_t running = progressNumber_.load();
    if (running < 0)
        return false;
    *number = running;
    *received = progressReceived_.load();
    *total = progressTotal_.load();
    return *total > 0;
}

}  // namespace update
