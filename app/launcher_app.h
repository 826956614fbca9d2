#pragma once
// The application object. InitInstance runs the whole start-up on the user-interface
// thread (platform, leftovers, package and configuration, service points A to C, the
// local resource directory, the first window); ExitInstance deletes the windows and
// stops the services in a fixed order (exit points D to F). It owns the configuration,
// the four windows, the self-update and the shared texts, and routes every asynchronous
// answer to its owner by request number. The windows run as nested modal loops inside
// InitInstance; the process ends when the outermost returns. One instance (TheApp).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_platform.h"
#include "app/app_windows.h"
#include "app/background_services.h"
#include "app/first_window.h"
#include "app/base/launcher_config.h"
#include "update/self_updater.h"

// Leftovers of a self-update that start-up deletes.
constexpr const char16_t* kBackupExeName = u"Launcher_back_up.exe";

// The longest resource base kept, in bytes.
constexpr size_t kResourceBaseLimit = 259;

// The resource base as stored: at most kResourceBaseLimit bytes of text, ending with '/'
// (a trailing '\' becomes '/', any other last character gets one appended). False for a
// text of fewer than 2 bytes.
bool ResourceBaseFrom(std::string_view text, std::string& base);
// The local resource directory: the executable's directory, then spid and a separator.
// When that is the desktop folder (compared ignoring case), the user's local application
// data folder instead of the executable's directory, a folder that no other user of the
// machine can write to; the desktop's drive root, as earlier versions used, only when
// that folder is unknown.
std::u16string LocalResourceDirectoryFor(const std::u16string& exeDirectory,
                                         const std::u16string& desktop,
                                         const std::u16string& localAppData,
                                         const std::string& spid);

class LauncherApp : public update::ISelfUpdateHost {
public:
    LauncherApp(app::IAppPlatform& platform, app::IWindowFactory& windows,
                app::IBackgroundServices& services);
    ~LauncherApp() override;
    LauncherApp(const LauncherApp&) = delete;
    LauncherApp& operator=(const LauncherApp&) = delete;

    // The instance that the download router reaches (downloads carry no user pointer).
    static LauncherApp* Current();

    // Start-up; always false, once the first window has closed or a step failed.
    bool InitInstance();
    // Tear-down; the process exit code.
    int ExitInstance();
    // Service point B, then the local resource directory computed and created.
    void PrepareResourceDirectory();

    // Windows. Each is created on first use and run modally; the result is the dialog's,
    // or -1 when the window is not part of this build.
    void SetGameAddress(const std::string& address);
    intptr_t OpenUpdateWindow();
    intptr_t OpenGameWindow();
    intptr_t OpenLauncherWindow();
    bool HasUpdateWindow() const { return updateWindow_ != nullptr; }
    void CloseUpdateWindow();
    // Runs a game in the web player with browser and returns when it has ended; false
    // when it could not start. The session stays until the file service stops.
    bool OpenWebGame(const std::u16string& browser);

    // Services.
    void StartSelfUpdate();
    bool SendHttpRequest(int32_t number, const std::string& url, bool saveToFile) override;
    bool StartDownload(int32_t number, const std::string& url,
                       const std::u16string& target) override;
    void StoreResourceBase(const std::string& text);
    // Runs the completed callbacks of both transports (the update window's pump).
    void DispatchAnswers();

    // The routers: the HTTP client's callback (user is the application) and the
    // downloader's completion function.
    static void HttpRouter(void* user, update::CCurlHttpResponse* response);
    static void DownloadRouter(const char* address, const char* target, int32_t number, void* user);
    // The downloader gave up on a download that had a retry limit (only number 7 has).
    static void DownloadGaveUpRouter(const char* address, const char* target, int32_t number,
                                     void* user);
    void RouteHttpAnswer(const update::CCurlHttpResponse& response);
    void RouteDownload(const char* target, int32_t number);
    void RouteDownloadGivenUp(const char* target, int32_t number);

