// The update window under Wine, in the real Launcher.exe started straight with a game
// address (the demo edition's skin, firstUrl of one character), against two fault servers
// of the test's own: the game site (game page, companion, movie) and the update server
// (a version document that asks for no self-update). Busy local ports, a movie that
// appears late, input that must do nothing, a drag, and the close button.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/tests/launcher_process_win32.h"
#include "tests/support/files.h"
#include "tests/support/http_fault_server.h"
#include "tests/support/http_socket.h"
#include "tests/support/swf_writer.h"
#include "tests/support/temp_dir.h"
#include "tools/testdriver.h"

using namespace launchertest;
using testsupport::FaultReply;
using testsupport::HttpFaultServer;

namespace {

std::filesystem::path g_edition;  // the demo edition's folder
std::wstring g_out;               // the test's output folder (screenshots)

constexpr int kWait = 2 * testdriver::kWaitMs;
// The ids of the window's progress bar and close button.
constexpr int kProgressId = 350;
constexpr int kCloseId = 352;
// Progress positions: one step for the game page, the movie ready.
constexpr int kPageStep = 250;
constexpr int kMovieReady = 750;

const char* const kGamePage = "/game.xml";
const char* const kCompanion = "/asyn.txt";
const char* const kMovie = "/cdn/GameFrame.swf";
const char* const kVersionDocument = "/launcher/version.txt";
const char* const kEditionVersion = "1.0.0";
// The caption of the framework's boxes: the executable's name without its extension.
const wchar_t* const kApplicationName = L"Launcher";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Listening sockets on consecutive loopback ports, which the launcher's local server
// then finds busy.
class BusyPorts {
public:
    BusyPorts() {
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~BusyPorts() {
        for (SOCKET s : sockets_) {
            closesocket(s);
        }
        if (started_) {
            WSACleanup();
        }
    }
    BusyPorts(const BusyPorts&) = delete;
    BusyPorts& operator=(const BusyPorts&) = delete;

    // count 0: a first port that the system picked (bind to port 0); the launcher takes the
    // first free one from there, whichever it is, so nothing needs holding.
    // Otherwise holds count ports from a first port of its choosing, where the port after
    // them is free. They are drawn below 10000, where no other test of ours draws ports
    // (those draw from 10000 up), and below Linux's range for outgoing connections, so that
    // nothing takes the free port between this check and the launcher's bind.
    bool Take(int count) {
        if (count == 0 && started_) {
            SOCKET s = Listen(0);
            sockaddr_in address{};
            int length = sizeof(address);
            bool named = s != INVALID_SOCKET &&
                         getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0;
            if (s != INVALID_SOCKET) {
                closesocket(s);
            }
            first_ = named ? ntohs(address.sin_port) : 0;
            return first_ != 0;
        }
        std::mt19937 pick(GetCurrentProcessId() * 7919u + GetTickCount());
        for (int attempt = 0; attempt < 200 && started_; ++attempt) {
            int first = 2000 + static_cast<int>(pick() % (9800 - 2000 - count));
            bool all = true;
            for (int port = first; port < first + count && all; ++port) {
                SOCKET s = Listen(port);
                all = s != INVALID_SOCKET;
                if (all) {
                    sockets_.push_back(s);
                }
            }
            SOCKET next = all ? Listen(first + count) : INVALID_SOCKET;
            if (next != INVALID_SOCKET) {
                closesocket(next);
                first_ = first;
                return true;
            }
            for (SOCKET s : sockets_) {
                closesocket(s);
            }
            sockets_.clear();
        }
        return false;
    }
    int first() const { return first_; }

private:
    static SOCKET Listen(int port) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) {
            return s;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<u_short>(port));
        if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(s, 1) != 0) {
            closesocket(s);
            return INVALID_SOCKET;
        }
        return s;
    }

    bool started_ = false;
    std::vector<SOCKET> sockets_;
    int first_ = 0;
};

