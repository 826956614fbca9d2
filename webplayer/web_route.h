#pragma once
// The web player route's portable decisions: which player runs the game, which browser
// shows the player page, and the browser's command line. No system calls: the registry
// comes in through app::IRegistry, everything else as arguments, so the game and update
// windows call these and tests drive them with the recording fakes.
#include <functional>
#include <string>
#include <vector>

#include "app/base/system_services.h"

namespace webplayer {

// The [global] key playerRuntime.
enum class PlayerRuntime { Control, Web, Auto };

// "control", "web" or "auto", in any letter case; an empty text is auto. False for any
// other text, which then counts as auto (runtime is set to Auto): the launcher logs it and
// plays with whatever works rather than refusing to start.
bool ParsePlayerRuntime(const std::string& text, PlayerRuntime& runtime);
const char* PlayerRuntimeName(PlayerRuntime runtime);

// What the route decision needs to know about this machine and edition.
struct RouteInputs {
    std::string setting = "auto";  // the edition's playerRuntime text, as written
    bool flashControlRegistered = false;
    bool ruffleServed = false;  // the resource base answers webplayer/ruffle.js
    bool browserFound = false;
};

enum class GameRoute { Control, Web, InstallPrompt };

struct RouteChoice {
    GameRoute route = GameRoute::InstallPrompt;
    // Why, e.g. "playerRuntime=auto, no Flash control, webplayer/ruffle.js served".
    std::string reason;
    // The log line: "game runtime: control (...)", "game runtime: web (...)" or, for the
    // prompt, "game runtime: none, installation prompt (...)".
    std::string logLine;
};

// control: the Flash control, or the prompt without it (today's behaviour).
// web: the web player when a browser is found, else the prompt.
// auto (and unknown texts): the control when registered; else the web player when Ruffle
// is served and a browser is found; else the prompt.
RouteChoice ChooseGameRoute(const RouteInputs& in);

// The address to probe for Ruffle at the resource base (a trailing '/' is added when
// missing): <resourceBase>webplayer/ruffle.js. It is asked with HEAD: only whether the
// file is there matters, not its 465 KB.
std::string RuffleProbeUrl(const std::string& resourceBase);

// The probe's answer: the HTTP status, or kProbeNoAnswer when none came (connection
// refused, a name that does not resolve, no answer within the wait).
constexpr int kProbeNoAnswer = 0;

struct RuffleProbeDecision {
    bool served = false;
    // Why, for the log: e.g. "HEAD answered 200", "no answer, cached copy".
    std::string reason;
};

// Whether Ruffle counts as served, from the probe's status and whether the local cache
// holds webplayer/ruffle.js. A 2xx or 304 is there; any other 4xx is the content server
// saying it is not (an operator who withdrew Ruffle is followed even with a cached copy);
// no answer, a 5xx or anything else is a server that is down or slow, and the cache
// decides: the local server answers Ruffle's files from it.
RuffleProbeDecision DecideRuffleServed(int status, bool cached);

// The environment variable that names the browser (a full path) for tests and players.
constexpr char kBrowserEnvironmentName[] = "LAUNCHER_WEB_BROWSER";

struct BrowserChoice {
    std::u16string path;  // empty: none found
    // "LAUNCHER_WEB_BROWSER", "Edge" or "Chrome"; empty when none.
    std::string source;
};

// fileExists checks a registered path before it is used (an uninstalled browser may
// leave its key behind).
using FileExists = std::function<bool(const std::u16string& path)>;

// LAUNCHER_WEB_BROWSER when its value (environmentValue) is not empty, used as given;
// otherwise Edge, then Chrome, from the default value of their App Paths keys
// (SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe, chrome.exe), under
// HKEY_LOCAL_MACHINE and then HKEY_CURRENT_USER (a per-user install registers there).
// A value in double quotes is unquoted.
BrowserChoice FindWebBrowser(const std::u16string& environmentValue, app::IRegistry& registry,
                             const FileExists& fileExists);

// The browser's profile folder under the local resource directory, and the file in it
// that tells the browser has run there before (and kept its window's place).
constexpr char16_t kBrowserProfileFolder[] = u"webplayer-profile";
constexpr char16_t kBrowserPreferencesPath[] = u"webplayer-profile\\Default\\Preferences";

// Where the app window opens; a width or height of 0 leaves it to the browser's profile.
struct BrowserWindowPlace {
    int x = 0, y = 0, width = 0, height = 0;
};

// The browser's arguments for the player page: --app=<pageUrl>,
// --user-data-dir=<localDirectory>webplayer-profile (localDirectory ends with its
// separator), --no-first-run, and with a place --window-position=X,Y and
// --window-size=W,H.
std::vector<std::u16string> BrowserArguments(const std::u16string& pageUrl,
                                             const std::u16string& localDirectory,
                                             const BrowserWindowPlace& place);

// One argument as CommandLineToArgvW reads it back: quoted when empty or holding a blank,
// tab or quote; a quote is escaped and backslashes before a quote (or the closing quote)
// are doubled.
std::u16string QuoteArgument(const std::u16string& argument);

// A CreateProcess command line: the program in quotes (a program path is read up to the
// next quote, without escapes; a path cannot hold one), then each argument quoted.
std::u16string BrowserCommandLine(const std::u16string& program,
                                  const std::vector<std::u16string>& arguments);

}  // namespace webplayer
