#pragma once
// Pointer lists of the base library: a plain growable array, the same with an
// optional lock around appends and removals, and a producer/consumer queue that
// collects pushes in a side list until the consumer flushes them into the main list.
#include <cstdlib>
#include <cstring>

#include "qxlib/sync/lock.h"

// NOLINTBEGIN(bugprone-sizeof-expression): T is the stored pointer type, so sizeof(T) is
// the item size, not a mistaken size of a pointer.
namespace qxlib {
namespace container {

// A growable array of pointers (T is always a pointer type). Grows by doubling from
// 16, bulk appends grow to the exact size, and it never shrinks except by Clear.
// Not thread-safe: its owner's thread drives it.
template <typename T>
class CBaseList {
public:
    CBaseList() = default;
    virtual ~CBaseList() { std::free(items_); }
    CBaseList(const CBaseList&) = delete;
    CBaseList& operator=(const CBaseList&) = delete;

    virtual void Clear() {
        std::free(items_);
        items_ = nullptr;
        count_ = 0;
        capacity_ = 0;
    }

    // Reallocates to n elements when n is above the count and differs from the capacity.
    virtual void SetCapacity(int n) {
        if (n <= count_ || n == capacity_) {
            return;
        }
        // Allocation failure is not recoverable here; stop like new would.
        void* p = std::realloc(items_, sizeof(T) * static_cast<size_t>(n));
        if (!p) {
            std::abort();
        }
        items_ = static_cast<T*>(p);
        capacity_ = n;
    }

    void Add(T x) {
        if (count_ >= capacity_) {
            SetCapacity(capacity_ > 0 ? capacity_ * 2 : 16);
        }
        items_[count_++] = x;
    }

    void AddArray(const T* items, int n) {
        if (n <= 0) {
            return;
        }
        if (capacity_ < count_ + n) {
            SetCapacity(count_ + n);
        }
        std::memcpy(items_ + count_, items, sizeof(T) * static_cast<size_t>(n));
        count_ += n;
    }

    // Out-of-range indexes are ignored.
    void RemoveAt(int i) {
        if (i < 0 || i >= count_) {
            return;
        }
        std::memmove(items_ + i, items_ + i + 1, sizeof(T) * static_cast<size_t>(count_ - i - 1));
        --count_;
    }

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    T* Items() const { return items_; }
    T& operator[](int i) const { return items_[i]; }

protected:
    T* items_ = nullptr;
    int capacity_ = 0;
    int count_ = 0;
};

// A list whose appends and removals take a lock that the owner embeds (or none when
// the pointer is null). Producers on other threads append; the owner reads.
template <typename T>
class CLockList : public CBaseList<T> {
public:
    explicit CLockList(sync::lock::CBaseLock* lock = nullptr) : lock_(lock) {}

    void Add(T x) {
        sync::lock::CScopedLock hold(lock_);
        CBaseList<T>::Add(x);
    }

    void RemoveAt(int i) {
        sync::lock::CScopedLock hold(lock_);
        CBaseList<T>::RemoveAt(i);
    }

protected:
    sync::lock::CBaseLock* lock_;
};

// A queue between producer threads (Push) and one consumer thread (Flush, then the
// main list without the lock). Pushes land in the incoming list; Flush moves them to
// the end of the main list in order and keeps the incoming array for reuse.
template <typename T>
class CQueueList : public CLockList<T> {
public:
    explicit CQueueList(sync::lock::CBaseLock* lock = nullptr) : CLockList<T>(lock) {}

    void Push(T x) {
        sync::lock::CScopedLock hold(this->lock_);
        incoming_.Add(x);
    }

    void Flush() {
        sync::lock::CScopedLock hold(this->lock_);
        int n = incoming_.Count();
        if (n == 0) {
            return;
        }
        if (this->capacity_ < this->count_ + n) {
            this->SetCapacity(this->count_ + n);
        }
        std::memcpy(this->items_ + this->count_, incoming_.Items(),
                    sizeof(T) * static_cast<size_t>(n));
        this->count_ += n;
        incoming_.ResetCount();
    }

    void Clear() override {
        sync::lock::CScopedLock hold(this->lock_);
        CLockList<T>::Clear();
        incoming_.Clear();
    }

    // The incoming list, for inspection by its owner.
    const CBaseList<T>& Incoming() const { return incoming_; }

private:
    class CIncomingList : public CBaseList<T> {
    public:
        void ResetCount() { this->count_ = 0; }
    };
    CIncomingList incoming_;
};

}  // namespace container
}  // namespace qxlib
// NOLINTEND(bugprone-sizeof-expression)
