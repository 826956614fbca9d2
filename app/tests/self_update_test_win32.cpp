// The self-update end to end under Wine, with the real update window: nginx serves a
// game page, a movie, a version document and a newer build (the same Launcher.exe with
// the demo edition at a higher version). The old launcher downloads the build, checks its
// SHA-256, holds back the game, writes the script, quits and starts the script; the
// script swaps the executable and starts the new launcher, which goes on to the game. The
// folders hold '%', '&', '^' and blanks, which cmd would otherwise take apart.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/tests/launcher_process_win32.h"
#include "tests/support/files.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/swf_writer.h"
#include "tests/support/temp_dir.h"
#include "tools/testdriver.h"
#include "update/update_signature.h"

using namespace launchertest;

namespace {

std::wstring g_versionTool;       // make_version_doc.exe
std::filesystem::path g_edition;  // the demo edition's folder

const char* const kGameOpens = "update window: opening the game window";

constexpr int kDeadlineMs = 90000;

// Runs make_version_doc.exe; its exit code.
// Passes when each line is in the log, each at or after the one before it.
template <size_t N>
::testing::AssertionResult LoggedInOrder(const std::string& log, const char* const (&lines)[N]) {
    size_t at = 0;
    for (const char* line : lines) {
        size_t found = log.find(line, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << line << "\n" << log;
        at = found;
    }
    return ::testing::AssertionSuccess();
}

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
        EndProcessesOf(exe_);  // a launcher that went on to the game
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(served_), ignored);
    }
    // The demo edition (its skin makes a complete update window) with this test's
    // addresses, version and local resource directory.
    std::string Edition(const char* version, const std::string& updateKey = "") {
        std::string base = "http://127.0.0.1:" + std::to_string(nginx_.port()) + prefix_;
        std::map<std::string, std::string> keys = {
            {"firstUrl", base + "/game.xml"},
            {"server", "127.0.0.1"},
            {"port", std::to_string(nginx_.port())},
            {"versionUrl", prefix_ + "/version.txt"},
            {"exeUrl", prefix_ + "/Launcher.exe"},
            {"version", version},
            {"spid", spid_},
            {"connectPort", std::to_string(21000 + GetCurrentProcessId() * 37 % 20000)},
        };
        if (!updateKey.empty()) {
            keys["updateKey"] = updateKey;
        }
        std::string cg = testsupport::ReadFile(g_edition / "cg.txt");
        return EditionFromFolder(g_edition, WithGlobals(cg, keys));
    }
    void WriteExecutable(const std::wstring& path, const char* version,
                         const std::string& updateKey = "") {
        WriteText(path, LauncherImage() + Edition(version, updateKey));
    }
    // The game page's parameter document, the companion answer and the movie.
    void PublishGameSite() {
        std::string base = "http://127.0.0.1:" + std::to_string(nginx_.port()) + prefix_;
        WriteText(served_ + L"\\game.xml", "<root><flashVars>user=7</flashVars><cdnUrl>" + base +
                                               "/cdn/</cdnUrl><asynUrl>" + base +
                                               "/asyn.txt</asynUrl></root>");
        WriteText(served_ + L"\\asyn.txt", "ok");
        WriteText(served_ + L"\\cdn\\GameFrame.swf", testsupport::WriteSwf({}));
    }
    // Publishes a newer build and returns its bytes.
    std::string PublishNewBuild() {
        PublishGameSite();
        std::wstring build = served_ + L"\\Launcher.exe";
        WriteExecutable(build, "1.54");
        return ReadText(build);
    }

    testsupport::TempDir temp_;
    testsupport::NginxFixture nginx_;
    std::string prefix_;
    std::string spid_ = "game %PATH% data";
    std::wstring served_, folder_, exe_, local_, log_;
};

