/*
 * Exercises the growth, removal and locking of CBaseList, CLockList and CQueueList with pointers
 * into a static array, compared by address. The single-threaded tests pin exact capacities and use
 * an unchanged array address as proof that nothing was reallocated. A counting lock shows how
 * often the locked lists enter and leave their lock. For the queue, Push fills an incoming list
 * and Flush moves its items to the end of the main list, first with one thread and then with four
 * producers against one consumer.
 */
#include "qxlib/container/list.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using qxlib::container::CBaseList;
using qxlib::container::CLockList;
using qxlib::container::CQueueList;

namespace {

int g_values[200];
// The address alone identifies an item; the integers behind the pointers are not read.
int* P(int i) {
    return &g_values[i];
}
// The pointers that the lists carry.
struct Pointers {
    // AddArray takes a run of consecutive pointers. Entry i equals P(i), so g_items.p + 20
    // supplies the items from 20 onward.
    int* p[200];
    Pointers() {
        for (int i = 0; i < 200; ++i) {
            p[i] = P(i);
        }
    }
} g_items;

// Counts lock traffic and checks that locks and unlocks pair up.
class CCountingLock : public qxlib::sync::lock::CBaseLock {
public:
    void Lock() override {
        ++locks;
        ++depth;
    }
    // Counts as a normal lock and succeeds without blocking, so a matching Unlock brings depth
    // back to 0.
    bool TryLock() override {
        Lock();
        return true;
    }
    void Unlock() override {
        ++unlocks;
        --depth;
    }
    // Plain integers are enough because the tests that use this lock run on one thread.
    int locks = 0, unlocks = 0, depth = 0;
};

// The first Add allocates 16 slots, and an Add to a full array doubles it: the 17th item gives 32,
// the 33rd 64 and the 65th 128.
TEST(ListTest, AddDoublesFromSixteen) {
    CBaseList<int*> list;
    struct Step {
        int adds;      // total after this step
        int capacity;  // expected capacity
    } steps[] = {{1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 64}, {65, 128}};
    int added = 0;
    for (const Step& s : steps) {
        // The step totals are cumulative, so added carries over: the second step adds only 15 more
        // items to reach 16.
        while (added < s.adds) {
            list.Add(P(added++));
        }
        EXPECT_EQ(list.Count(), s.adds);
        EXPECT_EQ(list.Capacity(), s.capacity) << "after " << s.adds << " adds";
    }
    for (int i = 0; i < list.Count(); ++i) {
        ASSERT_EQ(list[i], P(i));
    }
}

// Add grows by doubling, but AddArray grows to just what it needs. Twenty Adds leave 32 slots,
// five more items fit, and the next 15 make 40, which gives a capacity of 40 and not 64.
TEST(ListTest, AddArrayGrowsExactlyAndSetCapacityNeverDropsItems) {
    CBaseList<int*> list;
    for (int i = 0; i < 20; ++i) {
        list.Add(P(i));
    }
    ASSERT_EQ(list.Capacity(), 32);
    list.AddArray(g_items.p + 20, 5);  // fits: no growth
    EXPECT_EQ(list.Capacity(), 32);
    list.AddArray(g_items.p + 25, 15);  // 40 needed: exactly 40
    EXPECT_EQ(list.Capacity(), 40);
    EXPECT_EQ(list.Count(), 40);
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(list[i], P(i));
    }

    // The array's address is kept because the capacity alone would not reveal a reallocation to
    // the same size.
    int** array = list.Items();
    list.SetCapacity(40);  // equal to capacity and count
    list.SetCapacity(10);  // below count
    EXPECT_EQ(list.Capacity(), 40);
    EXPECT_EQ(list.Items(), array);
    list.SetCapacity(100);
    EXPECT_EQ(list.Capacity(), 100);
    list.SetCapacity(100);  // the same capacity: no reallocation
    array = list.Items();
    list.SetCapacity(100);
    EXPECT_EQ(list.Items(), array);
    list.Add(P(40));
    EXPECT_EQ(list.Capacity(), 100) << "adding within capacity must not grow";
}

TEST(ListTest, RemoveAtShiftsAndClearFrees) {
    CBaseList<int*> list;
    for (int i = 0; i < 5; ++i) {
        list.Add(P(i));
    }
    // Each removal shifts the later items down, so the indexes refer to the list as it then
    // stands. After item 0 goes, the list is 1, 2, 3, 4 and index 2 is item 3.
    list.RemoveAt(0);
    list.RemoveAt(2);  // was item 3
    list.RemoveAt(7);  // out of range: ignored
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0], P(1));
    EXPECT_EQ(list[1], P(2));
    EXPECT_EQ(list[2], P(4));
    EXPECT_EQ(list.Capacity(), 16) << "removing never shrinks";
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
    EXPECT_EQ(list.Items(), nullptr);
    // Clear gave up the array as well as the items, so growth starts again from 16.
    list.Add(P(9));
    EXPECT_EQ(list.Capacity(), 16);
}

