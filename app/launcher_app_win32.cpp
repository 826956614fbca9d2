// The Win32 front of the application object: the platform steps of start-up and exit,
// and the one LauncherApp of Launcher.exe with the real services and window factory.
#include "app/launcher_app.h"

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>
#include <gdiplus.h>

#include <cstdio>

#include "app/base/package_archive.h"
#include "app/base/shared_helpers.h"
#include "app/base/system_services.h"
#include "app/window_factory_win32.h"
#include "res/resource.h"

namespace {

// Windows Sockets 1.1, as the framework's socket start-up asks for.
constexpr WORD kSocketsVersion = MAKEWORD(1, 1);
constexpr int kMessageUnits = 256;

// Keeps only the GDI+ token and whether OLE started. A successful socket start is not recorded
// here, so the caller must remember it and call StopSockets only after StartSockets returned true.
class Win32AppPlatform : public app::IAppPlatform {
public:
    void InitializeControlsAndOle() override {
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        // S_FALSE, meaning OLE was already initialized on this thread, also counts as success and
        // needs its own OleUninitialize.
        oleStarted_ = SUCCEEDED(OleInitialize(nullptr));
    }
    bool StartSockets() override {
        WSADATA wsa;
        // WSAStartup returns its error code directly; after a failure no WSACleanup is due.
        if (WSAStartup(kSocketsVersion, &wsa) == 0) {
            return true;
        }
        wchar_t text[kMessageUnits] = L"";
        LoadStringW(GetModuleHandleW(nullptr), IDS_SOCKETS_INIT_FAILED, text, kMessageUnits);
        // The framework's box has the application's name as its caption.
        std::u16string caption = app::StemOf(app::Services().moduleInfo->ModuleFileName());
        app::Services().messageBox->Show(nullptr, app::CoreText(text), caption.c_str(),
                                         MB_OK | MB_ICONSTOP);
        return false;
    }
    bool StartGdiplus() override {
        // ActiveX containment comes with our control host; nothing to enable here.
        Gdiplus::GdiplusStartupInput input;
        return Gdiplus::GdiplusStartup(&gdiplusToken_, &input, nullptr) == Gdiplus::Ok &&
               gdiplusToken_ != 0;
    }
    bool LoadPackageBitmap(app::PackageArchive& package, const char* item,
                           Gdiplus::Bitmap*& bitmap) override {
        return package.LoadBitmap(item, bitmap);
    }
    std::string DescribeBitmap(Gdiplus::Bitmap* bitmap) override {
        if (bitmap == nullptr) {
            return "none";
        }
        // The longest result is 10 + 1 + 10 + 8 + 11 = 40 characters plus the terminator, so 64
        // bytes suffice.
        char text[64];
        std::snprintf(text, sizeof text, "%ux%u status=%d", bitmap->GetWidth(), bitmap->GetHeight(),
                      static_cast<int>(bitmap->GetLastStatus()));
        return text;
    }
    // Must run before ShutdownGdiplus, because a GDI+ object may not outlive the library; null is
    // harmless.
    void DeleteBitmap(Gdiplus::Bitmap* bitmap) override { delete bitmap; }
    void UninitializeOle() override {
        if (oleStarted_) {
            OleUninitialize();
            oleStarted_ = false;
        }
    }
    void ShutdownGdiplus() override {
        Gdiplus::GdiplusShutdown(gdiplusToken_);
        gdiplusToken_ = 0;
    }
    void StopSockets() override { WSACleanup(); }
    // WM_QUIT goes to the calling thread's queue, so this ends a loop only when called on the
    // thread that runs it.
    void QuitMessageLoop() override { PostQuitMessage(0); }
    // The count wraps to 0 after about 49.7 days (2^32 ms), so compare ticks by unsigned
    // subtraction.
    uint32_t TickCount() override { return GetTickCount(); }

private:
    ULONG_PTR gdiplusToken_ = 0;
    bool oleStarted_ = false;
};

}  // namespace

// The statics are built in this order on the first call and destroyed in reverse, so the three
// objects that the application holds by reference outlive it.
LauncherApp& TheApp() {
    static Win32AppPlatform platform;
    static app::WindowFactory windows;
    static app::ProcessServices services;
    static LauncherApp application(platform, windows, services);
    return application;
}
