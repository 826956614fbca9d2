#include "app/launcher_app.h"

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>
#include <gdiplus.h>

#include "app/codepage.h"
#include "app/diagnostic_log.h"
#include "app/shared_helpers.h"
#include "res/resource.h"

namespace {

constexpr const wchar_t* kBackupExe = L"Launcher_back_up.exe";
constexpr const wchar_t* kUpdateScript = L"Launcher_update.bat";

std::string Narrow(const std::wstring& w) {
    return app::Utf16ToUtf8(std::u16string(w.begin(), w.end()));
}

}  // namespace

LauncherApp& TheApp() {
    static LauncherApp app;
    return app;
}

LauncherApp::LauncherApp() = default;

LauncherApp::~LauncherApp() {
    delete background_;
    delete logo_;
    app::FreeWidenTextBuffer();
}

BOOL LauncherApp::InitInstance() {
    app::OpenDiagnosticLog();
    // 1. Platform: common controls, OLE.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    oleStarted_ = SUCCEEDED(OleInitialize(nullptr));

    // 2. Windows Sockets 1.1.
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(1, 1), &wsa) != 0) {
        wchar_t text[256] = L"";
        LoadStringW(GetModuleHandleW(nullptr), IDS_SOCKETS_INIT_FAILED, text, 256);
        MessageBoxW(nullptr, text, nullptr, MB_OK | MB_ICONSTOP);
        return FALSE;
    }
    socketsStarted_ = true;

    // 3. GDI+ (ActiveX containment comes with the control host).
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&gdiplusToken_, &input, nullptr);

    // 4. Leftovers of a previous self-update next to the executable.
    DeleteLeftovers();

    // 5. Package and configuration.
    app::PackageArchive& package = config_.Package();
    if (!package.Open() || !config_.LoadDocument("config/cg.txt") || !config_.Load()) {
        app::DiagnosticLine("start-up ended: package or configuration unreadable");
        return FALSE;
    }

    // 6. The launcher background; 7. the optional logo.
    if (!package.LoadBitmap("config/main1.png", background_)) {
        app::DiagnosticLine("start-up ended: config/main1.png missing");
        return FALSE;
    }
    if (!config_.logoImg.empty()) {
        std::string item = "config/" + config_.logoImg;
        package.LoadBitmap(item.c_str(), logo_);
    }
    LogEdition();
    return FALSE;
}

int LauncherApp::ExitInstance() {
    int code = 0;
    try {
        delete background_;
        background_ = nullptr;
        delete logo_;
        logo_ = nullptr;
        if (socketsStarted_) {
            WSACleanup();
        }
        if (oleStarted_) {
            OleUninitialize();
        }
        if (gdiplusToken_ != 0) {
            Gdiplus::GdiplusShutdown(gdiplusToken_);
            gdiplusToken_ = 0;
        }
    } catch (...) {
        code = 0;
    }
    app::CloseDiagnosticLog();
    return code;
}

void LauncherApp::DeleteLeftovers() {
    wchar_t path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring exe(path, n);
    exeDirectory_ = exe.substr(0, exe.find_last_of(L'\\') + 1);
    for (const wchar_t* name : {kBackupExe, kUpdateScript}) {
        std::wstring leftover = exeDirectory_ + name;
        if (GetFileAttributesW(leftover.c_str()) != INVALID_FILE_ATTRIBUTES) {
            BOOL deleted = DeleteFileW(leftover.c_str());
            app::DiagnosticLine("leftover %s %s", Narrow(leftover).c_str(),
                                deleted ? "deleted" : "could not be deleted");
        }
    }
}

void LauncherApp::LogEdition() {
    if (!app::DiagnosticLogEnabled()) {
        return;
    }
    const app::LauncherConfig& c = config_;
    app::DiagnosticLine("edition read: title=\"%s\" spid=\"%s\" version=\"%s\"", c.title.c_str(),
                        c.spid.c_str(), c.version.c_str());
    app::DiagnosticLine("update server: %s:%d version=%s exe=%s", c.server.c_str(), c.port,
                        c.versionUrl.c_str(), c.exeUrl.c_str());
    app::DiagnosticLine(
        "links=%zu menus=%zu pictures=%zu gameButtons=%zu firstUrl=\"%s\" "
        "BoPlaySwf=%d",
        c.links.size(), c.menus.size(), c.pictures.size(), c.gameButtons.size(), c.firstUrl.c_str(),
        c.BoPlaySwf ? 1 : 0);
    for (size_t i = 0; i < c.links.size(); ++i) {
        const app::LinkRecord& l = c.links[i];
        app::DiagnosticLine("link%zu: type=%d rect=(%d,%d,%d,%d) url=%s", i + 1, l.type, l.x, l.y,
                            l.width, l.height, l.url.c_str());
    }
    if (background_ != nullptr) {
        app::DiagnosticLine("background config/main1.png: %ux%u status=%d", background_->GetWidth(),
                            background_->GetHeight(),
                            static_cast<int>(background_->GetLastStatus()));
    }
    if (!c.logoImg.empty()) {
        app::DiagnosticLine("logo config/%s: %s", c.logoImg.c_str(),
                            logo_ != nullptr ? "loaded" : "missing");
    }
}
