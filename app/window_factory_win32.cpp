/*
 * Wraps each dialog and the web player's session in a small class that runs it for the application
 * and answers what it asks of the application. Control enters through the factory, which makes a
 * new wrapper for each call, and then through RunModal or Run. While that runs, the dialog or
 * session can call back through its host interface, and those calls go on to TheApp(), the file
 * service or the system. The update window also takes answers from outside, in OnRequestDone and
 * OnDownloadDone. TheApp() must therefore be usable for as long as a wrapper runs.
 */
#include "app/window_factory_win32.h"

#include <windows.h>

#include "app/base/diagnostic_log.h"
#include "app/base/codepage.h"
#include "app/launcher_app.h"
#include "app/base/shared_helpers.h"
#include "app/shell_integration.h"
#include "game/flash_dialog.h"
#include "game/game_dialog.h"
#include "launcher/launcher_translucent_dlg.h"
#include "launcher/launcher_window_host.h"
#include "game/script_bridge.h"
#include "game/web_game_session.h"
#include "resserver/file_service.h"
#include "update/window/update_dlg.h"
#include "win/scoped_handle.h"

namespace app {

namespace {

// Another instance of the executable: the player's way back to a fresh launcher. The
// executable is named as the application, so a blank in its folder cannot start
// another program.
void StartNewInstance() {
    wchar_t path[MAX_PATH] = L"";
    // A path that does not fit is cut short and the return value is then MAX_PATH itself, so the
    // test below treats that as a failure just like 0. A cut path would name a different file.
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        LogMessage(kLogInfo, "new instance: module path unreadable");
        return;
    }
    // CreateProcessW may write into its command line, so it gets a buffer of its own. The quotes
    // keep a path with blanks together as the first argument.
    std::wstring command = L"\"" + std::wstring(path) + L"\"";
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof(process));
    // FALSE keeps this process's inheritable handles out of the new one. The null environment and
    // directory mean that it takes over those of this process.
    if (!CreateProcessW(path, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        LogMessage(kLogInfo, "new instance: start failed (%lu)", GetLastError());
        return;
    }
    // The new instance runs on without them.
    win::ScopedHandle thread(process.hThread), started(process.hProcess);
    LogMessage(kLogInfo, "new instance started");
}

// What a game session needs of the application: the game window's host. The web player's
// session uses it as it is, without a window to close (the update window ends itself).
class AppGameHost : public game::IGameWindowHost {
public:
    // A reference to the application's configuration, not a copy: a change made through it is a
    // change for the whole application.
    LauncherConfig& Config() override { return TheApp().Config(); }
    std::u16string LocalResourceDirectory() override { return TheApp().LocalResourceDirectory(); }
    std::string GameParameterText() override { return TheApp().GameParams(); }
    void RestartLauncher() override { StartNewInstance(); }
    // The app:: prefix is needed here and in ToggleAutoStart: without it the name would find the
    // member function itself, and ReadAutoStart would call itself without end.
    bool ReadAutoStart() override { return app::ReadAutoStart(); }
    void ToggleAutoStart(bool& state) override { app::ToggleAutoStart(state); }
    // Empty for the web player's session; GameWindow overrides it.
    void CloseUpdateWindow() override {}
    game::IMachineInfo& MachineInfo() override { return machine_; }

private:
    // MachineInfo() hands out a reference to this member, which holds only as long as the host
    // lives.
    game::CSystemMachineInfo machine_;
};

// The update window as the application runs it, and what it needs of the application.
class UpdateWindow : public IUpdateWindow, private update::IUpdateWindowApp {
public:
    // Base classes are built before members, so the application interface behind *this already
    // exists when the dialog receives it, and it is still there when the dialog is destroyed.
    UpdateWindow() : dialog_(*this) {}

    intptr_t RunModal() override { return dialog_.DoModal(); }
    void SetGameAddress(const std::string& address) override { dialog_.SetGameAddress(address); }
    // The unnamed text argument stops here; the dialog gets the rest.
    void OnRequestDone(int32_t number, bool succeeded, const char* body, size_t length, const char*,
                       int32_t status) override {
        dialog_.OnRequestDone(number, succeeded, body, length, status);
    }
    void OnDownloadDone(int32_t number) override { dialog_.OnDownloadDone(number); }
    // GetSafeHwnd gives null while no window exists, so a cancel before the dialog is created or
    // after it is destroyed does nothing.
    void EndCancelled() override {
        if (dialog_.GetSafeHwnd() != nullptr)
            dialog_.Close();
    }

private:
    LauncherConfig& Config() override { return TheApp().Config(); }
    bool SendHttpRequest(int number, const std::string& url) override {
        return TheApp().SendHttpRequest(number, url, false);
    }
    bool StartDownload(int number, const std::string& url, const std::string& target) override {
        // The dialog names its target file in UTF-8, while the application takes UTF-16.
        return TheApp().StartDownload(number, url, Utf8ToUtf16(target));
    }
    void StoreResourceBase(const std::string& cdnUrl) override {
        TheApp().StoreResourceBase(cdnUrl);
    }
    std::string ResourceBase() override { return TheApp().ResourceBase(); }
    void SetGameParams(const std::string& text) override { TheApp().SetGameParams(text); }
    void SetBoundPort(int port) override { TheApp().SetBoundPort(port); }
    std::wstring LocalDirectory() override { return Wide(TheApp().LocalResourceDirectory()); }
    bool Updating() override { return TheApp().IsUpdating(); }
    void DispatchPending() override { TheApp().DispatchAnswers(); }
    void StartNewLauncher() override { StartNewInstance(); }
    void OpenGameWindow() override { TheApp().OpenGameWindow(); }
    bool OpenWebGame(const std::u16string& browser) override {
        return TheApp().OpenWebGame(browser);
    }
    void GameOpening() override { TheApp().MarkGameOpening(); }
    void SetWebMovieReady(bool ready) override {
        resserver::CFileService::Instance()->SetMovieReady(ready);
    }
    int StartLocalServer(int firstPort) override {
        return resserver::CFileService::Instance()->Start(firstPort);
    }
    // Directory and resource base are read from the application at this moment, so
    // StoreResourceBase has to come first if the file service is to get a new base from this call.
    // The work thread is already started when the two are set.
    void StartLocalServerWork() override {
        resserver::CFileService* files = resserver::CFileService::Instance();
        files->StartWorkThread();
        // The string is a temporary that lives until the end of the statement, so the pointer is
        // good only during the call; the same holds for the next line.
        files->SetLocalDirectory(TheApp().LocalResourceDirectory().c_str());
        files->SetResourceBase(TheApp().ResourceBase().c_str());
    }

