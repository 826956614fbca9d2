#pragma once
// Where the peer's paths may lead. A file request names a path relative to the cache
// directory, and command 1 may move that directory; both come from a local peer that
// the server does not trust, so both are confined before anything touches the disk.
// Pure functions; the session's handlers call them on the work thread.
#include <string>

namespace resserver {

// Units of a full cache path, terminator included (the system's path limit).
constexpr int kCachePathUnits = 260;

#if defined(_WIN32)
constexpr char16_t kPathSeparator = u'\\';
#else
constexpr char16_t kPathSeparator = u'/';
#endif

// What a requested relative path (UTF-8, '/' separators) may lead to.
enum class CachePathKind {
    // Refused: answered failed, nothing fetched or touched. An empty path, an absolute
    // path, "..", ".", empty components, ':' (drive letters, streams), '\', control
    // characters, names Windows maps to devices or trims (trailing '.' or ' '), or a
    // path whose UTF-16 form needs more than maxUnits units with its terminator.
    kRefused,
    // Fetched and answered, but no cache file can hold it: a name with a character that
    // Windows file names forbid ('?', '*', '"', '<', '>', '|', as in "ui/main.swf?v=3"),
    // no cache directory, or a full path past the system's 260 units. Nor may one: a
    // component that IsRunnableName finds, except a ".js" file under "webplayer/"
    // (Ruffle's own files, kept out of the directory the update script runs in).
    kFetchOnly,
    // *full is its cache file under directory (which ends with the separator).
    kCacheable,
};

CachePathKind ClassifyCachePath(const std::u16string& directory, const char* relative, int maxUnits,
                                std::u16string* full);

// Whether Windows would run or open a file of this name as a program (.exe .com .bat .cmd
// .scr .pif .dll .cpl .msi .ps1 .vbs .vbe .js .jse .wsf .wsh .hta .lnk .reg), in any letter
// case and with any trailing dots or blanks, which Windows drops.
bool IsRunnableName(const std::u16string& name);

// Whether candidate names a directory inside root (or root itself): same prefix up to a
// separator, and no "..", ".", empty or ':' component after it. Either separator counts.
bool IsInsideDirectory(const std::u16string& root, const std::u16string& candidate);

}  // namespace resserver
