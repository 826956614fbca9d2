// The game window as a player meets it, under wine64 with the stand-in movie player:
// game_window_host runs CGameDialog from an edition appended to a copy of itself, and
// the test drives it from outside (posted input, the stand-in's test channel) and reads
// back window rectangles, screen pixels, the stand-in's log (LAUNCHER_STANDIN_LOG), the
// window's diagnostic log (LAUNCHER_LOG), the registry and "config.ini".
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/base/codepage.h"
#include "game/tests/png_writer.h"
#include "resserver/tests/web_test_client.h"
#include "tests/support/files.h"
#include "tests/support/http_fault_server.h"
#include "tests/support/temp_dir.h"
#include "tools/edition_zip.h"
#include "tools/testdriver.h"

namespace {

using testdriver::WaitUntil;

std::string g_host;            // path of the built game_window_host.exe
std::string g_browserStandin;  // path of the built web_browser_standin.exe

constexpr int kWait = 30000;  // generous: the machine is shared

// The test skin: every frame piece its own colour, so that a swapped piece shows.
constexpr uint32_t kPieceColour[9] = {0,        0xC80000, 0x00A000, 0x0000C8, 0xC8C800,
                                      0x00C8C8, 0xC800C8, 0x783C00, 0x3C0078};
struct PieceSpec {
    int x, y, w, h;
};
constexpr PieceSpec kPieces[9] = {{},
                                  {0, 0, 10, 30},
                                  {10, 0, 1, 30},
                                  {11, 0, 10, 30},
                                  {21, 0, 4, 1},
                                  {25, 0, 3, 1},
                                  {28, 0, 8, 6},
                                  {36, 0, 1, 6},
                                  {37, 0, 8, 6}};
constexpr int kCaption = 30, kRightEdge = 3, kLeftEdge = 4, kBottomEdge = 6;
constexpr uint32_t kButtonNormal = 0x5A5A5A;
constexpr COLORREF kTitleColour = RGB(255, 255, 0);
constexpr int kMinWidth = 800, kMinHeight = 600;
const wchar_t kTitle[] = L"Game Test V2.5";

COLORREF Ref(uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

std::string StylePng() {
    return gametest::EncodePng(64, 120, [](int x, int y) -> uint32_t {
        for (int i = 1; i <= 8; ++i) {
            const PieceSpec& p = kPieces[i];
            if (x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h) {
                return 0xFF000000u | kPieceColour[i];
            }
        }
        // Button images: normal, down and over stacked with a 2-pixel gap.
        if (x < 28 && y >= 40 && y < 64) {
            return 0xFF000000u | kButtonNormal;
        }
        if (x < 28 && y >= 66 && y < 90) {
            return 0xFF1E1E1Eu;
        }
        if (x < 28 && y >= 92 && y < 116) {
            return 0xFF969696u;
        }
        return 0xFF000000u;
    });
}

std::string LogoPng() {
    return gametest::EncodePng(16, 16, [](int, int) { return 0xFFFF8000u; });
}

// Buttons by type, x counted from the right edge.
struct ButtonSpec {
    int type, x;
    const char* title;
    const char* url;
};
const ButtonSpec kButtons[] = {
    {5, -28, "Close", ""},    {6, -58, "Max", ""},
    {10, -58, "Restore", ""}, {7, -88, "Min", ""},
    {8, -118, "Tray", ""},    {11, -148, "Settings", ""},
    {13, -178, "News", ""},   {12, -208, "Pay", "http://127.0.0.1:1/pay?a=1;b=2"},
};

std::string ConfigText(const std::string& flashMsg) {
    std::ostringstream c;
    c << "[global]\n"
         "title=Game Test\nversion=2.5\ninitname=GameHost\nfrom=test\n"
         "closeMsg=Really quit?\nnotityTitle=Game test tray\nnotifyCloseTitle=Quit game\n"
         "clearFlashTitle=Clear cache\nclearFlashMsg=Empty the browser cache?\n"
         "flashMsg="
      << flashMsg
      << "\n"
         "win7FlashUrl=http://127.0.0.1:1/flash7?a=1;b=2\n"
         "win10FlashUrl=http://127.0.0.1:1/flash10?a=1;b=2\n"
         "titlex=40\ntitley=8\ntitleColor=65535\nlogx=12\nlogy=4\n"
         "minGameWidth=800\nminGameHeight=600\nspid=gametest\n"
         "linkCount=1\nmenuCount=5\npicCount=9\ngameButtonCount=8\n";
    for (int i = 1; i <= 8; ++i) {
        c << "edgeImage" << i << "=" << i << "\n";
    }
    c << "[link1]\ntype=1\n";
    const char* menus[] = {"Restart", "Clear cache", "Full screen", "Version v",
                           "Start with Windows"};
    for (int i = 1; i <= 5; ++i) {
        c << "[menu" << i << "]\ntitle=" << menus[i - 1] << "\ntype=" << i << "\n";
    }
    for (int i = 1; i <= 8; ++i) {
        const PieceSpec& p = kPieces[i];
        c << "[gamePic" << i << "]\nx=" << p.x << "\ny=" << p.y << "\nwidth=" << p.w
          << "\nheight=" << p.h << "\n";
    }
    c << "[gamePic9]\nx=0\ny=40\nwidth=28\nheight=24\ninterval=2\ncount=3\n";
    int n = 1;
    for (const ButtonSpec& b : kButtons) {
        c << "[gamebutton" << n++ << "]\nx=" << b.x << "\ny=3\ntype=" << b.type
          << "\nimage=9\ntitle=" << b.title << "\nurl=" << b.url << "\ncolor=16777215\n";
    }
    return c.str();
}

std::wstring Wide(const std::string& s) {
    std::u16string w = app::Utf8ToUtf16(s);
    return std::wstring(w.begin(), w.end());
}

std::string Utf8(const std::wstring& w) {
    return app::Utf16ToUtf8(std::u16string(w.begin(), w.end()));
}

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// A launcher log line's text, behind its time, thread and level ("  12 ms t3 [2] text").
std::string LogText(const std::string& line) {
    size_t at = line.find("] ");
    return at == std::string::npos ? line : line.substr(at + 2);
}

size_t CountLines(const std::string& path, const std::string& text) {
    std::vector<std::string> lines = Lines(path);
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(text) != std::string::npos;
    }));
}

bool WaitForLine(const std::string& path, const std::string& text, size_t count = 1) {
    return WaitUntil([&] { return CountLines(path, text) >= count; }, kWait);
}

