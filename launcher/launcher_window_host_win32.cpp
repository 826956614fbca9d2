/*
 * Gives the launcher windows their real system calls: opening a file or link through the shell,
 * reading the Windows version from ntdll, and choosing a message box caption. The caption is the
 * configured initname, or the program's own file name when that is empty.
 */
#include "launcher/launcher_window_host.h"

#include "app/base/codepage.h"
#include "win/scoped_handle.h"

namespace launcher {

void SystemShellOpen(const std::wstring& file, const std::wstring& parameters) {
    ShellExecuteW(nullptr, L"open", file.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                  nullptr, SW_SHOWNORMAL);
}

// Both numbers stay 0 when ntdll or its export cannot be had, so a caller must take 0.0 as
// unknown.
void SystemWindowsVersion(unsigned* major, unsigned* minor) {
    using VersionNumbers = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
    *major = 0;
    *minor = 0;
    win::ScopedLibrary ntdll(LoadLibraryW(L"ntdll.dll"));
    if (!ntdll) {
        return;
    }
    auto numbers = reinterpret_cast<VersionNumbers>(
        reinterpret_cast<void*>(GetProcAddress(ntdll.Get(), "RtlGetNtVersionNumbers")));
    if (numbers) {
        DWORD ma = 0, mi = 0, build = 0;
        numbers(&ma, &mi, &build);
        *major = ma;
        *minor = mi;
    }
}

std::wstring MessageCaption(const app::LauncherConfig& config) {
    if (!config.initname.empty()) {
        std::u16string text = app::AnsiToUtf16(config.initname);
        return std::wstring(text.begin(), text.end());
    }
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path);
    size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) {
        name.erase(0, slash + 1);
    }
    // Only the last dot and what follows it go: play.v2.exe becomes play.v2.
    size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) {
        name.erase(dot);
    }
    return name;
}

}  // namespace launcher
