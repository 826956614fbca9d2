#pragma once
// The launcher window's decisions, kept free of windows so that they are tested natively:
// which navigation of the login page is a game link, whether the installed Flash control
// is recent enough and which installer page to open. Any thread.
#include <string>

namespace launcher {

// The game address that a navigation of the login page to url carries, or false when it
// is an ordinary navigation. gameheader at the very start is cut off; found later, or
// "api/login.php" anywhere, gives the whole address. An empty gameheader is switched off
// (it would otherwise match every address, "about:blank" included).
bool GameAddressFromNavigation(const std::string& url, const std::string& gameheader,
                               std::string* address);

// The version of a Flash ProgID "ShockwaveFlash.ShockwaveFlash.<number>"; false when the
// prefix differs or the version part does not start with a digit.
bool FlashVersionFromProgId(const std::string& progId, double* version);

// The Flash check: passes when a ProgID is registered, its version reads as a number and
// the configured flashVersion is strictly below it. A version that does not read counts
// as too old.
bool FlashCheckPasses(const std::string* progId, double flashVersion);

// Windows 8 (6.2) and later take win10Url, older ones win7Url; every ';' becomes '&'.
std::string FlashInstallerUrl(unsigned major, unsigned minor, const std::string& win7Url,
                              const std::string& win10Url);

}  // namespace launcher
