// The smallest Win32 program of ours that shows a window: the yardstick for a start of
// Launcher.exe under wine64 (scripts/start_times.sh). It links like Launcher.exe (static
// runtime, GUI subsystem), shows one window, and once the window has painted writes
// "<ms since its globals> ms window shown" to the file named by LAUNCHER_LOG; then it runs
// until it is ended.
#include <windows.h>

#include <cstdio>

#include "qxlib/clock/clock.h"

namespace {

LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, msg, wp, lp);
}

void Report() {
    wchar_t path[MAX_PATH + 1] = {};
    DWORD n = GetEnvironmentVariableW(L"LAUNCHER_LOG", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return;
    FILE* log = _wfopen(path, L"ab");
    if (!log)
        return;
    std::fprintf(log, "%7llu ms window shown\n", static_cast<unsigned long long>(TickCount64()));
    std::fclose(log);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"LauncherEmptyWindow";
    if (!RegisterClassW(&wc))
        return 1;
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"Empty", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 400, 300, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    ShowWindow(window, show);
    UpdateWindow(window);  // paints now
    Report();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
