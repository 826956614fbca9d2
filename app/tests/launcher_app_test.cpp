// The application object against recording fakes of the platform, the windows, the
// background services and the system services, which all write one journal: the order
// of start-up and exit, the service points, the routers and their drops, the resource
// base and the local resource directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/base/codepage.h"
#include "app/launcher_app.h"
#include "app/base/shared_helpers.h"
#include "app/shell_integration.h"
#include "tests/support/fake_services.h"
#include "tests/support/files.h"
#include "tests/support/pe_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_png.h"
#include "tools/edition_zip.h"

using testsupport::Journal;
using update::CCurlHttpRequest;
using update::CCurlHttpResponse;
using update::DownloadCompletion;
using update::kDownloadMovie;
using update::kExecutableDownload;
using update::kRequestCompanion;
using update::kRequestGamePage;
using update::kUpdateScriptName;
using update::kVersionRequest;

namespace {

std::string U8(std::u16string_view text) {
    return app::Utf16ToUtf8(text);
}

// A stand-in bitmap: only its address travels.
Gdiplus::Bitmap* FakeBitmap(int index) {
    static char bitmaps[2];
    return reinterpret_cast<Gdiplus::Bitmap*>(&bitmaps[index]);
}

struct FakePlatform : app::IAppPlatform {
    void InitializeControlsAndOle() override { Note("controls-and-ole"); }
    bool StartSockets() override {
        Note("sockets");
        return socketsStart;
    }
    bool StartGdiplus() override {
        Note("gdiplus");
        return gdiplusStarts;
    }
    bool LoadPackageBitmap(app::PackageArchive& package, const char* item,
                           Gdiplus::Bitmap*& bitmap) override {
        Note(std::string("bitmap ") + item);
        app::PackageItem bytes;
        if (!package.ReadItem(item, bytes)) {
            return false;
        }
        bitmap = FakeBitmap(std::string(item) == "config/main1.png" ? 0 : 1);
        return true;
    }
    std::string DescribeBitmap(Gdiplus::Bitmap*) override { return "fake"; }
    void DeleteBitmap(Gdiplus::Bitmap* bitmap) override {
        Note(bitmap == FakeBitmap(0) ? "delete-bitmap background" : "delete-bitmap logo");
    }
    void UninitializeOle() override { Note("ole-uninit"); }
    void ShutdownGdiplus() override { Note("gdiplus-shutdown"); }
    void StopSockets() override { Note("sockets-stop"); }
    void QuitMessageLoop() override { Note("quit"); }
    uint32_t TickCount() override { return 4242; }
    void Note(const std::string& line) { journal->push_back("platform " + line); }

    Journal* journal = nullptr;
    bool socketsStart = true;
    bool gdiplusStarts = true;
};

// The local server's work thread as far as the update window sees it: it routes an
// answer into the window and stays inside the window's handler until the file service
// stops it.
struct WorkThread {
    std::mutex m;
    std::condition_variable changed;
    std::thread thread;
    bool inside = false;
    bool release = false;
    bool windowDeletedWhileInside = false;

    void Enter() {
        std::unique_lock<std::mutex> hold(m);
        inside = true;
        changed.notify_all();
        changed.wait(hold, [&] { return release; });
        inside = false;
        changed.notify_all();
    }
    // Lets the thread leave the handler and waits until it has.
    void Release() {
        std::unique_lock<std::mutex> hold(m);
        release = true;
        changed.notify_all();
        changed.wait(hold, [&] { return !inside; });
    }
    void WaitUntilInside() {
        std::unique_lock<std::mutex> hold(m);
        changed.wait(hold, [&] { return inside; });
    }
    void OnWindowDeleted() {
        std::lock_guard<std::mutex> hold(m);
        windowDeletedWhileInside = windowDeletedWhileInside || inside;
    }
    void Stop() {
        Release();
        if (thread.joinable()) {
            thread.join();
        }
    }
    ~WorkThread() { Stop(); }
};

struct FakeServices : app::IBackgroundServices {
    void SetExtensionList(const char16_t* list) override { Note("extensions " + U8(list)); }
    void StartHttpClient() override { Note("start-http"); }
    void StartDownloader() override { Note("start-downloader"); }
    int AddRequest(std::unique_ptr<CCurlHttpRequest> request) override {
        Note("request " + std::to_string(request->tag) + " " + request->url +
             (request->saveToFile ? " save" : ""));
        requests.push_back(request.release());
        return 0;
    }
    bool AddDownload(const char* address, const char* target, DownloadCompletion completion,
                     int32_t number, const update::tagDownloadRetryLimit* limit) override {
        Note("download " + std::to_string(number) + " " + address + " " + target);
        lastCompletion = completion;
        lastLimit = limit != nullptr ? *limit : update::tagDownloadRetryLimit{};
        return true;
    }
    void SetResourceBase(const char* base) override { Note(std::string("resource-base ") + base); }
    void DispatchAnswers() override { Note("dispatch"); }
    void StopFileService() override {
        Note("stop-file-service");
        if (workThread != nullptr) {
            workThread->Stop();
        }
    }
    void StopHttpClient() override {
        Note("stop-http");
        if (throwOnStop) {
            throw 1;
        }
    }
    void StopDownloader() override { Note("stop-downloader"); }
    void Note(const std::string& line) { journal->push_back("services " + line); }
    ~FakeServices() override {
        for (CCurlHttpRequest* r : requests) {
            delete r;
        }
    }