std::string Call(std::initializer_list<std::string> strings) {
    std::string doc = "call <invoke name=\"ClientCallJs\"><arguments>";
    for (const std::string& s : strings) {
        doc += "<string>" + s + "</string>";
    }
    return doc + "</arguments></invoke>";
}

std::string JsCallClient(std::initializer_list<std::string> strings) {
    std::string doc = "<invoke name=\"JsCallClient\" returntype=\"xml\"><arguments>";
    for (const std::string& s : strings) {
        doc += "<string>" + s + "</string>";
    }
    return doc + "</arguments></invoke>";
}

RECT WorkArea() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

bool SameRect(const RECT& a, const RECT& b) {
    return EqualRect(&a, &b) != FALSE;
}

std::string Text(const RECT& r) {
    char text[96];
    snprintf(text, sizeof text, "(%ld,%ld)-(%ld,%ld)", r.left, r.top, r.right, r.bottom);
    return text;
}

// A registry string that holds for the life of the object. Wine reads its per-program
// settings (Windows version, DLL load order) from HKCU\Software\Wine when a process
// starts, so a test can give the host its own without touching the others.
class ScopedRegistryString {
public:
    ScopedRegistryString(std::wstring key, const wchar_t* name, const wchar_t* value)
        : key_(std::move(key)), name_(name) {
        RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name, REG_SZ, value,
                        static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    }
    ~ScopedRegistryString() { RegDeleteKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str()); }
    ScopedRegistryString(const ScopedRegistryString&) = delete;
    ScopedRegistryString& operator=(const ScopedRegistryString&) = delete;

private:
    std::wstring key_, name_;
};

const wchar_t kHostDefaults[] = L"Software\\Wine\\AppDefaults\\GameHost.exe";

// One run of the host with its own folder, logs and edition.
class GameHost {
public:
    struct Options {
        std::string flashMsg = "Please install Flash";
        bool standinDisabled = false;
        std::string params = "connectPort=0";
        std::string ipPage;      // the public address page; empty: the built-in one
        unsigned ipLimitMs = 0;  // its time limit; 0: the host's
        int webPort = 0;         // not 0: the web route, its local server from this port on
    };

    GameHost() : GameHost(Options()) {}
    explicit GameHost(const Options& options) : options_(options) {
        exe_ = dir_ / "GameHost.exe";
        log_ = dir_ / "launcher.log";
        standinLog_ = dir_ / "standin.log";
        tools::EditionZip zip;
        zip.Add("config/cg.txt", ConfigText(options.flashMsg));
        zip.Add("config/style.png", StylePng(), true);
        zip.Add("config/logo.png", LogoPng(), true);
        testsupport::WriteFile(exe_, testsupport::ReadFile(g_host) + zip.Finish());
        // Not a real SWF: the stand-in loads it as an unknown movie.
        testsupport::WriteFile(dir_ / "gametest/GameFrame.swf", std::string(64, 'm'));
        if (options.standinDisabled) {
            // '*': the DLL at any path, not only in the system folder; "" disables it.
            noStandin_ = std::make_unique<ScopedRegistryString>(
                std::wstring(kHostDefaults) + L"\\DllOverrides", L"*standin_flash", L"");
        }
    }
    ~GameHost() {
        process_.Kill();
        // What the window and the movie did, for whoever reads a failure.
        if (::testing::Test::HasFailure()) {
            std::printf("== %s\n%s== %s\n%s", log_.c_str(), testsupport::ReadFile(log_).c_str(),
                        standinLog_.c_str(), testsupport::ReadFile(standinLog_).c_str());
        }
    }

    // Starts the host; true once the game window is initialised (or, expectWindow false,
    // once the process runs).
    bool Start(bool expectWindow = true) {
        SetEnvironmentVariableW(L"LAUNCHER_LOG", Wide(log_).c_str());
        SetEnvironmentVariableW(L"LAUNCHER_STANDIN_LOG", Wide(standinLog_).c_str());
        std::wstring command =
            L"\"" + Wide(exe_) + L"\"" +
            (options_.webPort ? L" --web --port " + std::to_wstring(options_.webPort)
                              : L" --game") +
            L" --params \"" + Wide(options_.params) + L"\"";
        if (!options_.ipPage.empty()) {
            command += L" --ip-page " + Wide(options_.ipPage);
        }
        if (options_.ipLimitMs) {
            command += L" --ip-limit " + std::to_wstring(options_.ipLimitMs);
        }
        if (options_.webPort) {
            SetEnvironmentVariableW(L"LAUNCHER_WEB_BROWSER", Wide(g_browserStandin).c_str());
            SetEnvironmentVariableW(L"LAUNCHER_WEB_BROWSER_OUT", Wide(BrowserOut()).c_str());
            SetEnvironmentVariableW(L"LAUNCHER_WEB_BROWSER_WINDOW", L"1");
        }
        bool started = process_.Start(command);
        if (!started || !expectWindow || options_.webPort) {
            return started;
        }
        if (!WaitForLine(log_, "game window: initialised")) {
            return false;
        }
        window_ = testdriver::WaitForWindow(process_.Pid(), L"#32770", kTitle, kWait);
        return window_ != nullptr;
    }

    HWND Window() const { return window_; }
    // Where the stand-in browser writes its command line.
    std::string BrowserOut() const { return dir_ / "browser.txt"; }
    DWORD Pid() const { return process_.Pid(); }
    bool Ended(int timeoutMs = kWait) { return process_.Wait(timeoutMs); }
    const std::string& Log() const { return log_; }
    const std::string& StandinLog() const { return standinLog_; }
    const std::string& Dir() const { return dir_.path(); }
    std::string ExePath() const { return exe_; }

    RECT Rect() const { return testdriver::Describe(window_).rect; }

