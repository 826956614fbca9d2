/*
 * Answers the shared helpers' disk questions with wide Win32 calls and converts text between
 * UTF-8, UTF-16 and wchar_t.
 */
#include "app/base/shared_helpers.h"

#include <windows.h>

#include <algorithm>

#include "app/base/codepage.h"
#include "win/scoped_handle.h"

namespace app {

std::wstring Wide(std::string_view utf8) {
    return Wide(Utf8ToUtf16(utf8));
}

std::wstring Wide(std::u16string_view text) {
    // Copies unit for unit: wchar_t has 16 bits here, so surrogate pairs pass through unchanged.
    return std::wstring(text.begin(), text.end());
}

std::string Narrow(std::wstring_view text) {
    return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

PathKind QueryPath(const char16_t* path) {
    DWORD attributes = GetFileAttributesW(WinText(path));
    // Any failure counts as missing, even when access to an existing path is denied.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::Missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::File;
}

bool MakeDirectory(const char16_t* path) {
    return CreateDirectoryW(WinText(path), nullptr) != FALSE;
}

bool RemoveFile(const char16_t* path) {
    return DeleteFileW(WinText(path)) != FALSE;
}

std::vector<std::u16string> ListFiles(const std::u16string& folder, std::u16string_view suffix) {
    std::vector<std::u16string> names;
    // For the folder "C:\a" and the suffix ".swf" the pattern is "C:\a\*.swf".
    std::u16string pattern = WithTrailingSeparator(folder) + u"*" + std::u16string(suffix);
    WIN32_FIND_DATAW found;
    win::ScopedFind find(FindFirstFileW(WinText(pattern.c_str()), &found));
    // A folder that cannot be searched and one without a match both give an empty list.
    if (!find) {
        return names;
    }
    // FindFirstFileW has already filled found with the first match, so the body runs before the
    // next one is fetched.
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            names.emplace_back(CoreText(found.cFileName));
        }
    } while (FindNextFileW(find.Get(), &found));
    // NTFS lists by name already; other file systems (and Wine's) do not.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace app
