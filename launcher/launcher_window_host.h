#pragma once
// What the launcher window and the stand-alone Flash window need from the application:
// the configuration, the hand-over to the update window and back to the launcher window,
// the autorun flag, and the few system calls whose effects tests record (shell opens,
// tray icon, Windows version). The application implements it; test hosts record it.
// UI thread only.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "app/base/launcher_config.h"
#include "app/base/shared_helpers.h"

namespace launcher {

class ILauncherWindowHost {
public:
    virtual ~ILauncherWindowHost() = default;
    virtual app::LauncherConfig& Config() = 0;
    // Whether the update window object exists (then a game link changes nothing).
    virtual bool HasUpdateWindow() = 0;
    virtual void SetGameAddress(const std::string& address) = 0;
    // Runs the update window modally; its dialog result.
    virtual intptr_t OpenUpdateWindow() = 0;
    // Runs the launcher window modally (the stand-alone window's "end").
    virtual intptr_t OpenLauncherWindow() = 0;
    // Started with "/autorun": the launcher window waits in the tray.
    virtual bool IsAutorun() = 0;
    virtual void SetAutorun(bool on) = 0;
    // ShellExecuteW with the verb "open", shown normally; parameters may be empty.
    virtual void ShellOpen(const std::wstring& file, const std::wstring& parameters) = 0;
    // Shell_NotifyIconW.
    virtual BOOL NotifyIcon(DWORD message, NOTIFYICONDATAW* data) = 0;
    // The running system's major and minor version number.
    virtual void WindowsVersion(unsigned* major, unsigned* minor) = 0;
};

// The system's own calls, for the application's implementation of the host.
void SystemShellOpen(const std::wstring& file, const std::wstring& parameters);
// RtlGetNtVersionNumbers of ntdll.dll; 0.0 when it cannot be called.
void SystemWindowsVersion(unsigned* major, unsigned* minor);

// The caption of the launcher's message boxes: initname (ANSI code page), or the
// executable's file name without folder and extension when initname is empty.
std::wstring MessageCaption(const app::LauncherConfig& config);

// Text of the configuration (UTF-8) as UTF-16.
using app::Wide;

}  // namespace launcher