HWND FindChildWithText(HWND parent, const std::wstring& text) {
    struct Search {
        const std::wstring& text;
        HWND found;
    } search{text, nullptr};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (testdriver::Describe(child).text == s->text) {
                s->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

POINT Offset(const RECT& from, const RECT& to) {
    return POINT{to.left - from.left, to.top - from.top};
}

class UpdateWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site_.Start());
        ASSERT_TRUE(updates_.Start());
        FaultReply version;
        version.body = std::string(kEditionVersion) + "\n";  // not newer: no self-update
        updates_.Route(kVersionDocument, version);
        folder_ = WindowsPath(temp_.path()) + L"\\app";
        CreateDirectoryW(folder_.c_str(), nullptr);
        exe_ = folder_ + L"\\Launcher.exe";
        log_ = WindowsPath(temp_.path()) + L"\\launcher.log";
        // The cursor stays off the update window (centred on the screen) throughout: Wine
        // then adds no mouse moves of its own to what a test posts.
        SetCursorPos(kCursorHome.x, kCursorHome.y);
    }
    void TearDown() override {
        launcher_.Kill();
        EndProcessesOf(exe_);  // a fresh launcher that the close button started
    }

    // The demo edition, started by the game address on its command line, with this test's
    // servers and first local port.
    void WriteLauncher(int connectPort) {
        std::string cg = testsupport::ReadFile(g_edition / "cg.txt");
        for (size_t at; (at = cg.find(kDemoSite)) != std::string::npos;) {
            cg.replace(at, std::string(kDemoSite).size(), site_.Url("/"));
        }
        std::map<std::string, std::string> keys = {
            {"firstUrl", "x"},
            {"server", "127.0.0.1"},
            {"port", std::to_string(updates_.port())},
            {"versionUrl", kVersionDocument},
            {"version", kEditionVersion},
            {"connectPort", std::to_string(connectPort)},
        };
        WriteText(exe_, LauncherImage() + EditionFromFolder(g_edition, WithGlobals(cg, keys)));
    }
    bool StartLauncher() {
        SetEnvironmentVariableW(L"LAUNCHER_LOG", log_.c_str());
        bool started = launcher_.Start(L"\"" + exe_ + L"\" " + Wide(site_.Url(kGamePage)));
        SetEnvironmentVariableW(L"LAUNCHER_LOG", nullptr);
        return started;
    }
    // The site answers the game page only when the test releases it: the window waits.
    void HoldTheGamePage() {
        FaultReply held;
        held.holdBeforeHeaders = true;
        site_.Route(kGamePage, held);
    }
    // A launcher whose update window waits for the game page.
    HWND StartWaitingForThePage() {
        HoldTheGamePage();
        BusyPorts free;
        if (!free.Take(0)) {
            return nullptr;
        }
        WriteLauncher(free.first());
        if (!StartLauncher() || !site_.WaitForRequests(1, kWait)) {
            return nullptr;
        }
        return WaitForUpdateWindow();
    }

    // The update window: the launcher's dialog with the progress bar and close button.
    HWND FindUpdateWindow() {
        for (HWND hwnd : testdriver::TopWindows(launcher_.Pid(), true)) {
            if (GetDlgItem(hwnd, kProgressId) != nullptr && GetDlgItem(hwnd, kCloseId) != nullptr) {
                return hwnd;
            }
        }
        return nullptr;
    }
    HWND WaitForUpdateWindow() {
        HWND found = nullptr;
        testdriver::WaitUntil([&] { return (found = FindUpdateWindow()) != nullptr; }, kWait);
        return found;
    }
    // A message box of the launcher that shows text.
    HWND WaitForMessageBox(const std::wstring& text) {
        HWND found = nullptr;
        testdriver::WaitUntil(
            [&] {
                for (HWND hwnd : testdriver::TopWindows(launcher_.Pid(), true)) {
                    if (testdriver::Describe(hwnd).className == L"#32770" &&
                        FindChildWithText(hwnd, text) != nullptr) {
                        found = hwnd;
                        return true;
                    }
                }
                return false;
            },
            kWait);
        return found;
    }
    int ProgressPosition(HWND window) {
        DWORD_PTR position = 0;
        SendMessageTimeoutW(GetDlgItem(window, kProgressId), PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG,
                            testdriver::kWaitMs, &position);
        return static_cast<int>(position);
    }
    std::string Log() { return ReadText(log_); }
    bool WaitForLog(const std::string& text) { return WaitForText(log_, text, kWait); }
    // Requests of the site for path, with or without a query.
    std::vector<testsupport::RecordedRequest> RequestsFor(const std::string& path) {
        std::vector<testsupport::RecordedRequest> found;
        for (const auto& request : site_.Requests()) {
            if (request.path.substr(0, request.path.find('?')) == path) {
                found.push_back(request);
            }
        }
        return found;
    }

    // A drag by (dx, dy) from the cursor's place, pressed at `from` (client coordinates of
    // `target`): the press and the moves are posted to the target, so they pass the
    // window's message loop as a mouse's would, each with the cursor position of its
    // posting. The cursor itself stays off the window. Without release the button goes up
    // where the window does not see it.
    void Drag(HWND target, POINT from, int dx, int dy, bool release) {
        POINT at;
        GetCursorPos(&at);
        PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
        SetCursorPos(at.x + dx, at.y + dy);
        LPARAM to = MAKELPARAM(from.x + dx, from.y + dy);
        PostMessageW(target, WM_MOUSEMOVE, MK_LBUTTON, to);
        if (release) {
            PostMessageW(target, WM_LBUTTONUP, 0, to);
        }
    }
    // The same on the window's background.
    void Drag(HWND window, int dx, int dy, bool release) {
        Drag(window, POINT{LOWORD(kBackground), HIWORD(kBackground)}, dx, dy, release);
    }
    // A move of the cursor by (dx, dy) with no button down.
    void Hover(HWND window, int dx, int dy) {
        POINT at;
        GetCursorPos(&at);
        SetCursorPos(at.x + dx, at.y + dy);
        PostMessageW(window, WM_MOUSEMOVE, 0, kBackground);
    }
    // Waits until the window has moved by one of the offsets from `from`; which one, or
    // -1 when it went away first.
    int WaitForOffset(HWND window, const RECT& from, const std::vector<POINT>& offsets) {
        int which = -1;
        testdriver::WaitUntil(
            [&] {
                if (!IsWindowVisible(window)) {
                    return true;
                }
                POINT moved = Offset(from, testdriver::Describe(window).rect);
                for (size_t i = 0; i < offsets.size(); ++i) {
                    if (moved.x == offsets[i].x && moved.y == offsets[i].y) {
                        which = static_cast<int>(i);
                        return true;
                    }
                }
                return false;
            },
            kWait);
        return which;
    }

    static constexpr POINT kCursorHome{8, 8};
    // A point of the window's background (client coordinates), clear of the controls.
    static constexpr LPARAM kBackground = MAKELPARAM(20, 20);
    static constexpr const char* kDemoSite = "http://127.0.0.1:8080/";

    testsupport::TempDir temp_;
    HttpFaultServer site_, updates_;
    testdriver::Process launcher_;
    std::wstring folder_, exe_, log_;
};

