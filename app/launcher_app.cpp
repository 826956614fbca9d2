/*
 * Runs the launcher from start-up to exit. StartUp prepares the platform, the edition's
 * configuration and the local directory, starts the self-update and then runs the chosen window
 * modally, so it normally returns only after that window has closed. HTTP answers and finished
 * downloads come back through static routers, which use the request's number to pass them to the
 * self-updater or the update window. ExitInstance takes things down in a fixed order and, as its
 * last act before closing the log, starts a pending update script.
 */
#include "app/launcher_app.h"

#include "app/base/user_texts.h"
#include "app/base/codepage.h"
#include "app/base/diagnostic_log.h"
#include "app/base/shared_helpers.h"
#include "app/shell_integration.h"
#include "app/base/system_services.h"
#include "update/update_flow.h"

using update::CCurlHttpRequest;
using update::CCurlHttpResponse;
using update::kExecutableDownload;
using update::kUpdateScriptName;
using update::kVersionRequest;
using update::SelfUpdater;
using update::SelfUpdateSettings;

namespace {

using app::WindowKind;
using app::WindowName;

// The download routers find the app here, as they ignore their last argument; HttpRouter gets it
// from the request's user field instead.
LauncherApp* g_current = nullptr;

// The result of a window that is not part of this build.
constexpr intptr_t kNoWindow = -1;

using app::app_text::kNoCdnAddress;

std::string U8(std::u16string_view text) {
    return app::Utf16ToUtf8(text);
}

// The window in slot, made on first use; null (and a log line) when the factory has none.
template <typename Window, typename Make>
Window* Ensure(std::unique_ptr<Window>& slot, WindowKind kind, Make make) {
    // A filled slot gives the same window again, while a factory that returned null is asked, and
    // logged, at the next call too.
    if (slot == nullptr) {
        slot = make();
        if (slot == nullptr) {
            LogMessage(kLogInfo, "%s: not part of this build", WindowName(kind));
        }
    }
    return slot.get();
}

intptr_t RunModal(app::IAppWindow* window, WindowKind kind) {
    // Lets callers pass on what Ensure left in the slot without checking it themselves.
    if (window == nullptr) {
        return kNoWindow;
    }
    LogMessage(kLogInfo, "%s: running", WindowName(kind));
    intptr_t result = window->RunModal();
    LogMessage(kLogInfo, "%s: closed with %lld", WindowName(kind), static_cast<long long>(result));
    return result;
}

template <typename Window>
void DeleteWindow(std::unique_ptr<Window>& slot, WindowKind kind) {
    if (slot != nullptr) {
        // Reset comes before the log line, so the line proves that the window's destructor has
        // finished.
        slot.reset();
        LogMessage(kLogInfo, "exit: %s deleted", WindowName(kind));
    }
}

}  // namespace

bool ResourceBaseFrom(std::string_view text, std::string& base) {
    if (text.size() < 2) {
        return false;
    }
    base = std::string(text.substr(0, kResourceBaseLimit));
    if (base.back() == '\\') {
        base.back() = '/';
    } else if (base.back() != '/') {
        base.push_back('/');
    }
    return true;
}

// Builds the directory named after spid: C:\Games with spid "12" gives C:\Games\12\. For an
// executable on the desktop it lies under localAppData instead, or on the desktop's drive root
// when localAppData is empty.
std::u16string LocalResourceDirectoryFor(const std::u16string& exeDirectory,
                                         const std::u16string& desktop,
                                         const std::u16string& localAppData,
                                         const std::string& spid) {
    std::u16string base = app::WithTrailingSeparator(exeDirectory);
    // Only an executable directly on the desktop counts; one in a folder below it keeps its
    // resources beside it.
    if (app::EqualIgnoringCase(exeDirectory, desktop)) {
        base = localAppData.empty() ? app::DriveRoot(desktop)
                                    : app::WithTrailingSeparator(localAppData);
    }
    return base + app::Utf8ToUtf16(spid) + app::kPathSeparator;
}

LauncherApp::LauncherApp(app::IAppPlatform& platform, app::IWindowFactory& windows,
                         app::IBackgroundServices& services)
    : platform_(platform), windows_(windows), services_(services) {
    g_current = this;
}

LauncherApp::~LauncherApp() {
    // A newer instance may have taken over g_current, and its pointer must stay.
    if (g_current == this) {
        g_current = nullptr;
    }
}

