// testdriver: drives windows of another process for shell-level GUI tests.
//   testdriver list [pid]              visible top-level windows and their children
//   testdriver wait <title> [ms]       prints the window's handle once it is visible
//   testdriver info|region <hwnd>      rectangle, text, styles / window region
//   testdriver click <hwnd> <x> <y>    left click at client coordinates
//   testdriver key <hwnd> <vk>         key press
//   testdriver command <hwnd> <id>     WM_COMMAND as from a button
//   testdriver close <hwnd>            WM_CLOSE
//   testdriver pixel <x> <y>           screen colour as RRGGBB
//   testdriver shot <file.bmp> [x y w h]
//   testdriver copydata <class> <text> the stand-in controls' test channel (ASCII text)
// Handles are hexadecimal. Exit code 0 on success, 1 on failure, 2 on bad usage.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tools/testdriver.h"

namespace {

HWND Handle(const wchar_t* text) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(wcstoull(text, nullptr, 16)));
}

void Print(const testdriver::WindowInfo& w, int depth) {
    std::string text(w.text.size() * 3 + 1, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, w.text.c_str(), static_cast<int>(w.text.size()),
                                text.data(), static_cast<int>(text.size()), nullptr, nullptr);
    text.resize(static_cast<size_t>(n));
    std::string cls(w.className.begin(), w.className.end());
    printf(
        "%*s%llx class=%s text=\"%s\" rect=%ld,%ld,%ld,%ld client=%ld,%ld,%ld,%ld "
        "style=%08lx exstyle=%08lx id=%d pid=%lu visible=%d enabled=%d\n",
        depth * 2, "", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w.hwnd)),
        cls.c_str(), text.c_str(), w.rect.left, w.rect.top, w.rect.right, w.rect.bottom,
        w.client.left, w.client.top, w.client.right, w.client.bottom, w.style, w.exStyle, w.id,
        w.pid, w.visible, w.enabled);
}

BOOL CALLBACK PrintChild(HWND hwnd, LPARAM) {
    if (GetParent(hwnd) != nullptr) {
        Print(testdriver::Describe(hwnd), 1);
    }
    return TRUE;
}

}  // namespace

// The first descendant of parent (or parent itself) of the window class.
HWND FindDescendant(HWND parent, const wchar_t* className) {
    wchar_t cls[128] = L"";
    GetClassNameW(parent, cls, 128);
    if (wcscmp(cls, className) == 0)
        return parent;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (HWND found = FindDescendant(child, className))
            return found;
    }
    return nullptr;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        return 2;
    }
    std::wstring cmd = argv[1];
    if (cmd == L"list") {
        DWORD pid = argc > 2 ? wcstoul(argv[2], nullptr, 10) : 0;
        for (HWND hwnd : testdriver::TopWindows(pid, true)) {
            Print(testdriver::Describe(hwnd), 0);
            EnumChildWindows(hwnd, &PrintChild, 0);
        }
        return 0;
    }
    if (cmd == L"wait" && argc > 2) {
        int ms = argc > 3 ? _wtoi(argv[3]) : 30000;
        HWND hwnd = testdriver::WaitForWindow(0, nullptr, argv[2], ms);
        if (!hwnd) {
            return 1;
        }
        printf("%llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
        return 0;
    }
    if (cmd == L"pixel" && argc > 3) {
        COLORREF c = testdriver::ScreenPixel(_wtoi(argv[2]), _wtoi(argv[3]));
        printf("%02x%02x%02x\n", GetRValue(c), GetGValue(c), GetBValue(c));
        return 0;
    }
    if (cmd == L"shot" && argc > 2) {
        RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (argc > 6) {
            r = RECT{_wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[3]) + _wtoi(argv[5]),
                     _wtoi(argv[4]) + _wtoi(argv[6])};
        }
        return testdriver::Screenshot::Capture(r).SaveBmp(argv[2]) ? 0 : 1;
    }
    if (cmd == L"hold") {
        // A Windows session keeps its desktop (Wine's explorer.exe) up between program
        // starts; Wine ends it with the desktop's last user. A start script holds it, so
        // that each start it times meets the desktop as a user's start would.
        if (GetDesktopWindow() == nullptr) {
            return 1;
        }
        printf("holding\n");
        fflush(stdout);
        Sleep(INFINITE);
        return 0;
    }
    if (cmd == L"copydata" && argc > 3) {
        // The stand-in controls' test channel: UTF-8 text to the first visible window of
        // the class, at any depth.
        HWND target = nullptr;
        for (HWND top : testdriver::TopWindows(0, true)) {
            target = FindDescendant(top, argv[2]);
            if (target != nullptr)
                break;
        }
        if (target == nullptr) {
            fprintf(stderr, "no window of that class\n");
            return 1;
        }
        std::string text;
        for (const wchar_t* p = argv[3]; *p != 0; ++p) {
            if (*p >= 0x80) {
                fprintf(stderr, "ASCII text only\n");
                return 2;
            }
            text += static_cast<char>(*p);
        }
        COPYDATASTRUCT data{0, static_cast<DWORD>(text.size()), &text[0]};
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                   SMTO_ABORTIFHUNG, 10000, &result) != 0
                   ? 0
                   : 1;
    }
    if (argc < 3) {
        return 2;
    }
    HWND hwnd = Handle(argv[2]);
    if (!IsWindow(hwnd)) {
        fprintf(stderr, "no such window\n");
        return 1;
    }
    if (cmd == L"info") {
        Print(testdriver::Describe(hwnd), 0);
    } else if (cmd == L"region") {
        testdriver::RegionInfo r = testdriver::WindowRegion(hwnd);
        printf("type=%d box=%ld,%ld,%ld,%ld rects=%d\n", r.type, r.box.left, r.box.top, r.box.right,
               r.box.bottom, r.rects);
    } else if (cmd == L"click" && argc > 4) {
        testdriver::Click(hwnd, _wtoi(argv[3]), _wtoi(argv[4]));
    } else if (cmd == L"key" && argc > 3) {
        testdriver::PostKey(hwnd, static_cast<UINT>(wcstoul(argv[3], nullptr, 0)));
    } else if (cmd == L"command" && argc > 3) {
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(_wtoi(argv[3]), BN_CLICKED), 0);
    } else if (cmd == L"close") {
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    } else {
        return 2;
    }
    return 0;
}