    // The child window of the dialog with the id (and, for buttons, the title).
    HWND Child(int id, const wchar_t* text = nullptr) const {
        struct Find {
            int id;
            const wchar_t* text;
            HWND found;
        } f{id, text, nullptr};
        EnumChildWindows(
            window_,
            [](HWND hwnd, LPARAM p) -> BOOL {
                auto* f = reinterpret_cast<Find*>(p);
                testdriver::WindowInfo info = testdriver::Describe(hwnd);
                if (info.id == f->id && (!f->text || info.text == f->text)) {
                    f->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&f));
        return f.found;
    }
    // The edition has one button of each type; found by its command id alone, since
    // the blinking notice button's caption comes and goes.
    HWND Button(int type) const { return Child(180 + type); }
    // The stand-in's own window inside the control's host window.
    HWND Movie() const {
        HWND w = Child(170);
        for (HWND c = w ? GetWindow(w, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_CHILD)) {
            w = c;
        }
        return w;
    }

    // Makes the stand-in raise FlashCall with the document (its test channel).
    bool RaiseFlashCall(const std::string& document) { return Channel("FlashCall " + document); }
    // A line of the stand-in's test channel ("FlashCall ..." or "FSCommand ...").
    bool Channel(std::string text) {
        COPYDATASTRUCT data{0, static_cast<DWORD>(text.size()), text.data()};
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(Movie(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                   SMTO_NORMAL, kWait, &result) &&
               result == TRUE;
    }

    bool WaitForRect(const RECT& want) const {
        return WaitUntil([&] { return SameRect(Rect(), want); }, kWait);
    }

    // A message box of the host: its caption and text; null when none shows.
    HWND WaitForBox(const wchar_t* caption) const {
        return testdriver::WaitForWindow(process_.Pid(), L"#32770", caption, kWait);
    }

private:
    Options options_;
    testsupport::TempDir dir_;
    std::string exe_, log_, standinLog_;
    std::unique_ptr<ScopedRegistryString> noStandin_;
    testdriver::Process process_;
    HWND window_ = nullptr;
};

std::wstring BoxText(HWND box) {
    std::wstring best;
    EnumChildWindows(
        box,
        [](HWND hwnd, LPARAM p) -> BOOL {
            wchar_t cls[64] = L"";
            GetClassNameW(hwnd, cls, 64);
            if (_wcsicmp(cls, L"Static") == 0) {
                wchar_t text[512] = L"";
                GetWindowTextW(hwnd, text, 512);
                auto* best = reinterpret_cast<std::wstring*>(p);
                if (wcslen(text) > best->size()) {
                    *best = text;
                }
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&best));
    return best;
}

// Waits for the host's message box with the caption, checks its text and presses the
// button (IDOK or IDCANCEL); false when no box came.
::testing::AssertionResult AnswerBox(const GameHost& host, const wchar_t* caption,
                                     const wchar_t* text, int button) {
    HWND box = host.WaitForBox(caption);
    if (box == nullptr) {
        return ::testing::AssertionFailure() << "no message box " << Utf8(caption);
    }
    std::wstring shown = BoxText(box);
    PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(button), 0);
    if (shown != text) {
        return ::testing::AssertionFailure() << "the box says " << Utf8(shown);
    }
    return ::testing::AssertionSuccess();
}

// Layout follows the window's own move: poll for a child's rectangle too.
bool WaitForWindowRect(HWND hwnd, const RECT& want) {
    return WaitUntil([&] { return SameRect(testdriver::Describe(hwnd).rect, want); }, kWait);
}

// A skinned button keeps its pushed look only while the pointer's window is the button,
// so the click waits until nothing (the closing update window, say) covers it.
void Press(HWND button) {
    POINT at{5, 5};
    ClientToScreen(button, &at);
    (void)WaitUntil([&] { return WindowFromPoint(at) == button; }, kWait);  // clicked anyway
    testdriver::Click(button, 5, 5);
}

RECT FirstRestore() {
    RECT work = WorkArea();
    int x = std::max<int>(0, (work.right - work.left - kMinWidth) / 2);
    int y = std::max<int>(0, (work.bottom - work.top - kMinHeight) / 2);
    return RECT{x, y, x + kMinWidth, y + kMinHeight};
}

// ---- Frame, buttons, maximise and restore ----

TEST(GameDialog, StartsMaximisedAndRestoresToTheMinimumSizeCentred) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    EXPECT_TRUE(host.WaitForRect(WorkArea())) << Text(host.Rect());
    EXPECT_TRUE(WaitForLine(host.Log(), "host: update window closed"));
    // The start-up call carries the game parameter text unchanged.
    EXPECT_TRUE(WaitForLine(host.StandinLog(),
                            "call <invoke name=\"_InitGameParams\"><arguments><string>"
                            "connectPort=0</string></arguments></invoke>"));
    testdriver::WindowInfo info = testdriver::Describe(host.Window());
    EXPECT_TRUE(info.style & WS_MINIMIZEBOX);
    EXPECT_FALSE(info.style & (WS_CAPTION | WS_THICKFRAME));
    EXPECT_TRUE(info.exStyle & WS_EX_APPWINDOW);
    // Maximised: restore shown, maximise hidden, the notice button hidden.
    EXPECT_TRUE(IsWindowVisible(host.Button(10)));
    EXPECT_FALSE(IsWindowVisible(host.Button(6)));
    EXPECT_FALSE(IsWindowVisible(host.Button(13)));

    Press(host.Button(10));
    EXPECT_TRUE(host.WaitForRect(FirstRestore())) << Text(host.Rect());
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(host.Button(6)) != FALSE; }, kWait));
    EXPECT_FALSE(IsWindowVisible(host.Button(10)));
}

TEST(GameDialog, FramePiecesArePaintedAtTheirPlaces) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    Press(host.Button(10));
    ASSERT_TRUE(host.WaitForRect(FirstRestore()));
    RECT r = host.Rect();
    const int midX = (r.left + r.right) / 2 + 100, midY = (r.top + r.bottom) / 2;
    struct Probe {
        int piece, x, y;
    };
    for (const Probe& p : {Probe{1, r.left + 2, r.top + 2}, Probe{2, midX, r.top + 27},
                           Probe{3, r.right - 2, r.top + 1}, Probe{4, r.left + 1, midY},
                           Probe{5, r.right - 2, midY}, Probe{6, r.left + 2, r.bottom - 2},
                           Probe{7, midX, r.bottom - 2}, Probe{8, r.right - 2, r.bottom - 2}}) {
        COLORREF seen = 0;
        EXPECT_TRUE(testdriver::WaitForPixel(
            p.x, p.y, [&](COLORREF c) { return c == Ref(kPieceColour[p.piece]); }, kWait, &seen))
            << "piece " << p.piece << " at " << p.x << "," << p.y << " shows " << std::hex << seen;
    }
    // The movie fills what the frame leaves.
    EXPECT_TRUE(WaitForWindowRect(
        host.Child(170),
        RECT{r.left + kLeftEdge, r.top + kCaption, r.right - kRightEdge, r.bottom - kBottomEdge}))
        << Text(testdriver::Describe(host.Child(170)).rect);

    // Maximised, the caption piece is stretched across the whole width.
    Press(host.Button(6));
    ASSERT_TRUE(host.WaitForRect(WorkArea()));
    RECT m = host.Rect();
    EXPECT_TRUE(testdriver::WaitForPixel(
        m.left + 2, m.top + 27, [](COLORREF c) { return c == Ref(kPieceColour[2]); }, kWait));
    EXPECT_TRUE(
        WaitForWindowRect(host.Child(170), RECT{m.left, m.top + kCaption, m.right, m.bottom}));
}

