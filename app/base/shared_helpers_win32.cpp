#include "app/base/shared_helpers.h"

#include <windows.h>

#include <algorithm>

namespace app {

static const wchar_t* W(const char16_t* s) {
    return reinterpret_cast<const wchar_t*>(s);
}

PathKind QueryPath(const char16_t* path) {
    DWORD attributes = GetFileAttributesW(W(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::Missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::File;
}

bool MakeDirectory(const char16_t* path) {
    return CreateDirectoryW(W(path), nullptr) != FALSE;
}

bool RemoveFile(const char16_t* path) {
    return DeleteFileW(W(path)) != FALSE;
}

std::vector<std::u16string> ListFiles(const std::u16string& folder, std::u16string_view suffix) {
    std::vector<std::u16string> names;
    std::u16string pattern = WithTrailingSeparator(folder) + u"*" + std::u16string(suffix);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(W(pattern.c_str()), &found);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            names.emplace_back(reinterpret_cast<const char16_t*>(found.cFileName));
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);
    // NTFS lists by name already; other file systems (and Wine's) do not.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace app
