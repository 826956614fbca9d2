// The update script under Wine with the real launcher, from a folder whose name holds CJK
// characters, '%', '&', '^' and blanks: the swap, the new launcher's priority class and
// current directory (the auto-start check mark reads "config.ini" from there), and a swap
// that keeps failing, which ends after a bounded time in the old launcher, started once.
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "app/tests/launcher_process_win32.h"
#include "tests/support/files.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/start_process.h"
#include "tests/support/swf_writer.h"
#include "tests/support/temp_dir.h"
#include "tools/testdriver.h"

using namespace launchertest;

namespace {

std::wstring g_versionTool;       // make_version_doc.exe
std::filesystem::path g_edition;  // the demo edition's folder

const char* const kGameReady = "game window: initialised";
const char* const kAutoStartItem = "=Start with Windows;";
// The game window's settings button (type 11) and its command.
constexpr WPARAM kSettingsCommand = MAKEWPARAM(180 + 11, BN_CLICKED);

constexpr int kDeadlineMs = 90000;

long long MsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
}

// The process whose executable is exe, or 0.
DWORD ProcessOf(const std::wstring& exe) {
    DWORD pid = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && pid == 0;
         more = Process32NextW(snapshot, &entry)) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (process == nullptr) {
            continue;
        }
        wchar_t path[MAX_PATH] = L"";
        DWORD size = MAX_PATH;
        if (QueryFullProcessImageNameW(process, 0, path, &size) &&
            _wcsicmp(path, exe.c_str()) == 0) {
            pid = entry.th32ProcessID;
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return pid;
}

// Opens the settings menu of the game window (titled with the version) and reads the
// auto-start item from the log: 1 checked, 0 not, -1 not seen.
int AutoStartCheckMark(DWORD pid, const std::wstring& log, const wchar_t* version) {
    std::wstring title = std::wstring(L"Demo Edition Launcher V") + version;
    HWND game = testdriver::WaitForWindow(pid, nullptr, title.c_str(), testdriver::kWaitMs);
    if (game == nullptr) {
        return -1;
    }
    size_t mark = ReadText(log).size();
    PostMessageW(game, WM_COMMAND, kSettingsCommand, 0);
    std::string line;
    testdriver::WaitUntil(
        [&] {
            std::string text = ReadText(log);
            size_t at = text.find("game window: settings menu", mark);
            if (at == std::string::npos) {
                return false;
            }
            line = text.substr(at, text.find('\n', at) - at);
            return true;
        },
        testdriver::kWaitMs);
    size_t item = line.find(kAutoStartItem);
    if (item == std::string::npos) {
        return -1;
    }
    return line.compare(item - 3, 3, "[x]") == 0 ? 1 : 0;
}

