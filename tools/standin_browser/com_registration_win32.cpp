/*
 * Puts a module's path into the registry as the in-process server of a class id, and takes it out
 * again. Registering saves a different server already in the key under a second value before
 * overwriting the default value, and unregistering copies that value back. The registry key is the
 * only state the two calls share. Both compare the stored path with the module's own, ignoring
 * case, to tell our registration from another's.
 */
#include "tools/standin_browser/com_registration.h"

#include <olectl.h>

#include <string>

namespace standin {

namespace {

// Beside our path: the server that the class id had before we took it.
constexpr wchar_t kPreviousValue[] = L"LauncherStandinPrevious";

std::wstring ServerKey(const wchar_t* clsid) {
    return std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
}

bool ReadString(HKEY key, const wchar_t* name, std::wstring& out) {
    wchar_t buffer[MAX_PATH * 2];
    // The size is in bytes and leaves one character free, because registry strings may be stored
    // without a terminator. A value that does not fit makes the query fail, so it is never
    // returned cut.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    // The query has set size to the bytes read: "ab" stored without a terminator gives 4, and the
    // zero goes to index 2.
    buffer[size / sizeof(wchar_t)] = L'\0';
    out = buffer;
    return true;
}

LSTATUS WriteString(HKEY key, const wchar_t* name, const std::wstring& value) {
    // The byte count includes the terminator, so "ab" is written as 6 bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

bool ModulePath(HMODULE module, std::wstring& out) {
    wchar_t path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH * 2);
    // A full count means that the path was cut to the buffer, and a cut path must not be
    // registered.
    if (n == 0 || n >= MAX_PATH * 2)
        return false;
    out.assign(path, n);
    return true;
}

}  // namespace

HRESULT RegisterInprocServer(const wchar_t* clsid, HMODULE module) {
    std::wstring path;
    if (!ModulePath(module, path))
        return SELFREG_E_CLASS;
    HKEY key = nullptr;
    LSTATUS rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, ServerKey(clsid).c_str(), 0, nullptr, 0,
                                 KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(rc);
    std::wstring previous;
    // A second registration keeps the first previous server, not ourselves.
    if (ReadString(key, nullptr, previous) && _wcsicmp(previous.c_str(), path.c_str()) != 0)
        rc = WriteString(key, kPreviousValue, previous);
    // The default value is overwritten only if saving the previous server did not fail; otherwise
    // that path would be lost.
    if (rc == ERROR_SUCCESS)
        rc = WriteString(key, nullptr, path);
    if (rc == ERROR_SUCCESS)
        rc = WriteString(key, L"ThreadingModel", L"Apartment");
    RegCloseKey(key);
    return HRESULT_FROM_WIN32(rc);
}

HRESULT UnregisterInprocServer(const wchar_t* clsid, HMODULE module) {
    std::wstring path, current, previous;
    if (!ModulePath(module, path))
        return SELFREG_E_CLASS;
    HKEY key = nullptr;
    LSTATUS rc =
        RegOpenKeyExW(HKEY_CLASSES_ROOT, ServerKey(clsid).c_str(), 0, KEY_READ | KEY_WRITE, &key);
    // A class id without a key has nothing to undo, so this counts as success.
    if (rc == ERROR_FILE_NOT_FOUND)
        return S_OK;
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(rc);
    // Someone else's registration stays as it is.
    if (ReadString(key, nullptr, current) && _wcsicmp(current.c_str(), path.c_str()) == 0) {
        if (ReadString(key, kPreviousValue, previous)) {
            rc = WriteString(key, nullptr, previous);
            RegDeleteValueW(key, kPreviousValue);
        } else {
            // With no saved server only the default value is removed; the key itself stays.
            rc = RegDeleteValueW(key, nullptr);
        }
    }
    RegCloseKey(key);
    return HRESULT_FROM_WIN32(rc);
}

}  // namespace standin