    Journal* journal = nullptr;
    WorkThread* workThread = nullptr;
    std::vector<CCurlHttpRequest*> requests;  // owned here, as the client would
    DownloadCompletion lastCompletion = nullptr;
    update::tagDownloadRetryLimit lastLimit{};
    bool throwOnStop = false;
};

// A window that journals its life; run() plays what the window does while it runs.
struct FakeWindow : app::IUpdateWindow {
    FakeWindow(Journal* j, std::string n, std::function<intptr_t()> r, WorkThread* w)
        : journal(j), name(std::move(n)), run(std::move(r)), workThread(w) {}
    ~FakeWindow() override {
        journal->push_back("window delete " + name);
        if (workThread != nullptr) {
            workThread->OnWindowDeleted();
            workThread->Release();  // as freed memory would let it, but no further
        }
    }
    intptr_t RunModal() override {
        journal->push_back("window run " + name);
        return run ? run() : 1;
    }
    void SetGameAddress(const std::string& address) override {
        journal->push_back("window address " + address);
    }
    void OnRequestDone(int32_t number, bool succeeded, const char* body, size_t length,
                       const char* url, int32_t status) override {
        if (workThread != nullptr) {
            workThread->Enter();
            return;
        }
        journal->push_back("window answer " + std::to_string(number) +
                           (succeeded ? " ok " : " failed ") + std::string(body, length) + " " +
                           url + " " + std::to_string(status));
    }
    void OnDownloadDone(int32_t number) override {
        journal->push_back("window download " + std::to_string(number));
    }
    void EndCancelled() override { journal->push_back("window end-cancelled " + name); }

    Journal* journal;
    std::string name;
    std::function<intptr_t()> run;
    WorkThread* workThread;
};

// A web game that says when it runs and when it goes.
struct FakeWebGame : app::IWebGame {
    FakeWebGame(Journal* j, std::string b) : journal(j), browser(std::move(b)) {}
    ~FakeWebGame() override { journal->push_back("web game delete " + browser); }
    bool Run() override {
        journal->push_back("web game run " + browser);
        return browser != "refused";
    }

    Journal* journal;
    std::string browser;
};

struct FakeWindows : app::IWindowFactory {
    std::unique_ptr<app::IUpdateWindow> CreateUpdateWindow() override { return Make("update"); }
    std::unique_ptr<app::IAppWindow> CreateGameWindow() override { return Make("game"); }
    std::unique_ptr<app::IAppWindow> CreateLauncherWindow(Gdiplus::Bitmap* background,
                                                          Gdiplus::Bitmap* logo) override {
        journal->push_back(std::string("window bitmaps ") + (background ? "background" : "-") +
                           (logo ? " logo" : " -"));
        return Make("launcher");
    }
    std::unique_ptr<app::IAppWindow> CreateFlashWindow() override { return Make("flash"); }
    std::unique_ptr<app::IWebGame> CreateWebGame(const std::u16string& browser) override {
        journal->push_back("web game create " + app::Utf16ToUtf8(browser));
        if (missing.count("web game")) {
            return nullptr;
        }
        return std::make_unique<FakeWebGame>(journal, app::Utf16ToUtf8(browser));
    }
    std::unique_ptr<FakeWindow> Make(const std::string& name) {
        journal->push_back("window create " + name);
        if (missing.count(name)) {
            return nullptr;
        }
        return std::make_unique<FakeWindow>(journal, name, runs[name],
                                            name == "update" ? workThread : nullptr);
    }

