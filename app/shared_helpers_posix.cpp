/*
 * Answers path queries and creates single directories through POSIX calls on the NativePath form.
 */
#include "app/shared_helpers.h"

#include <sys/stat.h>

#include "app/codepage.h"

namespace app {

PathKind QueryPath(const char16_t* path) {
    struct stat st;
    // stat follows symbolic links, so a dangling link counts as Missing.
    if (::stat(NativePath(path).c_str(), &st) != 0) {
        return PathKind::Missing;
    }
    return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::File;
}

bool MakeDirectory(const char16_t* path) {
    return ::mkdir(NativePath(path).c_str(), 0755) == 0;
}

}  // namespace app
