// The reader/writer lock's algorithm over the portable CCSLock and CManualEvent.
#include "qxlib/sync/lock.h"

void CReadWriteLock::AcquireShared() {
    bool retry = false;
    for (;;) {
        guard_.Lock();
        if (retry) {
            --waitingReaders_;
        }
        if (state_ == 0) {
            state_ = 1;
            break;
        }
        if (state_ == 1 && waitingWriters_ <= 0) {
            break;
        }
        ++waitingReaders_;
        event_.Reset();
        guard_.Unlock();
        event_.Wait();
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
    if (readers_ <= 0) {
        state_ = 0;
        SignalWaiters();
    } else if (--readers_ == 0) {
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
