// The launcher window under wine64, in the window test host, with both stand-ins
// registered and nginx serving the login page: pixels of the skin, the page areas after
// the first DocumentComplete, the game link hand-over, new windows, the UI handler, the
// Flash check, keys, the close confirmation and the autorun tray.
#include <winsock2.h>
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/tests/window_test_support.h"
#include "tests/support/files.h"
#include "tests/support/http_fault_server.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/start_process.h"

namespace {

using windowtest::kTimeoutMs;
using windowtest::WaitForLine;

// The control id of the first page area. Start tells the companion from the other windows of the
// process by this child.
constexpr int kPageId = 150;
// The message number the tray icon reports with; the tests post it themselves and also expect it
// in the host's "tray add" line.
constexpr UINT kTrayMessage = 2025;
constexpr char kHeader[] = "client://loadgame|";

std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Wine shows the Unix root as drive Z:, so /tmp/a becomes Z:\tmp\a. The slashes are turned because
// the result is also used inside command lines, where a Windows program may take a slash for an
// option.
std::wstring WinePath(const std::string& unixPath) {
    std::wstring path = L"Z:" + Wide(unixPath);
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

// regsvr32 of the stand-in movie player with the ProgID version given.
bool RegisterFlash(const char* version) {
    // regsvr32 is a process of its own, so the version reaches the library through the
    // environment. It is cleared below so that host processes started later do not inherit it.
    SetEnvironmentVariableA("LAUNCHER_STANDIN_FLASH_VERSION", version);
    std::wstring command =
        L"C:\\windows\\system32\\regsvr32.exe /s \"" + WinePath(STANDIN_FLASH_DLL) + L"\"";
    PROCESS_INFORMATION pi{};
    bool ok = testsupport::StartProcess(nullptr, command, &pi);
    // Starts as a failure, and a registration that is still running at the timeout reports
    // STILL_ACTIVE, so only a finished regsvr32 with exit code 0 counts as success.
    DWORD code = 1;
    if (ok) {
        WaitForSingleObject(pi.hProcess, kTimeoutMs);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    SetEnvironmentVariableA("LAUNCHER_STANDIN_FLASH_VERSION", nullptr);
    return ok && code == 0;
}

class LauncherWindowTest : public ::testing::Test {
protected:
    // OpaquePixel decodes images with GDI+, which must be running before the first Bitmap is made
    // and until the last one is gone, so it is started once for the whole suite.
    static void SetUpTestSuite() {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr);
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(gdiplus_); }

    void SetUp() override {
        ASSERT_TRUE(nginx_.StartOrAttach(sites_ / "www"));
        // Together with the process id this gives each test a folder of its own on the server,
        // which may be one that was already running and is shared with other test processes.
        static int counter = 0;
        dir_ = "launcher-window-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(counter++);
        // The clicks name a link by its href exactly as written here, so a changed href has to be
        // changed in the tests too. The iframe gives the page a second document of its own origin.
        const std::pair<const char*, std::string> pages[] = {
            {"login.html",
             "<html><head><title>Login</title></head><body><p>Sign in to play.</p>"
             "<a href=\"client://loadgame|http://127.0.0.1:9/game\">Play</a>"
             "<a href=\"client://loadgame|file:///C:/game.swf\">Local movie</a>"
             "<a href=\"" +
                 Url("later.html") +
                 "?go=client://loadgame|abc\">Later marker</a>"
                 "<a href=\"api/login.php?user=1\">Login script</a>"
                 "<a href=\"next.html\">Next</a>"
                 "<a href=\"popup.html\" target=\"_blank\">Pop-up</a>"
                 "<iframe src=\"frame.html\"></iframe></body></html>"},
            {"frame.html", "<title>Frame</title><p>A frame.</p>"},
            {"next.html", "<title>Next</title><p>Second page</p>"},
            {"later.html", "<title>Later</title>"},
            {"popup.html", "<title>Pop-up</title>"},
        };
        for (const auto& page : pages) {
            testsupport::WriteFile(std::filesystem::path(nginx_.root()) / dir_ / page.first,
                                   page.second);
        }
        standinLog_ = std::filesystem::path(logs_.path()) / "standin.log";
        hostLog_ = std::filesystem::path(logs_.path()) / "host.log";
        SetEnvironmentVariableW(L"LAUNCHER_STANDIN_LOG", standinLog_.wstring().c_str());
        // Several tests depend on these values: the hint is looked for at 300,220, the window
        // title is made of title and version, and the installer addresses carry a ";" that must
        // come out as "&".
        edition_.global = {{"title", "Test Launcher"},
                           {"version", "2.5"},
                           {"initname", "TestInit"},
                           {"gameheader", kHeader},
                           {"closeMsg", "Really quit?"},
                           {"notityTitle", "Test tray"},
                           {"notifyCloseTitle", "Exit now"},
                           {"logintexts", "Loading..."},
                           {"loginTextX", "300"},
                           {"loginTextY", "220"},
                           {"logoImg", "logo.png"},
                           {"logoX", "24"},
                           {"logoY", "76"},
                           {"flashVersion", "1"},
                           {"flashMsg", "Please install Flash"},
                           {"win7FlashUrl", "http://127.0.0.1:9/win7?a=1;b=2"},
                           {"win10FlashUrl", "http://127.0.0.1:9/win10?a=1;b=2"}};
        // Each link is an address, x, y, width, height and type. Types 1 to 3 are buttons, whose
        // size is left at 0 here; type 4 is a page area, here 560 by 310 at 140,80. Tests reach
        // the login page as links[3], so its place in the list matters.
        edition_.links = {{"http://127.0.0.1:9/news.html", 600, 404, 0, 0, 1},
                          {"", 640, 18, 0, 0, 2},
                          {"", 676, 18, 0, 0, 3},
                          {LoginUrl(), 140, 80, 560, 310, 4}};
    }

    // The host is killed first, then both variables go, including the prepared answers that only
    // one test sets; otherwise the next host would inherit them.
    void TearDown() override {
        process_.Kill();
        SetEnvironmentVariableW(L"LAUNCHER_STANDIN_LOG", nullptr);
        SetEnvironmentVariableW(L"LAUNCHER_TEST_ANSWERS", nullptr);
    }

    std::string Url(const std::string& name) const { return nginx_.Url("/" + dir_ + "/" + name); }
    std::string LoginUrl() const { return Url("login.html"); }

    // Starts the host on the edition; waits for the companion (the window with the page).
    void Start(const std::string& options = "", bool visible = true) {
        std::string package = windowtest::WritePackage(edition_, files_);
        std::wstring command = L"\"" + WinePath(WINDOW_TEST_HOST) + L"\" \"" + Wide(package) +
                               L"\" \"" + hostLog_.wstring() + L"\" launcher " + Wide(options);
        ASSERT_TRUE(process_.Start(command));
        // With visible false a hidden companion is accepted too, which the autorun start needs
        // because it shows no window at first.
        ASSERT_TRUE(testdriver::WaitUntil(
            [&] {
                companion_ = windowtest::TopWindowWithChild(process_.Pid(), kPageId, visible);
                return companion_ != nullptr;
            },
            kTimeoutMs));
        // The companion is owned by the skin window, so the owner link leads from one to the other
        // without a second search.
        translucent_ = GetWindow(companion_, GW_OWNER);
        control_ = windowtest::ControlWindow(companion_, kPageId);
        if (visible) {
            ASSERT_NE(control_, nullptr);
            // Placed and shown: its rectangle is final.
            ASSERT_TRUE(testdriver::WaitUntil([&] { return IsWindowVisible(translucent_) != 0; },
                                              kTimeoutMs));
        }
    }

    // Links can be clicked only once the page's document is complete, so tests call this between
    // Start and the first command.
    void WaitForLoginPage() {
        ASSERT_TRUE(WaitForLine(standinLog_, "document-complete " + LoginUrl()));
    }

    // Unlike a plain wait this also fetches the exit code, but the code stays as the caller set it
    // if the ended process can no longer be opened by its id.
    bool Exited(DWORD* code) {
        if (!process_.Wait(kTimeoutMs)) {
            return false;
        }
        HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_.Pid());
        if (h) {
            GetExitCodeProcess(h, code);
            CloseHandle(h);
        }
        return true;
    }

    // The navigation that proves every message posted before it has been handled.
    void Settle(const std::string& marker) {
        // Needs the login page in the control, as that is the page with this link. The marker only
        // labels a failure. Afterwards the control shows next.html, so the login page's links are
        // gone.
        ASSERT_TRUE(windowtest::SendChannel(control_, "click next.html"));
        ASSERT_TRUE(WaitForLine(standinLog_, "document-complete " + Url("next.html"))) << marker;
    }

    static ULONG_PTR gdiplus_;
    testsupport::TempDir sites_, logs_, files_;
    testsupport::NginxFixture nginx_;
    std::string dir_;
    std::filesystem::path standinLog_, hostLog_;
    windowtest::Edition edition_;
    testdriver::Process process_;
    HWND companion_ = nullptr, translucent_ = nullptr, control_ = nullptr;
};

ULONG_PTR LauncherWindowTest::gdiplus_ = 0;

// An opaque pixel of a demo image: its colour and position.
bool OpaquePixel(const char* image, int fromX, int fromY, POINT* at, COLORREF* color) {
    std::wstring path = WinePath(std::string(LAUNCHER_DEMO_EDITION) + "/" + image);
    Gdiplus::Bitmap bitmap(path.c_str());
    // Searches row by row, and each row starts at fromX again, so only the part to the right of
    // and below the starting point is looked at.
    for (int y = fromY; y < static_cast<int>(bitmap.GetHeight()); ++y) {
        for (int x = fromX; x < static_cast<int>(bitmap.GetWidth()); ++x) {
            Gdiplus::Color c;
            bitmap.GetPixel(x, y, &c);
            // Only a fully opaque pixel appears on the screen in its own colour; any other is
            // mixed with what lies behind the window.
            if (c.GetA() == 255) {
                *at = POINT{x, y};
                *color = RGB(c.GetR(), c.GetG(), c.GetB());
                return true;
            }
        }
    }
    // Also the result when the image could not be loaded, as its size is then 0 and the loops do
    // not run.
    return false;
}

TEST_F(LauncherWindowTest, ShowsSkinButtonsAndHintThenPageAreasAfterFirstDocumentComplete) {
    // A login page that never completes keeps the hint.
    edition_.links[3].url = "http://127.0.0.1:9/never.html";
    Start();
    // The skin's top left corner is the origin for image, button and hint positions, which have to
    // be turned into screen coordinates below.
    RECT window{};
    GetWindowRect(translucent_, &window);
    wchar_t title[64] = {};
    GetWindowTextW(translucent_, title, 64);
    EXPECT_STREQ(title, L"Test Launcher V2.5");
    GetWindowTextW(companion_, title, 64);
    EXPECT_STREQ(title, L"Test Launcher V2.5");

    POINT at{};
    COLORREF color = 0;
    // Starts at row 440 to stay clear of the hint, which is looked for down to row 268, and of the
    // page area, which ends at 80 + 310 = 390.
    ASSERT_TRUE(OpaquePixel("main1.png", 10, 440, &at, &color));
    EXPECT_TRUE(testdriver::WaitForPixel(
        window.left + at.x, window.top + at.y,
        [&](COLORREF c) { return testdriver::ColorNear(c, color, 8); }, kTimeoutMs))
        << "background at " << at.x << "," << at.y;
    // Button 1 is placed at 600,404 by its link, so its image pixel is looked for at that offset
    // within the window.
    ASSERT_TRUE(OpaquePixel("1_n.png", 0, 0, &at, &color));
    EXPECT_TRUE(testdriver::WaitForPixel(
        window.left + 600 + at.x, window.top + 404 + at.y,
        [&](COLORREF c) { return testdriver::ColorNear(c, color, 8); }, kTimeoutMs))
        << "button 1";
    // The hint: grey text on black at (loginTextX, loginTextY).
    EXPECT_TRUE(testdriver::WaitUntil(
        [&] {
            // Takes exactly the rectangle the loops read: 200 by 48 pixels from the hint's
            // position. Pixel is given screen coordinates, so the window's corner is added again
            // there.
            auto shot = testdriver::Screenshot::Capture(
                RECT{window.left + 300, window.top + 220, window.left + 500, window.top + 268});
            bool grey = false, black = false;
            for (int y = 220; y < 268; ++y) {
                for (int x = 300; x < 500; ++x) {
                    COLORREF c = shot.Pixel(window.left + x, window.top + y);
                    grey = grey || testdriver::ColorNear(c, RGB(0x77, 0x77, 0x77), 12);
                    // The background must be exactly black, while the grey may be off by a little.
                    // Both are needed: grey alone could come from the skin.
                    black = black || c == RGB(0, 0, 0);
                }
            }
            return grey && black;
        },
        kTimeoutMs));
    // The page has not completed, so its area must still be hidden behind the hint.
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(companion_, kPageId)));
}