TEST(ListTest, LockListTakesItsLockAroundAddAndRemove) {
    CCountingLock lock;
    CLockList<int*> list(&lock);
    list.Add(P(1));
    list.Add(P(2));
    list.RemoveAt(0);
    // Two Adds and one RemoveAt make three lock rounds, one for each call.
    EXPECT_EQ(lock.locks, 3);
    EXPECT_EQ(lock.unlocks, 3);
    EXPECT_EQ(lock.depth, 0);
    CLockList<int*> unlocked;  // a null lock is allowed
    unlocked.Add(P(1));
    EXPECT_EQ(unlocked.Count(), 1);
}

TEST(QueueListTest, FlushAppendsInOrderAndKeepsTheIncomingArray) {
    CCountingLock lock;
    CQueueList<int*> queue(&lock);
    queue.Add(P(0));  // already in the main list
    for (int i = 1; i <= 20; ++i) {
        queue.Push(P(i));
    }
    EXPECT_EQ(queue.Count(), 1) << "pushes wait in the incoming list";
    EXPECT_EQ(queue.Incoming().Count(), 20);
    // Both the capacity and the address are recorded, since Flush must empty the incoming list
    // without freeing or replacing its array.
    int incomingCapacity = queue.Incoming().Capacity();
    int** incomingArray = queue.Incoming().Items();

    queue.Flush();
    ASSERT_EQ(queue.Count(), 21);
    for (int i = 0; i <= 20; ++i) {
        ASSERT_EQ(queue[i], P(i));
    }
    // One item plus 20 makes 21. Doubling from 16 would have given 32, so this tells the two
    // growth rules apart.
    EXPECT_EQ(queue.Capacity(), 21) << "a flush grows the main list to the exact size";
    EXPECT_EQ(queue.Incoming().Count(), 0);
    EXPECT_EQ(queue.Incoming().Capacity(), incomingCapacity);
    EXPECT_EQ(queue.Incoming().Items(), incomingArray);
    EXPECT_EQ(lock.depth, 0);
    int locksSoFar = lock.locks;

    // An empty flush leaves the main list as it was.
    int** mainArray = queue.Items();
    queue.Flush();
    EXPECT_EQ(queue.Count(), 21);
    EXPECT_EQ(queue.Items(), mainArray);
    EXPECT_EQ(queue.Capacity(), 21);
    // Even a flush with nothing to move takes the lock, exactly once.
    EXPECT_EQ(lock.locks, locksSoFar + 1);

    queue.Push(P(21));
    queue.Flush();
    // Exact growth applies again: 21 + 1 gives 22, not 42.
    EXPECT_EQ(queue.Capacity(), 22);
    EXPECT_EQ(queue[21], P(21));
    EXPECT_EQ(queue.Incoming().Items(), incomingArray) << "the incoming array is reused";
}

// Four threads push while this one flushes and drains. Every item has its own address, so losses,
// duplicates and changes of order within one producer can all be detected.
TEST(QueueListTest, ConcurrentProducersLoseNothing) {
    qxlib::sync::lock::CCSLock lock;
    CQueueList<int*> queue(&lock);
    const int kProducers = 4, kEach = 5000;
    static int values[kProducers * kEach];
    std::vector<std::thread> producers;
    producers.reserve(kProducers);
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                queue.Push(&values[p * kEach + i]);
            }
        });
    }
    std::vector<int> seen(kProducers * kEach, 0);
    std::vector<int> lastOfProducer(kProducers, -1);
    int taken = 0;
    bool inOrder = true;
    // Flushing starts while producers may still be pushing and goes on until all 20000 items have
    // been taken.
    while (taken < kProducers * kEach) {
        queue.Flush();
        for (int i = 0; i < queue.Count(); ++i) {
            // The pointer's offset in values encodes its origin: index 12003 is item 2003 of
            // producer 2.
            int index = static_cast<int>(queue[i] - values);
            int producer = index / kEach;
            // Only the order within one producer is checked, because the interleaving between
            // producers depends on scheduling.
            inOrder = inOrder && index % kEach > lastOfProducer[producer];
            lastOfProducer[producer] = index % kEach;
            ++seen[index];
            ++taken;
        }
        while (queue.Count() > 0) {
            // The main list has to be emptied before the next Flush appends to it, or the same
            // items would be counted again. Taking the last item each time avoids shifting the
            // others.
            queue.RemoveAt(queue.Count() - 1);
        }
    }
    for (auto& t : producers) {
        t.join();
    }
    // With the producers joined nothing more can arrive, so anything found here would be a surplus
    // item.
    queue.Flush();
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_TRUE(inOrder) << "one producer's items must keep their order";
    for (int n : seen) {
        ASSERT_EQ(n, 1);
    }
}

}  // namespace
