#pragma once
// GUI test support for windows under wine64 in Xvfb: find windows (ours or another
// process's), read their rectangles, texts, styles and regions, post clicks and keys,
// and read screen pixels back. Used by the GUI tests in-process and by the testdriver
// executable from scripts; every wait polls with a time-out.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testdriver {

// Wine waits up to two seconds for a window manager on every hide when windows are
// "managed"; Xvfb has none. Unmanaged windows also draw their own frames. Written to
// the prefix's registry, so it holds for every process started afterwards.
void UseUnmanagedWindows();

// The deadline for any condition a test waits for. A passing test never waits that long;
// a busy machine (two cores, the other tests, compilers) can take seconds.
constexpr int kWaitMs = 30000;
// Longer than any wait inside a scripted window, so that its watchdog only ends a hang.
constexpr int kWatchdogMs = 4 * kWaitMs;

// Polls cond every few milliseconds, pumping this thread's messages, until it holds or
// timeoutMs passes; whether it held.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs);
// Pumps this thread's messages for ms milliseconds.
void Pump(int ms);

struct WindowInfo {
    HWND hwnd = nullptr;
    std::wstring className;
    std::wstring text;
    RECT rect{};    // screen coordinates
    RECT client{};  // client area in screen coordinates
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    DWORD pid = 0;
    bool visible = false;
    bool enabled = false;
};

WindowInfo Describe(HWND hwnd);
// Top-level windows of a process (any process when pid is 0), visible ones only when
// asked.
std::vector<HWND> TopWindows(DWORD pid, bool visibleOnly);
// The first visible top-level window whose class and title match (null matches any).
HWND FindTopWindow(DWORD pid, const wchar_t* className, const wchar_t* title);
HWND WaitForWindow(DWORD pid, const wchar_t* className, const wchar_t* title, int timeoutMs);

struct RegionInfo {
    int type = ERROR;  // ERROR (no region), NULLREGION, SIMPLEREGION, COMPLEXREGION
    RECT box{};        // bounding box in window coordinates
    int rects = 0;
    bool Contains(int x, int y) const;  // window coordinates
    std::vector<RECT> parts;
};
RegionInfo WindowRegion(HWND hwnd);

// Moves the pointer over the point (client coordinates) and posts the button messages
// there, as a press and release of the left button.
void Click(HWND hwnd, int x, int y);
void PostLButton(HWND hwnd, UINT msg, int x, int y);
void PostKey(HWND hwnd, UINT vk);

// A copy of part of the screen as the X server shows it.
class Screenshot {
public:
    static Screenshot Capture(const RECT& screenRect);
    COLORREF Pixel(int screenX, int screenY) const;  // CLR_INVALID outside
    bool SaveBmp(const std::wstring& path) const;
    const RECT& Rect() const { return rect_; }

private:
    RECT rect_{};
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;  // top-down 0x00RRGGBB
};

COLORREF ScreenPixel(int x, int y);
// Waits until the screen pixel satisfies pred; the last colour seen goes to *last.
bool WaitForPixel(int x, int y, const std::function<bool(COLORREF)>& pred, int timeoutMs,
                  COLORREF* last = nullptr);
bool ColorNear(COLORREF a, COLORREF b, int tolerance);

// A process started for a test and ended by it.
class Process {
public:
    ~Process() { Kill(); }
    bool Start(const std::wstring& commandLine);
    DWORD Pid() const { return info_.dwProcessId; }
    bool Wait(int timeoutMs);
    void Kill();

private:
    PROCESS_INFORMATION info_{};
};

}  // namespace testdriver
