#pragma once
// The launcher window's decisions, kept free of windows so that they are tested natively:
// which navigation of the login page is a game link, whether the installed Flash control
// is recent enough and which installer page to open. Any thread.
#include <cstdint>
#include <string>

namespace launcher {

// The keys the launcher windows keep from the dialog's own handling: Enter and Esc,
// pressed (a WM_KEYDOWN of VK_RETURN or VK_ESCAPE; message and key as Windows numbers
// them).
bool IsDialogEndingKey(unsigned message, uintptr_t key);

// The game address that a navigation of the login page to url carries, or false when it
// is an ordinary navigation. gameheader at the very start is cut off; found later, or
// "api/login.php" anywhere, gives the whole address. An empty gameheader is switched off
// (it would otherwise match every address, "about:blank" included).
bool GameAddressFromNavigation(const std::string& url, const std::string& gameheader,
                               std::string* address);

// Where a navigation of the login page happens: the top-level document, or a frame with
// the address of the document it shows now (empty before its first one).
struct NavigationSource {
    bool topLevel = true;
    std::string frameDocument;
    std::string loginPage;  // the top-level document's address
};

enum class NavigationVerdict {
    GameAddress,   // *address holds the game address
    Ordinary,      // no game link: the navigation goes on unseen
    ForeignFrame,  // a game link from a frame that is not on the login page's origin
    NotWeb,        // a game link whose address is not http or https
};

// The game link rule above, taken only from the top-level document or from a frame whose
// document is on the login page's own origin (scheme, host and port), and only when the
// game address is http or https. An advertisement in a frame must not pick the movie
// that then runs with local security off.
NavigationVerdict JudgeNavigation(const std::string& url, const std::string& gameheader,
                                  const NavigationSource& source, std::string* address);
// The verdict's name in log lines.
const char* VerdictName(NavigationVerdict verdict);

// "scheme://host:port" in lower case with the scheme's default port filled in, for http
// and https addresses; empty for anything else (about:blank, javascript:, file:).
std::string OriginOf(const std::string& url);
// http or https, any letter case, with something after the scheme.
bool IsWebAddress(const std::string& url);

// NewWindow3's flags: a window the player asked for by a click.
constexpr unsigned kNewWindowUserInitiated = 0x2;  // NWMF_USERINITED
// Whether a page's new window opens in the system browser: only one the player started,
// and only for an http or https address. Others are dropped.
bool OpensNewWindow(unsigned flags, const std::string& url);

// The version of a Flash ProgID "ShockwaveFlash.ShockwaveFlash.<number>"; false when the
// prefix differs or the version part does not start with a digit.
bool FlashVersionFromProgId(const std::string& progId, double* version);

// The Flash check: passes when a ProgID is registered, its version reads as a number and
// the configured flashVersion is strictly below it. A version that does not read counts
// as too old.
bool FlashCheckPasses(const std::string* progId, double flashVersion);

}  // namespace launcher