TEST(GameDialog, ButtonCountsFromTheRightEdge) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    HWND close = host.Button(5);
    ASSERT_NE(close, nullptr);
    // Maximised: x = -28 puts it 28 pixels from the right.
    ASSERT_TRUE(host.WaitForRect(WorkArea()));
    EXPECT_TRUE(WaitUntil(
        [&] { return testdriver::Describe(close).rect.left == host.Rect().right - 28; }, kWait))
        << Text(testdriver::Describe(close).rect);
    // Restored: 28 plus the 3-pixel right edge.
    Press(host.Button(10));
    ASSERT_TRUE(host.WaitForRect(FirstRestore()));
    EXPECT_TRUE(WaitUntil(
        [&] { return testdriver::Describe(close).rect.left == host.Rect().right - 31; }, kWait))
        << Text(testdriver::Describe(close).rect);
    RECT b = testdriver::Describe(close).rect;
    EXPECT_EQ(b.top, host.Rect().top + 3);
    EXPECT_EQ(b.right - b.left, 28);
    EXPECT_EQ(b.bottom - b.top, 24);
    // Its normal image, copied unscaled.
    EXPECT_TRUE(testdriver::WaitForPixel(
        b.left + 1, b.top + 1, [](COLORREF c) { return c == Ref(kButtonNormal); }, kWait));
}

TEST(GameDialog, RestoreReturnsToTheMovedRectangle) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    Press(host.Button(10));
    RECT first = FirstRestore();
    ASSERT_TRUE(host.WaitForRect(first));
    // A caption drag: a move without the button, then with it, 40 right and 15 down.
    PostMessageW(host.Window(), WM_MOUSEMOVE, 0, MAKELPARAM(300, 10));
    PostMessageW(host.Window(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(340, 25));
    RECT moved = first;
    OffsetRect(&moved, 40, 15);
    ASSERT_TRUE(host.WaitForRect(moved)) << Text(host.Rect());
    Press(host.Button(6));
    ASSERT_TRUE(host.WaitForRect(WorkArea()));
    Press(host.Button(10));
    EXPECT_TRUE(host.WaitForRect(moved)) << Text(host.Rect());
}

TEST(GameDialog, FrameHitTestAndMinimumSizeWhileSizing) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    Press(host.Button(10));
    ASSERT_TRUE(host.WaitForRect(FirstRestore()));
    RECT r = host.Rect();
    auto hit = [&](int x, int y) {
        DWORD_PTR code = 0;
        SendMessageTimeoutW(host.Window(), WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_NORMAL, kWait,
                            &code);
        return static_cast<int>(code);
    };
    const int midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
    EXPECT_EQ(hit(r.left + 1, r.top + 1), HTTOPLEFT);
    EXPECT_EQ(hit(r.right - 1, r.top + 1), HTTOPRIGHT);
    EXPECT_EQ(hit(r.left + 1, r.bottom - 1), HTBOTTOMLEFT);
    EXPECT_EQ(hit(r.right - 1, r.bottom - 1), HTBOTTOMRIGHT);
    EXPECT_EQ(hit(r.left + 1, midY), HTLEFT);
    EXPECT_EQ(hit(r.right - 1, midY), HTRIGHT);
    EXPECT_EQ(hit(midX, r.bottom - 1), HTBOTTOM);
    EXPECT_EQ(hit(midX, r.top + 1), HTCLIENT);  // never the top edge: the caption
    // While sizing, too small a rectangle grows by its right and bottom sides.
    RECT sizing{r.left + 100, r.top + 50, r.left + 300, r.top + 200};
    DWORD_PTR result = 0;
    ASSERT_TRUE(SendMessageTimeoutW(host.Window(), WM_SIZING, WMSZ_LEFT,
                                    reinterpret_cast<LPARAM>(&sizing), SMTO_NORMAL, kWait,
                                    &result));
    EXPECT_TRUE(SameRect(
        sizing, RECT{r.left + 100, r.top + 50, r.left + 100 + kMinWidth, r.top + 50 + kMinHeight}))
        << Text(sizing);
    // Maximised, every point is client area.
    Press(host.Button(6));
    ASSERT_TRUE(host.WaitForRect(WorkArea()));
    EXPECT_EQ(hit(1, 1), HTCLIENT);
    EXPECT_EQ(hit(1, 300), HTCLIENT);
}

TEST(GameDialog, CaptionDoubleClickTogglesMaximised) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(host.WaitForRect(WorkArea()));
    PostMessageW(host.Window(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(500, 15));
    ASSERT_TRUE(host.WaitForRect(FirstRestore())) << Text(host.Rect());
    // Below the caption strip: nothing.
    PostMessageW(host.Window(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(500, kCaption + 5));
    PostMessageW(host.Window(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(500, 15));
    EXPECT_TRUE(host.WaitForRect(WorkArea())) << Text(host.Rect());
    EXPECT_EQ(CountLines(host.Log(), "game window: restored"), 1u);
}

TEST(GameDialog, FSCommandHasNoEffect) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(host.Channel("FSCommand quit"));
    ASSERT_TRUE(host.Channel("FSCommand fullscreen\ttrue"));
    ASSERT_TRUE(WaitForLine(host.StandinLog(), "raise FSCommand fullscreen true"));
    // A FlashCall after them is handled, so they have been delivered by then.
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"6", "after"})));
    ASSERT_TRUE(WaitForLine(host.Log(), "game window: title Game Test-after"));
    EXPECT_FALSE(host.Ended(0));
    EXPECT_TRUE(SameRect(host.Rect(), WorkArea()));
    EXPECT_EQ(testdriver::FindTopWindow(host.Pid(), L"#32770", L"GameHost"), nullptr);
}