TEST_F(LauncherWindowTest, PageAreasShowAfterFirstDocumentComplete) {
    Start();
    WaitForLoginPage();
    EXPECT_TRUE(testdriver::WaitUntil(
        [&] { return IsWindowVisible(GetDlgItem(companion_, kPageId)) != 0; }, kTimeoutMs));
    RECT page{};
    GetWindowRect(GetDlgItem(companion_, kPageId), &page);
    RECT window{};
    GetWindowRect(translucent_, &window);
    // The offsets are taken from the skin window because link positions are relative to it,
    // wherever on the screen it was placed.
    EXPECT_EQ(page.left - window.left, 140);
    EXPECT_EQ(page.top - window.top, 80);
    EXPECT_EQ(page.right - page.left, 560);
    EXPECT_EQ(page.bottom - page.top, 310);
    EXPECT_EQ(windowtest::LinesStarting(hostLog_, "message-box").size(), 0u);  // Flash is recent
}

struct GameLinkCase {
    const char* name;
    std::string href;     // as the page writes it
    std::string address;  // expected game address; empty: none
    const char* options = "";
};

TEST_F(LauncherWindowTest, GameLinksHandOverToTheUpdateWindow) {
    const GameLinkCase cases[] = {
        {"header at the start", "client://loadgame|http://127.0.0.1:9/game",
         "http://127.0.0.1:9/game"},
        {"header later", Url("later.html") + "?go=client://loadgame|abc",
         Url("later.html") + "?go=client://loadgame|abc"},
        {"login script", "api/login.php?user=1", Url("api/login.php?user=1")},
    };
    for (const GameLinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The host of the previous case has ended by now. Without fresh logs its lines would
        // satisfy the waits of this case at once.
        std::filesystem::remove(hostLog_);
        std::filesystem::remove(standinLog_);
        Start(c.options);
        WaitForLoginPage();
        ASSERT_TRUE(windowtest::SendChannel(control_, "click " + c.href));
        DWORD code = 0;
        ASSERT_TRUE(Exited(&code));
        auto lines = windowtest::ReadLines(hostLog_);
        ASSERT_GE(lines.size(), 2u);
        // Compares the whole list, so a link handed over twice fails as well as a wrong address.
        EXPECT_EQ(windowtest::LinesStarting(hostLog_, "game-address"),
                  std::vector<std::string>{"game-address " + c.address});
        EXPECT_TRUE(windowtest::HasLine(hostLog_, "open-update"));
    }
}

