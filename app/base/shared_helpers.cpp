/*
 * Handles path text, number parsing and directory creation for the rest of the application. The
 * path functions work on the text alone and never look at the disk; only the existence check and
 * the directory chain do, through the per-platform QueryPath and MakeDirectory. No state is kept
 * between calls.
 */
#include "app/base/shared_helpers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/base/codepage.h"

namespace app {

bool FileExists(const char16_t* path) {
    return QueryPath(path) != PathKind::Missing;
}

size_t ParentDirectory(const char16_t* path, char16_t* buffer, size_t size) {
    size_t len = std::char_traits<char16_t>::length(path);
    size_t cut = 0;
    // Starting at 1 leaves a leading separator out, so "/a" gives 0 while "/a/b" cuts at 2 and
    // gives "/a".
    for (size_t i = 1; i < len; ++i) {
        if (path[i] == u'/' || path[i] == u'\\') {
            cut = i;
        }
    }
    if (cut == 0 || size == 0) {
        return 0;
    }
    // One unit is kept for the terminator: a size of 4 copies at most 3 units.
    if (cut > size - 1) {
        cut = size - 1;
    }
    std::memcpy(buffer, path, cut * sizeof(char16_t));
    buffer[cut] = u'\0';
    return cut;
}

// Grows prefix by one component per pass and checks it on disk before going on, so each parent
// exists before its child is made. For "C:\a\b" it queries "C:\a" and then "C:\a\b". Directories
// made before a failure stay.
bool CreateDirectoryChain(const char16_t* path) {
    constexpr size_t kUnits = 4095;
    char16_t prefix[kUnits];
    size_t len = std::char_traits<char16_t>::length(path);
    size_t used = 0;
    size_t i = 0;
    while (i < len) {
        size_t start = i;
        while (i < len && path[i] != u'/' && path[i] != u'\\') {
            ++i;
        }
        size_t partLen = i - start;
        // The component plus its separator, plus the terminator, must fit.
        if (used + partLen + 2 > kUnits) {
            return false;
        }
        std::memcpy(prefix + used, path + start, partLen * sizeof(char16_t));
        used += partLen;
        prefix[used] = u'\0';
        // An empty component, from a leading or doubled separator, is neither queried nor created;
        // the partLen test also keeps path[i - 1] inside the path.
        bool isDrive = partLen > 0 && path[i - 1] == u':';
        if (partLen > 0 && !isDrive) {
            PathKind kind = QueryPath(prefix);
            if (kind == PathKind::File) {
                return false;
            }
            if (kind == PathKind::Missing && !MakeDirectory(prefix)) {
                return false;
            }
        }
        // The separator is copied as written, so the next component continues the same prefix.
        if (i < len) {
            prefix[used++] = path[i++];
            prefix[used] = u'\0';
        }
    }
    return true;
}

namespace {

bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

size_t LastSeparator(std::u16string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1])) {
            return i - 1;
        }
    }
    return std::u16string_view::npos;
}

char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

int LeadingInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    constexpr long long kLimit = 2147483648LL;  // one past INT_MAX: INT_MIN's magnitude
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Clamping at every digit keeps value * 10 + 9 far inside long long, however many digits
        // follow. "2147483648" therefore ends as 2147483647, while "-2147483648" is kept exactly.
        value = std::min(value * 10 + (text[i] - '0'), kLimit);
    }
    if (negative) {
        return static_cast<int>(-value);
    }
    return static_cast<int>(std::min(value, kLimit - 1));
}

std::u16string FileNameOf(std::u16string_view path) {
    size_t cut = LastSeparator(path);
    return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

std::u16string DirectoryOf(std::u16string_view path) {
    size_t cut = LastSeparator(path);
    // The separator itself is dropped, so "C:\a" gives "C:" and "/a" gives an empty text.
    return cut == std::u16string_view::npos ? std::u16string()
                                            : std::u16string(path.substr(0, cut));
}

std::u16string StemOf(std::u16string_view path) {
    std::u16string name = FileNameOf(path);
    // Only the last dot counts: "a.tar.gz" gives "a.tar", and ".cfg" gives an empty stem.
    size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? name : name.substr(0, dot);
}

std::u16string WithTrailingSeparator(std::u16string_view path) {
    std::u16string out(path);
    // An empty path becomes a lone separator, which names a root rather than the current
    // directory.
    if (out.empty() || !IsSeparator(out.back())) {
        out.push_back(kPathSeparator);
    }
    return out;
}

std::u16string DriveRoot(std::u16string_view path) {
#ifdef _WIN32
    // A path shorter than three units comes back whole, since substr stops at the end.
    return std::u16string(path.substr(0, 3));
#else
    (void)path;  // one root for every path
    return u"/";
#endif
}

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded, so accented letters that differ in case compare as different.
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

std::string FlashInstallerUrl(unsigned major, unsigned minor, const std::string& win7Url,
                              const std::string& win10Url) {
    // Version 6.1 takes win7Url; 6.2 and 10.0 take win10Url.
    bool win8OrLater = major > 6 || (major == 6 && minor >= 2);
    std::string url = win8OrLater ? win10Url : win7Url;
    for (char& c : url) {
        if (c == ';') {
            c = '&';
        }
    }
    return url;
}

}  // namespace app