    Journal* journal = nullptr;
    WorkThread* workThread = nullptr;
    std::map<std::string, std::function<intptr_t()>> runs;
    std::set<std::string> missing;
};

const std::string kHexOfAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// An executable with an edition appended, the application and every fake around it.
class App : public ::testing::Test {
protected:
    void SetUp() override {
        platform_.journal = &fake_.journal;
        services_.journal = &fake_.journal;
        windows_.journal = &fake_.journal;
        exeDir_ = app::Utf8ToUtf16(dir_ / "Games");
        app::CreateDirectoryChain(exeDir_.c_str());
        exe_ = exeDir_ + app::kPathSeparator + u"Launcher.exe";
        fake_.module.path = exe_;
        fake_.module.arguments = {exe_};
        fake_.shell.desktop = app::Utf8ToUtf16(dir_ / "Desktop");
        app::CreateDirectoryChain(fake_.shell.desktop.c_str());
        fake_.registry.PutString(app::RegistryRoot::LocalMachine, app::shell_text::kIeKey,
                                 app::shell_text::kIeVersion, u"9.11.9600.18376");
    }
    // Each edition gets its own executable: Windows keeps a mapped package's file open.
    void Edition(const std::string& globals, bool logo = false) {
        if (++editions_ > 1) {
            exe_ = exeDir_ + app::kPathSeparator + u"Launcher" +
                   app::Utf8ToUtf16(std::to_string(editions_)) + u".exe";
            fake_.module.path = exe_;
            fake_.module.arguments.at(0) = exe_;
        }
        tools::EditionZip zip;
        zip.Add("config/cg.txt",
                "[global]\nlinkCount=1\nserver=127.0.0.1\nport=8000\n"
                "versionUrl=/v.txt\nexeUrl=/up/Launcher.exe\nversion=1.53\n"
                "spid=demo_ed\n" +
                    std::string(logo ? "logoImg=logo.png\n" : "") + globals + "[link1]\ntype=4\n");
        zip.Add("config/main1.png", testsupport::TinyPng());
        if (logo) {
            zip.Add("config/logo.png", testsupport::TinyPng());
        }
        testsupport::WriteFile(U8(exe_), testsupport::MakePeImage({}) + zip.Finish());
    }
    std::u16string Local() const {
        return exeDir_ + app::kPathSeparator + u"demo_ed" + app::kPathSeparator;
    }
    // Whether the lines appear in the journal in this order (others may lie between).
    ::testing::AssertionResult InOrder(const std::vector<std::string>& lines) {
        size_t at = 0;
        for (const std::string& line : lines) {
            while (at < fake_.journal.size() && fake_.journal[at] != line) {
                ++at;
            }
            if (at == fake_.journal.size()) {
                std::string all;
                for (const std::string& l : fake_.journal) {
                    all += "  " + l + "\n";
                }
                return ::testing::AssertionFailure()
                       << "missing or out of order: " << line << "\njournal:\n"
                       << all;
            }
            ++at;
        }
        return ::testing::AssertionSuccess();
    }
    bool Journaled(const std::string& line) const {
        return std::find(fake_.journal.begin(), fake_.journal.end(), line) != fake_.journal.end();
    }

    testsupport::TempDir dir_;
    testsupport::ScopedFakeServices fake_;
    FakePlatform platform_;
    FakeServices services_;
    FakeWindows windows_;
    std::u16string exeDir_;
    std::u16string exe_;
    int editions_ = 0;
};

// The whole life of a start that goes straight to the game and updates itself: the
// script starts only after the windows are gone and the services have stopped.
TEST_F(App, StartAndExitOrderWithASelfUpdate) {
    Edition("firstUrl=http://127.0.0.1/game\nBoRegedit=1\nBoLihk=1\n");
    LauncherApp app(platform_, windows_, services_);
    std::u16string downloaded = Local() + u"4242Launcher.exe";
    windows_.runs["update"] = [&] {
        // The version document names a newer build; its download arrives.
        CCurlHttpResponse answer(nullptr);
        CCurlHttpRequest* request = services_.requests.at(0);
        answer.request = request;
        answer.succeeded = true;
        std::string body = "1.54\nsha256 " + kHexOfAbc + "\n";
        answer.body.assign(body.begin(), body.end());
        LauncherApp::HttpRouter(request->user, &answer);
        answer.request = nullptr;
        testsupport::WriteFile(U8(downloaded), "abc");
        services_.lastCompletion("http://127.0.0.1:8000/up/Launcher.exe", U8(downloaded).c_str(),
                                 kExecutableDownload, nullptr);
        return 2;
    };
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 0);