LauncherApp* LauncherApp::Current() {
    return g_current;
}

bool LauncherApp::InitInstance() {
    // Opened before StartUp, so that the first start-up lines reach the file.
    app::OpenDiagnosticLog();
    (void)StartUp();  // false ends start-up early; either way the framework exits next
    return false;
}

// Each path returns false, including the one on which a window ran, so the result does not tell
// success from failure; the log does. An early return leaves the clean-up to ExitInstance.
bool LauncherApp::StartUp() {
    std::u16string exe = app::Services().moduleInfo->ModuleFileName();
    LogMessage(kLogInfo, "start-up: %s", U8(exe).c_str());

    // 1 to 3: the platform.
    platform_.InitializeControlsAndOle();
    if (!platform_.StartSockets()) {
        LogMessage(kLogInfo, "start-up ended: Windows Sockets cannot start");
        return false;
    }
    // Both flags tell ExitInstance what to shut down, since start-up may end before or after
    // either step. A failed GDI+ start is only remembered and does not end start-up here.
    socketsStarted_ = true;
    gdiplusStarted_ = platform_.StartGdiplus();

    // 4. Leftovers of a previous self-update next to the executable.
    exeDirectory_ = app::WithTrailingSeparator(app::DirectoryOf(exe));
    // Needs exeDirectory_ first: the names are appended straight to it, hence its trailing
    // separator.
    DeleteLeftovers();

    // 5. Package and configuration.
    app::PackageArchive& package = config_.Package();
    // The order matters: the document is looked for only once the package is open, and Load runs
    // only once the document has been read.
    if (!package.Open() || !config_.LoadDocument("config/cg.txt") || !config_.Load()) {
        LogMessage(kLogInfo, "start-up ended: package or configuration unreadable");
        return false;
    }

    // 6. The launcher background; 7. the optional logo (its result does not matter).
    if (!platform_.LoadPackageBitmap(package, "config/main1.png", background_)) {
        LogMessage(kLogInfo, "start-up ended: config/main1.png missing");
        return false;
    }
    if (!config_.logoImg.empty()) {
        std::string item = "config/" + config_.logoImg;
        (void)platform_.LoadPackageBitmap(package, item.c_str(), logo_);
    }
    LogEdition();

    // 8. Service point A; the browser emulation may have had to end the process.
    if (!IntegrateWithShell()) {
        return false;
    }

    // 9, 10. The local resource directory (service point B first) and its old script.
    PrepareResourceDirectory();
    // localDirectory_ is known only after PrepareResourceDirectory. This clean-up and the next one
    // come before StartSelfUpdate, so they cannot remove a script or download that this run
    // produces.
    std::u16string script = localDirectory_ + kUpdateScriptName;
    if (app::FileExists(script.c_str())) {
        bool deleted = app::RemoveFile(script.c_str());
        LogMessage(kLogInfo, "leftover %s %s", U8(script).c_str(),
                   deleted ? "deleted" : "could not be deleted");
    }
    DeleteDownloadLeftovers();

    // 11. Service point C.
    StartSelfUpdate();

    // 12 to 14. The first window.
    app::FirstWindow choice = app::ChooseFirstWindow(
        config_.firstUrl, config_.BoPlaySwf, app::Services().moduleInfo->CommandLineArguments());
    if (choice.autorun) {
        autorun_ = true;
    }
    LogMessage(kLogInfo,
               "window chosen: %s (firstUrl of %zu bytes, game address \"%s\", autorun %d)",
               WindowName(choice.window), config_.firstUrl.size(), choice.gameAddress.c_str(),
               autorun_ ? 1 : 0);
    // Each window call below blocks until its window closes, or returns at once when the factory
    // has none.
    switch (choice.window) {
        case WindowKind::Update:
            StartSelfUpdate();  // service point C again: by now it finds the updater made
            // Must precede the opening, because OpenUpdateWindow hands gameAddress_ to the window.
            SetGameAddress(choice.gameAddress);
            OpenUpdateWindow();
            break;
        case WindowKind::Flash:
            RunFlashWindow();
            break;
        // ChooseFirstWindow does not return Game, so this is the launcher window.
        default:
            OpenLauncherWindow();
            break;
    }
    return false;
}

