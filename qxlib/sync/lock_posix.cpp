// CCSLock and CManualEvent over pthreads.
#include <pthread.h>
#include <cstdlib>
#include <new>

#include "qxlib/sync/lock.h"

namespace qxlib {
namespace sync {
namespace lock {

static_assert(sizeof(pthread_mutex_t) <= sizeof(OsMutexStorage), "mutex storage too small");
static_assert(alignof(pthread_mutex_t) <= alignof(OsMutexStorage), "mutex storage misaligned");

static pthread_mutex_t* AsMutex(OsMutexStorage& s) {
    return reinterpret_cast<pthread_mutex_t*>(s.bytes);
}

CCSLock::CCSLock() {
    // Recursive, as a critical section is for its owning thread.
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(new (mutex_.bytes) pthread_mutex_t, &attr);
    pthread_mutexattr_destroy(&attr);
}

CCSLock::~CCSLock() {
    pthread_mutex_destroy(AsMutex(mutex_));
}

void CCSLock::Lock() {
    pthread_mutex_lock(AsMutex(mutex_));
}

bool CCSLock::TryLock() {
    return pthread_mutex_trylock(AsMutex(mutex_)) == 0;
}

void CCSLock::Unlock() {
    pthread_mutex_unlock(AsMutex(mutex_));
}

namespace {
struct EventBlock {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    bool set = false;
    unsigned long generation = 0;  // counts Sets, so a quick Reset cannot strand a waiter
};
}  // namespace

CManualEvent::CManualEvent() : handle_(new EventBlock) {}

CManualEvent::~CManualEvent() {
    auto* e = static_cast<EventBlock*>(handle_);
    pthread_cond_destroy(&e->cond);
    pthread_mutex_destroy(&e->mutex);
    delete e;
}

void CManualEvent::Set() {
    auto* e = static_cast<EventBlock*>(handle_);
    pthread_mutex_lock(&e->mutex);
    e->set = true;
    ++e->generation;
    pthread_cond_broadcast(&e->cond);
    pthread_mutex_unlock(&e->mutex);
}

void CManualEvent::Reset() {
    auto* e = static_cast<EventBlock*>(handle_);
    pthread_mutex_lock(&e->mutex);
    e->set = false;
    pthread_mutex_unlock(&e->mutex);
}

void CManualEvent::Wait() {
    auto* e = static_cast<EventBlock*>(handle_);
    pthread_mutex_lock(&e->mutex);
    // As with a Win32 event, a Set releases everyone waiting at that moment, even if
    // another thread resets the event before they run.
    unsigned long entered = e->generation;
    while (!e->set && e->generation == entered) {
        pthread_cond_wait(&e->cond, &e->mutex);
    }
    pthread_mutex_unlock(&e->mutex);
}

}  // namespace lock
}  // namespace sync
}  // namespace qxlib
