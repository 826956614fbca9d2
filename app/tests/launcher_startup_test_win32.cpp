// Launcher.exe's start-up failures, watched from outside as a player sees them: each
// fixture is a copy of the real executable with an edition appended; the test finds the
// message box the process shows, reads its caption and text, presses OK and checks that
// the process ends.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/start_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_png.h"
#include "tools/edition_zip.h"

namespace {

std::wstring g_launcher;  // path of the freshly built Launcher.exe

std::wstring Wide(const std::string& s) {
    // The first call only measures, the second converts. Lengths are passed explicitly, so no
    // terminating null is counted; an empty string gives n = 0 and an empty result.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string Utf8(const std::wstring& w) {
    // The last two arguments must be null for CP_UTF8, or the conversion fails.
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

std::string ReadFile(const std::wstring& path) {
    std::string out;
    // A file that cannot be opened reads as empty, which lets RunLauncher poll a log that does not
    // exist yet. Binary mode keeps the executable's bytes unchanged.
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
            out.append(buf, n);
        }
        fclose(f);
    }
    return out;
}

// Whole and closed before anything starts it: under wine an executable still open for
// writing fails to start with ERROR_SHARING_VIOLATION, a short one with ERROR_BAD_EXE_FORMAT.
void WriteFile(const std::wstring& path, const std::string& data) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    // A failed ASSERT_ leaves only this function: the test is marked as failed, but its caller
    // goes on.
    ASSERT_NE(f, nullptr);
    size_t written = fwrite(data.data(), 1, data.size(), f);
    // Closing flushes the buffer, so its result counts too. It comes before the length check so
    // that a short write does not leave the file open.
    ASSERT_EQ(fclose(f), 0);
    ASSERT_EQ(written, data.size());
}

struct Box {
    std::string caption;
    std::string text;
};