TEST(GameDialog, ClearingTheCacheEmptiesTheUrlCache) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    // An entry in this user's WinINet cache, as a page visit leaves one.
    const wchar_t url[] = L"http://127.0.0.1:1/cached-by-the-test.txt";
    wchar_t file[MAX_PATH] = L"";
    ASSERT_TRUE(CreateUrlCacheEntryW(url, 4, L"txt", file, 0));
    testsupport::WriteFile(Utf8(file), "test");
    FILETIME never{};
    ASSERT_TRUE(CommitUrlCacheEntryW(url, file, never, never, NORMAL_CACHE_ENTRY, nullptr, 0,
                                     nullptr, nullptr));
    DWORD size = 0;
    GetUrlCacheEntryInfoW(url, nullptr, &size);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    PostMessageW(host.Window(), WM_COMMAND, 2036, 0);
    ASSERT_TRUE(AnswerBox(host, L"Clear cache", L"Empty the browser cache?", IDOK));
    ASSERT_TRUE(WaitForLine(host.Log(), "cache entries deleted"));
    size = 0;
    EXPECT_FALSE(GetUrlCacheEntryInfoW(url, nullptr, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// ---- Message filter ----

TEST(GameDialog, F8TogglesFullScreenBeforeTheGameIsActive) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    HWND movie = host.Movie();
    ASSERT_NE(movie, nullptr);
    testdriver::PostKey(movie, VK_F8);
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // Xvfb's work area is the whole screen: the log, not the rectangle, tells the modes.
    ASSERT_TRUE(WaitForLine(host.Log(), "game window: full screen"));
    ASSERT_TRUE(host.WaitForRect(screen)) << Text(host.Rect());
    EXPECT_TRUE(WaitForWindowRect(host.Child(170), screen));
    EXPECT_FALSE(IsWindowVisible(host.Button(5)));
    EXPECT_FALSE(IsWindowVisible(host.Child(300)));
    // The movie never saw F8.
    EXPECT_EQ(CountLines(host.StandinLog(), "key 119"), 0u);

    testdriver::PostKey(movie, VK_F8);
    ASSERT_TRUE(WaitForLine(host.Log(), "game window: full screen left"));
    ASSERT_TRUE(host.WaitForRect(WorkArea())) << Text(host.Rect());
    EXPECT_TRUE(WaitForWindowRect(host.Child(170), RECT{0, kCaption, screen.right, screen.bottom}));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(host.Button(5)) != FALSE; }, kWait));
    EXPECT_TRUE(IsWindowVisible(host.Child(300)));
    EXPECT_TRUE(IsWindowVisible(host.Button(10)));
    EXPECT_FALSE(IsWindowVisible(host.Button(6)));
    // Hidden before full screen, hidden after it.
    EXPECT_FALSE(IsWindowVisible(host.Button(13)));
}

TEST(GameDialog, FunctionKeysGoToTheMovieAsKeysUntilTheGameIsActive) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    HWND movie = host.Movie();
    testdriver::PostKey(movie, VK_F5);
    EXPECT_TRUE(WaitForLine(host.StandinLog(), "key 116"));
    EXPECT_EQ(CountLines(host.StandinLog(), Call({"6", "4"})), 0u);

    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"3"})));
    ASSERT_TRUE(WaitForLine(host.Log(), "game window: game active"));
    testdriver::PostKey(movie, VK_F5);
    EXPECT_TRUE(WaitForLine(host.StandinLog(), Call({"6", "4"})));
    EXPECT_EQ(CountLines(host.StandinLog(), "key 116"), 1u);
}

TEST(GameDialog, HeldF2SendsCommand6AtMostEvery200Ms) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    HWND movie = host.Movie();
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"3"})));
    ASSERT_TRUE(WaitForLine(host.Log(), "game window: game active"));
    // Auto-repeat: key downs every 20 ms for a second, then the release and a marker key.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) {
        PostMessageW(movie, WM_KEYDOWN, VK_F2, i == 0 ? 1 : 0x40000001);
        testdriver::Pump(20);
    }
    PostMessageW(movie, WM_KEYUP, VK_F2, 0xC0000001);
    testdriver::PostKey(movie, VK_F3);
    ASSERT_TRUE(WaitForLine(host.StandinLog(), Call({"6", "2"})));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    size_t sent = CountLines(host.StandinLog(), Call({"6", "1"}));
    std::printf("F2 held: 50 key downs over %lld ms gave %zu calls\n", static_cast<long long>(ms),
                sent);
    EXPECT_GE(sent, 1u);
    EXPECT_LE(sent, static_cast<size_t>(ms / 200 + 1));
    // The rest went to the movie as plain keys.
    EXPECT_EQ(CountLines(host.StandinLog(), "key 113"), 50u - sent);
}

TEST(GameDialog, RightButtonEventsBecomeCommands2And3WithScreenCoordinates) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    HWND movie = host.Movie();
    POINT p{50, 60};
    ClientToScreen(movie, &p);
    // Above the screen (a monitor above the primary one): swallowed, never sent.
    PostMessageW(host.Window(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, -5));
    PostMessageW(movie, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(50, 60));
    PostMessageW(movie, WM_RBUTTONUP, 0, MAKELPARAM(50, 60));
    std::string x = std::to_string(p.x), y = std::to_string(p.y);
    EXPECT_TRUE(WaitForLine(host.StandinLog(), Call({"3", x, y})));
    std::vector<std::string> lines = Lines(host.StandinLog());
    std::vector<std::string> calls;
    for (const std::string& l : lines) {
        if (l.rfind("call <invoke name=\"ClientCallJs\"", 0) == 0) {
            calls.push_back(l);
        }
    }
    EXPECT_EQ(calls, (std::vector<std::string>{Call({"2", x, y}), Call({"3", x, y})}));
}

// ---- Closing ----

TEST(GameDialog, CloseConfirmedStartsTheLauncherAgain) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    PostMessageW(host.Window(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(AnswerBox(host, L"GameHost", L"Really quit?", IDOK));
    EXPECT_TRUE(host.Ended());
    // The movie was playing, so it was stopped; a new launcher process ran.
    EXPECT_TRUE(WaitForLine(host.StandinLog(), "stop"));
    EXPECT_TRUE(WaitForLine(host.Log(), "host: launcher instance started"));
    EXPECT_EQ(CountLines(host.Log(), "host: new instance pid="), 1u);
    EXPECT_EQ(CountLines(host.Log(), "host: game window ended with 1"), 1u);
}

TEST(GameDialog, CloseCancelledKeepsTheWindow) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    Press(host.Button(5));
    ASSERT_TRUE(AnswerBox(host, L"GameHost", L"Really quit?", IDCANCEL));
    ASSERT_TRUE(WaitForLine(host.Log(), "game window: close cancelled"));
    EXPECT_FALSE(host.Ended(0));
    EXPECT_TRUE(IsWindowVisible(host.Window()));
    EXPECT_EQ(CountLines(host.Log(), "host: new instance"), 0u);
    EXPECT_EQ(CountLines(host.StandinLog(), "stop"), 0u);
}

