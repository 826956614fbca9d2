// The self-update end to end under Wine: nginx serves a version document and a newer
// build (the same Launcher.exe with an edition whose version is higher). The old launcher
// downloads it, checks its SHA-256, writes the script, quits and starts the script; the
// script swaps the executable and starts the new launcher. The folders hold '%', '&',
// '^' and blanks, which cmd would otherwise take apart.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/tests/launcher_process_win32.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/testdriver.h"

using namespace launchertest;

namespace {

std::wstring g_versionTool;  // make_version_doc.exe

constexpr int kDeadlineMs = 90000;

std::wstring WindowsPath(const std::string& path) {
    std::wstring out = Wide(path);
    for (wchar_t& c : out) {
        c = c == L'/' ? L'\\' : c;
    }
    return out;
}

// Runs make_version_doc.exe; its exit code.
DWORD MakeVersionDocument(const std::wstring& exe, const std::wstring& out) {
    testdriver::Process tool;
    if (!tool.Start(L"\"" + g_versionTool + L"\" \"" + exe + L"\" \"" + out + L"\"")) {
        return 99;
    }
    if (!tool.Wait(kDeadlineMs)) {
        return 98;
    }
    return Exists(out) ? 0 : 1;
}

class SelfUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nginx_.StartOrAttach(temp_.path()));
        static int count = 0;
        prefix_ = "/upd-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
        served_ = WindowsPath(nginx_.root() + prefix_);
        CreateDirectoryW(served_.c_str(), nullptr);
        // The old launcher's folder and its local resource directory.
        folder_ = WindowsPath(temp_.path()) + L"\\up 100%cd% & ^x";
        CreateDirectoryW(folder_.c_str(), nullptr);
        exe_ = folder_ + L"\\Launcher.exe";
        local_ = folder_ + L"\\game %PATH% data\\";
        log_ = WindowsPath(temp_.path()) + L"\\update.log";
    }
    void TearDown() override {
        for (const wchar_t* name : {L"version.txt", L"Launcher.exe"}) {
            DeleteFileW((served_ + L"\\" + name).c_str());
        }
        RemoveDirectoryW(served_.c_str());
    }
    std::string Edition(const char* version) {
        return "[global]\nlinkCount=1\nfirstUrl=http://127.0.0.1:" + std::to_string(nginx_.port()) +
               "/game\nserver=127.0.0.1\nport=" + std::to_string(nginx_.port()) +
               "\nversionUrl=" + prefix_ + "/version.txt\nexeUrl=" + prefix_ +
               "/Launcher.exe\nspid=game %PATH% data\n" + "version=" + version +
               "\n[link1]\ntype=4\n";
    }
    // Publishes a newer build and returns its bytes.
    std::string PublishNewBuild() {
        std::wstring build = served_ + L"\\Launcher.exe";
        WriteLauncher(build, Edition("1.54"));
        return ReadText(build);
    }

    testsupport::TempDir temp_;
    testsupport::NginxFixture nginx_;
    std::string prefix_;
    std::wstring served_, folder_, exe_, local_, log_;
};