// Removes the backup executable and an update script lying beside the executable. A file that
// cannot be deleted is only logged, and start-up goes on.
void LauncherApp::DeleteLeftovers() {
    for (const char16_t* name : {kBackupExeName, kUpdateScriptName}) {
        std::u16string leftover = exeDirectory_ + name;
        if (app::FileExists(leftover.c_str())) {
            bool deleted = app::RemoveFile(leftover.c_str());
            LogMessage(kLogInfo, "leftover %s %s", U8(leftover).c_str(),
                       deleted ? "deleted" : "could not be deleted");
        }
    }
}

// Downloads of the new executable that an earlier run started but never finished or
// used (a version answer after the game opened, a download given up, a killed process).
void LauncherApp::DeleteDownloadLeftovers() {
    // Taken from exeUrl as configured now; with no file name in it there is nothing to search for.
    std::u16string file = app::FileNameOf(app::Utf8ToUtf16(config_.exeUrl));
    if (file.empty()) {
        return;
    }
    // For an exeUrl that ends in "/new.exe" the two searches use "new.exe" and "new.exe.td".
    for (const std::u16string& suffix : {file, file + u".td"}) {
        for (const std::u16string& name : app::ListFiles(localDirectory_, suffix)) {
            // The search by ending is only a first sieve; IsDownloadLeftover decides, so a file
            // that merely ends alike is kept.
            if (!update::IsDownloadLeftover(name, config_.exeUrl)) {
                continue;
            }
            std::u16string leftover = localDirectory_ + name;
            bool deleted = app::RemoveFile(leftover.c_str());
            LogMessage(kLogInfo, "leftover %s %s", U8(leftover).c_str(),
                       deleted ? "deleted" : "could not be deleted");
        }
    }
}

// False only when SetBrowserEmulation returns false, which makes StartUp end; the desktop shortcut
// is then not attempted. With BoRegedit off the registry step is skipped and cannot end start-up.
bool LauncherApp::IntegrateWithShell() {
    services_.SetExtensionList(app::Utf8ToUtf16(config_.suffix).c_str());
    LogMessage(kLogInfo, "service point A: extension list \"%s\", BoRegedit %d, BoLihk %d",
               config_.suffix.c_str(), config_.BoRegedit ? 1 : 0, config_.BoLihk ? 1 : 0);
    if (!config_.BoRegedit) {
        LogMessage(kLogInfo, "browser emulation: BoRegedit off, registry untouched");
    } else if (!app::SetBrowserEmulation()) {
        return false;
    }
    if (config_.BoLihk) {
        app::EnsureDesktopShortcut(config_.initname);
    }
    return true;
}

void LauncherApp::LogEdition() {
    // Spares the bitmap description and the loop over the links when no log file is open.
    if (!app::DiagnosticLogEnabled()) {
        return;
    }
    const app::LauncherConfig& c = config_;
    LogMessage(kLogInfo, "edition read: title=\"%s\" spid=\"%s\" version=\"%s\"", c.title.c_str(),
               c.spid.c_str(), c.version.c_str());
    LogMessage(kLogInfo, "update server: %s:%d version=%s exe=%s", c.server.c_str(), c.port,
               c.versionUrl.c_str(), c.exeUrl.c_str());
    LogMessage(kLogInfo,
               "links=%zu menus=%zu pictures=%zu gameButtons=%zu firstUrl=\"%s\" BoPlaySwf=%d",
               c.links.size(), c.menus.size(), c.pictures.size(), c.gameButtons.size(),
               c.firstUrl.c_str(), c.BoPlaySwf ? 1 : 0);
    // The log counts from 1, so link1 is links[0].
    for (size_t i = 0; i < c.links.size(); ++i) {
        const app::LinkRecord& l = c.links[i];
        LogMessage(kLogInfo, "link%zu: type=%d rect=(%d,%d,%d,%d) url=%s", i + 1, l.type, l.x, l.y,
                   l.width, l.height, l.url.c_str());
    }
    LogMessage(kLogInfo, "background config/main1.png: %s",
               platform_.DescribeBitmap(background_).c_str());
    if (!c.logoImg.empty()) {
        // This is the only report of a logo that failed to load, as StartUp ignores that result.
        LogMessage(kLogInfo, "logo config/%s: %s", c.logoImg.c_str(),
                   logo_ != nullptr ? "loaded" : "missing");
    }
}