// Passed through EnumWindows as its LPARAM: pid goes in, found comes back and stays null when no
// box is up.
struct Search {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindBox(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[64] = L"";
    GetClassNameW(hwnd, cls, 64);
    if (pid == s->pid && IsWindowVisible(hwnd) && wcscmp(cls, L"#32770") == 0) {
        // Returning FALSE ends the enumeration at the first match. EnumWindows then returns FALSE
        // as well, so the caller looks at found instead of that result.
        s->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// A message box can hold a static for its icon besides the one for its message, so the longest
// text is taken as the message. At most 511 characters of it are read.
BOOL CALLBACK LongestStatic(HWND hwnd, LPARAM param) {
    wchar_t cls[64] = L"";
    GetClassNameW(hwnd, cls, 64);
    if (_wcsicmp(cls, L"Static") == 0) {
        wchar_t text[512] = L"";
        GetWindowTextW(hwnd, text, 512);
        auto* best = reinterpret_cast<std::wstring*>(param);
        if (wcslen(text) > best->size()) {
            *best = text;
        }
    }
    return TRUE;
}

// When exited is false after a successful start, the process was ended by RunLauncher and exitCode
// is normally 99 instead of a code of its own.
struct LaunchResult {
    std::vector<Box> boxes;
    bool exited = false;
    DWORD exitCode = 0;
};

// Starts the executable, answers every message box with OK, and waits for the end, or,
// with untilLog, until the log holds each of those texts (a good edition goes on to its
// first window, which the test then ends).
LaunchResult RunLauncher(const std::wstring& exe, const std::wstring& logFile = L"",
                         const std::vector<std::string>& untilLog = {}) {
    LaunchResult run;
    SetEnvironmentVariableW(L"LAUNCHER_LOG", logFile.empty() ? nullptr : logFile.c_str());
    std::wstring cmd = L"\"" + exe + L"\"";
    PROCESS_INFORMATION pi{};
    if (!testsupport::StartProcess(exe.c_str(), cmd, &pi)) {
        // ASSERT_ macros need a function returning void, so the failure is added by hand and an
        // empty result returned.
        ADD_FAILURE() << "cannot start " << Utf8(exe) << ": " << GetLastError();
        return run;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    HWND answered = nullptr;  // the box answered last, until it is gone
    while (std::chrono::steady_clock::now() < deadline) {
        if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) {
            run.exited = true;
            break;
        }
        // All texts must be in the log, in any order. The file is read afresh in each round, so a
        // line only half written now is found in a later one.
        if (!untilLog.empty()) {
            std::string text = ReadFile(logFile);
            bool all = true;
            for (const std::string& line : untilLog)
                all = all && text.find(line) != std::string::npos;
            if (all)
                break;
        }
        // The next box only once the answered one is gone, however long that takes.
        if (answered != nullptr && IsWindow(answered)) {
            // Going round again, not waiting here, keeps the exit, log and deadline checks running
            // while the box closes. Searching now could record the same box twice.
            continue;
        }
        answered = nullptr;
        Search s{pi.dwProcessId, nullptr};
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&s));
        if (s.found == nullptr) {
            continue;
        }
        wchar_t caption[256] = L"";
        GetWindowTextW(s.found, caption, 256);
        std::wstring text;
        EnumChildWindows(s.found, LongestStatic, reinterpret_cast<LPARAM>(&text));
        run.boxes.push_back({Utf8(caption), Utf8(text)});
        // A real click sends the button's handle along with BN_CLICKED, so the posted message
        // carries it too.
        HWND ok = GetDlgItem(s.found, IDOK);
        PostMessageW(s.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(ok));
        answered = s.found;
    }
    if (!run.exited) {
        TerminateProcess(pi.hProcess, 99);
        // Termination is asynchronous: asked too early, GetExitCodeProcess would report
        // STILL_ACTIVE (259) instead of 99.
        WaitForSingleObject(pi.hProcess, 5000);
    }
    GetExitCodeProcess(pi.hProcess, &run.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    SetEnvironmentVariableW(L"LAUNCHER_LOG", nullptr);
    return run;
}

// ReadsAGoodEditionAndDeletesLeftovers expects these values back in the log: x, y, width and
// height of link1 appear there as rect=(10,20,300,200). Change both together.
const std::string kGoodConfig =
    "[global]\ntitle=Demo\nspid=demo_ed\nlinkCount=2\n[link1]\nurl=http://127.0.0.1/\ntype=4\n"
    "x=10\ny=20\nwidth=300\nheight=200\n[link2]\ntype=3\n";

// One row of the failure table. The appended bytes are junk, then the zip; config and background
// matter only with appendZip, and text only with a caption.
struct Edition {
    const char* what;
    bool appendZip;
    std::string junk;
    std::string config;  // empty: no config/cg.txt
    bool background;
    const char* caption;  // null: no message box at all
    const char* text;
};

class StartupFailures : public ::testing::TestWithParam<Edition> {};

std::wstring MakeFixture(const testsupport::TempDir& dir, const Edition& e) {
    std::string image = ReadFile(g_launcher);
    // An unreadable launcher comes back as an empty string; this check makes that show up here and
    // not as a puzzling start failure.
    EXPECT_GT(image.size(), 100000u);
    std::string appended = e.junk;
    if (e.appendZip) {
        tools::EditionZip zip;
        if (!e.config.empty()) {
            zip.Add("config/cg.txt", e.config);
        }
        if (e.background) {
            zip.Add("config/main1.png", testsupport::TinyPng());
        }
        // Added every time, so the archive has an entry even when both other files are left out.
        zip.Add("config/readme.txt", "fixture");
        appended += zip.Finish();
    }
    std::wstring exe = Wide(dir.path()) + L"\\Launcher.exe";
    WriteFile(exe, image + appended);
    return exe;
}

TEST_P(StartupFailures, ShowTheirMessageAndEnd) {
    const Edition& e = GetParam();
    testsupport::TempDir dir;
    LaunchResult run = RunLauncher(MakeFixture(dir, e));
    EXPECT_TRUE(run.exited);
    // Start-up failures are also expected to end with code 0, so only the message box tells them
    // apart.
    EXPECT_EQ(run.exitCode, 0u);
    if (e.caption == nullptr) {
        // The streamed part is evaluated only when the check fails, so boxes[0] is not touched on
        // an empty list.
        EXPECT_TRUE(run.boxes.empty()) << run.boxes[0].caption << ": " << run.boxes[0].text;
        return;
    }
    // Fatal on purpose, since the next lines index the first box.
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].caption, e.caption);
    EXPECT_EQ(run.boxes[0].text, e.text);
}