// ---- Busy local ports ----

struct PortsCase {
    const char* name;
    int busy;    // ports taken from the configured first one on
    bool bound;  // a free one is left in the range of 200
};

class UpdateWindowPorts : public UpdateWindow, public ::testing::WithParamInterface<PortsCase> {};

TEST_P(UpdateWindowPorts, GamePageCarriesTheFirstFreePortOrNothingIsRequested) {
    const PortsCase& c = GetParam();
    HoldTheGamePage();  // the window stays where the port left it
    BusyPorts ports;
    ASSERT_TRUE(ports.Take(c.busy));
    WriteLauncher(ports.first());
    ASSERT_TRUE(StartLauncher());

    if (c.bound) {
        const int expected = ports.first() + c.busy;
        ASSERT_TRUE(site_.WaitForRequests(1, kWait)) << Log();
        EXPECT_EQ(site_.Requests()[0].path, std::string(kGamePage) +
                                                "?connectPort=" + std::to_string(expected) +
                                                "&clientVersion=" + kEditionVersion);
        EXPECT_TRUE(Contains(Log(), "bind port " + std::to_string(expected))) << Log();
        // The local server listens there.
        testsupport::net::Socket probe = testsupport::net::ConnectLoopback(expected);
        EXPECT_NE(probe, testsupport::net::kInvalidSocket);
        testsupport::net::CloseSocket(probe);
        return;
    }
    HWND box = WaitForMessageBox(L"Bind port fail");
    ASSERT_NE(box, nullptr) << Log();
    EXPECT_EQ(testdriver::Describe(box).text, kApplicationName);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    HWND window = WaitForUpdateWindow();
    ASSERT_NE(window, nullptr) << Log();
    // The version answer reaches the self-update only through the window's one-second
    // pump: the window has been running past its start by then.
    ASSERT_TRUE(WaitForLog("-> self-update")) << Log();
    EXPECT_EQ(site_.RequestCount(), 0u);
    EXPECT_FALSE(Contains(Log(), "request 1 sent")) << Log();
    // A dead end that waits for the player: shown, the bar where it started.
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(ProgressPosition(window), 0);
}