    std::string local = U8(Local());
    EXPECT_TRUE(InOrder({
        "platform controls-and-ole",
        "platform sockets",
        "platform gdiplus",
        "platform bitmap config/main1.png",
        // Service point A: extension list, browser emulation, shortcut.
        "services extensions cbp,swf,zip,txt,dat",
        "registry set-dword Launcher.exe 9000",
        "shortcut " + U8(app::WithTrailingSeparator(fake_.shell.desktop)) + "Launcher.lnk -> " +
            U8(exe_) + " icon 0",
        // B, then C once (the second C on the way to the game finds the updater made).
        "services start-http",
        "services start-downloader",
        "services request 6 http://127.0.0.1:8000/v.txt",
        "window create update",
        "window address http://127.0.0.1/game",
        "window run update",
        "services download 7 http://127.0.0.1:8000/up/Launcher.exe " + U8(downloaded),
        "process hold " + U8(downloaded),
        "platform quit",
        // Exit: the local server, the windows (D among them), the other services, OLE,
        // GDI+, then F.
        "services stop-file-service",
        "window delete update",
        "platform delete-bitmap background",
        "services stop-http",
        "services stop-downloader",
        "platform ole-uninit",
        "platform gdiplus-shutdown",
        "platform sockets-stop",
        "process run-batch-hidden Launcher_update.bat in " + local,
    }));
    EXPECT_EQ(std::count(fake_.journal.begin(), fake_.journal.end(),
                         "services request 6 http://127.0.0.1:8000/v.txt"),
              1);
    EXPECT_TRUE(app.RunUpdateScriptAtExit());
    EXPECT_TRUE(app::FileExists((Local() + kUpdateScriptName).c_str()));
}

// A written script starts whatever else the exit meets; without one nothing starts.
TEST_F(App, WrittenScriptAlwaysStarts) {
    struct Case {
        const char* what;
        bool gdiplus;
        bool exitThrows;
        bool script;
    } const cases[] = {
        {"GDI+ never started", false, false, true},
        {"a step of the exit throws", true, true, true},
        {"both", false, true, true},
        {"no script", true, false, false},
        {"no script, and a step throws", false, true, false},
    };
    for (const Case& c : cases) {
        Journal journal;
        platform_.journal = services_.journal = windows_.journal = &journal;
        fake_.process.batches.clear();
        platform_.gdiplusStarts = c.gdiplus;
        services_.throwOnStop = c.exitThrows;
        Edition("");
        LauncherApp app(platform_, windows_, services_);
        app.InitInstance();
        app.SetRunUpdateScriptAtExit(c.script);
        EXPECT_EQ(app.ExitInstance(), 0) << c.what;
        std::vector<std::u16string> started;
        if (c.script) {
            started.push_back(Local() + kUpdateScriptName);
        }
        EXPECT_EQ(fake_.process.batches, started) << c.what;
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "platform gdiplus-shutdown"),
                  c.gdiplus && !c.exitThrows ? 1 : 0)
            << c.what;
    }
}

// Started by the script after a failed swap: no update check, so no second download and
// quit in this start.
TEST_F(App, StartAfterAFailedSwapChecksNoVersion) {
    Edition("firstUrl=http://127.0.0.1/game\n");
    fake_.module.arguments = {exe_, u"/updatefailed"};
    LauncherApp app(platform_, windows_, services_);
    app.InitInstance();
    EXPECT_EQ(app.Updater(), nullptr);
    EXPECT_TRUE(InOrder({"services start-http", "window run update"}));
    EXPECT_FALSE(Journaled("services request 6 http://127.0.0.1:8000/v.txt"));
    app.ExitInstance();
}

// Once the game runs, the local server's work thread routes HTTP answers to the update
// window; the window must not go while that thread can still reach it.
TEST_F(App, UpdateWindowOutlivesTheThreadThatRoutesToIt) {
    WorkThread work;
    windows_.workThread = &work;
    services_.workThread = &work;
    Edition("");
    LauncherApp app(platform_, windows_, services_);
    app.OpenUpdateWindow();
    CCurlHttpResponse response(new CCurlHttpRequest());
    response.request->tag = kRequestCompanion;
    response.request->url = "http://127.0.0.1/x";
    response.succeeded = true;
    work.thread = std::thread([&] { LauncherApp::HttpRouter(&app, &response); });
    work.WaitUntilInside();
    app.ExitInstance();
    EXPECT_FALSE(work.windowDeletedWhileInside);
}