TEST(GameDialog, CloseWhileTheGameIsActiveAsksTheMovie) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"3"})));
    ASSERT_TRUE(WaitForLine(host.Log(), "game window: game active"));
    PostMessageW(host.Window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitForLine(host.StandinLog(), Call({"1"})));
    EXPECT_FALSE(host.Ended(0));
    // The movie decides: command 1 closes at once, with no question and no restart.
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"1"})));
    EXPECT_TRUE(host.Ended());
    EXPECT_EQ(CountLines(host.Log(), "host: new instance"), 0u);
    EXPECT_EQ(CountLines(host.Log(), "host: game window ended with 1"), 1u);
}

// ---- Movie commands ----

int CountColour(const RECT& r, COLORREF colour) {
    testdriver::Screenshot shot = testdriver::Screenshot::Capture(r);
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            n += shot.Pixel(x, y) == colour;
        }
    }
    return n;
}

TEST(GameDialog, Command6ExtendsThePaintedTitle) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    RECT r = host.Rect();
    RECT strip{r.left + 30, r.top, r.left + 400, r.top + kCaption};
    ASSERT_TRUE(WaitUntil([&] { return CountColour(strip, kTitleColour) > 0; }, kWait));
    int before = CountColour(strip, kTitleColour);
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"6", "Level 1 of the Northern Realm"})));
    EXPECT_TRUE(WaitForLine(host.Log(), "game window: title Game Test-Level 1 of the Northern"));
    EXPECT_TRUE(WaitUntil([&] { return CountColour(strip, kTitleColour) > before * 2; }, kWait))
        << before << " -> " << CountColour(strip, kTitleColour);
    EXPECT_EQ(testdriver::Describe(host.Window()).text, kTitle);
}

// The start-up text holds markup: the document carries it escaped, the movie gets the text
// itself and its call comes back whole.
TEST(GameDialog, ParameterTextWithMarkupReachesTheMovieAsWritten) {
    GameHost::Options options;
    options.params = "connectPort=0&calls=6,a<b>'c";
    GameHost host(options);
    ASSERT_TRUE(host.Start());
    EXPECT_TRUE(WaitForLine(host.StandinLog(),
                            "call <invoke name=\"_InitGameParams\"><arguments><string>"
                            "connectPort=0&amp;calls=6,a&lt;b&gt;&apos;c"
                            "</string></arguments></invoke>"));
    EXPECT_TRUE(WaitForLine(host.Log(), "game window: title Game Test-a<b>'c"));
}

// A public address page that answers only when the test lets it: the window goes on
// meanwhile, a second command 7 reads nothing more, and the page's text, no address, never
// reaches the movie.
TEST(GameDialog, MachineReportReadsThePageWhileTheWindowGoesOn) {
    testsupport::HttpFaultServer pages;
    ASSERT_TRUE(pages.Start());
    testsupport::FaultReply reply;
    reply.body = "[</string><string>x]";
    reply.holdBeforeHeaders = true;
    pages.Route("/ip", reply);
    GameHost::Options options;
    options.ipPage = pages.Url("/ip");
    options.ipLimitMs = 120000;  // the test, not the limit, ends the read
    GameHost host(options);
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"7"})));
    ASSERT_TRUE(pages.WaitForRequests(1, kWait));
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"7"})));
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"6", "meanwhile"})));
    EXPECT_TRUE(WaitForLine(host.Log(), "game window: title Game Test-meanwhile"));
    EXPECT_TRUE(
        WaitForLine(host.Log(), "bridge: machine report already being read, command 7 dropped"));
    const std::string report = "<string>5</string>";
    auto reported = [&] {
        return testsupport::ReadFile(host.StandinLog()).find(report) != std::string::npos;
    };
    EXPECT_FALSE(reported());
    pages.Release();
    EXPECT_TRUE(WaitUntil(reported, kWait));
    EXPECT_NE(testsupport::ReadFile(host.StandinLog())
                  .find("<string>127.0.0.1</string><string>test</string>"),
              std::string::npos);
    EXPECT_EQ(pages.RequestCount(), 1u);
}

TEST(GameDialog, Command9ShowsTheNoticeButtonWithItsAddress) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    HWND news = host.Button(13);
    ASSERT_FALSE(IsWindowVisible(news));
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"9", "http://127.0.0.1:1/news?id=7;p=2"})));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(news) != FALSE; }, kWait));
    EXPECT_TRUE(WaitForLine(
        host.Log(), "game window: button type 13 address http://127.0.0.1:1/news?id=7&p=2"));
}

// Its own window: within a second of command 9 the movie may open no other address.
TEST(GameDialog, Command4SetsTheRechargeAddressAndRefusesOthers) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    // A non-web address from the movie is refused.
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"4", "file:///C:/windows/notepad.exe"})));
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"4", "https://127.0.0.1:1/pay2"})));
    EXPECT_TRUE(WaitForLine(host.Log(), "button type 12 address https://127.0.0.1:1/pay2"));
    EXPECT_EQ(CountLines(host.Log(), "notepad"), 0u);
}

TEST(GameDialog, Command10EntersAndLeavesFullScreen) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // Xvfb's work area is the whole screen: the log, not the rectangle, tells the modes.
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"10", "5"})));
    ASSERT_TRUE(WaitForLine(host.Log(), "game window: full screen"));
    EXPECT_TRUE(host.WaitForRect(screen)) << Text(host.Rect());
    EXPECT_TRUE(WaitForWindowRect(host.Child(170), screen));
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"10", "2"})));
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"10", "5"})));
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"10", "4"})));
    ASSERT_TRUE(WaitForLine(host.Log(), "game window: full screen left"));
    EXPECT_TRUE(host.WaitForRect(WorkArea())) << Text(host.Rect());
    // "2" did nothing, a second "5" in full screen did nothing: one entry, one exit.
    EXPECT_EQ(CountLines(host.Log(), "game window: full screen left"), 1u);
    std::vector<std::string> lines = Lines(host.Log());
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& l) { return LogText(l) == "game window: full screen"; }),
              1);
    EXPECT_FALSE(host.Ended(0));
}

TEST(GameDialog, Command8FlashesOnlyAfterTheMinimiseButton) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"8"})));
    EXPECT_TRUE(WaitForLine(host.Log(), "taskbar flashing not started"));
    Press(host.Button(7));
    ASSERT_TRUE(WaitUntil([&] { return IsIconic(host.Window()) != FALSE; }, kWait));
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"8"})));
    EXPECT_TRUE(WaitForLine(host.Log(), "game window: taskbar flashing started"));
    PostMessageW(host.Window(), WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(WaitForLine(host.Log(), "game window: taskbar flashing stopped"));
    EXPECT_TRUE(WaitUntil([&] { return !IsIconic(host.Window()); }, kWait));
    // Restored by the system: the next command 8 flashes nothing.
    ASSERT_TRUE(host.RaiseFlashCall(JsCallClient({"8"})));
    EXPECT_TRUE(WaitForLine(host.Log(), "taskbar flashing not started", 2));
}