// Service point B: from here on the HTTP client's and the downloader's threads run.
void LauncherApp::StartBackgroundServices() {
    services_.StartHttpClient();
    services_.StartDownloader();
    LogMessage(kLogInfo, "service point B: HTTP client and downloader started");
}

void LauncherApp::PrepareResourceDirectory() {
    StartBackgroundServices();

    std::u16string exeDirectory = app::DirectoryOf(app::Services().moduleInfo->ModuleFileName());
    std::u16string desktop = app::Services().shell->DesktopFolder();
    std::u16string localAppData = app::Services().shell->LocalAppDataFolder();
    localDirectory_ = LocalResourceDirectoryFor(exeDirectory, desktop, localAppData, config_.spid);
    // An empty local data folder makes this the drive-root path for an executable on the desktop.
    // In any other folder both calls give the same path, so the message below is left out.
    std::u16string shared = LocalResourceDirectoryFor(exeDirectory, desktop, u"", config_.spid);
    if (shared != localDirectory_) {
        // Earlier versions kept it on the drive's root, where every user can write; what
        // is there stays, for the player to remove.
        LogMessage(kLogInfo,
                   "local resource directory of an executable on the desktop moved to the "
                   "user's local application data: %s (%s %s)",
                   U8(localDirectory_).c_str(), U8(shared).c_str(),
                   app::FileExists(shared.c_str()) ? "is left as it is" : "was not used");
    }
    // A failure is only logged; start-up goes on with the path set.
    bool made = app::CreateDirectoryChain(localDirectory_.c_str());
    LogMessage(kLogInfo, "local resource directory: %s%s", U8(localDirectory_).c_str(),
               made ? "" : " (could not be created)");
}

void LauncherApp::SetGameAddress(const std::string& address) {
    gameAddress_ = address;
}

intptr_t LauncherApp::OpenUpdateWindow() {
    if (!Ensure(updateWindow_, WindowKind::Update, [&] { return windows_.CreateUpdateWindow(); })) {
        return kNoWindow;
    }
    // Handed over at each opening, not only when the window is made, since the window is reused
    // and the address may have changed in between.
    updateWindow_->SetGameAddress(gameAddress_);
    LogMessage(kLogInfo, "update window: game address \"%s\"", gameAddress_.c_str());
    return RunModal(updateWindow_.get(), WindowKind::Update);
}

intptr_t LauncherApp::OpenGameWindow() {
    // Comes before the window is made and run, because RunModal returns only after the game window
    // has closed. It is also called when the factory has no game window.
    MarkGameOpening();
    Ensure(gameWindow_, WindowKind::Game, [&] { return windows_.CreateGameWindow(); });
    return RunModal(gameWindow_.get(), WindowKind::Game);
}

intptr_t LauncherApp::OpenLauncherWindow() {
    // Ownership moves only when there is a window; otherwise the bitmaps stay here and
    // DeleteWindows frees them. At a second opening both pointers are already null, and clearing
    // them again changes nothing.
    if (Ensure(launcherWindow_, WindowKind::Launcher,
               [&] { return windows_.CreateLauncherWindow(background_, logo_); })) {
        // The window owns the bitmaps now.
        background_ = nullptr;
        logo_ = nullptr;
    }
    return RunModal(launcherWindow_.get(), WindowKind::Launcher);
}

intptr_t LauncherApp::RunFlashWindow() {
    Ensure(flashWindow_, WindowKind::Flash, [&] { return windows_.CreateFlashWindow(); });
    return RunModal(flashWindow_.get(), WindowKind::Flash);
}

bool LauncherApp::OpenWebGame(const std::u16string& browser) {
    std::unique_ptr<app::IWebGame> game = windows_.CreateWebGame(browser);
    if (game == nullptr) {
        return false;
    }
    // Stored before Run, so the game object lives on after Run returns. Even one whose Run gives
    // false stays in the list until ExitInstance clears it.
    webGames_.push_back(std::move(game));
    return webGames_.back()->Run();
}

void LauncherApp::CloseUpdateWindow() {
    // Only ends the window's run: the object stays in its slot, so late answers still find it and
    // OpenUpdateWindow can run it again.
    if (updateWindow_ != nullptr) {
        updateWindow_->EndCancelled();
    }
}

