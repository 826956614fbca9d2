#pragma once
// The launcher window's decisions, kept free of windows so that they are tested natively:
// which navigation of the login page is a game link, whether the installed Flash control
// is recent enough and which installer page to open. Any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "app/base/launcher_config.h"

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

// What the edition says about the hand-over: its game link marker, the login page it
// shows (the first type 4 link's url) and the hosts a game address may name (empty: any).
struct HandOverRules {
    std::string gameheader;
    std::string loginLink;
    std::vector<std::string> gameHosts;  // app::ParseHostList of the gameHosts key
};
// The rules of an edition's configuration.
HandOverRules HandOverRulesOf(const app::LauncherConfig& config);

// The window a navigation of the login page happens in (BeforeNavigate2 tells the window,
// not the document that started the navigation): the top-level window or a frame, and the
// address of the document that window shows now (empty before its first one).
struct NavigationSource {
    bool topLevel = true;
    std::string document;
};

enum class NavigationVerdict {
    GameAddress,      // *address holds the game address
    Ordinary,         // no game link: the navigation goes on unseen
    ForeignFrame,     // a game link in a frame whose document is not on the login origin
    LeftLoginOrigin,  // a game link in the top window after it has left the login origin
    NotWeb,           // a game link whose address is not http or https
    NotGameHost,      // a game link to a host that gameHosts does not list
};

// The game link rule above, taken only when the navigated window (top-level or frame)
// shows a document on the origin of the configured login link (scheme, host and port),
// never the current top address, which follows the player wherever links lead; only for
// an http or https game address; and, when gameHosts lists hosts, only for one of them.
// An advertisement must not pick the movie that then runs with local security off.
NavigationVerdict JudgeNavigation(const std::string& url, const HandOverRules& rules,
                                  const NavigationSource& source, std::string* address);
// The verdict's name in log lines.
const char* VerdictName(NavigationVerdict verdict);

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
