/*
 * Finds windows, describes them, posts input to them and copies screen pixels back. Waiting for a
 * window or a pixel goes through WaitUntil, which re-tests a condition and pumps the calling
 * thread's messages in between, so that thread's own windows keep working. Pixel reads go through
 * a one-pixel screen capture. Clicks and keys are posted, not sent, so a test has to wait for
 * their effect.
 */
#include "tools/testdriver.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/support/start_process.h"

namespace testdriver {
namespace {

// Before any window exists in the test process, so that its own windows hide at once.
const bool g_unmanaged = (UseUnmanagedWindows(), true);

using Clock = std::chrono::steady_clock;

struct Search {
    DWORD pid;
    bool visibleOnly;
    std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if ((s->pid == 0 || pid == s->pid) && (!s->visibleOnly || IsWindowVisible(hwnd))) {
        s->found.push_back(hwnd);
    }
    return TRUE;
}

}  // namespace

void UseUnmanagedWindows() {
    (void)g_unmanaged;
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        // The size is in bytes and includes the terminating null, hence two wchar_t for one
        // letter.
        RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"N"),
                       2 * sizeof(wchar_t));
        RegCloseKey(key);
    }
}

void Pump(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Removing WM_QUIT consumed it, so it is posted again for the caller's own message
                // loop, and pumping ends early.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (Clock::now() < end);
}

bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tested before the deadline, so cond runs at least once even with a time-out of 0.
        if (cond()) {
            return true;
        }
        if (Clock::now() >= end) {
            return false;
        }
        Pump(10);
    }
}

WindowInfo Describe(HWND hwnd) {
    WindowInfo info;
    info.hwnd = hwnd;
    if (!IsWindow(hwnd)) {
        return info;
    }
    wchar_t buffer[512] = L"";
    GetClassNameW(hwnd, buffer, 512);
    info.className = buffer;
    // WM_GETTEXT through SendMessageTimeout, so that a hung window does not hang us.
    DWORD_PTR length = 0;
    // The buffer still holds the class name, which a timed-out WM_GETTEXT would otherwise leave to
    // be reported as the text.
    buffer[0] = 0;
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                        2000, &length);
    info.text = buffer;
    GetWindowRect(hwnd, &info.rect);
    GetClientRect(hwnd, &info.client);
    // Treats the RECT as two points, which moves both corners from client to screen coordinates.
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&info.client), 2);
    info.style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    info.exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    info.id = GetDlgCtrlID(hwnd);
    GetWindowThreadProcessId(hwnd, &info.pid);
    info.visible = IsWindowVisible(hwnd) != 0;
    info.enabled = IsWindowEnabled(hwnd) != 0;
    return info;
}

std::vector<HWND> TopWindows(DWORD pid, bool visibleOnly) {
    Search s{pid, visibleOnly, {}};
    EnumWindows(&Collect, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

HWND FindTopWindow(DWORD pid, const wchar_t* className, const wchar_t* title) {
    for (HWND hwnd : TopWindows(pid, true)) {
        WindowInfo info = Describe(hwnd);
        if ((!className || info.className == className) && (!title || info.text == title)) {
            return hwnd;
        }
    }
    return nullptr;
}

HWND WaitForWindow(DWORD pid, const wchar_t* className, const wchar_t* title, int timeoutMs) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindTopWindow(pid, className, title)) != nullptr; }, timeoutMs);
    return found;
}

bool RegionInfo::Contains(int x, int y) const {
    for (const RECT& r : parts) {
        // Right and bottom are exclusive: a part from 0 to 10 contains 9 but not 10.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            return true;
        }
    }
    return false;
}

RegionInfo WindowRegion(HWND hwnd) {
    RegionInfo info;
    // GetWindowRgn copies into an existing region, so an empty one must be created first.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    info.type = GetWindowRgn(hwnd, region);
    if (info.type != ERROR) {
        GetRgnBox(region, &info.box);
        // The first call only asks for the size in bytes; the second fills the buffer with a
        // header and nCount rectangles.
        DWORD size = GetRegionData(region, 0, nullptr);
        std::vector<char> data(size);
        if (size && GetRegionData(region, size, reinterpret_cast<RGNDATA*>(data.data()))) {
            auto* rgn = reinterpret_cast<RGNDATA*>(data.data());
            auto* rects = reinterpret_cast<RECT*>(rgn->Buffer);
            info.parts.assign(rects, rects + rgn->rdh.nCount);
            info.rects = static_cast<int>(rgn->rdh.nCount);
        }
    }
    DeleteObject(region);
    return info;
}

void PostLButton(HWND hwnd, UINT msg, int x, int y) {
    // The flag tells whether the button is down after the event, so a release carries 0.
    WPARAM keys = (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) ? MK_LBUTTON : 0;
    PostMessageW(hwnd, msg, keys, MAKELPARAM(x, y));
}