class UpdateScript : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nginx_.StartOrAttach(temp_.path()));
        static int count = 0;
        prefix_ = "/us-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
        served_ = WindowsPath(nginx_.root() + prefix_);
        CreateDirectoryW(served_.c_str(), nullptr);
        folder_ = WindowsPath(temp_.path()) + L"\\游戏 更新 100%cd% & ^x";
        CreateDirectoryW(folder_.c_str(), nullptr);
        exe_ = folder_ + L"\\Launcher.exe";
        local_ = folder_ + L"\\data %PATH%\\";
        // The auto-start choice, next to the executable as the switch writes it.
        WriteText(folder_ + L"\\config.ini", "[Setup]\r\nAutoBoot=1\r\n");
        PublishGameSite();
    }
    void TearDown() override {
        EndProcessesOf(exe_);
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(served_), ignored);
    }
    std::string Base() const {
        return "http://127.0.0.1:" + std::to_string(nginx_.port()) + prefix_;
    }
    // The demo edition with this test's addresses and an auto-start item in the menu.
    void WriteExecutable(const std::wstring& path, const char* version) {
        std::map<std::string, std::string> keys = {
            {"firstUrl", Base() + "/game.xml"},
            {"server", "127.0.0.1"},
            {"port", std::to_string(nginx_.port())},
            {"versionUrl", prefix_ + "/version.txt"},
            {"exeUrl", prefix_ + "/Launcher.exe"},
            {"version", version},
            {"spid", "data %PATH%"},
            {"menuCount", "3"},
            {"connectPort", std::to_string(21000 + GetCurrentProcessId() * 37 % 20000)},
        };
        std::string cg = WithGlobals(testsupport::ReadFile(g_edition / "cg.txt"), keys) +
                         "\n[menu3]\ntitle=Start with Windows\ntype=5\n";
        WriteText(path, LauncherImage() + EditionFromFolder(g_edition, cg));
    }
    void PublishGameSite() {
        WriteText(served_ + L"\\game.xml", "<root><flashVars>user=7</flashVars><cdnUrl>" + Base() +
                                               "/cdn/</cdnUrl><asynUrl>" + Base() +
                                               "/asyn.txt</asynUrl></root>");
        WriteText(served_ + L"\\asyn.txt", "ok");
        WriteText(served_ + L"\\cdn\\GameFrame.swf", testsupport::WriteSwf({}));
    }
    // A newer build and its version document; the build's bytes.
    std::string PublishNewBuild() {
        std::wstring build = served_ + L"\\Launcher.exe";
        WriteExecutable(build, "1.54");
        testdriver::Process tool;
        std::wstring doc = served_ + L"\\version.txt";
        EXPECT_TRUE(tool.Start(L"\"" + g_versionTool + L"\" \"" + build + L"\" \"" + doc + L"\""));
        EXPECT_TRUE(tool.Wait(kDeadlineMs));
        return ReadText(build);
    }
    // Starts the launcher from its folder, as a shortcut or Explorer would.
    bool Start(const std::wstring& log, PROCESS_INFORMATION& pi) {
        wchar_t saved[MAX_PATH] = L"";
        GetCurrentDirectoryW(MAX_PATH, saved);
        SetCurrentDirectoryW(folder_.c_str());
        SetEnvironmentVariableW(L"LAUNCHER_LOG", log.c_str());
        bool started = testsupport::StartProcess(exe_.c_str(), L"\"" + exe_ + L"\"", &pi);
        SetEnvironmentVariableW(L"LAUNCHER_LOG", nullptr);
        SetCurrentDirectoryW(saved);
        return started;
    }

    testsupport::TempDir temp_;
    testsupport::NginxFixture nginx_;
    std::string prefix_;
    std::wstring served_, folder_, exe_, local_;
};

TEST_F(UpdateScript, SwapFromACjkFolderStartsTheNewLauncherNormallyInItsFolder) {
    WriteExecutable(exe_, "1.53");

    // Before: nothing newer is published; the game window shows the check mark.
    WriteText(served_ + L"\\version.txt", "1.53\n");
    std::wstring before = WindowsPath(temp_.path()) + L"\\before.log";
    PROCESS_INFORMATION old{};
    ASSERT_TRUE(Start(before, old));
    ASSERT_TRUE(WaitForText(before, kGameReady, kDeadlineMs)) << ReadText(before);
    int markBefore = AutoStartCheckMark(old.dwProcessId, before, L"1.53");
    TerminateProcess(old.hProcess, 1);
    WaitForSingleObject(old.hProcess, 5000);
    CloseHandle(old.hThread);
    CloseHandle(old.hProcess);
    EXPECT_EQ(markBefore, 1) << ReadText(before);

    // The update: the old launcher downloads, quits, and the script swaps and restarts.
    std::string newBuild = PublishNewBuild();
    std::wstring log = WindowsPath(temp_.path()) + L"\\update.log";
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Start(log, old));
    ASSERT_EQ(WaitForSingleObject(old.hProcess, kDeadlineMs), WAIT_OBJECT_0) << ReadText(log);
    CloseHandle(old.hThread);
    CloseHandle(old.hProcess);
    long long oldEnded = MsSince(start);
    auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitForText(log, "version=\"1.54\"", kDeadlineMs)) << ReadText(log);
    long long swapped = MsSince(ended);
    ASSERT_TRUE(WaitForText(log, kGameReady, kDeadlineMs)) << ReadText(log);
    EXPECT_EQ(ReadText(exe_), newBuild);

    DWORD pid = ProcessOf(exe_);
    ASSERT_NE(pid, 0u);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    ASSERT_NE(process, nullptr);
    DWORD priority = GetPriorityClass(process);
    CloseHandle(process);
    int markAfter = AutoStartCheckMark(pid, log, L"1.54");
    std::string scriptLog = ReadText(local_ + L"Launcher_update.log");
    std::printf(
        "update script: the old launcher ended after %lld ms; the new one logged its start "
        "%lld ms later; priority class 0x%lx; check mark before %d, after %d\n"
        "Launcher_update.log: %s",
        oldEnded, swapped, priority, markBefore, markAfter, scriptLog.c_str());
    EXPECT_EQ(priority, static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
    EXPECT_EQ(markAfter, markBefore) << ReadText(log);
    EXPECT_NE(scriptLog.find("self-update: \"Launcher.exe\" replaced at attempt"),
              std::string::npos)
        << scriptLog;
    EXPECT_NE(ReadText(log).find("Launcher_update.bat started hidden"), std::string::npos);
    EXPECT_EQ(ReadText(log).find("cannot be held open"), std::string::npos);
    EXPECT_FALSE(Exists(local_ + L"Launcher_update.bat"));  // the new launcher removed it
    EXPECT_FALSE(Exists(local_ + L"Launcher_update.err"));
}

