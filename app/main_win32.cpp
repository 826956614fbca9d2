// Entry point of Launcher.exe: the application object does everything.
#include <windows.h>

#include "app/launcher_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    LauncherApp& app = TheApp();
    app.InitInstance();
    return app.ExitInstance();
}
