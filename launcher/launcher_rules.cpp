/*
 * Decides, from strings, numbers and the configuration, how the launcher window treats keys,
 * navigations, new windows and the installed Flash version. JudgeNavigation is the main path:
 * GameAddressFromNavigation finds a candidate, which must then pass the origin, scheme and host
 * tests before the caller's address is written. HandOverRulesOf picks its rules out of the
 * configuration. No state is kept between calls.
 */
#include "launcher/launcher_rules.h"

#include <cstdlib>

#include "app/base/web_address.h"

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
        // Only the first occurrence counts. With gameheader "game:", "game:abc" gives "abc", while
        // "x?game:abc" is handed on whole.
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
    // Reached with an empty gameheader and also when url lacks the marker. The search is
    // case-sensitive.
    if (url.find(kLoginScript) != std::string::npos) {
        *address = url;
        return true;
    }
    return false;
}

HandOverRules HandOverRulesOf(const app::LauncherConfig& config) {
    HandOverRules rules;
    rules.gameheader = config.gameheader;
    // The window watches its first page area, which shows the first type 4 link.
    for (const app::LinkRecord& link : config.links) {
        if (link.type == 4) {
            rules.loginLink = link.url;
            break;
        }
    }
    rules.gameHosts = app::ParseHostList(config.gameHosts);
    return rules;
}

NavigationVerdict JudgeNavigation(const std::string& url, const HandOverRules& rules,
                                  const NavigationSource& source, std::string* address) {
    std::string found;
    if (!GameAddressFromNavigation(url, rules.gameheader, &found)) {
        return NavigationVerdict::Ordinary;
    }
    std::string origin = app::OriginOf(source.document);
    // The empty test is needed because two addresses without an origin would otherwise compare
    // equal and pass.
    if (origin.empty() || origin != app::OriginOf(rules.loginLink)) {
        return source.topLevel ? NavigationVerdict::LeftLoginOrigin
                               : NavigationVerdict::ForeignFrame;
    }
    // From here on found is tested, not url, because a leading gameheader has been cut off and
    // what remains is the address to be opened.
    if (!app::IsWebAddress(found)) {
        return NavigationVerdict::NotWeb;
    }
    if (!rules.gameHosts.empty() && !app::HostMatches(app::HostOf(found), rules.gameHosts)) {
        return NavigationVerdict::NotGameHost;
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
        case NavigationVerdict::LeftLoginOrigin:
            return "the page has left the login page's origin";
        case NavigationVerdict::NotWeb:
            return "not an http or https address";
        case NavigationVerdict::NotGameHost:
            return "a host that gameHosts does not list";
    }
    return "?";
}

bool OpensNewWindow(unsigned flags, const std::string& url) {
    return (flags & kNewWindowUserInitiated) != 0 && app::IsWebAddress(url);
}

bool FlashVersionFromProgId(const std::string& progId, double* version) {
    const std::string prefix(kFlashProgIdPrefix);
    // compare clamps its length, so a progId shorter than the prefix is simply unequal. The size
    // test rejects the bare prefix, which has no version part.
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
    // Strictly below: a configured 11 fails against an installed
    // "ShockwaveFlash.ShockwaveFlash.11" and passes against one ending in 12.
    return flashVersion < installed;
}

}  // namespace launcher