// The executable cannot be replaced (another program holds it): the script gives up after
// its attempts, deletes the download, logs why and starts the old launcher, which makes no
// update check, so nothing loops.
TEST_F(UpdateScript, FailedSwapStartsTheOldLauncherOnceAndLogsWhy) {
    WriteExecutable(exe_, "1.53");
    std::string oldBuild = ReadText(exe_);
    PublishNewBuild();
    HANDLE hold = CreateFileW(exe_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);

    std::wstring log = WindowsPath(temp_.path()) + L"\\update.log";
    PROCESS_INFORMATION old{};
    ASSERT_TRUE(Start(log, old));
    EXPECT_EQ(WaitForSingleObject(old.hProcess, kDeadlineMs), WAIT_OBJECT_0) << ReadText(log);
    CloseHandle(old.hThread);
    CloseHandle(old.hProcess);
    auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitForText(log, "no update check in this start", 2 * kDeadlineMs))
        << ReadText(log);
    long long gaveUp = MsSince(ended);
    ASSERT_TRUE(WaitForText(log, kGameReady, kDeadlineMs)) << ReadText(log);
    CloseHandle(hold);

    std::string text = ReadText(log);
    std::string scriptLog = ReadText(local_ + L"Launcher_update.log");
    std::printf(
        "update script: gave up and restarted the old launcher %lld ms after it ended\n"
        "Launcher_update.log: %s",
        gaveUp, scriptLog.c_str());
    EXPECT_NE(scriptLog.find("not replaced after 30 attempts; download deleted, the old launcher "
                             "starts with /updatefailed; the last error follows"),
              std::string::npos)
        << scriptLog;
    // The move's own words follow on the next line.
    std::string error = scriptLog.substr(std::min(scriptLog.size(), scriptLog.find('\n') + 1));
    EXPECT_NE(error.find_first_not_of(" \r\n"), std::string::npos) << scriptLog;
    EXPECT_EQ(ReadText(exe_), oldBuild);
    // One update check and one download in all; the restarted launcher went to the game.
    size_t first = text.find("request 6 sent");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("request 6 sent", first + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("download 7 queued", text.find("download 7 queued") + 1), std::string::npos)
        << text;
    EXPECT_FALSE(Exists(local_ + L"Launcher_update.err"));
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((local_ + L"*Launcher.exe").c_str(), &found);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << Utf8(found.cFileName);  // the download is gone
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: update_script_test LAUNCHER.EXE MAKE_VERSION_DOC.EXE EDITION_DIR\n");
        return 2;
    }
    SetLauncherPath(argv[1]);
    g_versionTool = FromLinuxPath(argv[2]);
    g_edition = std::filesystem::path(FromLinuxPath(argv[3]));
    return RUN_ALL_TESTS();
}