TEST_F(App, FailedSocketsEndStartUpButExitStillStopsEverything) {
    platform_.socketsStart = false;
    Edition("");
    LauncherApp app(platform_, windows_, services_);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_FALSE(Journaled("platform gdiplus"));
    EXPECT_FALSE(Journaled("services start-http"));
    app.ExitInstance();
    EXPECT_TRUE(InOrder({"services stop-file-service", "services stop-http",
                         "services stop-downloader", "platform ole-uninit"}));
    EXPECT_FALSE(Journaled("platform sockets-stop"));
}

TEST_F(App, ExitSwallowsFailures) {
    services_.throwOnStop = true;
    Edition("");
    LauncherApp app(platform_, windows_, services_);
    app.InitInstance();
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_FALSE(Journaled("platform ole-uninit"));  // everything after the failure is skipped
}

TEST_F(App, LeftoversAreDeletedAtStart) {
    Edition("");
    std::u16string folder = exeDir_ + app::kPathSeparator;
    std::vector<std::u16string> leftovers = {folder + u"Launcher_back_up.exe",
                                             folder + u"Launcher_update.bat",
                                             Local() + u"Launcher_update.bat"};
    for (const std::u16string& path : leftovers) {
        testsupport::WriteFile(U8(path), "old");
    }
    testsupport::WriteFile(U8(folder + u"Launcher_back_up.txt"), "kept");
    // Downloads of exeUrl (/up/Launcher.exe) that an earlier run never used.
    for (const char16_t* name :
         {u"3607137Launcher.exe", u"3607137Launcher.exe.td", u"42launcher.exe.td"}) {
        leftovers.push_back(Local() + name);
        testsupport::WriteFile(U8(leftovers.back()), "old");
    }
    std::vector<std::u16string> kept = {
        folder + u"Launcher_back_up.txt", Local() + u"Launcher.exe",  Local() + u"GameFrame.swf.td",
        Local() + u"12xLauncher.exe",     Local() + u"7Other.exe.td", folder + u"4242Launcher.exe"};
    for (const std::u16string& path : kept) {
        testsupport::WriteFile(U8(path), "kept");
    }
    LauncherApp app(platform_, windows_, services_);
    app.InitInstance();
    for (const std::u16string& path : leftovers) {
        EXPECT_FALSE(app::FileExists(path.c_str())) << U8(path);
    }
    for (const std::u16string& path : kept) {
        EXPECT_TRUE(app::FileExists(path.c_str())) << U8(path);
    }
    app.ExitInstance();
}

// The version answer of a game start, routed while the update window runs.
void AnswerVersion(const FakeServices& services, const std::string& body) {
    CCurlHttpResponse answer(nullptr);
    CCurlHttpRequest* request = services.requests.at(0);
    answer.request = request;
    answer.succeeded = true;
    answer.body.assign(body.begin(), body.end());
    LauncherApp::HttpRouter(request->user, &answer);
    answer.request = nullptr;
}

// Once the game has opened, nothing dispatches download completions any more: a late
// version answer must not start a download.
TEST_F(App, LateVersionAnswerStartsNoDownload) {
    Edition("firstUrl=http://127.0.0.1/game\n");
    LauncherApp app(platform_, windows_, services_);
    windows_.runs["update"] = [&] {
        EXPECT_FALSE(app.GameOpened());
        app.OpenGameWindow();
        AnswerVersion(services_, "1.54\nsha256 " + kHexOfAbc + "\n");
        return 1;
    };
    app.InitInstance();
    EXPECT_TRUE(app.GameOpened());
    EXPECT_FALSE(app.IsUpdating());
    for (const std::string& line : fake_.journal) {
        EXPECT_EQ(line.rfind("services download 7", 0), std::string::npos) << line;
    }
    app.ExitInstance();
}