// Two situations that must not hand over: an ordinary link, and a real game link while an update
// window already exists.
TEST_F(LauncherWindowTest, OrdinaryLinkAndGameLinkWithUpdateWindowChangeNothing) {
    for (const char* options : {"", "--has-update"}) {
        SCOPED_TRACE(options);
        std::filesystem::remove(hostLog_);
        std::filesystem::remove(standinLog_);
        Start(options);
        WaitForLoginPage();
        if (*options) {
            const std::string link = "client://loadgame|http://127.0.0.1:9/game";
            ASSERT_TRUE(windowtest::SendChannel(control_, "click " + link));
            // The game link is let through, not cancelled, when an update window exists. This line
            // also proves that the event has been handled, so the checks for missing lines below
            // mean something.
            ASSERT_TRUE(WaitForLine(standinLog_, "before-navigate " + link + " cancelled=0"));
        } else {
            // Here the ordinary link is the test itself: the launcher must let next.html load and
            // do nothing else.
            Settle("ordinary link");
        }
        EXPECT_TRUE(windowtest::LinesStarting(hostLog_, "game-address").empty());
        EXPECT_FALSE(windowtest::HasLine(hostLog_, "open-update"));
        EXPECT_TRUE(IsWindowVisible(companion_));
        // Nothing has ended this host, so it must be stopped before the next round deletes the
        // logs and starts another.
        process_.Kill();
    }
}

