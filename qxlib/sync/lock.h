#pragma once
// Locks of the base library: the recursive critical-section lock that guards the
// server's and the HTTP client's queues, and the writer-preferring reader/writer lock
// that the downloader's lists use. The operating-system parts live in lock_win32.cpp
// and lock_posix.cpp.
#include <cstdint>

namespace qxlib {
namespace sync {
namespace lock {

// Room for one operating-system mutex (a CRITICAL_SECTION or a pthread mutex); the
// platform file checks that it fits, so the header needs no system include.
struct OsMutexStorage {
    alignas(16) unsigned char bytes[64];
};

// The lock interface that lists and owners share, so a list can lock whatever its
// owner embeds. Any thread may call it.
class CBaseLock {
public:
    virtual void Lock() = 0;
    virtual bool TryLock() = 0;
    virtual void Unlock() = 0;
    virtual ~CBaseLock() = default;
};

// A recursive mutex: the owning thread may lock it again and must unlock it as often.
// Owners embed one and point their lists at it; used from any thread.
class CCSLock : public CBaseLock {
public:
    CCSLock();
    ~CCSLock() override;
    CCSLock(const CCSLock&) = delete;
    CCSLock& operator=(const CCSLock&) = delete;

    void Lock() override;
    // True when the lock was taken (it is never waited for).
    bool TryLock() override;
    void Unlock() override;

private:
    OsMutexStorage mutex_;
};

// Locks a CBaseLock for the lifetime of a scope; a null lock is not locked.
class CScopedLock {
public:
    explicit CScopedLock(CBaseLock* lock) : lock_(lock) {
        if (lock_) {
            lock_->Lock();
        }
    }
    ~CScopedLock() {
        if (lock_) {
            lock_->Unlock();
        }
    }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

private:
    CBaseLock* lock_;
};

// A manual-reset event: once set, every waiter wakes until it is reset. The reader/
// writer lock parks its waiters on one; any thread may use it.
class CManualEvent {
public:
    CManualEvent();
    ~CManualEvent();
    CManualEvent(const CManualEvent&) = delete;
    CManualEvent& operator=(const CManualEvent&) = delete;

    void Set();
    void Reset();
    // Waits without a time limit until the event is set.
    void Wait();

private:
    void* handle_;  // HANDLE on Win32; a heap block with mutex, condition and flag on POSIX
};

}  // namespace lock
}  // namespace sync
}  // namespace qxlib

// A reader/writer lock with writer preference: once a writer waits, no new reader gets
// in. Waiters park on one manual-reset event and re-check when it is set. Used by the
// downloader's worker and the user-interface thread around the download lists.
class CReadWriteLock {
public:
    CReadWriteLock() = default;
    CReadWriteLock(const CReadWriteLock&) = delete;
    CReadWriteLock& operator=(const CReadWriteLock&) = delete;

    void AcquireShared();
    void AcquireExclusive();
    // Releases whichever hold the calling thread has.
    void Release();

    // A snapshot of the counters, for tests and diagnostics.
    struct Counters {
        uint32_t state;
        int32_t readers;
        int32_t waitingReaders;
        int32_t waitingWriters;
    };
    Counters Snapshot();

private:
    void SignalWaiters();  // the guard is held

    uint32_t state_ = 0;  // 0 free, 1 held shared, 2 held exclusive
    int32_t readers_ = 0;
    int32_t waitingReaders_ = 0;
    int32_t waitingWriters_ = 0;
    qxlib::sync::lock::CManualEvent event_;
    qxlib::sync::lock::CCSLock guard_;
};