    // Shared state.
    app::LauncherConfig& Config() { return config_; }
    Gdiplus::Bitmap* Background() const { return background_; }
    Gdiplus::Bitmap* Logo() const { return logo_; }
    const std::u16string& ExecutableDirectory() const { return exeDirectory_; }
    const std::u16string& LocalResourceDirectory() const override { return localDirectory_; }
    const std::string& GameAddress() const { return gameAddress_; }
    const std::string& ResourceBase() const { return resourceBase_; }
    const std::string& GameParams() const { return gameParams_; }
    void SetGameParams(const std::string& text) { gameParams_ = text; }
    int32_t BoundPort() const { return boundPort_; }
    void SetBoundPort(int32_t port) { boundPort_ = port; }
    bool IsAutorun() const { return autorun_; }
    void SetAutorun(bool on) { autorun_ = on; }
    bool IsUpdating() const { return updating_.load(); }
    void SetUpdating(bool on) override;
    bool RunUpdateScriptAtExit() const { return runUpdateScriptAtExit_.load(); }
    void SetRunUpdateScriptAtExit(bool on) { runUpdateScriptAtExit_.store(on); }
    void ScriptWritten(const std::u16string& download) override {
        updateDownload_ = download;
        SetRunUpdateScriptAtExit(true);
    }
    // The self-update, or null before service point C and after exit point D.
    update::SelfUpdater* Updater() const { return selfUpdater_.get(); }

    // Set when the game window first opens; the self-update reads it on any thread.
    bool GameOpened() const override { return gameOpened_.load(); }
    void MarkGameOpening() { gameOpened_.store(true); }
    uint32_t TickCount() override { return platform_.TickCount(); }
    void QuitMessageLoop() override { platform_.QuitMessageLoop(); }

private:
    bool StartUp();
    void DeleteLeftovers();
    void DeleteDownloadLeftovers();
    // The service points in their order: A IntegrateWithShell, B StartBackgroundServices,
    // C StartSelfUpdate; the exit points: D DeleteSelfUpdate, E StopBackgroundServices,
    // F StartUpdateScript.
    // False when the process had to end.
    bool IntegrateWithShell();
    void StartBackgroundServices();
    void LogEdition();
    intptr_t RunFlashWindow();
    void DeleteWindows();
    void DeleteSelfUpdate();
    void StopBackgroundServices();
    void StartUpdateScript();

    app::IAppPlatform& platform_;
    app::IWindowFactory& windows_;
    app::IBackgroundServices& services_;

    bool gdiplusStarted_ = false;
    bool socketsStarted_ = false;
    app::LauncherConfig config_;
    Gdiplus::Bitmap* background_ = nullptr;  // handed to the launcher window
    Gdiplus::Bitmap* logo_ = nullptr;
    std::unique_ptr<app::IAppWindow> gameWindow_;
    std::unique_ptr<app::IAppWindow> launcherWindow_;
    std::unique_ptr<app::IAppWindow> flashWindow_;
    std::unique_ptr<app::IUpdateWindow> updateWindow_;
    // Every web game of the run: the local server may call each until it stops.
    std::vector<std::unique_ptr<app::IWebGame>> webGames_;
    std::string gameAddress_;
    int32_t boundPort_ = 0;
    std::string gameParams_;
    std::string resourceBase_;
    std::u16string exeDirectory_;    // ends with a separator
    std::u16string localDirectory_;  // ends with a separator
    bool autorun_ = false;
    bool updateCheckSkipped_ = false;  // started with update::kUpdateFailedSwitch
    std::atomic<bool> runUpdateScriptAtExit_{false};
    std::u16string updateDownload_;  // the download that the script moves, held open
    std::atomic<bool> updating_{false};
    std::atomic<bool> gameOpened_{false};
    // The version answer may be routed on the local server's work thread until exit
    // point E; this keeps exit point D from deleting the self-update under it.
    std::mutex updaterMutex_;
    std::unique_ptr<update::SelfUpdater> selfUpdater_;
};

// The application object of Launcher.exe (defined by the Win32 front).
LauncherApp& TheApp();