TEST_F(SelfUpdate, SwapsInTheVerifiedBuildAndStartsIt) {
    std::string newBuild = PublishNewBuild();
    ASSERT_EQ(MakeVersionDocument(served_ + L"\\Launcher.exe", served_ + L"\\version.txt"), 0u);
    EXPECT_EQ(ReadText(served_ + L"\\version.txt").substr(0, 12), "1.54\nsha256 ");
    WriteExecutable(exe_, "1.53");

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
    ASSERT_TRUE(WaitForText(log_, kGameOpens, kDeadlineMs)) << ReadText(log_);
    EXPECT_EQ(EndProcessesOf(exe_), 1);
    std::string log = ReadText(log_);
    EXPECT_EQ(ReadText(exe_), newBuild);
    const char* lines[] = {
        "request 6 sent: http://127.0.0.1:",
        "answer 6 (succeeded",
        "self-update: 1.54 is newer than 1.53; downloading",
        "download 7 done -> self-update",
        "verified, script written; quitting",
        "exit point E: file service, HTTP client and downloader stopped",
        "Launcher_update.bat started hidden",
        "spid=\"game %PATH% data\" version=\"1.54\"",
        "self-update: published 1.54 is not newer than 1.54",
        kGameOpens,
    };
    ASSERT_TRUE(LoggedInOrder(log, lines));
    // The old launcher held the game back while it updated.
    EXPECT_GT(log.find(kGameOpens), log.find("started hidden"));
    // The script ran once and the new launcher removed it; the download was moved away.
    EXPECT_FALSE(Exists(local_ + L"Launcher_update.bat"));
    EXPECT_FALSE(Exists(local_ + L"Launcher.exe"));
}

// The launcher's own files in the local resource directory: no script, no download.
void ExpectNoUpdateFiles(const std::wstring& local) {
    EXPECT_FALSE(Exists(local + L"Launcher_update.bat"));
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((local + L"*Launcher.exe*").c_str(), &found);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << Utf8(found.cFileName);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
    }
}

TEST_F(SelfUpdate, WrongDigestIsNeverSwappedAndTheGameGoesOn) {
    PublishNewBuild();
    WriteText(served_ + L"\\version.txt",
              "1.54\nsha256 "
              "0000000000000000000000000000000000000000000000000000000000000000\n");
    WriteExecutable(exe_, "1.53");
    std::string oldBuild = ReadText(exe_);

    Outcome run = RunLauncher(exe_, L"", log_, kDeadlineMs, kGameOpens);
    EXPECT_TRUE(run.stopped || run.exited);
    std::string log = ReadText(log_);
    size_t mismatch = log.find("does not match the version document's");
    ASSERT_NE(mismatch, std::string::npos) << log;
    EXPECT_NE(log.find("deleted, no update", mismatch), std::string::npos) << log;
    EXPECT_NE(log.find("updating cleared", log.find("download 7 done")), std::string::npos) << log;
    EXPECT_NE(log.find(kGameOpens, mismatch), std::string::npos) << log;
    EXPECT_EQ(log.find("script written"), std::string::npos) << log;
    EXPECT_EQ(ReadText(exe_), oldBuild);
    ExpectNoUpdateFiles(local_);
}

TEST_F(SelfUpdate, NoDigestNoDownload) {
    PublishNewBuild();
    WriteText(served_ + L"\\version.txt", "1.54\n");
    WriteExecutable(exe_, "1.53");
    size_t mark = nginx_.AccessLog().size();

    Outcome run = RunLauncher(exe_, L"", log_, kDeadlineMs, kGameOpens);
    EXPECT_TRUE(run.stopped || run.exited);
    std::string log = ReadText(log_);
    EXPECT_NE(log.find("without a well-formed \"sha256\" line; not downloaded"), std::string::npos)
        << log;
    EXPECT_NE(log.find(kGameOpens), std::string::npos) << log;
    for (const std::string& line : nginx_.AccessLogSince(mark, 1)) {
        EXPECT_EQ(line.find(prefix_ + "/Launcher.exe"), std::string::npos) << line;
    }
    ExpectNoUpdateFiles(local_);
}

