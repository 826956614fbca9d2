// The 32-bit millisecond counter on Win32: timeGetTime at 1 ms resolution.
#include <windows.h>
#include <mmsystem.h>

#include "qxlib/clock/clock.h"

namespace {
// Asks for 1 ms timer resolution for the life of the process.
struct TimerResolution {
    TimerResolution() { timeBeginPeriod(1); }
    ~TimerResolution() { timeEndPeriod(1); }
};
}  // namespace

uint32_t SystemTickCount32() {
    static TimerResolution resolution;
    return timeGetTime();
}

void OnSystemTickWrapped() {
    // A real 49.7-day wrap is rare enough that a developer at a debugger should confirm it.
    if (IsDebuggerPresent()) {
        OutputDebugStringW(L"请手动确认此处是否未发生BUG，而是系统真正的经过了49天的循环");
        DebugBreak();
    }
}
