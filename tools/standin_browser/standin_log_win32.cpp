/*
 * Appends lines to the log file that an environment variable names, and converts text between
 * UTF-16 and UTF-8. LogLine reads the variable and opens the file anew on each call, so a change
 * of the variable takes effect with the next line, and any failure drops the line silently.
 */
#include "tools/standin_browser/standin_log.h"

#include <windows.h>

#include <vector>

namespace standin {

namespace {

constexpr wchar_t kLogVariable[] = L"LAUNCHER_STANDIN_LOG";

}  // namespace

void LogLine(const std::string& utf8Line) {
    DWORD size = GetEnvironmentVariableW(kLogVariable, nullptr, 0);
    // The size counts the terminator: 0 means unset and 1 means empty, and both turn logging off.
    if (size <= 1)
        return;
    std::vector<wchar_t> path(size);
    // On success the length comes back without the terminator, so for a 10-character path 10 + 1
    // matches the size 11.
    if (GetEnvironmentVariableW(kLogVariable, path.data(), size) + 1 != size)
        return;
    // FILE_APPEND_DATA alone makes every write land at the end, even with other writers.
    HANDLE file = CreateFileW(path.data(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string line = utf8Line + "\n";
    DWORD written = 0;
    (void)WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

std::string Utf8(const std::wstring& text) {
    if (text.empty())
        return std::string();
    // The explicit length keeps a terminator out of the count, so `n` is exactly the size of the
    // result.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n,
                            nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

}  // namespace standin