TEST_F(LauncherWindowTest, NewWindowIsCancelledAndOpenedThroughTheShell) {
    Start();
    WaitForLoginPage();
    ASSERT_TRUE(windowtest::SendChannel(control_, "click popup.html"));
    // Both halves matter: without the cancel the browser would open a window of its own besides
    // the one from the shell.
    EXPECT_TRUE(WaitForLine(standinLog_, "new-window " + Url("popup.html") + " cancelled=1"));
    EXPECT_TRUE(WaitForLine(hostLog_, "shell-open " + Url("popup.html")));
}

TEST_F(LauncherWindowTest, PopUpWithoutAClickIsDropped) {
    Start();
    WaitForLoginPage();
    ASSERT_TRUE(windowtest::SendChannel(control_, "popup next.html"));
    EXPECT_TRUE(WaitForLine(standinLog_, "new-window " + Url("next.html") + " cancelled=1"));
    // The flags 0x4 lack the 0x2 bit of a click, which is why OpensNewWindow refuses. The address
    // itself is a plain web page and not the reason.
    EXPECT_TRUE(WaitForLine(
        hostLog_, "log launcher window: new window dropped (flags 0x4): " + Url("next.html")));
    // The click afterwards still opens: the drop was the pop-up's alone.
    ASSERT_TRUE(windowtest::SendChannel(control_, "click popup.html"));
    EXPECT_TRUE(WaitForLine(hostLog_, "shell-open " + Url("popup.html")));
    // Looked for only after the later click has been logged, so a late opening of the dropped
    // pop-up would have shown by now.
    EXPECT_FALSE(windowtest::HasLine(hostLog_, "shell-open " + Url("next.html")));
}

