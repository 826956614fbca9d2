#include "webplayer/web_route.h"

namespace webplayer {
namespace {

std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// The setting as the log shows it: printable ASCII kept, anything else '?'.
std::string Printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return out;
}

const char16_t kAppPaths[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// The default value of an App Paths key; empty when missing or not a string.
std::u16string AppPath(app::IRegistry& registry, app::RegistryRoot root,
                       const std::u16string& exe) {
    app::RegistryKey key = registry.OpenKey(root, kAppPaths + exe, false);
    if (!key) {
        return {};
    }
    std::u16string value;
    // MAX_PATH wide characters and a pair of quotes.
    if (!registry.QueryString(key, u"", 2 * 264, value)) {
        value.clear();
    }
    registry.CloseKey(key);
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

std::u16string Widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace

bool ParsePlayerRuntime(const std::string& text, PlayerRuntime& runtime) {
    std::string s = Lower(text);
    runtime = PlayerRuntime::Auto;
    if (s == "control") {
        runtime = PlayerRuntime::Control;
    } else if (s == "web") {
        runtime = PlayerRuntime::Web;
    } else if (s != "auto" && !s.empty()) {
        return false;
    }
    return true;
}

const char* PlayerRuntimeName(PlayerRuntime runtime) {
    switch (runtime) {
        case PlayerRuntime::Control:
            return "control";
        case PlayerRuntime::Web:
            return "web";
        case PlayerRuntime::Auto:
            break;
    }
    return "auto";
}

RouteChoice ChooseGameRoute(const RouteInputs& in) {
    PlayerRuntime runtime;
    std::string reason;
    if (ParsePlayerRuntime(in.setting, runtime)) {
        reason = std::string("playerRuntime=") + PlayerRuntimeName(runtime);
    } else {
        reason = "playerRuntime=" + Printable(in.setting) + " unknown, taken as auto";
    }
    RouteChoice choice;
    switch (runtime) {
        case PlayerRuntime::Control:
            choice.route =
                in.flashControlRegistered ? GameRoute::Control : GameRoute::InstallPrompt;
            reason +=
                in.flashControlRegistered ? ", Flash control registered" : ", no Flash control";
            break;
        case PlayerRuntime::Web:
            choice.route = in.browserFound ? GameRoute::Web : GameRoute::InstallPrompt;
            if (!in.browserFound) {
                reason += ", no browser found";
            }
            break;
        case PlayerRuntime::Auto:
            if (in.flashControlRegistered) {
                choice.route = GameRoute::Control;
                reason += ", Flash control registered";
                break;
            }
            reason += ", no Flash control";
            if (!in.ruffleServed) {
                choice.route = GameRoute::InstallPrompt;
                reason += ", webplayer/ruffle.js not served";
                break;
            }
            reason += ", webplayer/ruffle.js served";
            choice.route = in.browserFound ? GameRoute::Web : GameRoute::InstallPrompt;
            if (!in.browserFound) {
                reason += ", no browser found";
            }
            break;
    }
    choice.reason = reason;
    const char* route = choice.route == GameRoute::Control ? "control"
                        : choice.route == GameRoute::Web   ? "web"
                                                           : "none, installation prompt";
    choice.logLine = std::string("game runtime: ") + route + " (" + reason + ")";
    return choice;
}

std::string RuffleProbeUrl(const std::string& resourceBase) {
    std::string url = resourceBase;
    if (url.empty() || url.back() != '/') {
        url += '/';
    }
    return url + "webplayer/ruffle.js";
}

RuffleProbeDecision DecideRuffleServed(int status, bool cached) {
    constexpr int kNotModified = 304;
    RuffleProbeDecision decision;
    std::string answer =
        status == kProbeNoAnswer ? "no answer" : "HEAD answered " + std::to_string(status);
    if ((status >= 200 && status < 300) || status == kNotModified) {
        decision.served = true;
        decision.reason = answer;
    } else if (status >= 400 && status < 500) {
        decision.served = false;
        decision.reason = answer;
    } else {
        decision.served = cached;
        decision.reason = answer + (cached ? ", cached copy" : ", no cached copy");
    }
    return decision;
}

BrowserChoice FindWebBrowser(const std::u16string& environmentValue, app::IRegistry& registry,
                             const FileExists& fileExists) {
    if (!environmentValue.empty()) {
        return {environmentValue, kBrowserEnvironmentName};
    }
    const struct {
        const char16_t* exe;
        const char* name;
    } browsers[] = {{u"msedge.exe", "Edge"}, {u"chrome.exe", "Chrome"}};
    for (const auto& b : browsers) {
        for (app::RegistryRoot root :
             {app::RegistryRoot::LocalMachine, app::RegistryRoot::CurrentUser}) {
            std::u16string path = AppPath(registry, root, b.exe);
            if (!path.empty() && fileExists(path)) {
                return {path, b.name};
            }
        }
    }
    return {};
}

std::vector<std::u16string> BrowserArguments(const std::u16string& pageUrl,
                                             const std::u16string& localDirectory,
                                             const BrowserWindowPlace& place) {
    std::vector<std::u16string> args = {
        u"--app=" + pageUrl, u"--user-data-dir=" + localDirectory + kBrowserProfileFolder,
        u"--no-first-run"};
    if (place.width > 0 && place.height > 0) {
        args.push_back(u"--window-position=" + Widen(std::to_string(place.x)) + u"," +
                       Widen(std::to_string(place.y)));
        args.push_back(u"--window-size=" + Widen(std::to_string(place.width)) + u"," +
                       Widen(std::to_string(place.height)));
    }
    return args;
}

std::u16string QuoteArgument(const std::u16string& argument) {
    if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string::npos) {
        return argument;
    }
    std::u16string out = u"\"";
    size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        out.append(c == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, u'\\');
    out += u'"';
    return out;
}

std::u16string BrowserCommandLine(const std::u16string& program,
                                  const std::vector<std::u16string>& arguments) {
    std::u16string line = u"\"" + program + u"\"";
    for (const std::u16string& a : arguments) {
        line += u' ';
        line += QuoteArgument(a);
    }
    return line;
}

}  // namespace webplayer
