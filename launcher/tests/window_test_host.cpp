// A test host for the launcher window and the stand-alone Flash window: opens an edition
// package, runs one window with a host that records what the window asks of the
// application (one line each in the log file) and exits with the window's result.
//   window_test_host <package> <log> launcher|flash [--autorun] [--has-update] [--nt=M.m]
//                    [--backdrop]
// <package> may also be an edition folder (packed here); --backdrop puts a striped
// full-screen window behind, so that screenshots show the alpha edges blended.
// Message boxes and the base library's log lines ("log <line>") are recorded too; the
// boxes' answers come from LAUNCHER_TEST_ANSWERS ("1,2,...", IDOK when the list runs out).
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/base/codepage.h"
#include "app/base/system_services.h"
#include "tests/support/pe_image.h"
#include "tools/edition_zip.h"
#include "game/flash_dialog.h"
#include "launcher/launcher_translucent_dlg.h"
#include "launcher/launcher_window_host.h"
#include "qxlib/log/log.h"
#include "ui/wnd.h"

namespace {

// Copies the text unit by unit into a UTF-16 string, which keeps surrogate pairs intact because
// wchar_t is 16 bits wide on Windows.
std::string Utf8(const std::wstring& text) {
    return app::Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

// Flushes after every line, so a test polling the log sees a line while the window is still open.
// Lines are dropped without an error while no file is open, which includes a failed Open.
class Recorder {
public:
    // Append mode keeps lines already in the log, and binary mode keeps each line end a bare "\n".
    void Open(const std::wstring& path) { file_ = _wfopen(path.c_str(), L"ab"); }
    void Line(const std::string& line) {
        if (file_) {
            std::fprintf(file_, "%s\n", line.c_str());
            std::fflush(file_);
        }
    }

private:
    FILE* file_ = nullptr;
};

Recorder g_log;

// The base library's log lines, so that tests see what the windows decided.
int LogToRecorder(int, const char* text, int length) {
    // The length decides where the text ends, so no terminating null is needed.
    g_log.Line("log " + std::string(text, static_cast<size_t>(length)));
    return length;
}

// Answers at once without showing a box, so a run never waits for a user.
class RecordingMessageBox : public app::IMessageBox {
public:
    RecordingMessageBox() {
        wchar_t buffer[256] = {};
        if (GetEnvironmentVariableW(L"LAUNCHER_TEST_ANSWERS", buffer, 256)) {
            for (wchar_t* p = buffer; *p;) {
                // wcstol moves p past the number it read. For "1,2" it stores 1, the loop below
                // skips the comma, and the next round stores 2.
                answers_.push_back(static_cast<int>(wcstol(p, &p, 10)));
                while (*p == L',') {
                    ++p;
                }
            }
        }
    }
    int Show(void*, const char16_t* text, const char16_t* caption, unsigned flags) override {
        // Answers are used up in order, one per box, whatever the box asks.
        int answer = next_ < answers_.size() ? answers_[next_++] : IDOK;
        char head[64];
        // Only the short head goes through the fixed buffer; caption and text can be any length
        // and are appended as strings. Flags 4 answered with 6 give "message-box 0x4 answer=6
        // caption|text".
        std::snprintf(head, sizeof head, "message-box 0x%x answer=%d ", flags, answer);
        g_log.Line(head + app::Utf16ToUtf8(caption) + "|" + app::Utf16ToUtf8(text));
        return answer;
    }

private:
    std::vector<int> answers_;
    size_t next_ = 0;
};

class RecordingHost : public launcher::ILauncherWindowHost {
public:
    bool autorun = false;
    bool hasUpdate = false;
    // A negative ntMajor means that the real system version is reported.
    int ntMajor = -1, ntMinor = 0;

    app::LauncherConfig& Config() override { return config_; }
    bool HasUpdateWindow() override { return hasUpdate; }
    void SetGameAddress(const std::string& address) override {
        g_log.Line("game-address " + address);
    }
    intptr_t OpenUpdateWindow() override {
        g_log.Line("open-update");
        // No update window opens here; from now on HasUpdateWindow reports one, as if it had.
        hasUpdate = true;
        return IDOK;
    }
    intptr_t OpenLauncherWindow() override {
        g_log.Line("open-launcher");
        // Runs the launcher modally inside the caller's request, so the call returns only when
        // that window has closed, and "launcher-result" is logged before the caller continues.
        return RunLauncher();
    }
    bool IsAutorun() override { return autorun; }
    void SetAutorun(bool on) override {
        autorun = on;
        g_log.Line(on ? "autorun 1" : "autorun 0");
    }
    void ShellOpen(const std::wstring& file, const std::wstring& parameters) override {
        // Nothing is started; the log line is the only effect.
        g_log.Line("shell-open " + Utf8(file) + (parameters.empty() ? "" : " " + Utf8(parameters)));
    }
    BOOL NotifyIcon(DWORD message, NOTIFYICONDATAW* data) override {
        char line[160];
        std::snprintf(line, sizeof line, "tray %s size=%lu id=%u flags=%u message=%u icon=%d tip=",
                      message == NIM_ADD      ? "add"
                      : message == NIM_DELETE ? "delete"
                                              : "other",
                      static_cast<unsigned long>(data->cbSize), data->uID, data->uFlags,
                      data->uCallbackMessage, data->hIcon != nullptr);
        g_log.Line(line + Utf8(data->szTip));
        // Unlike the other requests, this one is also carried out, so a real tray icon appears and
        // the window gets the shell's own result.
        return Shell_NotifyIconW(message, data);
    }
    void WindowsVersion(unsigned* major, unsigned* minor) override {
        // With --nt=6.1 the window is told 6.1 and the log says "windows-version 6.1"; the line is
        // written for a real version too.
        if (ntMajor < 0) {
            launcher::SystemWindowsVersion(major, minor);
        } else {
            *major = static_cast<unsigned>(ntMajor);
            *minor = static_cast<unsigned>(ntMinor);
        }
        char line[64];
        std::snprintf(line, sizeof line, "windows-version %u.%u", *major, *minor);
        g_log.Line(line);
    }

    // Needs a loaded configuration and running GDI+, since it reads the images from the package
    // before it creates the window.
    intptr_t RunLauncher() {
        Gdiplus::Bitmap* background = nullptr;
        Gdiplus::Bitmap* logo = nullptr;
        config_.Package().LoadBitmap("config/main1.png", background);
        // The logo is optional: without a configured name the window is given a null logo.
        if (!config_.logoImg.empty()) {
            config_.Package().LoadBitmap(("config/" + config_.logoImg).c_str(), logo);
        }
        CLauncherTranslucentDlg window(background, logo, *this);
        intptr_t result = window.DoModal();
        // Written after the modal loop ends, so this line also tells a test that the window is
        // done.
        g_log.Line("launcher-result " + std::to_string(result));
        return result;
    }

    intptr_t RunFlash() {
        game::CFlashDialog window(*this);
        intptr_t result = window.DoModal();
        g_log.Line("flash-result " + std::to_string(result));
        return result;
    }

private:
    app::LauncherConfig config_;
};

LRESULT CALLBACK StripesProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_PAINT) {
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    // BeginPaint also marks the area as painted; without it Windows would keep sending WM_PAINT.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r{};
    GetClientRect(hwnd, &r);
    constexpr int kStripe = 24;
    // Colours alternate by stripe number: x = 0 is blue, 24 orange, 48 blue again. The last stripe
    // may reach past the right edge, where it is clipped.
    for (int x = 0; x < r.right; x += kStripe) {
        RECT stripe{x, 0, x + kStripe, r.bottom};
        HBRUSH brush = CreateSolidBrush((x / kStripe) % 2 ? RGB(230, 80, 40) : RGB(40, 110, 230));
        FillRect(dc, &stripe, brush);
        DeleteObject(brush);
    }
    EndPaint(hwnd, &ps);
    return 0;
}

void ShowStripes() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = StripesProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"WindowTestStripes";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"stripes", WS_POPUP | WS_VISIBLE, 0, 0,
                                GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                nullptr, nullptr, wc.hInstance, nullptr);
    // Paints the stripes now instead of waiting for the message loop that the tested window starts
    // later.
    UpdateWindow(hwnd);
}