// ---- Settings menu, tray and boss key ----

std::wstring RunValue(const wchar_t* name) {
    wchar_t data[1024] = L"";
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", name,
                     RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) {
        return L"<none>";
    }
    return data;
}

int AutoBoot(const std::string& dir) {
    return static_cast<int>(
        GetPrivateProfileIntW(L"Setup", L"AutoBoot", -1, Wide(dir + "/config.ini").c_str()));
}

TEST(GameDialog, SettingsMenuAndAutoStart) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    HWND settings = host.Button(11);
    RECT b = testdriver::Describe(settings).rect;
    Press(settings);
    HWND menu = testdriver::WaitForWindow(host.Pid(), L"#32768", nullptr, kWait);
    ASSERT_NE(menu, nullptr);
    RECT m = testdriver::Describe(menu).rect;
    EXPECT_EQ(m.left, b.left);
    EXPECT_EQ(m.top, b.bottom + 1);
    EXPECT_TRUE(WaitForLine(host.Log(),
                            "game window: settings menu 2035=Restart; 2036=Clear cache; "
                            "2037=Full screen; 2038=Version v2.5; 2039=Start with Windows;"));
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 1);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(menu); }, kWait));

    PostMessageW(host.Window(), WM_COMMAND, 2039, 0);
    ASSERT_TRUE(WaitForLine(host.Log(), "game window: auto-start on"));
    EXPECT_EQ(AutoBoot(host.Dir()), 1);
    std::wstring run = RunValue(L"GameHost");
    EXPECT_EQ(run.substr(run.size() - 9), L" /autorun") << Utf8(run);
    EXPECT_EQ(run.front(), L'"');

    // The menu now shows the check mark.
    Press(settings);
    menu = testdriver::WaitForWindow(host.Pid(), L"#32768", nullptr, kWait);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(WaitForLine(host.Log(), "2039[x]=Start with Windows;"));
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 1);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(menu); }, kWait));

    PostMessageW(host.Window(), WM_COMMAND, 2039, 0);
    ASSERT_TRUE(WaitForLine(host.Log(), "game window: auto-start off"));
    EXPECT_EQ(AutoBoot(host.Dir()), 0);
    EXPECT_EQ(RunValue(L"GameHost"), L"<none>");
}

TEST(GameDialog, BossKeyHidesToTheTrayAndShowsAgain) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    auto home = [] {
        INPUT keys[2]{};
        keys[0].type = keys[1].type = INPUT_KEYBOARD;
        keys[0].ki.wVk = keys[1].ki.wVk = VK_HOME;
        keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, keys, sizeof(INPUT));
    };
    home();
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(host.Window()); }, kWait));
    EXPECT_TRUE(WaitForLine(host.Log(), "game window: hidden to the tray (icon added)"));
    home();
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(host.Window()) != FALSE; }, kWait));
    // A left click on the tray icon toggles as well; the hide-to-tray button hides.
    Press(host.Button(8));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(host.Window()); }, kWait));
    PostMessageW(host.Window(), 2025, 128, WM_LBUTTONUP);
    EXPECT_TRUE(WaitForLine(host.Log(), "game window: shown from the tray", 2));
    EXPECT_TRUE(IsWindowVisible(host.Window()));
}

TEST(GameDialog, TrayMenuItemIsACloseRequest) {
    GameHost host;
    ASSERT_TRUE(host.Start());
    // A right click on the icon opens the one-item menu.
    PostMessageW(host.Window(), 2025, 128, WM_RBUTTONUP);
    HWND menu = testdriver::WaitForWindow(host.Pid(), L"#32768", nullptr, kWait);
    ASSERT_NE(menu, nullptr);
    // The keyboard chooses the item: the first Down selects it, Enter carries it out.
    PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 1);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 1);
    ASSERT_TRUE(AnswerBox(host, L"GameHost", L"Really quit?", IDCANCEL));
    EXPECT_TRUE(WaitForLine(host.Log(), "game window: close cancelled"));
}

// ---- The web route: tray, boss key and taskbar on the browser's window ----

// A port that was free a moment ago: the local server takes the first free one from it.
int FreePort() {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        return 0;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
        port = ntohs(a.sin_port);
    }
    closesocket(s);
    return port;
}

// The web route's host with the stand-in browser showing its app window; closes that
// window at the end, so no later test meets it on the screen.
class WebRoute {
public:
    WebRoute() {
        options_.webPort = FreePort();
        host_ = std::make_unique<GameHost>(options_);
    }
    ~WebRoute() {
        host_.reset();
        if (HWND w = FindWindowW(kBrowserClass, nullptr)) {
            PostMessageW(w, WM_CLOSE, 0, 0);
            (void)WaitUntil([] { return FindWindowW(kBrowserClass, nullptr) == nullptr; }, kWait);
        }
    }

    // Starts the host; true once the session has found the browser's window.
    bool Start() {
        if (options_.webPort == 0 || !host_->Start()) {
            return false;
        }
        if (!WaitForLine(host_->Log(), "web player: browser window")) {
            return false;
        }
        browser_ = FindWindowW(kBrowserClass, nullptr);
        session_ = FindWindowW(L"LauncherWebGameSession", nullptr);
        return browser_ != nullptr && session_ != nullptr;
    }

    // Opens the page's bridge as the player page does, with the address the browser got.
    bool OpenBridge() {
        std::string line = testsupport::ReadFile(host_->BrowserOut());
        size_t at = line.find("--app=http://127.0.0.1:");
        if (at == std::string::npos) {
            return false;
        }
        std::string rest = line.substr(at + 23);
        std::string port = rest.substr(0, rest.find('/'));
        std::string secret = rest.substr(port.size() + 1, 32);
        std::string host = "127.0.0.1:" + port;
        resserver_test::WebResponse answer;
        bridge_ = std::make_unique<resserver_test::CWebTestClient>();
        return bridge_->Connect(std::atoi(port.c_str())) &&
               bridge_->Send(resserver_test::UpgradeRequest("/" + secret + "/bridge", host,
                                                            "http://" + host)) &&
               bridge_->ReadResponse(&answer, kWait) && answer.status == 101;
    }
    bool Send(const std::string& document) {
        return bridge_ && bridge_->Send(resserver_test::ClientFrame(1, document));
    }
    // The page goes, as when the player closes the browser's window.
    void CloseBridge() { bridge_.reset(); }

