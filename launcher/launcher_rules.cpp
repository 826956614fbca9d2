#include "launcher/launcher_rules.h"

#include <cstdlib>

namespace launcher {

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

std::string FlashInstallerUrl(unsigned major, unsigned minor, const std::string& win7Url,
                              const std::string& win10Url) {
    bool win8OrLater = major > 6 || (major == 6 && minor >= 2);
    std::string url = win8OrLater ? win10Url : win7Url;
    for (char& c : url) {
        if (c == ';') {
            c = '&';
        }
    }
    return url;
}

}  // namespace launcher
