// The stand-alone Flash window under wine64, in the window test host, with the stand-in
// movie player: it plays the package's launcher movie and follows the movie's commands.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/tests/window_test_support.h"
#include "tests/support/files.h"
#include "tests/support/swf_writer.h"

namespace {

using windowtest::kTimeoutMs;
using windowtest::WaitForLine;

// The control id of the movie's child window. Start recognises the Flash window by it, since no
// title is needed for that.
constexpr int kMovieId = 500;

// Widens byte by byte without decoding, so it is right for ASCII text only.
std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Builds the channel text for a FlashCall event with no arguments. The name goes into the XML
// attribute unescaped, so it must not hold quotes, ampersands or angle brackets.
std::string Invoke(const std::string& name) {
    return "FlashCall <invoke name=\"" + name +
           "\" returntype=\"xml\"><arguments></arguments></invoke>";
}

// SetUp only prepares the edition and the log paths; no window exists until a test calls Start. A
// test that needs another package must change edition_ before that, because Start writes the
// package and runs the host on it.
class FlashWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        standinLog_ = std::filesystem::path(logs_.path()) / "standin.log";
        hostLog_ = std::filesystem::path(logs_.path()) / "host.log";
        // Has to be set before Start, as a process gets its environment when it is created.
        // TearDown removes it again so that it does not leak into other tests.
        SetEnvironmentVariableW(L"LAUNCHER_STANDIN_LOG", standinLog_.wstring().c_str());
        testsupport::SwfMovie swf;
        swf.widthPx = 400;
        swf.heightPx = 300;
        movie_ = testsupport::WriteSwf(swf);
        edition_.global = {{"title", "Flash Launcher"}, {"version", "1.0"},
                           {"BoPlaySwf", "1"},          {"loginWidth", "400"},
                           {"loginHeight", "300"},      {"flashVersion", "1"}};
        // The third link exists but is a file: address, so "!3" can be refused only for its
        // scheme, while "!4" is refused because there is no such link.
        edition_.links = {{"http://127.0.0.1:9/one.html", 0, 0, 0, 0, 1},
                          {"http://127.0.0.1:9/two.html", 0, 0, 0, 0, 2},
                          {"file:///c:/windows/notepad.exe", 0, 0, 0, 0, 3}};
        edition_.extra = {{"launcher.swf", movie_}};
    }
    void TearDown() override {
        process_.Kill();
        SetEnvironmentVariableW(L"LAUNCHER_STANDIN_LOG", nullptr);
    }

    void Start() {
        std::string package = windowtest::WritePackage(edition_, files_);
        std::wstring command = L"\"" + WinePath(WINDOW_TEST_HOST) + L"\" \"" + Wide(package) +
                               L"\" \"" + hostLog_.wstring() + L"\" flash";
        ASSERT_TRUE(process_.Start(command));
        // The host needs time to create its window, so this polls until a visible top window of
        // that process has the movie control, and keeps it in window_.
        ASSERT_TRUE(testdriver::WaitUntil(
            [&] {
                window_ = windowtest::TopWindowWithChild(process_.Pid(), kMovieId, true);
                return window_ != nullptr;
            },
            kTimeoutMs));
        control_ = windowtest::ControlWindow(window_, kMovieId);
        ASSERT_NE(control_, nullptr);
    }

    static std::wstring WinePath(const std::string& unixPath) {
        std::wstring path = L"Z:" + Wide(unixPath);
        for (wchar_t& c : path) {
            if (c == L'/') {
                c = L'\\';
            }
        }
        return path;
    }

    // Waits for the host to end by itself. On false the code is of no use: it is untouched if the
    // process could not be opened, and STILL_ACTIVE if the wait ran out.
    bool Exited(DWORD* code) {
        HANDLE h =
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, process_.Pid());
        if (!h) {
            return false;
        }
        bool done = WaitForSingleObject(h, kTimeoutMs) == WAIT_OBJECT_0;
        GetExitCodeProcess(h, code);
        CloseHandle(h);
        return done;
    }

    void Send(const std::string& text) { ASSERT_TRUE(windowtest::SendChannel(control_, text)); }

    testsupport::TempDir logs_, files_;
    std::filesystem::path standinLog_, hostLog_;
    std::string movie_;
    windowtest::Edition edition_;
    testdriver::Process process_;
    HWND window_ = nullptr, control_ = nullptr;
};

