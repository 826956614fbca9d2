/*
 * Answers the shared helpers' disk questions with POSIX calls, converting each UTF-16 path through
 * NativePath just before the call.
 */
#include "app/base/shared_helpers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "app/base/codepage.h"

namespace app {

PathKind QueryPath(const char16_t* path) {
    struct stat st;
    // stat follows symbolic links, so a link to a directory counts as a directory and a dangling
    // one as missing, as does any path that stat fails on.
    if (::stat(NativePath(path).c_str(), &st) != 0) {
        return PathKind::Missing;
    }
    return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::File;
}

bool MakeDirectory(const char16_t* path) {
    return ::mkdir(NativePath(path).c_str(), 0755) == 0;
}

bool RemoveFile(const char16_t* path) {
    return ::unlink(NativePath(path).c_str()) == 0;
}

std::vector<std::u16string> ListFiles(const std::u16string& folder, std::u16string_view suffix) {
    std::vector<std::u16string> names;
    DIR* dir = ::opendir(NativePath(folder).c_str());
    if (dir == nullptr) {
        return names;
    }
    std::u16string base = WithTrailingSeparator(folder);
    while (const dirent* entry = ::readdir(dir)) {
        std::u16string name = Utf8ToUtf16(entry->d_name);
        // The length test comes first because the subtraction would wrap for a name shorter than
        // the suffix. The QueryPath test drops directories, "." and ".." among them.
        if (name.size() >= suffix.size() &&
            EqualIgnoringCase(std::u16string_view(name).substr(name.size() - suffix.size()),
                              suffix) &&
            QueryPath((base + name).c_str()) == PathKind::File) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    // Sorted by name, as NTFS lists them, so every run examines the same files.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace app