void LauncherApp::StartSelfUpdate() {
    // At most one updater is made per run, and a skipped check stays skipped. This makes the
    // second call in StartUp harmless.
    if (selfUpdater_ || updateCheckSkipped_) {
        return;
    }
    // Started by the update script after its move failed: no second download this time.
    for (const std::u16string& argument : app::Services().moduleInfo->CommandLineArguments()) {
        if (argument == update::kUpdateFailedSwitch) {
            updateCheckSkipped_ = true;
            LogMessage(kLogInfo,
                       "service point C: the last update could not be swapped in (see %s%s); "
                       "no update check in this start",
                       U8(localDirectory_).c_str(), U8(update::kUpdateScriptLogName).c_str());
            return;
        }
    }
    SelfUpdateSettings settings;
    settings.server = config_.server;
    settings.port = config_.port;
    settings.versionUrl = config_.versionUrl;
    settings.exeUrl = config_.exeUrl;
    settings.version = config_.version;
    settings.updateKey = config_.updateKey;
    {
        // The lock covers only the filling of the slot, which RouteHttpAnswer reads under the same
        // mutex, possibly on another thread.
        std::lock_guard<std::mutex> hold(updaterMutex_);
        selfUpdater_ = std::make_unique<SelfUpdater>(settings, *this);
    }
    LogMessage(kLogInfo, "service point C: self-update created, version %s",
               config_.version.c_str());
    // Called after the lock is released: RouteHttpAnswer takes updaterMutex_ for the version
    // answer, and a std::mutex must not be locked twice by one thread, should the answer arrive
    // within this call.
    selfUpdater_->CheckVersion();
}

bool LauncherApp::SendHttpRequest(int32_t number, const std::string& url, bool saveToFile) {
    auto request = std::make_unique<CCurlHttpRequest>();
    request->kind = 0;
    request->url = url;
    request->saveToFile = saveToFile;
    // RouteHttpAnswer reads the number back from tag to choose the receiver.
    request->tag = number;
    request->maxBodyBytes = update::BodyCapFor(number);
    request->headOnly = update::HeadOnlyFor(number);
    request->user = this;
    request->callback = &LauncherApp::HttpRouter;
    // Zero means accepted. The move gives the request away, so the log lines below use the
    // parameters and not its fields.
    if (services_.AddRequest(std::move(request)) != 0) {
        LogMessage(kLogInfo, "request %d refused: %s", number, url.c_str());
        return false;
    }
    LogMessage(kLogInfo, "request %d sent: %s", number, url.c_str());
    return true;
}

bool LauncherApp::StartDownload(int32_t number, const std::string& url,
                                const std::u16string& target) {
    // The downloader gets the path as UTF-8 and the routers receive it as such; they turn it back
    // into UTF-16 for the self-updater.
    std::string path = U8(target);
    // Only the new executable is given up on; the game movie is tried until it arrives.
    update::tagDownloadRetryLimit limit = {
        update::kExecutableDownloadAttempts, update::kExecutableRetryFirstDelayMs,
        update::kExecutableRetryLongestDelayMs, &LauncherApp::DownloadGaveUpRouter};
    // For other numbers the limit is null, and DownloadGaveUpRouter, which is passed only inside
    // the limit, goes with it.
    bool queued = services_.AddDownload(url.c_str(), path.c_str(), &LauncherApp::DownloadRouter,
                                        number, number == kExecutableDownload ? &limit : nullptr);
    LogMessage(kLogInfo, "download %d %s: %s -> %s", number, queued ? "queued" : "refused",
               url.c_str(), path.c_str());
    return queued;
}

void LauncherApp::StoreResourceBase(const std::string& text) {
    // Worked out in a local, so a refused text leaves the earlier resourceBase_ in force, both
    // here and in the services.
    std::string base;
    if (!ResourceBaseFrom(text, base)) {
        std::u16string caption = app::StemOf(app::Services().moduleInfo->ModuleFileName());
        app::Services().messageBox->Show(nullptr, kNoCdnAddress, caption.c_str(), app::kMbOk);
        LogMessage(kLogInfo, "resource base \"%s\" refused: too short", text.c_str());
        return;
    }
    resourceBase_ = base;
    services_.SetResourceBase(resourceBase_.c_str());
    LogMessage(kLogInfo, "resource base: %s", resourceBase_.c_str());
}