void Click(HWND hwnd, int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    SetCursorPos(p.x, p.y);
    PostLButton(hwnd, WM_MOUSEMOVE, x, y);
    PostLButton(hwnd, WM_LBUTTONDOWN, x, y);
    PostLButton(hwnd, WM_LBUTTONUP, x, y);
}

void PostKey(HWND hwnd, UINT vk) {
    PostMessageW(hwnd, WM_KEYDOWN, vk, 1);
    // The two top bits say that the key was down and is now being released; the low 1 is the
    // repeat count.
    PostMessageW(hwnd, WM_KEYUP, vk, 0xC0000001);
}

Screenshot Screenshot::Capture(const RECT& screenRect) {
    Screenshot shot;
    shot.rect_ = screenRect;
    shot.width_ = screenRect.right - screenRect.left;
    shot.height_ = screenRect.bottom - screenRect.top;
    // An empty or inverted rectangle gives a shot without pixels, for which Pixel returns
    // CLR_INVALID everywhere.
    if (shot.width_ <= 0 || shot.height_ <= 0) {
        return shot;
    }
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = shot.width_;
    // A negative height makes row 0 the top one, as Pixel expects. With 32 bits per pixel the rows
    // have no padding, so one block copy takes them all.
    info.bmiHeader.biHeight = -shot.height_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, shot.width_, shot.height_, screen, screenRect.left, screenRect.top,
           SRCCOPY);
    // GDI may batch drawing, so the blit must be finished before bits is read directly.
    GdiFlush();
    auto* p = static_cast<const uint32_t*>(bits);
    shot.pixels_.assign(p, p + static_cast<size_t>(shot.width_) * shot.height_);
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return shot;
}

COLORREF Screenshot::Pixel(int x, int y) const {
    x -= rect_.left;
    y -= rect_.top;
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return CLR_INVALID;
    }
    // With rect_ starting at 10,20 and a width of 5, screen point 12,21 becomes 2,1 and index 7.
    uint32_t v = pixels_[static_cast<size_t>(y) * width_ + x];
    // COLORREF keeps red in the low byte, so a stored 0x00112233 comes back as 0x00332211.
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

bool Screenshot::SaveBmp(const std::wstring& path) const {
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) {
        return false;
    }
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width_;
    header.biHeight = -height_;
    header.biPlanes = 1;
    header.biBitCount = 32;
    DWORD imageSize = static_cast<DWORD>(pixels_.size() * 4);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + imageSize;
    bool ok = fwrite(&file, sizeof file, 1, f) == 1 && fwrite(&header, sizeof header, 1, f) == 1 &&
              fwrite(pixels_.data(), 1, imageSize, f) == imageSize;
    // fclose stands first so that the file is closed after a failed write too; it can itself fail
    // while flushing buffered data.
    return fclose(f) == 0 && ok;
}

COLORREF ScreenPixel(int x, int y) {
    return Screenshot::Capture(RECT{x, y, x + 1, y + 1}).Pixel(x, y);
}

bool WaitForPixel(int x, int y, const std::function<bool(COLORREF)>& pred, int timeoutMs,
                  COLORREF* last) {
    // Declared outside the lambda so that the last colour reaches the caller after a time-out too.
    COLORREF seen = CLR_INVALID;
    bool ok = WaitUntil(
        [&] {
            seen = ScreenPixel(x, y);
            return pred(seen);
        },
        timeoutMs);
    if (last) {
        *last = seen;
    }
    return ok;
}

bool ColorNear(COLORREF a, COLORREF b, int tolerance) {
    // Checks the difference both ways, limit included: with tolerance 8, 100 matches 108 but not
    // 109.
    auto close = [&](int x, int y) { return x - y <= tolerance && y - x <= tolerance; };
    return close(GetRValue(a), GetRValue(b)) && close(GetGValue(a), GetGValue(b)) &&
           close(GetBValue(a), GetBValue(b));
}

bool Process::Start(const std::wstring& commandLine) {
    // Ends any process started earlier, whose handles would otherwise be overwritten and leak.
    Kill();
    return testsupport::StartProcess(nullptr, commandLine, &info_);
}

bool Process::Wait(int timeoutMs) {
    return info_.hProcess &&
           WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

void Process::Kill() {
    if (info_.hProcess) {
        if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0) {
            TerminateProcess(info_.hProcess, 1);
            // TerminateProcess does not wait for the process to end, so this does, for at most 5
            // seconds.
            WaitForSingleObject(info_.hProcess, 5000);
        }
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
    }
    // With the handles zeroed, another Kill, such as the destructor's, does nothing.
    info_ = PROCESS_INFORMATION{};
}

}  // namespace testdriver