TEST_F(FlashWindowTest, PlaysThePackageMovieWithWhiteTransparent) {
    Start();
    ASSERT_TRUE(testdriver::WaitUntil(
        [&] { return !windowtest::LinesStarting(standinLog_, "load ").empty(); }, kTimeoutMs));
    // rfind with start 0 can match at the front only, so the line must begin with the movie's full
    // byte count and the FWS signature of an uncompressed movie.
    EXPECT_EQ(windowtest::LinesStarting(standinLog_, "load ")[0].rfind(
                  "load " + std::to_string(movie_.size()) + " FWS", 0),
              0u);
    wchar_t title[64] = {};
    GetWindowTextW(window_, title, 64);
    EXPECT_STREQ(title, L"Flash Launcher");
    RECT r{};
    GetWindowRect(window_, &r);
    EXPECT_EQ(r.right - r.left, 400);
    EXPECT_EQ(r.bottom - r.top, 300);
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    EXPECT_TRUE(GetWindowLongW(window_, GWL_EXSTYLE) & WS_EX_LAYERED);
    // The call fails for a layered window whose attributes were not set through
    // SetLayeredWindowAttributes, so the colour key is checked only when Windows can report one.
    if (GetLayeredWindowAttributes(window_, &key, &alpha, &flags)) {
        EXPECT_EQ(key, RGB(255, 255, 255));
        EXPECT_TRUE(flags & LWA_COLORKEY);
    }
}

TEST_F(FlashWindowTest, LinkCommandsOpenOnlyValidWebLinks) {
    Start();
    // "!0", "!", "!x", "!4", "Quit" and a non-web link do nothing; "!2" opens link 2.
    for (const char* command : {"!0", "!", "!x", "!4", "Quit", "!3", "!2"}) {
        Send(Invoke(command));
    }
    ASSERT_TRUE(WaitForLine(hostLog_, "shell-open http://127.0.0.1:9/two.html"));
    // "!2" was sent last, so the commands before it have had their turn, and a single line means
    // that none of them opened anything.
    EXPECT_EQ(windowtest::LinesStarting(hostLog_, "shell-open").size(), 1u);
    // Command names are case-sensitive: "Quit" must not close the window as "quit" does.
    EXPECT_TRUE(IsWindowVisible(window_));
}

TEST_F(FlashWindowTest, QuitEndsWithOkAndFSCommandQuitWithCancel) {
    struct Case {
        std::string text;
        DWORD code;
    };
    // The host's exit code carries the dialog result, 1 for IDOK and 2 for IDCANCEL, which is how
    // the two ways of quitting are told apart.
    const Case cases[] = {{Invoke("quit"), IDOK}, {"FSCommand quit\t", IDCANCEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Start();
        Send("FSCommand start\t");  // does nothing
        Send(c.text);
        DWORD code = 0;
        ASSERT_TRUE(Exited(&code));
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(FlashWindowTest, MinimalMinimisesAndEndOpensTheLauncherWindow) {
    Start();
    Send(Invoke("minimal"));
    EXPECT_TRUE(testdriver::WaitUntil([&] { return IsIconic(window_) != 0; }, kTimeoutMs));
    Send(Invoke("end"));
    ASSERT_TRUE(WaitForLine(hostLog_, "open-launcher"));
    // The movie must be stopped as the launcher window takes over.
    EXPECT_TRUE(WaitForLine(standinLog_, "stop"));
    EXPECT_TRUE(testdriver::WaitUntil(
        [&] {
            // The launcher's title is the configured title, " V" and the version: "Flash Launcher"
            // and "1.0" give this text.
            return testdriver::FindTopWindow(process_.Pid(), nullptr, L"Flash Launcher V1.0") !=
                   nullptr;
        },
        kTimeoutMs));
}

TEST_F(FlashWindowTest, MissingMovieShowsItsMessageAndStaysOpen) {
    // Drops launcher.swf from the package, so the window opens with nothing to play.
    edition_.extra.clear();
    Start();
    ASSERT_TRUE(testdriver::WaitUntil(
        [&] { return !windowtest::LinesStarting(hostLog_, "message-box").empty(); }, kTimeoutMs));
    std::string box = windowtest::LinesStarting(hostLog_, "message-box")[0];
    EXPECT_NE(box.find("读取图片失败"), std::string::npos) << box;
    EXPECT_TRUE(IsWindowVisible(window_));
}

}  // namespace
