#pragma once
// Runs this thread's messages the way the modal loop does (the pre-translate walk
// first, then translate and dispatch) until a condition holds or the time is up.
#include <windows.h>

#include <chrono>
#include <functional>

#include "ui/wnd.h"

namespace uitest {

inline bool PumpUntil(const std::function<bool()>& cond, int timeoutMs = 30000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!ui::WalkPreTranslate(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        if (cond()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

}  // namespace uitest
