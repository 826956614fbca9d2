// The 32-bit millisecond counter on POSIX: the monotonic clock, cut to 32 bits so that
// it wraps like timeGetTime.
#include <time.h>

#include "qxlib/clock/clock.h"

uint32_t SystemTickCount32() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void OnSystemTickWrapped() {}