TEST_F(SelfUpdate, SwapsInTheVerifiedBuildAndStartsIt) {
    std::string newBuild = PublishNewBuild();
    ASSERT_EQ(MakeVersionDocument(served_ + L"\\Launcher.exe", served_ + L"\\version.txt"), 0u);
    EXPECT_EQ(ReadText(served_ + L"\\version.txt").substr(0, 12), "1.54\nsha256 ");
    WriteLauncher(exe_, Edition("1.53"));

    auto start = std::chrono::steady_clock::now();
    Outcome old = RunLauncher(exe_, L"", log_, kDeadlineMs);
    auto oldExited = std::chrono::steady_clock::now();
    EXPECT_TRUE(old.exited);
    EXPECT_TRUE(old.boxes.empty());
    // The new launcher logs its version at start.
    ASSERT_TRUE(WaitForText(log_, "version=\"1.54\"", kDeadlineMs)) << ReadText(log_);
    auto running = std::chrono::steady_clock::now();
    auto ms = [&](std::chrono::steady_clock::time_point t) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count());
    };
    std::printf(
        "self-update: the old launcher ended after %lld ms, the new one ran after %lld ms\n",
        ms(oldExited), ms(running));

    // The new launcher finds itself current and goes on to the game.
    ASSERT_TRUE(
        WaitForText(log_, "self-update: published 1.54 is not newer than 1.54", kDeadlineMs));
    ASSERT_TRUE(testdriver::WaitUntil(
        [&] {
            std::string log = ReadText(log_);
            size_t second = log.find("version=\"1.54\"");
            return log.find("exit: code 0", second) != std::string::npos;
        },
        kDeadlineMs));
    std::string log = ReadText(log_);
    EXPECT_EQ(ReadText(exe_), newBuild);
    const char* lines[] = {
        "request 6 sent: http://127.0.0.1:",
        "answer 6 (succeeded",
        "self-update: 1.54 is newer than 1.53; downloading",
        "download 7 done -> self-update",
        "verified, script written; quitting",
        "exit point E: file service, HTTP client and downloader stopped",
        "Launcher_update.bat started hidden at idle priority",
        "spid=\"game %PATH% data\" version=\"1.54\"",
        "game window: not part of this build",
    };
    size_t at = 0;
    for (const char* line : lines) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found;
    }
    // The script ran once and the new launcher removed it; the download was moved away.
    EXPECT_FALSE(Exists(local_ + L"Launcher_update.bat"));
    EXPECT_FALSE(Exists(local_ + L"Launcher.exe"));
}

TEST_F(SelfUpdate, WrongDigestIsNeverSwappedAndTheGameGoesOn) {
    PublishNewBuild();
    WriteText(served_ + L"\\version.txt",
              "1.54\nsha256 "
              "0000000000000000000000000000000000000000000000000000000000000000\n");
    WriteLauncher(exe_, Edition("1.53"));
    std::string oldBuild = ReadText(exe_);

    Outcome run = RunLauncher(exe_, L"", log_, kDeadlineMs);
    EXPECT_TRUE(run.exited);
    std::string log = ReadText(log_);
    EXPECT_NE(log.find("does not match"), std::string::npos) << log;
    EXPECT_NE(log.find("deleted, no update"), std::string::npos) << log;
    EXPECT_NE(log.find("updating cleared"), std::string::npos) << log;
    EXPECT_NE(log.find("nothing held back, the game starts"), std::string::npos) << log;
    EXPECT_NE(log.find("exit point F: no update script"), std::string::npos) << log;
    EXPECT_EQ(ReadText(exe_), oldBuild);
    EXPECT_FALSE(Exists(local_ + L"Launcher_update.bat"));
    // Nothing downloaded stays behind.
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((local_ + L"*Launcher.exe*").c_str(), &found);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << Utf8(found.cFileName);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
    }
}

TEST_F(SelfUpdate, NoDigestNoDownload) {
    PublishNewBuild();
    WriteText(served_ + L"\\version.txt", "1.54\n");
    WriteLauncher(exe_, Edition("1.53"));
    size_t mark = nginx_.AccessLog().size();

    Outcome run = RunLauncher(exe_, L"", log_, kDeadlineMs);
    EXPECT_TRUE(run.exited);
    std::string log = ReadText(log_);
    EXPECT_NE(log.find("without a well-formed \"sha256\" line; not downloaded"), std::string::npos)
        << log;
    EXPECT_NE(log.find("nothing held back, the game starts"), std::string::npos) << log;
    for (const std::string& line : nginx_.AccessLogSince(mark, 1)) {
        EXPECT_EQ(line.find(prefix_ + "/Launcher.exe"), std::string::npos) << line;
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: self_update_test LAUNCHER.EXE MAKE_VERSION_DOC.EXE\n");
        return 2;
    }
    SetLauncherPath(argv[1]);
    g_versionTool = WindowsPath(argv[2]);
    if (!g_versionTool.empty() && g_versionTool[0] == L'\\') {
        g_versionTool = L"Z:" + g_versionTool;  // Wine maps the Linux root to drive Z:
    }
    return RUN_ALL_TESTS();
}
