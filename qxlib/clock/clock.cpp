// The wrap-extending clock and the process-wide instance behind TickCount64.
#include "qxlib/clock/clock.h"

CTickClock::CTickClock(Source source, WrapHook onWrap)
    : source_(source), onWrap_(onWrap), start_(source()), extended_(start_) {}

uint64_t CTickClock::Now() {
    uint64_t current = extended_.load();
    for (;;) {
        uint32_t t = source_();
        // Signed distance from the last reading: a reading taken before another
        // thread's newer one is slightly negative and must not look like a wrap.
        int32_t delta = static_cast<int32_t>(t - static_cast<uint32_t>(current));
        if (delta <= 0) {
            return current - start_;
        }
        uint64_t next = current + static_cast<uint32_t>(delta);
        if (extended_.compare_exchange_weak(current, next)) {
            if ((next >> 32) != (current >> 32) && onWrap_) {
                onWrap_();
            }
            return next - start_;
        }
        // Another caller moved the clock: current now holds its value; read again.
    }
}

static CTickClock& ProcessClock() {
    static CTickClock clock(SystemTickCount32, OnSystemTickWrapped);
    return clock;
}

uint64_t TickCount64() {
    return ProcessClock().Now();
}

// The start value is taken while the program initialises its globals.
static const uint64_t g_clockStarted = TickCount64();
