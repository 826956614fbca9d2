// Writes the command line it was started with (UTF-16 as UTF-8, one line) to the file
// named by LAUNCHER_WEB_BROWSER_OUT, through a temporary name so that a reader never sees
// half a line, and exits with 0; 2 when the variable is missing or the file cannot be
// written. With LAUNCHER_WEB_BROWSER_WINDOW set (to any text) it then shows a top-level
// window of class "WebBrowserStandin", as a browser's app window, and exits with 0 once
// that window is closed.
#include <windows.h>

#include <string>

namespace {

constexpr wchar_t kWindowClass[] = L"WebBrowserStandin";
constexpr int kWindowWidth = 400, kWindowHeight = 300;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wp, lp);
}

int ShowAppWindow() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    if (RegisterClassExW(&wc) == 0) {
        return 2;
    }
    HWND window = CreateWindowExW(0, kWindowClass, L"Web browser stand-in", WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, kWindowWidth, kWindowHeight,
                                  nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        return 2;
    }
    ShowWindow(window, SW_SHOWNORMAL);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

}  // namespace

int wmain() {
    wchar_t out[MAX_PATH + 1] = {};
    DWORD length = GetEnvironmentVariableW(L"LAUNCHER_WEB_BROWSER_OUT", out, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) {
        return 2;
    }
    const wchar_t* line = GetCommandLineW();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string text(bytes > 0 ? static_cast<size_t>(bytes) : 0, '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, line, -1, &text[0], bytes, nullptr, nullptr);
        text.resize(static_cast<size_t>(bytes) - 1);
    }
    text += "\n";
    std::wstring temporary = std::wstring(out) + L".part";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 2;
    }
    DWORD written = 0;
    bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size();
    CloseHandle(file);
    if (!ok || !MoveFileExW(temporary.c_str(), out, MOVEFILE_REPLACE_EXISTING)) {
        return 2;
    }
    if (GetEnvironmentVariableW(L"LAUNCHER_WEB_BROWSER_WINDOW", nullptr, 0) > 0) {
        return ShowAppWindow();
    }
    return 0;
}