// The page frames two pages of its own and two advertisements from another port. A frame
// whose navigation failed loses its document, so each step below finds the next frame of
// its origin that still has one.
TEST_F(LauncherWindowTest, GameLinksFromFramesOnlyOnTheLoginPagesOrigin) {
    // A second server on the same address has another port, and that is enough to make its pages
    // another origin.
    testsupport::HttpFaultServer ads;
    ASSERT_TRUE(ads.Start());
    testsupport::FaultReply ad;
    ad.body = "<title>Ad</title><p>An advertisement.</p>";
    ads.Route("/ad.html", ad);
    ads.Route("/ad2.html", ad);
    // Replaces the login page that SetUp wrote and adds a second frame page; both have to be in
    // place before Start loads the page.
    testsupport::WriteFile(std::filesystem::path(nginx_.root()) / dir_ / "frame2.html",
                           "<title>Frame 2</title>");
    testsupport::WriteFile(std::filesystem::path(nginx_.root()) / dir_ / "login.html",
                           "<title>Login</title><iframe src=\"" + ads.Url("/ad.html") +
                               "\"></iframe><iframe src=\"" + ads.Url("/ad2.html") +
                               "\"></iframe><iframe src=\"frame.html\"></iframe>"
                               "<iframe src=\"frame2.html\"></iframe>");
    // The frame-navigate command takes an origin first and moves a frame whose document belongs to
    // it, so these strings carry no path.
    const std::string adsOrigin = "http://127.0.0.1:" + std::to_string(ads.port());
    const std::string ownOrigin = "http://127.0.0.1:" + std::to_string(nginx_.port());
    const std::string game = "client://loadgame|http://127.0.0.1:9/game";
    const std::string ignored = "log launcher window: game link ignored";
    Start();
    WaitForLoginPage();

    struct Step {
        const char* name;
        std::string command;
        std::string logged;  // the host log line the handler leaves
    };
    // The order of the steps fixes the "from" addresses. The first uses up the frame with ad.html,
    // so the second comes from ad2.html; the third uses up frame.html and leaves frame2.html for
    // the accepted link at the end.
    const Step ignoredSteps[] = {
        {"a game link from a frame of another origin", "frame-navigate " + adsOrigin + " " + game,
         ignored + " (a frame not on the login page's origin): " + game + " from " +
             ads.Url("/ad.html")},
        {"a login script from a frame of another origin",
         "frame-navigate " + adsOrigin + " " + ads.Url("/api/login.php"),
         ignored + " (a frame not on the login page's origin): " + ads.Url("/api/login.php") +
             " from " + ads.Url("/ad2.html")},
        {"a file: game address from the page's own frame",
         "frame-navigate " + ownOrigin + " client://loadgame|file:///C:/game.swf",
         ignored + " (not an http or https address): client://loadgame|file:///C:/game.swf" +
             " from " + Url("frame.html")},
    };
    // The host keeps running through all three steps. Waiting for the log line first makes sure
    // the link was judged before the checks that nothing was handed over.
    for (const Step& step : ignoredSteps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(windowtest::SendChannel(control_, step.command));
        EXPECT_TRUE(WaitForLine(hostLog_, step.logged));
        EXPECT_TRUE(windowtest::LinesStarting(hostLog_, "game-address").empty());
        EXPECT_TRUE(IsWindowVisible(companion_));
    }

    // The page's own frame is taken.
    ASSERT_TRUE(windowtest::SendChannel(control_, "frame-navigate " + ownOrigin + " " + game));
    DWORD code = 0;
    ASSERT_TRUE(Exited(&code));
    // Exactly one address over the whole run, so none of the ignored links was handed over late.
    EXPECT_EQ(windowtest::LinesStarting(hostLog_, "game-address"),
              std::vector<std::string>{"game-address http://127.0.0.1:9/game"});
    EXPECT_TRUE(windowtest::HasLine(hostLog_, "open-update"));
}