void LauncherApp::DispatchAnswers() {
    services_.DispatchAnswers();
}

void LauncherApp::SetUpdating(bool on) {
    // An atomic store, so the flag can be set on one thread and read on another without a lock.
    updating_.store(on);
    LogMessage(kLogInfo, "updating %s", on ? "set" : "cleared");
}

void LauncherApp::HttpRouter(void* user, CCurlHttpResponse* response) {
    // The number that decides the receiver is in the request's tag, so an answer without its
    // request cannot be routed.
    if (user != nullptr && response != nullptr && response->request != nullptr) {
        static_cast<LauncherApp*>(user)->RouteHttpAnswer(*response);
    }
}

void LauncherApp::DownloadRouter(const char*, const char* target, int32_t number, void*) {
    // Null once the app is destroyed; a callback that comes so late is dropped.
    if (LauncherApp* app = Current()) {
        app->RouteDownload(target, number);
    }
}

void LauncherApp::DownloadGaveUpRouter(const char*, const char* target, int32_t number, void*) {
    if (LauncherApp* app = Current()) {
        app->RouteDownloadGivenUp(target, number);
    }
}

void LauncherApp::RouteDownloadGivenUp(const char* target, int32_t number) {
    // Only the executable's download has a retry limit, so another number is not expected here and
    // is merely logged.
    if (number != kExecutableDownload || !selfUpdater_) {
        LogMessage(kLogInfo, "download %d given up, dropped", number);
        return;
    }
    LogMessage(kLogInfo, "download %d given up -> self-update", number);
    // The null check is needed because a string_view must not be built from a null pointer.
    selfUpdater_->OnExecutableDownloadFailed(app::Utf8ToUtf16(target != nullptr ? target : ""));
}

void LauncherApp::RouteHttpAnswer(const CCurlHttpResponse& response) {
    const CCurlHttpRequest& request = *response.request;
    int32_t number = request.tag;
    const char* outcome = response.succeeded ? "succeeded" : "failed";
    if (number == kVersionRequest) {
        // Held until OnVersionAnswer returns, so that DeleteSelfUpdate cannot destroy the updater
        // in the middle of its work. For the same reason OnVersionAnswer must not lead to
        // DeleteSelfUpdate on this thread, which would lock the mutex a second time.
        std::lock_guard<std::mutex> hold(updaterMutex_);
        if (!selfUpdater_) {
            LogMessage(kLogInfo, "answer %d (%s) dropped: no self-update", number, outcome);
            return;
        }
        LogMessage(kLogInfo, "answer %d (%s, %zu bytes) -> self-update", number, outcome,
                   response.body.size());
        selfUpdater_->OnVersionAnswer(response.succeeded, response.body.data(),
                                      response.body.size());
        return;
    }
    if (updateWindow_ == nullptr) {
        LogMessage(kLogInfo, "answer %d (%s) dropped: no update window", number, outcome);
        return;
    }
    LogMessage(kLogInfo, "answer %d (%s, %zu bytes) -> update window", number, outcome,
               response.body.size());
    // Failed answers are passed on too, with succeeded false and the status code, so the window
    // can react to them.
    updateWindow_->OnRequestDone(number, response.succeeded, response.body.data(),
                                 response.body.size(), request.url.c_str(), response.statusCode);
}

void LauncherApp::RouteDownload(const char* target, int32_t number) {
    // The self-updater gets the path of the finished file, while the update window below is told
    // only the number.
    if (number == kExecutableDownload) {
        if (!selfUpdater_) {
            LogMessage(kLogInfo, "download %d done, dropped: no self-update", number);
            return;
        }
        LogMessage(kLogInfo, "download %d done -> self-update", number);
        selfUpdater_->OnExecutableDownloaded(app::Utf8ToUtf16(target != nullptr ? target : ""));
        return;
    }
    if (updateWindow_ == nullptr) {
        LogMessage(kLogInfo, "download %d done, dropped: no update window", number);
        return;
    }
    LogMessage(kLogInfo, "download %d done -> update window", number);
    updateWindow_->OnDownloadDone(number);
}

