#pragma once
// The windows of Launcher.exe, as the application object makes them. Each window's
// folder wires its dialog in here (a small IAppWindow or IUpdateWindow around the
// dialog's DoModal). Until the update window is wired, a stand-in pumps the background
// answers so that the self-update and the game start still run; the other windows log
// the choice and count as closed.
#include "app/app_windows.h"

namespace app {

class WindowFactory : public IWindowFactory {
public:
    IUpdateWindow* CreateUpdateWindow() override;
    IAppWindow* CreateGameWindow() override;
    IAppWindow* CreateLauncherWindow(Gdiplus::Bitmap* background, Gdiplus::Bitmap* logo) override;
    IAppWindow* CreateFlashWindow() override;
};

}  // namespace app
