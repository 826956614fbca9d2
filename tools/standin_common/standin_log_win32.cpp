/*
 * Appends bytes to the log file named by the environment through the Win32 file API, creating the
 * file when it is absent.
 */
#include <windows.h>

#include <string>

#include "tools/standin_common/standin_log.h"

namespace standin {

bool AppendToLogFile(const std::string& bytes) {
    wchar_t name[64];
    MultiByteToWideChar(CP_UTF8, 0, kLogVariable, -1, name, 64);
    DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    // The size includes the null, so 0 means unset and 1 means an empty value.
    if (needed <= 1) {
        return false;
    }
    std::wstring path(needed, L'\0');
    DWORD length = GetEnvironmentVariableW(name, &path[0], needed);
    // The second call's result leaves out the null: for a path of 4 characters needed is 5 and
    // length is 4.
    path.resize(length);
    // Readers and other writers (a second control in the same test) share the file.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

}  // namespace standin
