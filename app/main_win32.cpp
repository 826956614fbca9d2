// Entry point of Launcher.exe: the application object does everything.
#include <windows.h>

#include "app/launcher_app.h"
#include "app/base/system_services.h"
#include "ui/wnd.h"
#include "app/base/shared_helpers.h"

namespace {

// The framework's boxes go through the application's services, like its own.
int ServicesMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
    return app::Services().messageBox->Show(owner, app::CoreText(text), app::CoreText(caption),
                                            flags);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    ui::SetMessageBoxHook(ServicesMessageBox);
    LauncherApp& app = TheApp();
    app.InitInstance();
    return app.ExitInstance();
}