INSTANTIATE_TEST_SUITE_P(Busy, UpdateWindowPorts,
                         ::testing::Values(PortsCase{"FirstBusy", 1, true},
                                           PortsCase{"AllButTheLastBusy", 199, true},
                                           PortsCase{"AllBusy", 200, false}),
                         [](const ::testing::TestParamInfo<PortsCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Messages ----

// The window's own boxes carry the application's name as their caption, as the
// framework's do; this one is owned by the window.
TEST_F(UpdateWindow, MessageBoxesCarryTheApplicationsName) {
    FaultReply page;
    page.body = "<root><flashVars>a</flashVars><cdnUrl/><asynUrl>x</asynUrl></root>";
    site_.Route(kGamePage, page);
    BusyPorts free;
    ASSERT_TRUE(free.Take(0));
    WriteLauncher(free.first());
    ASSERT_TRUE(StartLauncher());
    HWND box = WaitForMessageBox(L"xml param error");
    ASSERT_NE(box, nullptr) << Log();
    EXPECT_EQ(testdriver::Describe(box).text, kApplicationName);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// ---- The movie ----

TEST_F(UpdateWindow, MovieMissingAtFirstIsFetchedOnceItAppearsAndTheGameOpens) {
    FaultReply page;
    page.body = "<root><flashVars>user=7</flashVars><cdnUrl>" + site_.Url("/cdn/") +
                "</cdnUrl><asynUrl>" + site_.Url(kCompanion) + "</asynUrl></root>";
    site_.Route(kGamePage, page);
    FaultReply companion;
    companion.body = "ok";
    site_.Route(kCompanion, companion);
    BusyPorts free;
    ASSERT_TRUE(free.Take(0));
    WriteLauncher(free.first());
    ASSERT_TRUE(StartLauncher());

    // The movie is not there yet: 404.
    ASSERT_TRUE(testdriver::WaitUntil([&] { return !RequestsFor(kMovie).empty(); }, kWait))
        << Log();
    HWND window = WaitForUpdateWindow();
    ASSERT_NE(window, nullptr);
    const size_t missing = RequestsFor(kMovie).size();

    // It appears, and holds most of its bytes back for a moment.
    testsupport::SwfMovie swf;
    swf.payloadBytes = 1 << 20;
    const std::string movie = testsupport::WriteSwf(swf);
    FaultReply published;
    published.body = movie;
    published.lastModified = "Mon, 01 Jan 2024 00:00:00 GMT";
    published.honourRange = true;
    FaultReply stalled = published;
    stalled.stallAfter = movie.size() * 3 / 5;
    site_.Route(kMovie, stalled);

    // The bar follows the bytes received (the downloader counts them a read buffer at a
    // time): past the page's step, short of the ready movie, and no further than the
    // bytes sent so far allow.
    const int sentSoFar = kPageStep + static_cast<int>((kMovieReady - kPageStep) *
                                                       static_cast<int64_t>(stalled.stallAfter) /
                                                       static_cast<int64_t>(movie.size()));
    int position = 0;
    EXPECT_TRUE(testdriver::WaitUntil(
        [&] {
            position = ProgressPosition(window);
            return position > kPageStep;
        },
        kWait))
        << position;
    EXPECT_LE(position, sentSoFar);
    if (!g_out.empty()) {
        testdriver::Screenshot::Capture(testdriver::Describe(window).rect)
            .SaveBmp(g_out + L"\\update-window-downloading.bmp");
    }
    site_.Route(kMovie, published);
    site_.Release(8);  // the stalled answer, and any that a retry stalled meanwhile

    ASSERT_TRUE(WaitForLog("game window: initialised")) << Log();
    EXPECT_GT(RequestsFor(kMovie).size(), missing);
    std::string log = Log();
    // The one download was retried by the downloader, not asked for again.
    EXPECT_EQ(CountOf(log, "download 4 queued"), 1u) << log;
    EXPECT_LT(log.find("download 4 done -> update window"),
              log.find("update window: opening the game window"))
        << log;
    EXPECT_EQ(ReadText(folder_ + L"\\demo_edition\\GameFrame.swf"), movie);
    // The game window took over from the update window.
    EXPECT_TRUE(testdriver::WaitUntil([&] { return !IsWindowVisible(window); }, kWait));
    EXPECT_TRUE(testdriver::WaitUntil(
        [&] {
            for (HWND hwnd : testdriver::TopWindows(launcher_.Pid(), true)) {
                if (hwnd != window) {
                    return true;
                }
            }
            return false;
        },
        kWait));
}

// ---- Input ----

TEST_F(UpdateWindow, EnterEscAndRightClickDoNothing) {
    HWND window = StartWaitingForThePage();
    ASSERT_NE(window, nullptr) << Log();
    const RECT before = testdriver::Describe(window).rect;

    GUITHREADINFO thread{};
    thread.cbSize = sizeof(thread);
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread);
    std::vector<HWND> targets = {window};
    if (thread.hwndFocus != nullptr && thread.hwndFocus != window) {
        targets.push_back(thread.hwndFocus);
    }
    for (HWND target : targets) {
        testdriver::PostKey(target, VK_RETURN);
        testdriver::PostKey(target, VK_ESCAPE);
    }
    PostMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, kBackground);
    PostMessageW(window, WM_RBUTTONUP, 0, kBackground);
    // Posted messages are handled in order: once a drag posted after them has moved the
    // window, the keys and the click have been handled.
    Drag(window, 25, 15, true);
    ASSERT_EQ(WaitForOffset(window, before, {POINT{25, 15}}), 0)
        << "the window went or did not move";

    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(FindUpdateWindow(), window);
    EXPECT_FALSE(launcher_.Wait(0));
    std::string log = Log();
    EXPECT_FALSE(Contains(log, "update window: closed")) << log;
    EXPECT_FALSE(Contains(log, "new instance")) << log;
    EXPECT_EQ(testdriver::TopWindows(launcher_.Pid(), true).size(), 1u);
}

TEST_F(UpdateWindow, DragByTheBackgroundMovesTheWindowByTheDrag) {
    HWND window = StartWaitingForThePage();
    ASSERT_NE(window, nullptr) << Log();
    const RECT before = testdriver::Describe(window).rect;

    Drag(window, 30, 20, true);
    ASSERT_EQ(WaitForOffset(window, before, {POINT{30, 20}}), 0);
    // A press and a move, and the button goes up where the window does not see it: the
    // next move without the button leaves the window where it is.
    Drag(window, 10, 10, false);
    ASSERT_EQ(WaitForOffset(window, before, {POINT{40, 30}}), 0);
    Hover(window, 50, 50);
    Drag(window, -20, -10, true);
    ASSERT_EQ(WaitForOffset(window, before, {POINT{20, 20}, POINT{70, 70}}), 0)
        << "the window followed a move without the button";
    // A press on the close button, moved off it and released there, is no drag (and no
    // click): only the background drag after it moves the window.
    HWND close = GetDlgItem(window, kCloseId);
    ASSERT_NE(close, nullptr);
    Drag(close, POINT{2, 2}, 120, 60, true);
    Drag(window, 10, 10, true);
    EXPECT_EQ(WaitForOffset(window, before, {POINT{30, 30}, POINT{150, 90}}), 0)
        << "a press on the close button dragged the window";
}

// ---- The close button ----

TEST_F(UpdateWindow, CloseButtonEndsTheWindowStartsAFreshLauncherAndLateAnswersDoNothing) {
    HWND window = StartWaitingForThePage();
    ASSERT_NE(window, nullptr) << Log();
    HWND close = GetDlgItem(window, kCloseId);
    ASSERT_NE(close, nullptr);

    testdriver::Click(close, 5, 5);
    // The game page answers once the window has closed, while the launcher is still
    // ending: an answer still taken after the close (a pump left running, a route to the
    // closed window) shows below as "answer 1", a companion or movie request or a running
    // game window. Released before the close, the answer would wake the window ahead of
    // the click.
    ASSERT_TRUE(WaitForLog("update window: closed with")) << Log();
    site_.Release(1);
    EXPECT_TRUE(launcher_.Wait(kWait)) << Log();
    // The fresh launcher, started without the address, goes to its launcher window.
    ASSERT_TRUE(WaitForLog("window chosen: launcher window")) << Log();

    std::string log = Log();
    EXPECT_TRUE(Contains(log, "new instance started")) << log;
    EXPECT_EQ(CountOf(log, "start-up: "), 2u) << log;
    EXPECT_FALSE(Contains(log, "answer 1 ")) << log;
    EXPECT_FALSE(Contains(log, "game window: running")) << log;
    // Nothing that the document would have led to.
    EXPECT_TRUE(RequestsFor(kCompanion).empty());
    EXPECT_TRUE(RequestsFor(kMovie).empty());
    EXPECT_EQ(EndProcessesOf(exe_), 1);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: update_window_test LAUNCHER.EXE EDITION_DIR [OUT_DIR]\n");
        return 2;
    }
    SetLauncherPath(argv[1]);
    g_edition = std::filesystem::path(FromLinuxPath(argv[2]));
    if (argc > 3) {
        g_out = FromLinuxPath(argv[3]);
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(g_out), ignored);
    }
    return RUN_ALL_TESTS();
}
