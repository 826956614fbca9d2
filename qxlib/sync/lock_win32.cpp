// CCSLock and CManualEvent over Win32 critical sections and events.
#include <windows.h>
#include <new>

#include "qxlib/sync/lock.h"

namespace qxlib {
namespace sync {
namespace lock {

// The critical section lives inside the raw bytes of OsMutexStorage, so the build must stop if
// those are too few or too loosely aligned for it.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(OsMutexStorage), "mutex storage too small");
static_assert(alignof(CRITICAL_SECTION) <= alignof(OsMutexStorage), "mutex storage misaligned");

static CRITICAL_SECTION* AsSection(OsMutexStorage& s) {
    return reinterpret_cast<CRITICAL_SECTION*>(s.bytes);
}

CCSLock::CCSLock() {
    // Placement new builds the object in the storage without allocating. Every other method
    // reaches the same bytes through AsSection, so this has to run first.
    InitializeCriticalSection(new (mutex_.bytes) CRITICAL_SECTION);
}

CCSLock::~CCSLock() {
    DeleteCriticalSection(AsSection(mutex_));
}

void CCSLock::Lock() {
    EnterCriticalSection(AsSection(mutex_));
}

bool CCSLock::TryLock() {
    return TryEnterCriticalSection(AsSection(mutex_)) != 0;
}

void CCSLock::Unlock() {
    LeaveCriticalSection(AsSection(mutex_));
}

// TRUE makes the event manual-reset and FALSE starts it unsignalled. Once set it stays signalled
// until Reset, so a Set that arrives just before a thread calls Wait still lets that thread
// through.
CManualEvent::CManualEvent() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CManualEvent::~CManualEvent() {
    // The handle is null when CreateEventW failed, and then there is nothing to close.
    if (handle_) {
        CloseHandle(handle_);
    }
}

void CManualEvent::Set() {
    SetEvent(handle_);
}

void CManualEvent::Reset() {
    ResetEvent(handle_);
}

void CManualEvent::Wait() {
    WaitForSingleObject(handle_, INFINITE);
}

}  // namespace lock
}  // namespace sync
}  // namespace qxlib
