/*
 * Stores an emulation value for the embedded browser, puts a link to the executable on the desktop
 * and switches an auto-start entry, all through the system services. Small functions compute the
 * names, texts and paths, and the operations then read and write with them. Registry value names
 * come from the executable's file name, so a renamed executable uses different values. A failure
 * to store the emulation value requests the end of the process, whereas auto-start carries on
 * without its registry key.
 */
#include "app/shell_integration.h"

#include "app/base/codepage.h"
#include "app/base/diagnostic_log.h"
#include "app/base/shared_helpers.h"
#include "app/base/system_services.h"

namespace app {

namespace shell_text {
const char16_t* const kIeKey = u"SOFTWARE\\Microsoft\\Internet Explorer";
const char16_t* const kIeVersion = u"Version";
const char16_t* const kEmulationKey =
    u"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\"
    u"FEATURE_BROWSER_EMULATION";
const char16_t* const kRunKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char16_t* const kIniFile = u"config.ini";
const char16_t* const kIniSection = u"Setup";
const char16_t* const kIniKey = u"AutoBoot";
}  // namespace shell_text

using namespace shell_text;

namespace {

std::string Utf8(std::u16string_view text) {
    return Utf16ToUtf8(text);
}

std::u16string ExecutablePath() {
    return Services().moduleInfo->ModuleFileName();
}

void ShowError(const char16_t* text) {
    Services().messageBox->Show(nullptr, text, kErrorCaption, kMbOk);
}

}  // namespace

// Only the leading number counts: "8.0" gives 8000 and "10.0" gives 10000, while 11 or more gives
// the fixed 10001. Empty text reads as 0 and so falls into the "write nothing" case.
uint32_t EmulationValue(std::u16string_view ieVersion) {
    int major = LeadingInt(Utf8(ieVersion));
    if (major <= 7) {
        return 0;
    }
    return major <= 10 ? static_cast<uint32_t>(major) * 1000 : 10001;
}

std::u16string ShortcutFileName(const std::string& initname, std::u16string_view exePath) {
    std::u16string name = initname.empty() ? StemOf(exePath) : AnsiToUtf16(initname);
    return name + u".lnk";
}

std::u16string RunValueName(std::u16string_view exePath) {
    return StemOf(exePath);
}

// The quotes keep a path with blanks together as one program name when the command line is split.
std::u16string RunValueText(std::u16string_view exePath) {
    return u"\"" + std::u16string(exePath) + u"\" /autorun";
}

// Both compare exactly and case-sensitively; on the desktop, the file goes to the root
// of the desktop's drive.
std::u16string AutoStartIniForSwitch(std::u16string_view exeDirectory,
                                     std::u16string_view desktop) {
    std::u16string folder = WithTrailingSeparator(exeDirectory);
    // Both sides get a trailing separator first, so its presence or absence cannot make equal
    // folders differ. With the desktop at C:\Users\a\Desktop and the executable in it, the result
    // is C:\config.ini.
    return (folder != WithTrailingSeparator(desktop) ? folder : DriveRoot(desktop)) + kIniFile;
}

std::u16string AutoStartIniForRead(std::u16string_view currentDirectory,
                                   std::u16string_view desktop) {
    if (currentDirectory != desktop) {
        return WithTrailingSeparator(currentDirectory) + kIniFile;
    }
    return DriveRoot(desktop) + kIniFile;
}

bool SetBrowserEmulation() {
    SystemServices& s = Services();
    std::u16string version;
    RegistryKey ie = s.registry->OpenKey(RegistryRoot::LocalMachine, kIeKey, true);
    if (ie == 0) {
        // Not fatal: version stays empty, the value becomes 0 and the function returns true after
        // the message, so start-up goes on.
        ShowError(kNoIeVersion);
    } else {
        if (!s.registry->QueryString(ie, kIeVersion, kIeVersionBytes, version)) {
            version.clear();
        }
        s.registry->CloseKey(ie);
    }
    uint32_t value = EmulationValue(version);
    if (value == 0) {
        LogMessage(kLogInfo, "browser emulation: Internet Explorer \"%s\", nothing written",
                   Utf8(version).c_str());
        return true;
    }
    RegistryKey feature = s.registry->CreateKey(RegistryRoot::CurrentUser, kEmulationKey);
    if (feature == 0) {
        ShowError(kOpenFailed);
        // The false return below stops the caller from continuing if this call comes back.
        s.process->ExitNow(kRegistryExitCode);
        return false;
    }
    // Internet Explorer looks up feature control values by the process's file name, extension
    // included, so the full path would not match.
    std::u16string name = FileNameOf(ExecutablePath());
    if (!s.registry->SetDword(feature, name, value)) {
        s.registry->CloseKey(feature);
        ShowError(kWriteFailed);
        s.process->ExitNow(kRegistryExitCode);
        return false;
    }
    s.registry->CloseKey(feature);
    LogMessage(kLogInfo, "browser emulation: Internet Explorer \"%s\", %s = %u",
               Utf8(version).c_str(), Utf8(name).c_str(), value);
    return true;
}

void EnsureDesktopShortcut(const std::string& initname) {
    std::u16string exe = ExecutablePath();
    std::u16string desktop = Services().shell->DesktopFolder();
    if (desktop.empty()) {
        LogMessage(kLogInfo, "desktop shortcut: no desktop folder");
        return;
    }
    std::u16string folder = WithTrailingSeparator(desktop);
    // Here a link would sit beside the file it points at, so none is made.
    if (WithTrailingSeparator(DirectoryOf(exe)) == folder) {
        LogMessage(kLogInfo, "desktop shortcut: the executable sits on the desktop");
        return;
    }
    // The search goes by target, not by link name, so a link the player has renamed still prevents
    // a second one.
    if (FindDesktopShortcut(exe, folder)) {
        LogMessage(kLogInfo, "desktop shortcut: one already points at %s", Utf8(exe).c_str());
        return;
    }
    std::u16string link = folder + ShortcutFileName(initname, exe);
    CreateShortcut(exe, link, 0);
    LogMessage(kLogInfo, "desktop shortcut: %s created", Utf8(link).c_str());
}

bool FindDesktopShortcut(const std::u16string& target, const std::u16string& folder) {
    if (target.empty() || folder.empty()) {
        return false;
    }
    int examined = 0;
    for (const std::u16string& name : ListFiles(folder, u".lnk")) {
        // Tested before the count goes up, so exactly 1001 links are read. If none of them
        // matches, a 1002nd ends the search unread, and EnsureDesktopShortcut then creates a link
        // as if none existed.
        if (examined == kMaxLinksExamined) {
            return false;
        }
        ++examined;
        std::u16string linked;
        // A link whose target cannot be read is passed over but still counts toward the limit.
        if (Services().shell->ReadShortcutTarget(folder + name, linked) && linked == target) {
            return true;
        }
    }
    return false;
}

void CreateShortcut(const std::u16string& target, const std::u16string& linkPath, int iconIndex) {
    Services().shell->CreateShortcut(target, linkPath, iconIndex);
}

bool ReadAutoStart() {
    SystemServices& s = Services();
    std::u16string ini =
        AutoStartIniForRead(s.moduleInfo->CurrentDirectory(), s.shell->DesktopFolder());
    // A missing entry reads as the default 0, which means off; 2 counts as on just like 1.
    return s.profile->ReadInt(ini, kIniSection, kIniKey, 0) >= 1;
}

// The caller's state decides the direction, not what the registry or the file holds, so pass the
// value last read or toggled. It flips even when a write fails.
void ToggleAutoStart(bool& state) {
    SystemServices& s = Services();
    std::u16string exe = ExecutablePath();
    std::u16string ini = AutoStartIniForSwitch(DirectoryOf(exe), s.shell->DesktopFolder());
    RegistryKey run = s.registry->OpenKey(RegistryRoot::CurrentUser, kRunKey, false);
    std::u16string name = RunValueName(exe);
    // Failures are not reported: whatever could be written stays written.
    if (state) {
        state = false;
        // Without the Run key the file is still written, so the stored "AutoBoot" follows state
        // independently of the registry.
        if (run != 0) {
            (void)s.registry->DeleteValue(run, name);
        }
        (void)s.profile->WriteString(ini, kIniSection, kIniKey, u"0");
    } else {
        state = true;
        if (run != 0) {
            (void)s.registry->SetString(run, name, RunValueText(exe));
        }
        (void)s.profile->WriteString(ini, kIniSection, kIniKey, u"1");
    }
    s.registry->CloseKey(run);
    LogMessage(kLogInfo, "auto-start %s: Run value %s, %s", state ? "on" : "off",
               Utf8(name).c_str(), Utf8(ini).c_str());
}

}  // namespace app
