#include "resserver/cache_path.h"

#include <cctype>
#include <cstring>

#include "qxlib/string/strings.h"

namespace resserver {

namespace {

bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

bool IsDeviceName(const std::u16string& component) {
    // Windows opens these as devices in any directory and with any extension.
    static const char* const kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1",   "COM2",
                                           "COM3", "COM4", "COM5", "COM6", "COM7",   "COM8",
                                           "COM9", "LPT1", "LPT2", "LPT3", "LPT4",   "LPT5",
                                           "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$"};
    std::string stem;
    for (char16_t c : component) {
        if (c == u'.') {
            break;
        }
        if (c > 0x7F) {
            return false;
        }
        stem.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    for (const char* d : kDevices) {
        if (stem == d) {
            return true;
        }
    }
    return false;
}

// Characters that no Windows file name holds, but that cannot lead elsewhere either.
bool IsNameOnlyForbidden(char16_t ch) {
    return ch == u'*' || ch == u'?' || ch == u'"' || ch == u'<' || ch == u'>' || ch == u'|';
}

// One component of a path that the peer sent: false when it could lead out of its
// directory or to something that is not a file there.
bool IsConfinedComponent(const std::u16string& c) {
    if (c.empty() || c == u"." || c == u"..") {
        return false;
    }
    for (char16_t ch : c) {
        if (ch < 0x20 || ch == u':') {
            return false;
        }
    }
    // Windows drops trailing dots and spaces, so "..." or ".. " would climb.
    if (c.back() == u'.' || c.back() == u' ') {
        return false;
    }
    return !IsDeviceName(c);
}

// A component that can also name a file or directory of the cache.
bool IsSafeComponent(const std::u16string& c) {
    if (!IsConfinedComponent(c)) {
        return false;
    }
    for (char16_t ch : c) {
        if (IsNameOnlyForbidden(ch)) {
            return false;
        }
    }
    return true;
}

// Ruffle's own files are scripts: they may be stored, but only under this folder, never in
// the local resource directory itself, where the update script runs and cmd looks first.
constexpr char16_t kWebPlayerFolder[] = u"webplayer";
constexpr char16_t kScriptExtension[] = u"js";

// The extension of name as Windows reads it (after the trailing dots and blanks it drops),
// in lower case; empty without one.
std::u16string ExtensionOf(const std::u16string& name) {
    size_t end = name.find_last_not_of(u". ");
    if (end == std::u16string::npos) {
        return std::u16string();
    }
    size_t dot = name.rfind(u'.', end);
    if (dot == std::u16string::npos) {
        return std::u16string();
    }
    std::u16string extension = name.substr(dot + 1, end - dot);
    for (char16_t& c : extension) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return extension;
}

}  // namespace

bool IsRunnableName(const std::u16string& name) {
    // What Windows runs or opens as a program: PATHEXT's defaults, the script hosts', the
    // installer's, shortcuts, registry files and libraries a program may load from its folder.
    static const char16_t* const kRunnable[] = {
        u"exe", u"com", u"bat", u"cmd", u"scr", u"pif", u"dll", u"cpl", u"msi", u"ps1",
        u"vbs", u"vbe", u"js",  u"jse", u"wsf", u"wsh", u"hta", u"lnk", u"reg"};
    std::u16string extension = ExtensionOf(name);
    for (const char16_t* runnable : kRunnable) {
        if (extension == runnable) {
            return true;
        }
    }
    return false;
}

CachePathKind ClassifyCachePath(const std::u16string& directory, const char* relative, int maxUnits,
                                std::u16string* full) {
    if (relative == nullptr || *relative == '\0' || std::strchr(relative, '\\') != nullptr) {
        return CachePathKind::kRefused;
    }
    std::u16string wide = qxlib::string::Utf8ToUtf16(std::string(relative));
    if (static_cast<int>(wide.size()) + 1 > maxUnits) {
        return CachePathKind::kRefused;
    }
    std::u16string local;
    bool storable = !directory.empty();
    size_t start = 0;
    for (;;) {
        size_t slash = wide.find(u'/', start);
        std::u16string component =
            wide.substr(start, slash == std::u16string::npos ? slash : slash - start);
        if (!IsConfinedComponent(component)) {
            return CachePathKind::kRefused;
        }
        storable = storable && IsSafeComponent(component);
        if (storable && IsRunnableName(component)) {
            // A script in the web player's folder is one of Ruffle's files; anything else
            // that Windows would run is passed on but never stored.
            const std::u16string folder = std::u16string(kWebPlayerFolder) + u"/";
            bool rufflesScript = slash == std::u16string::npos &&
                                 wide.compare(0, folder.size(), folder) == 0 &&
                                 ExtensionOf(component) == kScriptExtension;
            storable = rufflesScript;
        }
        local += component;
        if (slash == std::u16string::npos) {
            break;
        }
        local.push_back(kPathSeparator);
        start = slash + 1;
    }
    if (!storable || static_cast<int>(directory.size() + local.size()) + 1 > kCachePathUnits) {
        return CachePathKind::kFetchOnly;
    }
    *full = directory + local;
    return CachePathKind::kCacheable;
}

bool IsInsideDirectory(const std::u16string& root, const std::u16string& candidate) {
    if (root.empty()) {
        return false;
    }
    size_t rootEnd = root.size();
    while (rootEnd > 0 && IsSeparator(root[rootEnd - 1])) {
        --rootEnd;
    }
    if (candidate.size() < rootEnd) {
        return false;
    }
    for (size_t i = 0; i < rootEnd; ++i) {
        char16_t a = root[i], b = candidate[i];
        if (a != b && !(IsSeparator(a) && IsSeparator(b))) {
            return false;
        }
    }
    if (candidate.size() == rootEnd) {
        return true;
    }
    if (!IsSeparator(candidate[rootEnd])) {
        return false;
    }
    // Everything below the root: plain names only; one trailing separator is allowed.
    size_t start = rootEnd + 1;
    while (start < candidate.size()) {
        size_t end = start;
        while (end < candidate.size() && !IsSeparator(candidate[end])) {
            ++end;
        }
        if (!IsSafeComponent(candidate.substr(start, end - start))) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace resserver