// The new executable is given up after a bounded number of failures, and the game goes
// on; the game movie keeps the downloader's retry without end.
TEST_F(App, ExecutableDownloadIsGivenUpAndTheGameGoesOn) {
    Edition("firstUrl=http://127.0.0.1/game\n");
    LauncherApp app(platform_, windows_, services_);
    std::u16string downloaded = Local() + u"4242Launcher.exe";
    windows_.runs["update"] = [&] {
        app.StartDownload(kDownloadMovie, "http://127.0.0.1/GameFrame.swf",
                          Local() + u"GameFrame.swf");
        EXPECT_EQ(services_.lastLimit.maxFailures, 0);
        AnswerVersion(services_, "1.54\nsha256 " + kHexOfAbc + "\n");
        EXPECT_TRUE(app.IsUpdating());
        const update::tagDownloadRetryLimit limit = services_.lastLimit;
        EXPECT_EQ(limit.maxFailures, update::kExecutableDownloadAttempts);
        EXPECT_GT(limit.firstDelayMs, 0);
        EXPECT_GE(limit.longestDelayMs, limit.firstDelayMs);
        EXPECT_NE(limit.gaveUp, nullptr);
        if (limit.gaveUp != nullptr) {
            limit.gaveUp("http://127.0.0.1:8000/up/Launcher.exe", U8(downloaded).c_str(),
                         kExecutableDownload, nullptr);
        }
        EXPECT_FALSE(app.IsUpdating());
        return 1;
    };
    app.InitInstance();
    EXPECT_TRUE(
        InOrder({"services download 7 http://127.0.0.1:8000/up/Launcher.exe " + U8(downloaded)}));
    EXPECT_FALSE(app.IsUpdating());
    EXPECT_FALSE(app.RunUpdateScriptAtExit());
    app.ExitInstance();
}

// A script that cannot be started leaves nobody to move the download: it is deleted
// through its hold and the launcher starts again without an update check, so the game
// opens.
TEST_F(App, ScriptThatCannotStartLetsTheGameOpen) {
    Edition("firstUrl=http://127.0.0.1/game\n");
    fake_.process.startFails = true;
    LauncherApp app(platform_, windows_, services_);
    std::u16string downloaded = Local() + u"4242Launcher.exe";
    windows_.runs["update"] = [&] {
        AnswerVersion(services_, "1.54\nsha256 " + kHexOfAbc + "\n");
        testsupport::WriteFile(U8(downloaded), "abc");
        services_.lastCompletion("http://127.0.0.1:8000/up/Launcher.exe", U8(downloaded).c_str(),
                                 kExecutableDownload, nullptr);
        return 2;
    };
    app.InitInstance();
    EXPECT_TRUE(app.IsUpdating());
    app.ExitInstance();
    EXPECT_TRUE(
        InOrder({"process hold " + U8(downloaded),
                 "process run-batch-hidden Launcher_update.bat in " + U8(Local()),
                 "process delete-held " + U8(downloaded), "process start-self /updatefailed"}));
    EXPECT_FALSE(app.IsUpdating());
    EXPECT_FALSE(app::FileExists(downloaded.c_str()));
    EXPECT_EQ(fake_.process.selfStarts, std::vector<std::u16string>{u"/updatefailed"});
}

// An executable on the desktop keeps its cache in the user's own folder (the win64
// launcher_shell_test shows that the drive's root is left alone).
TEST_F(App, DesktopExecutableKeepsItsCachePerUser) {
    exeDir_ = fake_.shell.desktop;
    fake_.shell.localAppData = app::Utf8ToUtf16(dir_ / "AppData");
    exe_ = exeDir_ + app::kPathSeparator + u"Launcher.exe";
    fake_.module.path = exe_;
    fake_.module.arguments = {exe_};
    Edition("");
    std::u16string perUser =
        fake_.shell.localAppData + app::kPathSeparator + u"demo_ed" + app::kPathSeparator;
    LauncherApp app(platform_, windows_, services_);
    app.InitInstance();
    EXPECT_EQ(app.LocalResourceDirectory(), perUser);
    EXPECT_EQ(app::QueryPath(perUser.c_str()), app::PathKind::Directory);
    app.ExitInstance();
}

TEST_F(App, FirstWindowAndBitmapOwnership) {
    struct Case {
        const char* what;
        std::string globals;
        std::vector<std::u16string> args;
        std::string window;
        bool autorun;
    } const cases[] = {
        {"launcher", "", {}, "launcher", false},
        {"autorun", "", {u"/autorun"}, "launcher", true},
        {"AUTORUN", "", {u"/AUTORUN"}, "launcher", false},
        {"flash", "BoPlaySwf=1\n", {}, "flash", false},
        {"argument", "firstUrl=1\nBoPlaySwf=1\n", {u"http://127.0.0.1/a"}, "update", false},
        {"firstUrl", "firstUrl=http://127.0.0.1/g\nBoPlaySwf=1\n", {u"/autorun"}, "update", false},
    };
    for (const Case& c : cases) {
        Journal journal;
        platform_.journal = services_.journal = windows_.journal = &journal;
        fake_.module.arguments = {exe_};
        Edition(c.globals, true);
        fake_.module.arguments.insert(fake_.module.arguments.end(), c.args.begin(), c.args.end());
        LauncherApp app(platform_, windows_, services_);
        app.InitInstance();
        EXPECT_EQ(app.IsAutorun(), c.autorun) << c.what;
        app.ExitInstance();
        size_t created = 0;
        for (const std::string& line : journal) {
            created += line.rfind("window create ", 0) == 0;
        }
        EXPECT_EQ(created, 1u) << c.what;
        EXPECT_NE(std::find(journal.begin(), journal.end(), "window run " + c.window),
                  journal.end())
            << c.what;
        // The launcher window owns the bitmaps; otherwise the application frees them.
        bool freed = std::find(journal.begin(), journal.end(), "platform delete-bitmap logo") !=
                     journal.end();
        EXPECT_EQ(freed, c.window != "launcher") << c.what;
    }
}

