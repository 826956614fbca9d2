/*
 * Drives CTickClock from a fake 32-bit tick source to check that it yields a 64-bit time that goes
 * on rising when the source wraps to zero. The source and the wrap hook share two global atomics,
 * so each clock test sets both before it builds its clock. One test steps through chosen readings,
 * one races four threads over a single wrap, and the last compares TickCount64 with a real sleep.
 */
#include "qxlib/clock/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

std::atomic<uint32_t> g_fake{0};
uint32_t FakeSource() {
    return g_fake.load();
}
std::atomic<int> g_wrapHooks{0};
void CountWrap() {
    ++g_wrapHooks;
}

// Expected values count from the reading at construction, 0xFFFFFF00, modulo 2^32, plus 2^32 for
// each full round. Source 0x10 gives 0x10 - 0xFFFFFF00 = 0x110.
TEST(ClockTest, KeepsIncreasingAcrossTheWrap) {
    g_fake = 0xFFFFFF00u;
    g_wrapHooks = 0;
    CTickClock clock(FakeSource, CountWrap);
    struct Step {
        uint32_t source;
        uint64_t expected;
    } steps[] = {
        {0xFFFFFF00u, 0},
        {0xFFFFFFFFu, 0xFF},
        {0x00000000u, 0x100},  // the wrap
        {0x00000010u, 0x110},
        {0x0000000Fu, 0x110},  // a reading from the past never moves the clock back
        {0x7FFFFFFFu, 0x80000000ull + 0xFF},
        {0xFFFFFF00u, 0x100000000ull},
        {0x00000100u, 0x100000200ull},  // the second wrap
    };
    for (const Step& s : steps) {
        g_fake = s.source;
        EXPECT_EQ(clock.Now(), s.expected) << std::hex << s.source;
    }
    EXPECT_EQ(clock.Wraps(), 2u);
    EXPECT_EQ(g_wrapHooks.load(), 2);
}

TEST(ClockTest, ExactlyOneRacingCallerCountsTheWrap) {
    g_fake = 0xFFFFF000u;
    g_wrapHooks = 0;
    CTickClock clock(FakeSource, CountWrap);
    std::atomic<bool> stop{false};
    std::atomic<bool> wentBack{false};
    std::vector<std::thread> callers;
    callers.reserve(4);
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            uint64_t last = 0;
            while (!stop.load()) {
                uint64_t now = clock.Now();
                // The walk covers 0x2000 ticks in total, so 0x3000 leaves slack, while a wrap
                // counted twice would add 0x100000000 and be caught.
                if (now < last || now > 0x3000) {
                    wentBack = true;
                }
                last = now;
            }
        });
    }
    // Walk the source across the wrap while the callers race.
    for (uint32_t v = 0xFFFFF000u; v != 0x1000u; ++v) {
        g_fake = v;
        // Yielding every 256 ticks lets the callers sample readings in the middle of the walk.
        if ((v & 0xFF) == 0) {
            std::this_thread::yield();
        }
    }
    // The loop stops with the source at 0xFFF. This last tick makes the final time 0x1000 -
    // 0xFFFFF000 = 0x2000.
    g_fake = 0x1000u;
    stop = true;
    for (auto& t : callers) {
        t.join();
    }
    EXPECT_FALSE(wentBack.load()) << "a caller saw the clock go back or jump ahead";
    EXPECT_EQ(clock.Now(), 0x2000u);
    EXPECT_EQ(clock.Wraps(), 1u);
    EXPECT_EQ(g_wrapHooks.load(), 1);
}

TEST(ClockTest, ProcessClockFollowsRealTime) {
    uint64_t a = TickCount64();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint64_t b = TickCount64();
    // The lower bound sits under the 50 ms sleep to allow for coarse ticks, and the upper one
    // tolerates a busy machine.
    EXPECT_GE(b - a, 40u);
    EXPECT_LT(b - a, 5000u);
}

}  // namespace