// A folder that takes the script's name: no script can be written, so nobody would move
// the download. It is deleted and the game opens instead of the update window waiting.
TEST_F(SelfUpdate, ScriptNameTakenByAFolderLetsTheGameOpen) {
    PublishNewBuild();
    ASSERT_EQ(MakeVersionDocument(served_ + L"\\Launcher.exe", served_ + L"\\version.txt"), 0u);
    WriteExecutable(exe_, "1.53");
    std::string oldBuild = ReadText(exe_);
    ASSERT_TRUE(CreateDirectoryW(local_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((local_ + L"Launcher_update.bat").c_str(), nullptr));

    auto start = std::chrono::steady_clock::now();
    Outcome run = RunLauncher(exe_, L"", log_, kDeadlineMs, kGameOpens);
    long long opened = static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - start)
                                                  .count());
    EXPECT_TRUE(run.stopped) << ReadText(log_);
    std::string log = ReadText(log_);
    const char* lines[] = {
        "download 7 done -> self-update",
        "updating cleared",
        "Launcher_update.bat cannot be written (a folder of that name is in the way); ",
        kGameOpens,
    };
    ASSERT_TRUE(LoggedInOrder(log, lines));
    EXPECT_EQ(log.find("script written"), std::string::npos) << log;
    EXPECT_EQ(ReadText(exe_), oldBuild);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((local_ + L"*Launcher.exe*").c_str(), &found);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << Utf8(found.cFileName);  // the download is gone
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
    }
    std::printf("self-update, script name taken by a folder: the game opened after %lld ms\n",
                opened);
}

// The signed version document under wine: make_version_doc.exe signs with a key pair of
// the test's own, and the real swap happens only when line 3 verifies with the old
// launcher's updateKey. Otherwise nothing is downloaded and the game starts.
class SignedSelfUpdate : public SelfUpdate {
protected:
    // Fresh served and launcher folders for case n of a table.
    void NewCase(int n) {
        std::string tag = "-signed-" + std::to_string(n);
        prefix_ += tag;
        served_ = WindowsPath(nginx_.root() + prefix_);
        CreateDirectoryW(served_.c_str(), nullptr);
        folder_ = WindowsPath(temp_.path()) + L"\\signed " + Wide(std::to_string(n));
        CreateDirectoryW(folder_.c_str(), nullptr);
        exe_ = folder_ + L"\\Launcher.exe";
        local_ = folder_ + L"\\game %PATH% data\\";
        log_ = folder_ + L".log";
    }
    // A key pair: its secret file and the updateKey text.
    std::string MakeKey(const std::wstring& secretFile) {
        update::UpdateKey publicKey{};
        update::UpdateSecretKey secretKey{};
        EXPECT_TRUE(update::MakeUpdateKeyPair(publicKey, secretKey));
        WriteText(secretFile, update::FormatSecretKeyFile(secretKey));
        return update::Base64(publicKey.data(), publicKey.size());
    }
    // make_version_doc.exe --key; its exit code.
    DWORD SignVersionDocument(const std::wstring& exe, const std::wstring& secretFile,
                              const std::wstring& out) {
        testdriver::Process tool;
        if (!tool.Start(L"\"" + g_versionTool + L"\" --key \"" + secretFile + L"\" \"" + exe +
                        L"\" \"" + out + L"\"")) {
            return 99;
        }
        if (!tool.Wait(kDeadlineMs)) {
            return 98;
        }
        return Exists(out) ? 0 : 1;
    }
};