TEST_F(LauncherWindowTest, UiHandlerOnPageAndFrameWithoutContextMenu) {
    Start();
    WaitForLoginPage();
    EXPECT_TRUE(WaitForLine(standinLog_, "ui-handler " + LoginUrl()));
    EXPECT_TRUE(WaitForLine(standinLog_, "ui-handler " + Url("frame.html")));
    EXPECT_TRUE(WaitForLine(standinLog_, "silent 1"));
    // The host may be asked for its flags more than once, so it is enough that one answer has both
    // bits.
    bool flags = false;
    for (const std::string& line : windowtest::LinesStarting(standinLog_, "host-info 0x")) {
        // Skips the 12 characters of "host-info 0x" and reads the rest as hexadecimal: "host-info
        // 0xC" gives 12, which has both bits of the mask.
        unsigned long value = std::stoul(line.substr(12), nullptr, 16);
        flags = flags || (value & 0xC) == 0xC;  // no 3-D border, no scroll bars
    }
    EXPECT_TRUE(flags);
    // The empty target stands for the page itself; the second round clicks in the frame, which has
    // a document and a handler of its own.
    for (const std::string& target : {std::string(), Url("frame.html")}) {
        // The log keeps the line of the previous round, so the wait is for one more than before
        // and not just for any.
        size_t before = windowtest::LinesStarting(standinLog_, "context-menu").size();
        ASSERT_TRUE(
            windowtest::SendChannel(control_, target.empty() ? "rclick" : "rclick " + target));
        ASSERT_TRUE(testdriver::WaitUntil(
            [&] { return windowtest::LinesStarting(standinLog_, "context-menu").size() > before; },
            kTimeoutMs));
        EXPECT_EQ(windowtest::LinesStarting(standinLog_, "context-menu").back(),
                  "context-menu shown=0");
    }
}

// The registered control is set against a required 33.9. An outdated one leads to a prompt, then
// to the installer page for the Windows version in use, and to the end of the launcher; a recent
// one changes nothing.
TEST_F(LauncherWindowTest, FlashCheckBothWaysAndInstallerByWindowsVersion) {
    edition_.global["flashVersion"] = "33.9";
    struct Case {
        const char* progIdVersion;
        const char* nt;
        bool prompt;
        const char* installer;
    };
    // Version 6.1 gets the win7 address, while 6.2 and 10.0 get the win10 one. The ";" of the
    // configured address arrives as "&". A version that is not a number counts as outdated.
    const Case cases[] = {
        {"32", "--nt=6.1", true, "http://127.0.0.1:9/win7?a=1&b=2"},
        {"32", "--nt=10.0", true, "http://127.0.0.1:9/win10?a=1&b=2"},
        {"32", "--nt=6.2", true, "http://127.0.0.1:9/win10?a=1&b=2"},
        {"x", "--nt=10.0", true, "http://127.0.0.1:9/win10?a=1&b=2"},
        {"34", "--nt=10.0", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.progIdVersion) + " " + c.nt);
        ASSERT_TRUE(RegisterFlash(c.progIdVersion));
        std::filesystem::remove(hostLog_);
        std::filesystem::remove(standinLog_);
        Start(c.nt);
        WaitForLoginPage();
        if (c.prompt) {
            DWORD code = 0;
            ASSERT_TRUE(Exited(&code));
            // The text before the bar is the caption, taken from initname, and the rest is
            // flashMsg. Answer 1 is OK, given here without any prepared answers.
            EXPECT_TRUE(windowtest::HasLine(
                hostLog_, "message-box 0x3101 answer=1 TestInit|Please install Flash"));
            EXPECT_TRUE(
                windowtest::HasLine(hostLog_, std::string("shell-open IEXPLORE ") + c.installer));
        } else {
            // There is no log line for a check that passed, so a full navigation has to go by
            // before the missing message box proves anything.
            Settle("no prompt");
            EXPECT_TRUE(windowtest::LinesStarting(hostLog_, "message-box").empty());
            process_.Kill();
        }
    }
    // Leaves a version behind that passes the check; the "x" or 32 of another case would otherwise
    // bring the prompt into tests that run later.
    ASSERT_TRUE(RegisterFlash("34"));
}

