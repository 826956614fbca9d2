/*
 * Answers path queries and creates single directories through the wide Win32 calls.
 */
#include "app/shared_helpers.h"

#include <windows.h>

namespace app {

static const wchar_t* W(const char16_t* s) {
    return reinterpret_cast<const wchar_t*>(s);
}

PathKind QueryPath(const char16_t* path) {
    DWORD attributes = GetFileAttributesW(W(path));
    // Every failure counts as Missing, including a path whose attributes may not be read.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::Missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::File;
}

bool MakeDirectory(const char16_t* path) {
    return CreateDirectoryW(W(path), nullptr) != FALSE;
}

}  // namespace app