TEST_F(SignedSelfUpdate, OnlyAValidSignatureSwaps) {
    const std::wstring secret = WindowsPath(temp_.path()) + L"\\publisher.key";
    const std::string key = MakeKey(secret);
    const std::string otherKey = MakeKey(WindowsPath(temp_.path()) + L"\\other.key");
    enum class Change { None, Version, DropLine3 };
    const struct {
        const char* what;
        bool otherKey;  // the old launcher's edition carries another key
        Change change;  // what happens to the signed document on the server
        const char* logged;
    } cases[] = {
        {"good signature", false, Change::None, "1.54 is signed with the edition's update key"},
        {"another key", true, Change::None,
         "1.54 is not downloaded: the version document's signature does not verify"},
        {"a changed byte (1.54 served as 1.55)", false, Change::Version,
         "1.55 is not downloaded: the version document's signature does not verify"},
        {"line 3 missing", false, Change::DropLine3,
         "1.54 is not downloaded: the version document has no \"ed25519\" line"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewCase(++n);
        std::string newBuild = PublishNewBuild();
        WriteExecutable(served_ + L"\\Launcher.exe", "1.54", key);  // the new build's edition
        newBuild = ReadText(served_ + L"\\Launcher.exe");
        std::wstring document = served_ + L"\\version.txt";
        ASSERT_EQ(SignVersionDocument(served_ + L"\\Launcher.exe", secret, document), 0u);
        std::string doc = ReadText(document);
        ASSERT_EQ(std::count(doc.begin(), doc.end(), '\n'), 3) << doc;
        if (c.change == Change::Version) {
            doc[3] = '5';
        } else if (c.change == Change::DropLine3) {
            doc = doc.substr(0, doc.find('\n', doc.find('\n') + 1) + 1);
        }
        WriteText(document, doc);
        WriteExecutable(exe_, "1.53", c.otherKey ? otherKey : key);
        std::string oldBuild = ReadText(exe_);
        size_t mark = nginx_.AccessLog().size();
        bool swaps = c.change == Change::None && !c.otherKey;

        auto start = std::chrono::steady_clock::now();
        auto ms = [&] {
            return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
        };
        if (swaps) {
            Outcome old = RunLauncher(exe_, L"", log_, kDeadlineMs);
            EXPECT_TRUE(old.exited);
            long long oldEnded = ms();
            ASSERT_TRUE(WaitForText(log_, "version=\"1.54\"", kDeadlineMs)) << ReadText(log_);
            long long newRuns = ms();
            ASSERT_TRUE(WaitForText(log_, kGameOpens, kDeadlineMs)) << ReadText(log_);
            std::printf(
                "signed self-update, %s: swapped; the old launcher ended after %lld ms, "
                "the new one ran after %lld ms, its game opened after %lld ms\n",
                c.what, oldEnded, newRuns, ms());
            EXPECT_EQ(EndProcessesOf(exe_), 1);
            EXPECT_EQ(ReadText(exe_), newBuild);
            std::string log = ReadText(log_);
            const char* lines[] = {c.logged,
                                   "verified, script written; quitting",
                                   "started hidden",
                                   "version=\"1.54\"",
                                   "self-update: published 1.54 is not newer than 1.54",
                                   kGameOpens};
            ASSERT_TRUE(LoggedInOrder(log, lines));
            continue;
        }
        Outcome run = RunLauncher(exe_, L"", log_, kDeadlineMs, kGameOpens);
        EXPECT_TRUE(run.stopped || run.exited);
        long long gameOpened = ms();
        std::string log = ReadText(log_);
        size_t refused = log.find(c.logged);
        ASSERT_NE(refused, std::string::npos) << log;
        EXPECT_NE(log.find(kGameOpens, refused), std::string::npos) << log;
        EXPECT_EQ(log.find("updating set"), std::string::npos) << log;
        EXPECT_EQ(log.find("script written"), std::string::npos) << log;
        EXPECT_EQ(ReadText(exe_), oldBuild);
        ExpectNoUpdateFiles(local_);
        for (const std::string& line : nginx_.AccessLogSince(mark, 1)) {
            EXPECT_EQ(line.find(prefix_ + "/Launcher.exe"), std::string::npos) << line;
        }
        std::printf("signed self-update, %s: refused, no swap; the game opened after %lld ms\n",
                    c.what, gameOpened);
        EndProcessesOf(exe_);
    }
}

// Anyone who talks to the local server can store files in the local resource directory,
// where the script starts. Programs planted there under the names of those the script
// runs never run: the old executable is held, so the script's first moves fail and it
// waits between them, and the signed build is still swapped in. The spid's 'ü' reaches
// cmd in the OEM code page, in which Wine's cmd, like a Windows console, reads batch files.
TEST_F(SignedSelfUpdate, PlantedProgramsNeverRunAndTheSwapStillHappens) {
    const std::wstring secret = WindowsPath(temp_.path()) + L"\\publisher.key";
    const std::string key = MakeKey(secret);
    NewCase(1);
    spid_ = "daten \xc3\xbc %PATH%";
    local_ = folder_ + L"\\daten \u00fc %PATH%\\";
    PublishGameSite();
    std::wstring build = served_ + L"\\Launcher.exe";
    WriteExecutable(build, "1.54", key);
    std::string newBuild = ReadText(build);
    ASSERT_EQ(SignVersionDocument(build, secret, served_ + L"\\version.txt"), 0u);
    WriteExecutable(exe_, "1.53", key);

    // Each planted program leaves a mark where the test can see it, wherever it runs.
    std::wstring marks = WindowsPath(temp_.path()) + L"\\planted.txt";
    ASSERT_TRUE(CreateDirectoryW(local_.c_str(), nullptr));
    const wchar_t* const planted[] = {L"ping.bat", L"ping.cmd", L"chcp.bat"};
    for (const wchar_t* name : planted) {
        WriteText(local_ + name, "@echo " + Utf8(name) + " ran>> \"" + Utf8(marks) + "\"\r\n");
    }
    // Held as another program would hold it: the script's moves fail until it is let go.
    HANDLE hold = CreateFileW(exe_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);

    auto start = std::chrono::steady_clock::now();
    auto ms = [&] {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
    };
    Outcome old = RunLauncher(exe_, L"", log_, kDeadlineMs);
    EXPECT_TRUE(old.exited);
    long long oldEnded = ms();
    // The first move has failed once its error is written; the script then waits before
    // it tries again, which is where a planted "ping" would have run.
    std::wstring err = local_ + L"Launcher_update.err";
    bool failedOnce = testdriver::WaitUntil(
        [&] { return ReadText(err).find_first_not_of(" \r\n") != std::string::npos; }, kDeadlineMs);
    long long firstFailure = ms();
    CloseHandle(hold);
    ASSERT_TRUE(failedOnce) << ReadText(log_);
    ASSERT_TRUE(WaitForText(log_, "version=\"1.54\"", kDeadlineMs)) << ReadText(log_);
    long long newRuns = ms();
    ASSERT_TRUE(WaitForText(log_, kGameOpens, kDeadlineMs)) << ReadText(log_);
    EXPECT_EQ(EndProcessesOf(exe_), 1);

    std::string scriptLog = ReadText(local_ + L"Launcher_update.log");
    size_t at = scriptLog.find("replaced at attempt ");
    ASSERT_NE(at, std::string::npos) << scriptLog;
    int attempt = std::atoi(scriptLog.c_str() + at + 20);
    std::printf(
        "planted ping.bat, ping.cmd, chcp.bat: the old launcher ended after %lld ms, its "
        "first move failed by %lld ms, the new launcher ran after %lld ms (attempt %d)\n",
        oldEnded, firstFailure, newRuns, attempt);
    EXPECT_GE(attempt, 2) << scriptLog;
    EXPECT_FALSE(Exists(marks)) << ReadText(marks);
    EXPECT_EQ(ReadText(exe_), newBuild);
    for (const wchar_t* name : planted) {
        EXPECT_TRUE(Exists(local_ + name)) << Utf8(name);  // there, and never run
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: self_update_test LAUNCHER.EXE MAKE_VERSION_DOC.EXE EDITION_DIR\n");
        return 2;
    }
    SetLauncherPath(argv[1]);
    g_versionTool = FromLinuxPath(argv[2]);
    g_edition = std::filesystem::path(FromLinuxPath(argv[3]));
    return RUN_ALL_TESTS();
}
