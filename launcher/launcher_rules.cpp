#include "launcher/launcher_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace launcher {

namespace {
constexpr unsigned kKeyDownMessage = 0x0100;  // WM_KEYDOWN
constexpr uintptr_t kReturnKey = 0x0D;        // VK_RETURN
constexpr uintptr_t kEscapeKey = 0x1B;        // VK_ESCAPE
}  // namespace

bool IsDialogEndingKey(unsigned message, uintptr_t key) {
    return message == kKeyDownMessage && (key == kReturnKey || key == kEscapeKey);
}

namespace {

constexpr char kLoginScript[] = "api/login.php";
constexpr char kFlashProgIdPrefix[] = "ShockwaveFlash.ShockwaveFlash.";

}  // namespace

bool GameAddressFromNavigation(const std::string& url, const std::string& gameheader,
                               std::string* address) {
    if (!gameheader.empty()) {
        size_t at = url.find(gameheader);
        if (at == 0) {
            *address = url.substr(gameheader.size());
            return true;
        }
        if (at != std::string::npos) {
            *address = url;
            return true;
        }
    }
    if (url.find(kLoginScript) != std::string::npos) {
        *address = url;
        return true;
    }
    return false;
}

namespace {

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

bool IsWebAddress(const std::string& url) {
    std::string head = Lower(url.substr(0, 8));
    return (head.compare(0, 7, "http://") == 0 && url.size() > 7) ||
           (head == "https://" && url.size() > 8);
}

std::string OriginOf(const std::string& url) {
    if (!IsWebAddress(url)) {
        return std::string();
    }
    size_t colon = url.find("://");
    std::string scheme = Lower(url.substr(0, colon));
    size_t start = colon + 3;
    size_t end = url.find_first_of("/?#\\", start);
    std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
    size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority.erase(0, at + 1);  // user information is no part of the origin
    }
    std::string host = authority, port;
    size_t bracket = authority.rfind(']');
    size_t portColon = authority.rfind(':');
    if (portColon != std::string::npos && (bracket == std::string::npos || portColon > bracket)) {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
    }
    if (host.empty() || port.find_first_not_of("0123456789") != std::string::npos) {
        return std::string();
    }
    port.erase(0, std::min(port.find_first_not_of('0'), port.size()));
    if (port.empty()) {
        port = scheme == "https" ? "443" : "80";
    }
    return scheme + "://" + Lower(host) + ":" + port;
}

NavigationVerdict JudgeNavigation(const std::string& url, const std::string& gameheader,
                                  const NavigationSource& source, std::string* address) {
    std::string found;
    if (!GameAddressFromNavigation(url, gameheader, &found)) {
        return NavigationVerdict::Ordinary;
    }
    if (!source.topLevel) {
        std::string origin = OriginOf(source.frameDocument);
        if (origin.empty() || origin != OriginOf(source.loginPage)) {
            return NavigationVerdict::ForeignFrame;
        }
    }
    if (!IsWebAddress(found)) {
        return NavigationVerdict::NotWeb;
    }
    *address = found;
    return NavigationVerdict::GameAddress;
}

const char* VerdictName(NavigationVerdict verdict) {
    switch (verdict) {
        case NavigationVerdict::GameAddress:
            return "game address";
        case NavigationVerdict::Ordinary:
            return "ordinary";
        case NavigationVerdict::ForeignFrame:
            return "a frame not on the login page's origin";
        case NavigationVerdict::NotWeb:
            return "not an http or https address";
    }
    return "?";
}

bool OpensNewWindow(unsigned flags, const std::string& url) {
    return (flags & kNewWindowUserInitiated) != 0 && IsWebAddress(url);
}

bool FlashVersionFromProgId(const std::string& progId, double* version) {
    const std::string prefix(kFlashProgIdPrefix);
    if (progId.compare(0, prefix.size(), prefix) != 0 || progId.size() == prefix.size()) {
        return false;
    }
    const char* part = progId.c_str() + prefix.size();
    if (*part < '0' || *part > '9') {
        return false;  // "inf", "nan", signs and letters are no version
    }
    *version = std::strtod(part, nullptr);
    return true;
}

bool FlashCheckPasses(const std::string* progId, double flashVersion) {
    double installed = 0;
    if (!progId || !FlashVersionFromProgId(*progId, &installed)) {
        return false;
    }
    return flashVersion < installed;
}

}  // namespace launcher
