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
    std::unique_ptr<IUpdateWindow> CreateUpdateWindow() override;
    std::unique_ptr<IAppWindow> CreateGameWindow() override;
    std::unique_ptr<IAppWindow> CreateLauncherWindow(Gdiplus::Bitmap* background,
                                                     Gdiplus::Bitmap* logo) override;
    std::unique_ptr<IAppWindow> CreateFlashWindow() override;
    std::unique_ptr<IWebGame> CreateWebGame(const std::u16string& browser) override;
};

}  // namespace app
