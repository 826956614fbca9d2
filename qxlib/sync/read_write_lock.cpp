// The reader/writer lock's algorithm over the portable CCSLock and CManualEvent.
#include "qxlib/sync/lock.h"

#include <thread>

void CReadWriteLock::AcquireShared() {
    bool retry = false;
    for (;;) {
        guard_.Lock();
        if (retry) {
            --waitingReaders_;
        }
        // Writer preference holds also while the lock is free: a writer that was just
        // woken by the last release goes first.
        if (waitingWriters_ <= 0 && (state_ == 0 || state_ == 1)) {
            state_ = 1;
            break;
        }
        ++waitingReaders_;
        bool freeForWriter = state_ == 0;
        if (!freeForWriter) {
            event_.Reset();
        }
        guard_.Unlock();
        if (freeForWriter) {
            // The release that freed the lock set the event for that writer; resetting it
            // here could strand the writer before its wait, so only step aside.
            std::this_thread::yield();
        } else {
            event_.Wait();
        }
        retry = true;
    }
    ++readers_;
    guard_.Unlock();
}

void CReadWriteLock::AcquireExclusive() {
    bool retry = false;
    for (;;) {
        guard_.Lock();
        if (retry) {
            --waitingWriters_;
        }
        if (state_ == 0) {
            break;
        }
        ++waitingWriters_;
        event_.Reset();
        guard_.Unlock();
        event_.Wait();
        retry = true;
    }
    state_ = 2;
    guard_.Unlock();
}

void CReadWriteLock::SignalWaiters() {
    if (waitingWriters_ > 0 || waitingReaders_ > 0) {
        event_.Set();
    }
}

void CReadWriteLock::Release() {
    guard_.Lock();
    // The writer leaves (no readers counted), or the last reader does.
    if (readers_ <= 0 || --readers_ == 0) {
        state_ = 0;
        SignalWaiters();
    }
    guard_.Unlock();
}

CReadWriteLock::Counters CReadWriteLock::Snapshot() {
    guard_.Lock();
    Counters c{state_, readers_, waitingReaders_, waitingWriters_};
    guard_.Unlock();
    return c;
}
