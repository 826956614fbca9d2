#pragma once
// Where the peer's paths may lead. A file request names a path relative to the cache
// directory, and command 1 may move that directory; both come from a local peer that
// the server does not trust, so both are confined before anything touches the disk.
// Pure functions; the session's handlers call them on the work thread.
#include <string>

namespace resserver {

#if defined(_WIN32)
constexpr char16_t kPathSeparator = u'\\';
#else
constexpr char16_t kPathSeparator = u'/';
#endif

// The full path for a requested relative path (UTF-8, '/' separators) under directory
// (which ends with the separator). False, with nothing built, for an empty path, an
// absolute path, "..", ".", empty components, ':' (drive letters, streams), '\',
// control characters, names Windows maps to devices or trims (trailing '.' or ' '), or
// a relative path whose UTF-16 form needs more than maxUnits units with its terminator.
bool BuildCachePath(const std::u16string& directory, const char* relative, int maxUnits,
                    std::u16string* full);

// Whether candidate names a directory inside root (or root itself): same prefix up to a
// separator, and no "..", ".", empty or ':' component after it. Either separator counts.
bool IsInsideDirectory(const std::u16string& root, const std::u16string& candidate);

}  // namespace resserver
