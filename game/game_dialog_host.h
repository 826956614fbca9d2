#pragma once
// What the game window needs of the application that opens it: the configuration and the
// game's start-up texts, the three application operations it triggers (a new launcher
// instance, the auto-start switch, closing the update window) and the machine facts of
// the bridge's machine report. The application object implements it; test programs give
// their own. UI thread only.
#include <string>

namespace app {
class LauncherConfig;
}

namespace game {

class IMachineInfo;

class IGameWindowHost {
public:
    virtual ~IGameWindowHost() = default;

    // The configuration record with its package (images are read from it).
    virtual app::LauncherConfig& Config() = 0;
    // The local resource directory, UTF-16, ending with '\'.
    virtual std::u16string LocalResourceDirectory() = 0;
    // The flashVars text of the game-parameter document, for the start-up call.
    virtual std::string GameParameterText() = 0;

    // Starts a new process of the launcher's own executable (its full path as the
    // command line, no arguments) without waiting for it.
    virtual void RestartLauncher() = 0;
    // The auto-start state ("AutoBoot" of "config.ini").
    virtual bool ReadAutoStart() = 0;
    // Flips state and the Run value and "config.ini" with it.
    virtual void ToggleAutoStart(bool& state) = 0;
    // Closes the update window once the game window has initialised.
    virtual void CloseUpdateWindow() = 0;

    // The machine facts of the machine report (adapter address, public address page).
    virtual IMachineInfo& MachineInfo() = 0;
};

}  // namespace game
