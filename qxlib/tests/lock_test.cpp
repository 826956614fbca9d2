/*
 * Checks the ownership rules of CCSLock and the admission rules of CReadWriteLock with real
 * threads. The tests avoid guessing at timing: they join a helper thread at once, or poll Snapshot
 * until the lock's own counters show that a thread is parked. One reader/writer test scripts a
 * single sequence of reader, writer and late reader, and the other runs six threads in a loop and
 * looks for overlapping holders.
 */
#include "qxlib/sync/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using qxlib::sync::lock::CCSLock;

namespace {

// The lock is taken twice by this thread, so it needs two Unlocks before another thread can have
// it. The probes run on other threads because a TryLock here would succeed as a re-entry.
TEST(CCSLockTest, IsRecursiveForItsOwnerAndExclusiveForOthers) {
    CCSLock lock;
    lock.Lock();
    EXPECT_TRUE(lock.TryLock());  // the owner enters again
    bool otherGotIt = true;
    // Joining at once makes the probe sequential, so otherGotIt can be a plain bool.
    std::thread([&] { otherGotIt = lock.TryLock(); }).join();
    EXPECT_FALSE(otherGotIt);
    lock.Unlock();
    std::thread([&] { otherGotIt = lock.TryLock(); }).join();
    EXPECT_FALSE(otherGotIt) << "one Unlock must not release a lock taken twice";
    lock.Unlock();
    std::thread([&] {
        otherGotIt = lock.TryLock();
        if (otherGotIt) {
            // The lock belongs to the thread that took it, so the probing thread itself must
            // release it before it ends.
            lock.Unlock();
        }
    }).join();
    EXPECT_TRUE(otherGotIt);
}

// Waits until pred holds; the deadline only ends a hang (a busy machine can take seconds
// for what takes microseconds alone).
template <typename Pred>
bool WaitFor(Pred pred) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        // Sleeping between polls leaves the processor to the threads being waited for.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// This thread holds the lock shared, a writer parks behind it, and then a second reader arrives.
// The second reader must wait although the lock is only shared, and must enter after the writer.
TEST(CReadWriteLockTest, WaitingWriterKeepsNewReadersOut) {
    CReadWriteLock rw;
    std::atomic<bool> writerInside{false}, readerInside{false}, readerEntered{false};
    std::atomic<bool> overlap{false};
    std::vector<int> order;  // guarded by the lock under test
    rw.AcquireShared();

    std::thread writer([&] {
        rw.AcquireExclusive();
        writerInside = true;
        // Each side raises its own flag before it reads the other's, so if both threads are inside
        // at this point at least one of them notices.
        overlap = overlap || readerInside;
        order.push_back(1);
        writerInside = false;
        rw.Release();
    });
    // The late reader must start only after the writer is counted as waiting, or it could rightly
    // share the lock with the first reader.
    ASSERT_TRUE(WaitFor([&] { return rw.Snapshot().waitingWriters == 1; }));

    std::thread lateReader([&] {
        rw.AcquireShared();
        readerInside = true;
        readerEntered = true;
        overlap = overlap || writerInside;
        order.push_back(2);
        readerInside = false;
        rw.Release();
    });
    // The late reader either enters (the fault) or counts itself waiting, which the lock
    // does only once it has refused it: no clock decides whether it had its chance.
    ASSERT_TRUE(WaitFor([&] { return readerEntered || rw.Snapshot().waitingReaders == 1; }));
    EXPECT_FALSE(readerEntered.load()) << "a reader entered while a writer was waiting";
    CReadWriteLock::Counters parked = rw.Snapshot();
    EXPECT_EQ(parked.state, 1u);
    EXPECT_EQ(parked.readers, 1) << "only the first reader holds the lock";

    // The last reader leaving sets the state to 0 and wakes both threads. If the late reader runs
    // first, it still sees waitingWriters at 1 and steps aside, which fixes the order as 1, then
    // 2.
    rw.Release();
    writer.join();
    lateReader.join();
    EXPECT_FALSE(overlap.load()) << "the writer and the late reader held the lock together";
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 2);
    CReadWriteLock::Counters end = rw.Snapshot();
    EXPECT_EQ(end.state, 0u);
    EXPECT_EQ(end.readers, 0);
    EXPECT_EQ(end.waitingReaders, 0);
    EXPECT_EQ(end.waitingWriters, 0);
}

// Threads with even numbers write and those with odd numbers read, so three writers of 2000 rounds
// each must bring value to exactly 6000.
TEST(CReadWriteLockTest, ReadersShareAndWritersExcludeUnderLoad) {
    CReadWriteLock rw;
    long long value = 0;  // plain data: races show under the thread sanitizer
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<int> maxReaders{0};
    std::vector<std::thread> threads;
    threads.reserve(6);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (t % 2 == 0) {
                    rw.AcquireExclusive();
                    // One counter tracks both kinds of holder: a writer adds 1 and a reader adds
                    // 100. A writer must find 0, and a reader must see nothing below the hundreds:
                    // 200 is two readers, 201 is two readers and a writer.
                    if (inside.fetch_add(1) != 0) {
                        overlap = true;
                    }
                    ++value;
                    inside.fetch_sub(1);
                    rw.Release();
                } else {
                    rw.AcquireShared();
                    // fetch_add returns the earlier value, so this reader adds itself: 200 before
                    // means it is the third.
                    int now = inside.fetch_add(100) / 100 + 1;
                    if (inside.load() % 100 != 0) {
                        overlap = true;
                    }
                    int seen = maxReaders.load();
                    // Raises the maximum without a lock. A failed exchange reloads seen, so the
                    // loop ends once the stored maximum is at least now.
                    while (now > seen && !maxReaders.compare_exchange_weak(seen, now)) {
                    }
                    // The volatile target keeps the read of value from being optimised away, so
                    // the sanitizer can see it happen under the shared lock.
                    volatile long long read = value;
                    (void)read;
                    inside.fetch_sub(100);
                    rw.Release();
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_FALSE(overlap.load()) << "a writer overlapped another holder";
    EXPECT_EQ(value, 3 * 2000);
    EXPECT_EQ(rw.Snapshot().state, 0u);
}

}  // namespace
