#pragma once
// Whole-file writes that never leave a half-written file under the final name: the bytes
// go to a temporary file beside it, which replaces the file only once every byte is
// written. The cache writer of the HTTP client and the file service use it, so that a
// short write (a full disk) cannot leave a cache file that later passes as current.
#include <cstdint>
#include <string>

namespace update {

// Writes length bytes to path (UTF-16), replacing what was there. False, with path as it
// was and no temporary file left, when any step fails.
bool ReplaceFileContents(const char16_t* path, const void* data, int64_t length);

// The temporary name ReplaceFileContents writes first.
std::u16string ReplacementName(const char16_t* path);

// The system side (file_replace_posix.cpp / file_replace_win32.cpp): moves from over to,
// replacing to; and deletes a file. False when the system refuses.
bool MoveFileOver(const char16_t* from, const char16_t* to);
bool DeleteFilePath(const char16_t* path);

}  // namespace update