    update::UpdateDlg dialog_;
};

// The game window as the application runs it, and what it needs of the application.
class GameWindow : public IAppWindow, private AppGameHost {
public:
    // The AppGameHost base, with its machine information, is complete before the dialog is built
    // and outlives it.
    GameWindow() : dialog_(*this) {}

    intptr_t RunModal() override { return dialog_.DoModal(); }

private:
    void CloseUpdateWindow() override { TheApp().CloseUpdateWindow(); }

    game::CGameDialog dialog_;
};

// What the launcher window and the stand-alone Flash window need of the application.
class LauncherWindowHost : public launcher::ILauncherWindowHost {
public:
    LauncherConfig& Config() override { return TheApp().Config(); }
    bool HasUpdateWindow() override { return TheApp().HasUpdateWindow(); }
    // Goes to the application, whereas UpdateWindow::SetGameAddress hands the address to its
    // dialog.
    void SetGameAddress(const std::string& address) override { TheApp().SetGameAddress(address); }
    intptr_t OpenUpdateWindow() override { return TheApp().OpenUpdateWindow(); }
    intptr_t OpenLauncherWindow() override { return TheApp().OpenLauncherWindow(); }
    bool IsAutorun() override { return TheApp().IsAutorun(); }
    void SetAutorun(bool on) override { TheApp().SetAutorun(on); }
    void ShellOpen(const std::wstring& file, const std::wstring& parameters) override {
        launcher::SystemShellOpen(file, parameters);
    }
    BOOL NotifyIcon(DWORD message, NOTIFYICONDATAW* data) override {
        return Shell_NotifyIconW(message, data);
    }
    void WindowsVersion(unsigned* major, unsigned* minor) override {
        launcher::SystemWindowsVersion(major, minor);
    }
};

// Keeps the host as a member instead of deriving from it, as UpdateWindow and GameWindow do.
class LauncherWindow : public IAppWindow {
public:
    // Both bitmaps are passed on as plain pointers; this wrapper neither keeps nor deletes them.
    LauncherWindow(Gdiplus::Bitmap* background, Gdiplus::Bitmap* logo)
        : dialog_(background, logo, host_) {}
    intptr_t RunModal() override { return dialog_.DoModal(); }

private:
    // Must stay declared before dialog_: members are built in this order and destroyed in reverse,
    // so the dialog's host exists for the dialog's whole life.
    LauncherWindowHost host_;
    CLauncherTranslucentDlg dialog_;
};

// A web player's session with a host of its own.
class WebGame : public IWebGame {
public:
    explicit WebGame(const std::u16string& browser) : session_(host_, browser) {}
    bool Run() override { return session_.Run(); }

private:
    // Declared before session_ for the same reason as in LauncherWindow.
    AppGameHost host_;
    game::CWebGameSession session_;
};

// Uses the same host class as the launcher window, in an instance of its own.
class FlashWindow : public IAppWindow {
public:
    FlashWindow() : dialog_(host_) {}
    intptr_t RunModal() override { return dialog_.DoModal(); }

private:
    LauncherWindowHost host_;
    game::CFlashDialog dialog_;
};

}  // namespace

// Returned as IUpdateWindow, because the caller also needs to pass in answers and cancel the
// window, not just run it.
std::unique_ptr<IUpdateWindow> WindowFactory::CreateUpdateWindow() {
    return std::make_unique<UpdateWindow>();
}

std::unique_ptr<IAppWindow> WindowFactory::CreateGameWindow() {
    return std::make_unique<GameWindow>();
}

std::unique_ptr<IAppWindow> WindowFactory::CreateLauncherWindow(Gdiplus::Bitmap* background,
                                                                Gdiplus::Bitmap* logo) {
    return std::make_unique<LauncherWindow>(background, logo);
}

std::unique_ptr<IAppWindow> WindowFactory::CreateFlashWindow() {
    return std::make_unique<FlashWindow>();
}

// Only builds the session; nothing is run until the caller uses Run().
std::unique_ptr<IWebGame> WindowFactory::CreateWebGame(const std::u16string& browser) {
    return std::make_unique<WebGame>(browser);
}

}  // namespace app
