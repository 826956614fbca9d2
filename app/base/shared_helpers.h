#pragma once
// Small helpers that every part of the application shares: text widening and the
// few path operations the start-up and the update flow need.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "qxlib/string/strings.h"

namespace app {

#ifdef _WIN32
// Text for the wide Win32 calls (wchar_t is UTF-16 there): from UTF-8 or from UTF-16,
// and back to UTF-8. A bad sequence becomes U+FFFD.
std::wstring Wide(std::string_view utf8);
std::wstring Wide(std::u16string_view text);
std::string Narrow(std::wstring_view text);
// The zero-copy views between the core's char16_t and Win32's wchar_t.
using qxlib::string::CoreText;
using qxlib::string::WinBuffer;
using qxlib::string::WinText;
#endif

// The separator that the core writes into paths.
#ifdef _WIN32
constexpr char16_t kPathSeparator = u'\\';
#else
constexpr char16_t kPathSeparator = u'/';
#endif

// The path names an existing file or directory.
bool FileExists(const char16_t* path);

// Copies the part of path before its last '/' or '\' (cut to size - 1 units) and
// returns its length; 0 with nothing copied when no separator follows the first unit.
size_t ParentDirectory(const char16_t* path, char16_t* buffer, size_t size);

// Creates every missing directory along path (components split at '/' or '\'). A
// component ending in ':' is a drive and is not created. False when the path does not
// fit 4095 UTF-16 units, a step fails, or a prefix exists but is not a directory.
bool CreateDirectoryChain(const char16_t* path);

// The leading integer of text as atoi reads it (white space skipped, an optional sign,
// digits up to the first other character, 0 without any); saturates instead of
// overflowing.
int LeadingInt(std::string_view text);

// The Flash installer's address for a Windows version: win10Url from Windows 8 (6.2) on,
// win7Url before it; every ';' becomes '&'. The launcher and the game window both offer it.
std::string FlashInstallerUrl(unsigned major, unsigned minor, const std::string& win7Url,
                              const std::string& win10Url);

// Path text. Both '/' and '\\' separate components.
// The part after the last separator (all of it without one).
std::u16string FileNameOf(std::u16string_view path);
// The part before the last separator; empty without one.
std::u16string DirectoryOf(std::u16string_view path);
// The file name without its extension (from its last '.').
std::u16string StemOf(std::u16string_view path);
// The path with kPathSeparator appended unless it already ends with a separator.
std::u16string WithTrailingSeparator(std::u16string_view path);
// The root of the path's drive: its first three characters on Windows (such as C:
// and a backslash), "/" elsewhere.
std::u16string DriveRoot(std::u16string_view path);
// Equal when ASCII letters are folded to one case.
bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b);

// The system side of the helpers above and below (shared_helpers_win32/posix.cpp).
enum class PathKind { Missing, File, Directory };
PathKind QueryPath(const char16_t* path);
bool MakeDirectory(const char16_t* path);
bool RemoveFile(const char16_t* path);
// Names (not paths) of the files in folder whose names end with suffix, ignoring case
// as the system's pattern "*" + suffix does; sorted by name.
std::vector<std::u16string> ListFiles(const std::u16string& folder, std::u16string_view suffix);

}  // namespace app