// The keys here have 15 and 17 bytes; AES takes 16, 24 or 32. Each text gets a second [global]
// header from kGoodConfig, which must be defined above, as strings in one source file are
// initialized in order.
const std::string kAes15 = "[global]\naesKey=0123456789abcde\n" + kGoodConfig;
const std::string kAes17 = "[global]\naesKey=0123456789abcdefg\n" + kGoodConfig;

INSTANTIATE_TEST_SUITE_P(
    Launcher, StartupFailures,
    ::testing::Values(
        Edition{"nothing appended", false, "", "", false, "启动失败",
                "没有附加配置文件,请打包配置文件"},
        Edition{"not a zip", false, std::string(300, 'j'), "", false, "启动失败", "OpenZip失败"},
        Edition{"no cg.txt", true, "", "", true, "启动失败", "读取ini文件失败"},
        Edition{"aesKey of 15", true, "", kAes15, true, "load fail", "len error"},
        Edition{"aesKey of 17", true, "", kAes17, true, "load fail", "len error"},
        Edition{"no linkCount", true, "", "[global]\ntitle=x\n", true, nullptr, nullptr},
        Edition{"no main1.png", true, "", kGoodConfig, false, "启动失败", "读取图片失败"}),
    [](const ::testing::TestParamInfo<Edition>& info) {
        // GoogleTest allows only letters, digits and underscores in these names: "no cg.txt"
        // becomes "no_cg_txt". Rows must still differ after that. The cast is needed because
        // isalnum is undefined for negative values.
        std::string name;
        for (const char* p = info.param.what; *p; ++p) {
            name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

TEST(LauncherStartup, ReadsAGoodEditionAndDeletesLeftovers) {
    testsupport::TempDir dir;
    std::wstring exe =
        MakeFixture(dir, Edition{"good", true, "", kGoodConfig, true, nullptr, nullptr});
    std::wstring folder = Wide(dir.path()) + L"\\";
    WriteFile(folder + L"Launcher_back_up.exe", "old");
    WriteFile(folder + L"Launcher_update.bat", "old");
    std::wstring log = folder + L"edition.log";

    // Used twice: as the signal to end the run, and below as the expectation, which names the line
    // that is absent if the run timed out.
    const std::vector<std::string> read = {
        "edition read: title=\"Demo\" spid=\"demo_ed\"",
        "link1: type=4 rect=(10,20,300,200) url=http://127.0.0.1/",
        "background config/main1.png: 4x3 status=0"};
    LaunchResult run = RunLauncher(exe, log, read);
    EXPECT_TRUE(run.boxes.empty());
    // Nothing waits for the deletion, so the launcher must have done it by the time its run is
    // ended.
    EXPECT_EQ(GetFileAttributesW((folder + L"Launcher_back_up.exe").c_str()),
              INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((folder + L"Launcher_update.bat").c_str()),
              INVALID_FILE_ATTRIBUTES);
    std::string text = ReadFile(log);
    for (const std::string& line : read)
        EXPECT_NE(text.find(line), std::string::npos) << text;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, so argv[1] is the launcher's
    // path.
    if (argc < 2) {
        std::fprintf(stderr, "usage: launcher_startup_test LAUNCHER.EXE\n");
        return 2;
    }
    // ctest hands over a Unix path; under Wine the root is drive Z:.
    std::wstring path = Wide(argv[1]);
    // "/build/Launcher.exe" ends up as "Z:\build\Launcher.exe" after the loop below.
    if (!path.empty() && path[0] == L'/') {
        path = L"Z:" + path;
    }
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    g_launcher = path;
    return RUN_ALL_TESTS();
}