int LauncherApp::ExitInstance() {
    int code = 0;
    try {
        // The local server's work thread routes HTTP answers to the update window; it
        // stops before the window goes.
        services_.StopFileService();
        webGames_.clear();
        DeleteWindows();
        // Follows the windows and precedes StopSockets, since the HTTP client and the downloader
        // need the sockets until they stop.
        StopBackgroundServices();
        // Needs no flag: StartUp initializes OLE before its first step that can end it early.
        platform_.UninitializeOle();
        // Comes after DeleteWindows, because GDI+ bitmaps must be deleted before GDI+ shuts down.
        if (gdiplusStarted_) {
            platform_.ShutdownGdiplus();
            gdiplusStarted_ = false;
        }
        if (socketsStarted_) {
            platform_.StopSockets();
            socketsStarted_ = false;
        }
    } catch (...) {
        code = 0;  // nothing may escape the exit
        LogMessage(kLogInfo, "exit: a step failed; the rest of the tear-down is skipped");
    }
    // Exit point F, whatever happened above: a written script must run, or the download
    // stays behind and the game stays held back at every start. The script waits for
    // this process to end before it moves anything.
    try {
        StartUpdateScript();
    } catch (...) {
        LogMessage(kLogInfo, "exit point F: the update script could not be started");
    }
    LogMessage(kLogInfo, "exit: code %d", code);
    // Closed after the last log line; anything logged later no longer reaches the file.
    app::CloseDiagnosticLog();
    return code;
}

// Windows that were never made are passed over without a log line. The self-updater goes after the
// update window and before the launcher window.
void LauncherApp::DeleteWindows() {
    DeleteWindow(flashWindow_, WindowKind::Flash);
    DeleteWindow(gameWindow_, WindowKind::Game);
    DeleteWindow(updateWindow_, WindowKind::Update);
    DeleteSelfUpdate();
    DeleteWindow(launcherWindow_, WindowKind::Launcher);
    // Bitmaps that no launcher window took go before GDI+ does.
    for (Gdiplus::Bitmap** bitmap : {&background_, &logo_}) {
        // Null when the launcher window took the bitmap, so none is deleted twice.
        if (*bitmap != nullptr) {
            platform_.DeleteBitmap(*bitmap);
            *bitmap = nullptr;
        }
    }
}

// Exit point D, between the update window and the launcher window.
void LauncherApp::DeleteSelfUpdate() {
    {
        // Waits for a version answer in progress; one that comes later finds the slot empty and is
        // dropped.
        std::lock_guard<std::mutex> hold(updaterMutex_);
        selfUpdater_.reset();
    }
    LogMessage(kLogInfo, "exit point D: self-update deleted");
}

// Exit point E: after the windows are gone.
void LauncherApp::StopBackgroundServices() {
    services_.StopHttpClient();
    services_.StopDownloader();
    // The line names the file service as well, although ExitInstance stopped it before the windows
    // went.
    LogMessage(kLogInfo, "exit point E: file service, HTTP client and downloader stopped");
}

void LauncherApp::StartUpdateScript() {
    // The flag alone decides: without it a script lying in the directory is not run.
    if (!runUpdateScriptAtExit_.load()) {
        LogMessage(kLogInfo, "exit point F: no update script");
        return;
    }
    std::u16string script = localDirectory_ + kUpdateScriptName;
    app::IProcessControl& process = *app::Services().process;
    if (process.RunBatchHidden(localDirectory_, kUpdateScriptName)) {
        LogMessage(kLogInfo, "exit point F: %s started hidden", U8(script).c_str());
        return;
    }
    // Nobody will move the download: it goes, and the launcher starts again without an
    // update check, so the game opens and no later start is held back by it.
    SetUpdating(false);
    // With an empty updateDownload_ nothing is deleted, and the log then says "could not be
    // deleted".
    bool deleted = !updateDownload_.empty() && update::DeleteUpdateDownload(updateDownload_);
    // Tried even when the download could not be deleted. The new process finds the switch among
    // its arguments and its StartSelfUpdate skips the check, which keeps failed updates and
    // restarts from following each other without end.
    bool restarted = process.StartSelf(update::kUpdateFailedSwitch);
    LogMessage(kLogInfo,
               "exit point F: %s could not be started; the download %s %s; the launcher %s with "
               "%s",
               U8(script).c_str(), U8(updateDownload_).c_str(),
               deleted ? "is deleted" : "could not be deleted",
               restarted ? "starts again" : "could not be started again",
               U8(update::kUpdateFailedSwitch).c_str());
}