// An edition folder becomes a package beside the log.
std::wstring PackageOf(const std::wstring& path, const std::wstring& log) {
    // The second test is needed because INVALID_FILE_ATTRIBUTES has every bit set, so a missing
    // path would otherwise pass as a directory.
    if (!(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) ||
        GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return path;
    }
    std::string zip, error;
    if (!tools::ZipEditionFolder(Utf8(path), zip, error)) {
        // A folder that can't be packed is handed back unchanged, leaving wmain's OpenFile to
        // accept or refuse it.
        return path;
    }
    std::wstring out = log + L".edition.exe";
    tools::WriteWholeFile(Utf8(out), testsupport::MakePeImage({}) + zip);
    return out;
}

}  // namespace

// Sets up the log first, then the hooks, the edition, OLE and GDI+, and last the window. Exit code
// 100 means too few arguments and 101 an edition that didn't load; otherwise it is the window's
// result.
int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        return 100;
    }
    g_log.Open(argv[2]);
    (void)SetLogSink(LogToRecorder);  // no sink was installed before
    // The services keep only a pointer to this object, so it lives in wmain, longer than the
    // windows that use it.
    RecordingMessageBox boxes;
    app::Services().messageBox = &boxes;
    // As the application does: the windows' boxes go through the services.
    ui::SetMessageBoxHook([](HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
        return app::Services().messageBox->Show(owner, reinterpret_cast<const char16_t*>(text),
                                                reinterpret_cast<const char16_t*>(caption), flags);
    });
    RecordingHost host;
    bool backdrop = false;
    for (int i = 4; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--autorun") {
            host.autorun = true;
        } else if (arg == L"--has-update") {
            host.hasUpdate = true;
        } else if (arg == L"--backdrop") {
            backdrop = true;
        } else if (arg.rfind(L"--nt=", 0) == 0) {
            // Skips the five characters of "--nt=". "10.0" sets 10 and 0, while "6" alone leaves
            // the minor number at 0.
            swscanf(arg.c_str() + 5, L"%d.%d", &host.ntMajor, &host.ntMinor);
        }
    }
    std::wstring path = PackageOf(argv[1], argv[2]);
    // The order matters: the document is read from the opened package, and Load comes after it.
    // The first failure skips the rest.
    if (!host.Config().Package().OpenFile(std::u16string(path.begin(), path.end())) ||
        !host.Config().LoadDocument("config/cg.txt") || !host.Config().Load()) {
        g_log.Line("edition-failed");
        return 101;
    }
    OleInitialize(nullptr);
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    if (backdrop) {
        ShowStripes();
    }
    // Any mode other than "flash" runs the launcher. The window is a local of the called method,
    // so it is destroyed before GDI+ and OLE shut down.
    intptr_t result = std::wstring(argv[3]) == L"flash" ? host.RunFlash() : host.RunLauncher();
    Gdiplus::GdiplusShutdown(token);
    OleUninitialize();
    return static_cast<int>(result);
}
