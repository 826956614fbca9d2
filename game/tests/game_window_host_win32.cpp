// game_window_host: a small stand-in for the application that opens the game window,
// for the game window's GUI tests and screenshots. It reads the edition appended to
// itself, as Launcher.exe does, and runs CGameDialog modally; what the window asks of the
// application (restart, auto-start, closing the update window) it carries out the way
// the application does, auto-start with the application's own shell integration, and
// notes in LAUNCHER_LOG.
//   game_window_host --game [--params TEXT] [--ip-page URL] [--ip-limit MS]
//   game_window_host --web --port FIRST [--params TEXT]
// --web runs the web player route's session instead, with the local server started on
// the first free port from FIRST and the browser that LAUNCHER_WEB_BROWSER names.
// Without arguments it is the "new launcher instance" that a restart starts: it writes
// one line to LAUNCHER_LOG and ends.
#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <commctrl.h>
#include <gdiplus.h>
#include <shellapi.h>

#include <string>

#include "app/base/codepage.h"
#include "app/base/diagnostic_log.h"
#include "app/base/launcher_config.h"
#include "app/shell_integration.h"
#include "game/game_dialog.h"
#include "game/game_dialog_host.h"
#include "game/script_bridge.h"
#include "game/web_game_session.h"
#include "resserver/file_service.h"

namespace {

std::wstring ModulePath() {
    wchar_t path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return std::wstring(path, n);
}

std::wstring Directory(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::string Narrow(const std::wstring& w) {
    return app::Utf16ToUtf8(std::u16string(w.begin(), w.end()));
}

class TestHost : public game::IGameWindowHost {
public:
    TestHost(std::string params, std::u16string ipPage, unsigned ipLimitMs)
        : params_(std::move(params)), machine_(std::move(ipPage), ipLimitMs) {}

    bool Load() {
        if (!config_.Package().Open() || !config_.LoadDocument("config/cg.txt") ||
            !config_.Load()) {
            return false;
        }
        std::wstring dir = Directory(ModulePath()) +
                           std::wstring(config_.spid.begin(), config_.spid.end()) + L"\\";
        directory_ = std::u16string(dir.begin(), dir.end());
        return true;
    }

    app::LauncherConfig& Config() override { return config_; }
    std::u16string LocalResourceDirectory() override { return directory_; }
    std::string GameParameterText() override { return params_; }

    void RestartLauncher() override {
        std::wstring exe = ModulePath();
        std::wstring line = L"\"" + exe + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &process)) {
            LogMessage(kLogInfo, "host: new instance pid=%lu", process.dwProcessId);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }

    // The application's own shell integration: the Run value and "config.ini".
    bool ReadAutoStart() override { return app::ReadAutoStart(); }
    void ToggleAutoStart(bool& state) override { app::ToggleAutoStart(state); }

    void CloseUpdateWindow() override { LogMessage(kLogInfo, "host: update window closed"); }
    game::IMachineInfo& MachineInfo() override { return machine_; }

private:
    app::LauncherConfig config_;
    std::u16string directory_;
    std::string params_;
    game::CSystemMachineInfo machine_;
};

// The web route as the application runs it: the local server, then the session until
// the page has gone; the server is shut down only after the session has returned.
int RunWebSession(TestHost& host, int firstPort) {
    resserver::CFileService* service = resserver::CFileService::Instance();
    int port = service->Start(firstPort);
    std::u16string directory = host.LocalResourceDirectory();
    service->SetLocalDirectory(directory.c_str());
    if (port <= 0 || !service->StartWorkThread()) {
        LogMessage(kLogInfo, "host: the local server cannot be started (%d)", port);
        resserver::Shutdown();
        return 1;
    }
    wchar_t browser[MAX_PATH * 2] = L"";
    DWORD n = GetEnvironmentVariableW(L"LAUNCHER_WEB_BROWSER", browser, MAX_PATH * 2);
    int code = 1;
    {
        game::CWebGameSession session(host, std::u16string(browser, browser + n));
        bool ran = session.Run();
        LogMessage(kLogInfo, "host: web session ended (%s)", ran ? "ran" : "not started");
        resserver::Shutdown();
        code = ran ? 0 : 1;
    }
    return code;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    app::OpenDiagnosticLog();
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 2) {
        LogMessage(kLogInfo, "host: launcher instance started pid=%lu", GetCurrentProcessId());
        app::CloseDiagnosticLog();
        return 0;
    }
    std::string params;
    std::u16string ipPage = game::kPublicAddressPage;
    unsigned ipLimitMs = 2000;
    bool web = false;
    int firstPort = 0;
    for (int i = 1; i < argc; ++i) {
        web = web || std::wstring(argv[i]) == L"--web";
    }
    for (int i = 1; i + 1 < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--port") {
            firstPort = static_cast<int>(wcstol(argv[++i], nullptr, 10));
        } else if (arg == L"--params") {
            params = Narrow(argv[++i]);
        } else if (arg == L"--ip-page") {
            std::wstring page = argv[++i];
            ipPage.assign(page.begin(), page.end());
        } else if (arg == L"--ip-limit") {
            ipLimitMs = static_cast<unsigned>(wcstoul(argv[++i], nullptr, 10));
        }
    }
    LocalFree(argv);

    // Started from a shell, the launcher's current folder is its own: "config.ini" is read
    // from there.
    SetCurrentDirectoryW(Directory(ModulePath()).c_str());
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    bool ole = SUCCEEDED(OleInitialize(nullptr));
    ULONG_PTR gdiplus = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr);

    int code = 1;
    {
        TestHost host(params, ipPage, ipLimitMs);
        if (host.Load() && web) {
            code = RunWebSession(host, firstPort);
        } else if (host.Load()) {
            game::CGameDialog dialog(host);
            INT_PTR result = dialog.DoModal();
            LogMessage(kLogInfo, "host: game window ended with %d", static_cast<int>(result));
            code = 0;
        } else {
            LogMessage(kLogInfo, "host: the edition cannot be read");
        }
    }
    Gdiplus::GdiplusShutdown(gdiplus);
    if (ole) {
        OleUninitialize();
    }
    app::CloseDiagnosticLog();
    return code;
}