TEST_F(LauncherWindowTest, F5ReloadsEscAndEnterNeverClose) {
    Start();
    WaitForLoginPage();
    // The first load has already logged such a line, so the reload shows only as a higher count.
    size_t loads = windowtest::LinesStarting(standinLog_, "navigate " + LoginUrl()).size();
    // Each of the three windows can have the keyboard focus, and Esc or Enter must not act as a
    // dialog's Cancel or OK in any of them.
    for (HWND target : {control_, companion_, translucent_}) {
        testdriver::PostKey(target, VK_ESCAPE);
        testdriver::PostKey(target, VK_RETURN);
    }
    // Posted after the other keys, so once the reload shows, the Esc and Enter sent to the same
    // control have been taken from the queue.
    testdriver::PostKey(control_, VK_F5);
    EXPECT_TRUE(testdriver::WaitUntil(
        [&] {
            return windowtest::LinesStarting(standinLog_, "navigate " + LoginUrl()).size() > loads;
        },
        kTimeoutMs));
    EXPECT_TRUE(IsWindowVisible(companion_));
    EXPECT_TRUE(IsWindowVisible(translucent_));
}

TEST_F(LauncherWindowTest, CloseAsksAndClosesOnlyOnOk) {
    // The answers are used in order: 2 is Cancel for the first question and 1 is OK for the
    // second. The host takes them from its environment, so they are set before Start.
    SetEnvironmentVariableW(L"LAUNCHER_TEST_ANSWERS", L"2,1");
    Start();
    // Sends the close command straight to the companion, as a close button would.
    PostMessageW(companion_, WM_COMMAND, 203, 0);
    ASSERT_TRUE(WaitForLine(hostLog_, "message-box 0x3101 answer=2 TestInit|Really quit?"));
    // The page must still follow a link after Cancel, which shows a launcher that works and not
    // merely a window that is still there.
    Settle("after Cancel");
    EXPECT_TRUE(IsWindowVisible(companion_));
    PostMessageW(companion_, WM_COMMAND, 203, 0);
    DWORD code = 0;
    ASSERT_TRUE(Exited(&code));
    EXPECT_TRUE(windowtest::HasLine(hostLog_, "message-box 0x3101 answer=1 TestInit|Really quit?"));
}

