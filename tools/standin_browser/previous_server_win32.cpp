/*
 * Keeps, in the registry, the path of the server a class had before `module` took it over, and
 * later puts it back. KeepPreviousServer must run before registration overwrites the default value
 * of the InprocServer32 key, since it copies the path from there into a named value beside it.
 * RestorePreviousServer reverses that copy, and ServesClass tells both callers and the restore
 * whose path is in place now.
 */
#include "tools/standin_browser/previous_server_win32.h"

#include <string>

#include "tools/standin_common/com_server_win32.h"

namespace standin {

namespace {

// Beside our path: the server that the class id had before we took it.
constexpr wchar_t kPreviousValue[] = L"LauncherStandinPrevious";

std::wstring ServerKey(REFCLSID clsid) {
    return L"CLSID\\" + GuidText(clsid) + L"\\InprocServer32";
}

// A null `name` reads the key's default value. A missing value, another type or a text too long
// for the buffer all give an empty string.
std::wstring ReadText(const std::wstring& key, const wchar_t* name) {
    wchar_t buffer[MAX_PATH * 2];
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return std::wstring();
    return buffer;
}

bool WriteText(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    return RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
}

bool IsModule(const std::wstring& path, HMODULE module) {
    wchar_t own[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(module, own, MAX_PATH * 2);
    // A result equal to the buffer size means a truncated path, which must not be compared.
    return n > 0 && n < MAX_PATH * 2 && _wcsicmp(path.c_str(), own) == 0;
}

}  // namespace

bool ServesClass(REFCLSID clsid, HMODULE module) {
    return IsModule(ReadText(ServerKey(clsid), nullptr), module);
}

void KeepPreviousServer(REFCLSID clsid, HMODULE module) {
    std::wstring key = ServerKey(clsid);
    std::wstring current = ReadText(key, nullptr);
    // A second registration keeps the first previous server, not ourselves.
    if (!current.empty() && !IsModule(current, module))
        (void)WriteText(key, kPreviousValue, current);  // without it, unregistering removes
}

bool RestorePreviousServer(REFCLSID clsid, HMODULE module) {
    std::wstring key = ServerKey(clsid);
    std::wstring previous = ReadText(key, kPreviousValue);
    if (previous.empty() || !ServesClass(clsid, module))
        return false;
    // The kept value is deleted only after this write succeeds, so a failed restore can be tried
    // again.
    if (!WriteText(key, nullptr, previous))
        return false;
    RegDeleteKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), kPreviousValue);
    return true;
}

}  // namespace standin
