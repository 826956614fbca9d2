#pragma once
// The process millisecond clock: a wrapping 32-bit millisecond counter (timeGetTime on
// Win32, the monotonic clock on POSIX) extended to 64 bits. Any thread may read it.
#include <atomic>
#include <cstdint>

// Extends a 32-bit millisecond source to 64 bits. One atomic value holds the last
// observed reading and the wraps counted so far, so exactly one racing caller counts a
// wrap and a caller holding a stale reading never moves the clock. Must be read at
// least once every 24 days. Any thread may call Now.
class CTickClock {
public:
    typedef uint32_t (*Source)();
    typedef void (*WrapHook)();

    explicit CTickClock(Source source, WrapHook onWrap = nullptr);
    CTickClock(const CTickClock&) = delete;
    CTickClock& operator=(const CTickClock&) = delete;

    // Milliseconds since construction; never decreases.
    uint64_t Now();
    // How many times the source has wrapped so far.
    uint32_t Wraps() const { return static_cast<uint32_t>(extended_.load() >> 32); }

private:
    Source source_;
    WrapHook onWrap_;
    uint32_t start_;
    std::atomic<uint64_t> extended_;  // wraps in the high half, last reading in the low half
};

// Milliseconds since the program initialised its globals.
uint64_t TickCount64();

// The platform part: the 32-bit millisecond counter, and what to do when it wraps.
uint32_t SystemTickCount32();
void OnSystemTickWrapped();