TEST_F(App, WindowsAreMadeOnceAndReused) {
    Edition("");
    windows_.missing.insert("game");
    LauncherApp app(platform_, windows_, services_);
    EXPECT_FALSE(app.HasUpdateWindow());
    app.CloseUpdateWindow();  // nothing to close
    app.SetGameAddress("http://127.0.0.1/g");
    EXPECT_EQ(app.OpenUpdateWindow(), 1);
    EXPECT_EQ(app.OpenUpdateWindow(), 1);
    EXPECT_TRUE(app.HasUpdateWindow());
    app.CloseUpdateWindow();
    EXPECT_EQ(app.OpenGameWindow(), -1);  // not part of this build
    EXPECT_EQ(app.OpenGameWindow(), -1);
    EXPECT_EQ(std::count(fake_.journal.begin(), fake_.journal.end(), "window create update"), 1);
    EXPECT_EQ(std::count(fake_.journal.begin(), fake_.journal.end(), "window create game"), 2);
    EXPECT_TRUE(InOrder({"window run update", "window run update", "window end-cancelled update"}));
    app.ExitInstance();
    EXPECT_TRUE(Journaled("window delete update"));
}

// The local server's work thread may call a web game until the file service stops: each
// game of the run, even one whose browser did not start (its page is registered by then),
// stays after its Run has returned and goes only after that stop.
TEST_F(App, WebGamesLastUntilTheFileServiceStops) {
    Edition("");
    LauncherApp app(platform_, windows_, services_);
    EXPECT_TRUE(app.OpenWebGame(u"browser-a"));
    EXPECT_FALSE(app.OpenWebGame(u"refused"));  // could not start: kept all the same
    EXPECT_FALSE(Journaled("web game delete browser-a"));
    EXPECT_FALSE(Journaled("web game delete refused"));
    app.ExitInstance();
    EXPECT_TRUE(InOrder(
        {"web game run browser-a", "services stop-file-service", "web game delete browser-a"}));
    EXPECT_TRUE(
        InOrder({"web game run refused", "services stop-file-service", "web game delete refused"}));

    windows_.missing.insert("web game");
    LauncherApp without(platform_, windows_, services_);
    EXPECT_FALSE(without.OpenWebGame(u"browser-b"));  // not part of this build
    without.ExitInstance();
}

// Answers reach their owner by request number, or are dropped when it does not exist.
TEST_F(App, RoutersDeliverOrDrop) {
    Edition("");
    LauncherApp app(platform_, windows_, services_);
    auto answer = [&](int32_t number, const std::string& body, int32_t status = 200) {
        CCurlHttpResponse response(new CCurlHttpRequest());
        response.request->tag = number;
        response.request->url = "http://127.0.0.1/x";
        response.succeeded = status == 200;
        response.statusCode = status;
        response.body.assign(body.begin(), body.end());
        LauncherApp::HttpRouter(&app, &response);
    };
    // Before any owner exists: everything is dropped.
    answer(kVersionRequest, "9.9\nsha256 " + kHexOfAbc);
    answer(kRequestGamePage, "<root/>");
    LauncherApp::DownloadRouter("a", "t", kExecutableDownload, nullptr);
    LauncherApp::DownloadRouter("a", "t", kDownloadMovie, nullptr);
    size_t before = fake_.journal.size();

    app.OpenUpdateWindow();
    answer(kRequestGamePage, "<root/>");
    answer(kRequestCompanion, "x");
    answer(kExecutableDownload, "seven");          // never sent this way; not the self-update's
    answer(update::kRequestRuffleProbe, "", 404);  // the probe reads the status
    LauncherApp::DownloadRouter("a", "t", kDownloadMovie, nullptr);
    LauncherApp::DownloadRouter("a", "t", kExecutableDownload, nullptr);  // no updater yet
    EXPECT_TRUE(InOrder({"window answer 1 ok <root/> http://127.0.0.1/x 200",
                         "window answer 5 ok x http://127.0.0.1/x 200",
                         "window answer 7 ok seven http://127.0.0.1/x 200",
                         "window answer 12 failed  http://127.0.0.1/x 404", "window download 4"}));
    EXPECT_EQ(fake_.journal.size(), before + 8);  // create, address, run, 4 answers, 1 download

    // The updater gets 6 and 7, and only those.
    app.StartSelfUpdate();
    answer(kVersionRequest, "1.2");
    EXPECT_FALSE(app.Updater()->AwaitingAnswer());
    EXPECT_EQ(
        std::count_if(fake_.journal.begin(), fake_.journal.end(),
                      [](const std::string& l) { return l.rfind("window answer 6", 0) == 0; }),
        0);
    app.ExitInstance();
}

