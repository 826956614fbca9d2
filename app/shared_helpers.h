#pragma once
// Small helpers that every part of the application shares: text widening and the
// few path operations the start-up and the update flow need.
#include <cstddef>

namespace app {

// Narrow text to UTF-16: UTF-8 when fromUtf8, else the system ANSI code page. The
// result lives in one process-wide buffer that the next call overwrites, so copy it at
// once; user-interface thread only. Null text gives an empty string.
const char16_t* WidenText(const char* text, bool fromUtf8 = true);
// Frees the WidenText buffer (the application object does this when it goes).
void FreeWidenTextBuffer();

// The path names an existing file or directory.
bool FileExists(const char16_t* path);

// Copies the part of path before its last '/' or '\' (cut to size - 1 units) and
// returns its length; 0 with nothing copied when no separator follows the first unit.
size_t ParentDirectory(const char16_t* path, char16_t* buffer, size_t size);

// Creates every missing directory along path (components split at '/' or '\'). A
// component ending in ':' is a drive and is not created. False when the path does not
// fit 4095 UTF-16 units, a step fails, or a prefix exists but is not a directory.
bool CreateDirectoryChain(const char16_t* path);

// The system side of the two helpers above (shared_helpers_win32/posix.cpp).
enum class PathKind { Missing, File, Directory };
PathKind QueryPath(const char16_t* path);
bool MakeDirectory(const char16_t* path);

}  // namespace app