    GameHost& Host() { return *host_; }
    HWND Browser() const { return browser_; }
    HWND Session() const { return session_; }

private:
    static constexpr wchar_t kBrowserClass[] = L"WebBrowserStandin";
    GameHost::Options options_;
    std::unique_ptr<GameHost> host_;
    HWND browser_ = nullptr, session_ = nullptr;
    std::unique_ptr<resserver_test::CWebTestClient> bridge_;
};

void PressHome() {
    INPUT keys[2]{};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_HOME;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
}

TEST(WebRoute, BossKeyAndTrayIconHideAndShowTheBrowsersWindow) {
    WebRoute web;
    ASSERT_TRUE(web.Start());
    const std::string& log = web.Host().Log();
    ASSERT_TRUE(IsWindowVisible(web.Browser()));
    PressHome();
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(web.Browser()); }, kWait));
    EXPECT_TRUE(WaitForLine(log, "game window: hidden to the tray (icon added)"));
    PressHome();
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(web.Browser()) != FALSE; }, kWait));
    EXPECT_TRUE(WaitForLine(log, "game window: shown from the tray"));
    // A left click on the tray icon: hides, and shows again.
    PostMessageW(web.Session(), 2025, 128, WM_LBUTTONUP);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(web.Browser()); }, kWait));
    EXPECT_TRUE(WaitForLine(log, "game window: hidden to the tray (icon already there)"));
    PostMessageW(web.Session(), 2025, 128, WM_LBUTTONUP);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(web.Browser()) != FALSE; }, kWait));
    EXPECT_TRUE(WaitForLine(log, "game window: shown from the tray", 2));
    // The icon's menu item is a close request, as in the game window.
    PostMessageW(web.Session(), 2025, 128, WM_RBUTTONUP);
    HWND menu = testdriver::WaitForWindow(web.Host().Pid(), L"#32768", nullptr, kWait);
    ASSERT_NE(menu, nullptr);
    PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 1);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 1);
    ASSERT_TRUE(AnswerBox(web.Host(), kTitle, L"Really quit?", IDCANCEL));
    EXPECT_TRUE(WaitForLine(log, "game window: close cancelled"));
}

TEST(WebRoute, BrowserWindowHiddenToTheTrayIsShownWhenTheGameEnds) {
    WebRoute web;
    ASSERT_TRUE(web.Start());
    ASSERT_TRUE(web.OpenBridge());
    PressHome();
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(web.Browser()); }, kWait));
    web.CloseBridge();
    ASSERT_TRUE(web.Host().Ended());
    EXPECT_TRUE(WaitForLine(web.Host().Log(), "web player: page gone"));
    EXPECT_TRUE(IsWindowVisible(web.Browser()));
}

TEST(WebRoute, TaskbarFlashingAndButtonAddressesFromTheMovie) {
    WebRoute web;
    ASSERT_TRUE(web.Start());
    ASSERT_TRUE(web.OpenBridge());
    const std::string& log = web.Host().Log();
    // As the game window's rule: only a minimised window flashes.
    ASSERT_TRUE(web.Send(JsCallClient({"8"})));
    EXPECT_TRUE(WaitForLine(log, "taskbar flashing not started (browser window not minimised)"));
    PostMessageW(web.Browser(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(WaitUntil([&] { return IsIconic(web.Browser()) != FALSE; }, kWait));
    ASSERT_TRUE(web.Send(JsCallClient({"8"})));
    EXPECT_TRUE(WaitForLine(log, "game window: taskbar flashing started"));
    // The recharge address is kept with the game window's line.
    ASSERT_TRUE(web.Send(JsCallClient({"4", "http://127.0.0.1:1/pay?a=1;b=2"})));
    EXPECT_TRUE(
        WaitForLine(log, "game window: button type 12 address http://127.0.0.1:1/pay?a=1&b=2"));
}

// ---- Flash installation prompt ----

struct PromptCase {
    const char* name;
    const wchar_t* version;
    const char* line;
};

class InstallationPrompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(InstallationPrompt, MissingControlShowsThePromptAndCloses) {
    const PromptCase& c = GetParam();
    ScopedRegistryString version(kHostDefaults, L"Version", c.version);
    // The prompt starts Internet Explorer; Wine's would linger without a page engine.
    ScopedRegistryString noBrowser(L"Software\\Wine\\DllOverrides", L"iexplore.exe", L"");
    GameHost::Options options;
    options.standinDisabled = true;
    GameHost host(options);
    ASSERT_TRUE(host.Start(false));
    ASSERT_TRUE(AnswerBox(host, L"GameHost", L"Please install Flash", IDOK));
    EXPECT_TRUE(host.Ended());
    EXPECT_TRUE(WaitForLine(host.Log(), "game window: the Flash control cannot be created"));
    // The address by the Windows version, with '&' for ';'.
    EXPECT_TRUE(WaitForLine(host.Log(), c.line));
    EXPECT_EQ(CountLines(host.Log(), "host: game window ended with 1"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, InstallationPrompt,
    ::testing::Values(PromptCase{"Windows7", L"win7",
                                 "Flash installation page http://127.0.0.1:1/flash7?a=1&b=2 "
                                 "(Windows 6.1)"},
                      PromptCase{"Windows8", L"win8",
                                 "Flash installation page http://127.0.0.1:1/flash10?a=1&b=2 "
                                 "(Windows 6.2)"},
                      PromptCase{"Windows10", L"win10",
                                 "Flash installation page http://127.0.0.1:1/flash10?a=1&b=2 "
                                 "(Windows 10.0)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GameDialog, MissingControlWithoutPromptTextClosesSilently) {
    GameHost::Options options;
    options.standinDisabled = true;
    options.flashMsg = "";
    GameHost host(options);
    ASSERT_TRUE(host.Start(false));
    EXPECT_TRUE(host.Ended());
    EXPECT_EQ(testdriver::FindTopWindow(host.Pid(), L"#32770", L"GameHost"), nullptr);
    EXPECT_EQ(CountLines(host.Log(), "Flash installation page"), 0u);
    EXPECT_EQ(CountLines(host.Log(), "host: game window ended with 1"), 1u);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: game_dialog_test <game_window_host.exe> <web_browser_standin.exe>\n");
        return 2;
    }
    g_host = argv[1];
    g_browserStandin = argv[2];
    return RUN_ALL_TESTS();
}
