#pragma once
// Ties the launcher into the player's desktop: the browser emulation mode of the embedded
// login page, the desktop shortcut and the auto-start at logon. The decisions are plain
// functions; the operations reach the registry, shell links and profile files through the
// system services. User-interface thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/base/user_texts.h"

namespace app {

// Registry places the three pieces use (their message box texts: user_texts.h).
namespace shell_text {
extern const char16_t* const kIeKey;         // under HKEY_LOCAL_MACHINE
extern const char16_t* const kIeVersion;     // its string value
extern const char16_t* const kEmulationKey;  // under HKEY_CURRENT_USER
extern const char16_t* const kRunKey;        // under HKEY_CURRENT_USER
extern const char16_t* const kIniFile;
extern const char16_t* const kIniSection;
extern const char16_t* const kIniKey;
}  // namespace shell_text

// "Version" holds 25 UTF-16 units at most (a buffer of 50 bytes).
constexpr size_t kIeVersionBytes = 50;
// The desktop search looks at this many link files at most.
constexpr int kMaxLinksExamined = 1001;
// The exit code when the emulation value cannot be stored.
constexpr int kRegistryExitCode = -1;

// The emulation value for the installed Internet Explorer's "Version" text, by its
// leading number as atoi reads it; 0 means nothing is written (7 or less).
uint32_t EmulationValue(std::u16string_view ieVersion);

// The shortcut's file name: initname (bytes in the ANSI code page) when not empty,
// otherwise the executable's file name without extension; ".lnk" appended.
std::u16string ShortcutFileName(const std::string& initname, std::u16string_view exePath);

// The Run value: its name (the executable's file name without extension) and its text
// (the quoted full path, a blank and /autorun).
std::u16string RunValueName(std::u16string_view exePath);
std::u16string RunValueText(std::u16string_view exePath);

// "config.ini" when switching: next to the executable, unless the executable's folder is
// the desktop (exact comparison), then in the root of the desktop's drive.
std::u16string AutoStartIniForSwitch(std::u16string_view exeDirectory, std::u16string_view desktop);
// When reading: the same rule with the current directory in the executable's place.
std::u16string AutoStartIniForRead(std::u16string_view currentDirectory,
                                   std::u16string_view desktop);

// Start-up's browser emulation step (BoRegedit). False when the process had to end
// (the feature key or the value could not be written; exit code -1 was requested).
bool SetBrowserEmulation();
// Start-up's shortcut step (BoLihk): a shortcut on the desktop unless the executable
// sits there or a shortcut already points at it.
void EnsureDesktopShortcut(const std::string& initname);
// Whether a link file in folder (which ends with a separator) points at target
// (exact comparison); at most kMaxLinksExamined files are looked at.
bool FindDesktopShortcut(const std::u16string& target, const std::u16string& folder);
void CreateShortcut(const std::u16string& target, const std::u16string& linkPath, int iconIndex);

// The auto-start state as the game window shows it: "AutoBoot" of 1 or more.
bool ReadAutoStart();
// Flips state and the Run value and "AutoBoot" with it (the settings menu's item).
void ToggleAutoStart(bool& state);

}  // namespace app