// An autorun start shows only the tray icon. A click on it removes the icon and opens the windows,
// and its menu can end the launcher.
TEST_F(LauncherWindowTest, AutorunWaitsInTheTray) {
    Start("--autorun", false);
    ASSERT_TRUE(WaitForLine(hostLog_,
                            "tray add size=936 id=128 flags=7 message=2025 icon=1 tip=Test tray"));
    EXPECT_EQ(windowtest::VisibleWindows(process_.Pid()), 0u);
    // The icon's id is in wParam and the mouse message in lParam. Only a released left button on
    // icon 128 is meant to open the launcher; the move and the click for icon 127 come first as
    // messages to be passed over.
    PostMessageW(companion_, kTrayMessage, 128, WM_MOUSEMOVE);
    PostMessageW(companion_, kTrayMessage, 127, WM_LBUTTONUP);  // another icon
    PostMessageW(companion_, kTrayMessage, 128, WM_LBUTTONUP);
    ASSERT_TRUE(WaitForLine(hostLog_, "autorun 0"));
    EXPECT_TRUE(WaitForLine(
        hostLog_, "tray delete size=936 id=128 flags=7 message=2025 icon=1 tip=Test tray"));
    EXPECT_TRUE(testdriver::WaitUntil(
        [&] { return IsWindowVisible(companion_) && IsWindowVisible(translucent_); }, kTimeoutMs));

    // Posted directly to the window, so the menu can be tested although the icon itself has been
    // deleted.
    PostMessageW(companion_, kTrayMessage, 128, WM_RBUTTONUP);
    HWND menu = nullptr;
    ASSERT_TRUE(testdriver::WaitUntil(
        [&] {
            // #32768 is the window class of every Windows menu. The menu has no title to look for,
            // and it must be visible before it can take keys.
            menu = FindWindowW(L"#32768", nullptr);
            return menu && IsWindowVisible(menu);
        },
        kTimeoutMs));
    // Its one item (IDCANCEL, "Exit now") ends both windows.
    testdriver::PostKey(menu, VK_DOWN);
    // Down has selected the first item, and Enter now chooses it.
    testdriver::PostKey(menu, VK_RETURN);
    DWORD code = 0;
    ASSERT_TRUE(Exited(&code));
}

// A button's images are named after its place in the list of links, counted from 1, and not after
// its type. The page area uses up number 5 without needing images.
TEST_F(LauncherWindowTest, ButtonImagesAskedForExactlyByLinkNumber) {
    // Links 1-4, 6, 7 buttons, 5 a page area: 5_n.png / 5_d.png are never asked for.
    std::map<std::string, std::string> images;
    // Copies of button 1's images are enough, as only the file names matter here. None are written
    // for 5, so asking for them would bring up an error message.
    for (int n : {4, 6, 7}) {
        images[std::to_string(n) + "_n.png"] =
            testsupport::ReadFile(std::string(LAUNCHER_DEMO_EDITION) + "/1_n.png");
        images[std::to_string(n) + "_d.png"] =
            testsupport::ReadFile(std::string(LAUNCHER_DEMO_EDITION) + "/1_d.png");
    }
    edition_.extra = images;
    windowtest::Edition::Link page = edition_.links[3];
    // Link 4 has type 1 and link 6 type 2, so building file names from the type would ask for
    // other images than the ones added above.
    edition_.links = {{"", 10, 10, 0, 0, 1},
                      {"", 50, 10, 0, 0, 2},
                      {"", 90, 10, 0, 0, 3},
                      {"", 130, 10, 0, 0, 1},
                      page,
                      {"", 170, 10, 0, 0, 2},
                      {"", 210, 10, 0, 0, 3}};
    Start();
    // Counts the companion's direct children of class Button; the comparison gives 1 or 0 and
    // ignores letter case.
    size_t buttons = 0;
    for (HWND child = GetWindow(companion_, GW_CHILD); child;
         child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[32] = {};
        GetClassNameW(child, cls, 32);
        buttons += _wcsicmp(cls, L"Button") == 0;
    }
    // Seven links less the one page area.
    EXPECT_EQ(buttons, 6u);
    EXPECT_TRUE(windowtest::LinesStarting(hostLog_, "message-box").empty());
    process_.Kill();

    // Without 6_d.png the build stops at link 6 and says so.
    images.erase("6_d.png");
    edition_.extra = images;
    // Clears the first run's log, so that a message found below belongs to the second run.
    std::filesystem::remove(hostLog_);
    Start();
    // The message marks the point where the build gave up, so counting before it appears could
    // catch the buttons half made.
    ASSERT_TRUE(testdriver::WaitUntil(
        [&] { return !windowtest::LinesStarting(hostLog_, "message-box").empty(); }, kTimeoutMs));
    size_t built = 0;
    for (HWND child = GetWindow(companion_, GW_CHILD); child;
         child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[32] = {};
        GetClassNameW(child, cls, 32);
        built += _wcsicmp(cls, L"Button") == 0;
    }
    // Links 1 to 4 became buttons, 5 is the page area, 6 failed, and 7 was not reached although
    // its images are there.
    EXPECT_EQ(built, 4u);
}

}  // namespace