TEST_F(App, StoreResourceBase) {
    Edition("");
    LauncherApp app(platform_, windows_, services_);
    std::string long300(300, 'r');
    struct Case {
        std::string text;
        const char* stored;  // null: refused
    } const cases[] = {
        {"http://127.0.0.1/res/", "http://127.0.0.1/res/"},
        {"http://127.0.0.1/res\\", "http://127.0.0.1/res/"},
        {"http://127.0.0.1/res", "http://127.0.0.1/res/"},
        {"a", nullptr},
        {"", nullptr},
        {"ab", "ab/"},
        {long300, nullptr},
    };
    std::string expected;
    for (const Case& c : cases) {
        fake_.box.shown.clear();
        app.StoreResourceBase(c.text);
        if (c.stored == nullptr && c.text.size() < 2) {
            ASSERT_EQ(fake_.box.shown.size(), 1u) << c.text;
            EXPECT_EQ(fake_.box.shown[0].text, "cdn address is nill");
            EXPECT_EQ(fake_.box.shown[0].caption, "Launcher");
            EXPECT_EQ(app.ResourceBase(), expected);  // unchanged
            continue;
        }
        expected = c.stored ? std::string(c.stored) : std::string(259, 'r') + "/";
        EXPECT_TRUE(fake_.box.shown.empty());
        EXPECT_EQ(app.ResourceBase(), expected);
        EXPECT_EQ(fake_.journal.back(), "services resource-base " + expected);
    }
}

// A path in the native syntax from one written with '/' (on drive C: on Windows).
std::u16string P(const std::u16string& path) {
    std::u16string out = path;
    for (char16_t& c : out) {
        c = c == u'/' ? app::kPathSeparator : c;
    }
#ifdef _WIN32
    out = u"C:" + out;
#endif
    return out;
}

TEST_F(App, LocalResourceDirectory) {
    std::u16string onRoot = app::DriveRoot(P(u"/a/Desktop")) + u"trmq_vod" + app::kPathSeparator;
    const std::u16string perUser = P(u"/a/AppData/Local/trmq_vod/");
    struct Case {
        std::u16string exeDir;
        std::u16string desktop;
        std::u16string localAppData;
        std::u16string local;
    } const cases[] = {
        {P(u"/a/Games"), P(u"/a/Desktop"), P(u"/a/AppData/Local"), P(u"/a/Games/trmq_vod/")},
        // On the desktop: the user's own folder, never the drive's root that every user
        // of the machine can write to, unless that folder is unknown.
        {P(u"/a/Desktop"), P(u"/a/Desktop"), P(u"/a/AppData/Local"), perUser},
        {P(u"/a/DESKTOP"), P(u"/a/Desktop"), P(u"/a/AppData/Local/"), perUser},
        {P(u"/a/Desktop"), P(u"/a/Desktop"), u"", onRoot},
        {P(u"/a/Desktop/sub"), P(u"/a/Desktop"), P(u"/a/AppData/Local"),
         P(u"/a/Desktop/sub/trmq_vod/")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalResourceDirectoryFor(c.exeDir, c.desktop, c.localAppData, "trmq_vod"),
                  c.local)
            << U8(c.exeDir);
    }

    Edition("");
    LauncherApp app(platform_, windows_, services_);
    app.InitInstance();
    EXPECT_EQ(app.LocalResourceDirectory(), Local());
    EXPECT_EQ(app::QueryPath(Local().c_str()), app::PathKind::Directory);
    app.ExitInstance();
}

}  // namespace
