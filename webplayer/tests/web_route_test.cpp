#include "webplayer/web_route.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/fake_services.h"

namespace webplayer {
namespace {

TEST(WebRoute, ChoiceAndLogLineByCase) {
    struct Case {
        const char* setting;
        bool control, ruffle, browser;
        GameRoute route;
        const char* log;
    };
    const GameRoute C = GameRoute::Control, W = GameRoute::Web, P = GameRoute::InstallPrompt;
    const Case cases[] = {
        {"auto", true, true, true, C,
         "game runtime: control (playerRuntime=auto, Flash control registered)"},
        {"auto", false, true, true, W,
         "game runtime: web (playerRuntime=auto, no Flash control, webplayer/ruffle.js served)"},
        {"", false, true, true, W,
         "game runtime: web (playerRuntime=auto, no Flash control, webplayer/ruffle.js served)"},
        {"auto", false, false, true, P,
         "game runtime: none, installation prompt (playerRuntime=auto, no Flash control, "
         "webplayer/ruffle.js not served)"},
        {"auto", false, true, false, P,
         "game runtime: none, installation prompt (playerRuntime=auto, no Flash control, "
         "webplayer/ruffle.js served, no browser found)"},
        {"control", true, false, false, C,
         "game runtime: control (playerRuntime=control, Flash control registered)"},
        {"control", false, true, true, P,
         "game runtime: none, installation prompt (playerRuntime=control, no Flash control)"},
        // web: even with the control registered and whatever the probe said (a cached copy
        // of Ruffle serves too).
        {"web", true, false, true, W, "game runtime: web (playerRuntime=web)"},
        {"WEB", false, true, false, P,
         "game runtime: none, installation prompt (playerRuntime=web, no browser found)"},
        {"Control", true, true, true, C,
         "game runtime: control (playerRuntime=control, Flash control registered)"},
        {"flash", false, true, true, W,
         "game runtime: web (playerRuntime=flash unknown, taken as auto, no Flash control, "
         "webplayer/ruffle.js served)"},
        {"we b\n\xE4", true, true, true, C,
         "game runtime: control (playerRuntime=we b?? unknown, taken as auto, Flash control "
         "registered)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        RouteInputs in;
        in.setting = c.setting;
        in.flashControlRegistered = c.control;
        in.ruffleServed = c.ruffle;
        in.browserFound = c.browser;
        RouteChoice choice = ChooseGameRoute(in);
        EXPECT_EQ(choice.route, c.route);
        EXPECT_EQ(choice.logLine, c.log);
        EXPECT_NE(choice.logLine.find("(" + choice.reason + ")"), std::string::npos);
    }
}

TEST(WebRoute, ParsePlayerRuntimeTellsUnknownTexts) {
    PlayerRuntime r = PlayerRuntime::Web;
    EXPECT_FALSE(ParsePlayerRuntime("web ", r));
    EXPECT_EQ(r, PlayerRuntime::Auto);
    EXPECT_TRUE(ParsePlayerRuntime("AUTO", r));
    EXPECT_EQ(r, PlayerRuntime::Auto);
    EXPECT_TRUE(ParsePlayerRuntime("control", r));
    EXPECT_EQ(r, PlayerRuntime::Control);
}

TEST(WebRoute, RuffleProbeUrl) {
    EXPECT_EQ(RuffleProbeUrl("http://cdn.example/game/"),
              "http://cdn.example/game/webplayer/ruffle.js");
    EXPECT_EQ(RuffleProbeUrl("http://cdn.example/game"),
              "http://cdn.example/game/webplayer/ruffle.js");
}

TEST(WebRoute, RuffleServedFromTheProbesAnswerAndTheCache) {
    // A timeout and a refused connection both reach the decision as no answer.
    struct Case {
        int status;
        bool cached;
        bool served;
        const char* reason;
    };
    const Case cases[] = {
        {200, false, true, "HEAD answered 200"},
        {200, true, true, "HEAD answered 200"},
        {304, false, true, "HEAD answered 304"},
        {304, true, true, "HEAD answered 304"},
        {404, false, false, "HEAD answered 404"},
        {404, true, false, "HEAD answered 404"},
        {403, true, false, "HEAD answered 403"},
        {kProbeNoAnswer, false, false, "no answer, no cached copy"},
        {kProbeNoAnswer, true, true, "no answer, cached copy"},
        {503, false, false, "HEAD answered 503, no cached copy"},
        {503, true, true, "HEAD answered 503, cached copy"},
        {302, true, true, "HEAD answered 302, cached copy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.cached ? " cached" : " not cached"));
        RuffleProbeDecision decision = DecideRuffleServed(c.status, c.cached);
        EXPECT_EQ(decision.served, c.served);
        EXPECT_EQ(decision.reason, c.reason);
    }
}

const std::u16string kAppPaths = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

TEST(WebRoute, BrowserDiscoveryOrder) {
    using app::RegistryRoot;
    const RegistryRoot M = RegistryRoot::LocalMachine, U = RegistryRoot::CurrentUser;
    struct Entry {
        RegistryRoot root;
        const char16_t* exe;
        std::u16string value;
    };
    struct Case {
        const char* name;
        std::u16string env;
        std::vector<Entry> entries;
        std::set<std::u16string> missingFiles;
        std::u16string path;
        std::string source;
    };
    const std::u16string edge =
        u"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
    const std::u16string chrome = u"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
    const std::u16string userChrome = u"C:\\Users\\p\\AppData\\Local\\Google\\Chrome\\chrome.exe";
    const Case cases[] = {
        {"environment first",
         u"D:\\b\\x.exe",
         {{M, u"msedge.exe", edge.c_str()}},
         {},
         u"D:\\b\\x.exe",
         "LAUNCHER_WEB_BROWSER"},
        {"edge before chrome",
         u"",
         {{M, u"chrome.exe", chrome.c_str()}, {M, u"msedge.exe", edge.c_str()}},
         {},
         edge,
         "Edge"},
        {"chrome alone", u"", {{M, u"chrome.exe", chrome.c_str()}}, {}, chrome, "Chrome"},
        {"per-user chrome",
         u"",
         {{U, u"chrome.exe", userChrome.c_str()}},
         {},
         userChrome,
         "Chrome"},
        {"quoted value", u"", {{M, u"msedge.exe", u"\"" + edge + u"\""}}, {}, edge, "Edge"},
        {"stale edge key",
         u"",
         {{M, u"msedge.exe", edge.c_str()}, {M, u"chrome.exe", chrome.c_str()}},
         {edge},
         chrome,
         "Chrome"},
        {"empty value", u"", {{M, u"msedge.exe", u""}}, {}, u"", ""},
        {"nothing", u"", {}, {}, u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FakeRegistry registry;
        for (const Entry& e : c.entries) {
            registry.PutString(e.root, kAppPaths + e.exe, u"", e.value);
        }
        BrowserChoice found = FindWebBrowser(
            c.env, registry, [&](const std::u16string& p) { return !c.missingFiles.count(p); });
        EXPECT_EQ(found.path, c.path);
        EXPECT_EQ(found.source, c.source);
        EXPECT_EQ(registry.openKeys, 0);
    }
}

TEST(WebRoute, QuotedArgumentsReadBackAsCommandLineToArgvW) {
    struct Case {
        std::u16string in, out;
    };
    const Case cases[] = {
        {u"--no-first-run", u"--no-first-run"}, {u"", u"\"\""},
        {u"C:\\a b\\c", u"\"C:\\a b\\c\""},     {u"C:\\a b\\", u"\"C:\\a b\\\\\""},
        {u"say \"hi\"", u"\"say \\\"hi\\\"\""}, {u"a\\\"b", u"\"a\\\\\\\"b\""},
        {u"tab\there", u"\"tab\there\""},       {u"C:\\plain\\", u"C:\\plain\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuoteArgument(c.in), c.out);
    }
}

TEST(WebRoute, BrowserCommandLine) {
    std::vector<std::u16string> args =
        BrowserArguments(u"http://127.0.0.1:5000/0123/player.html", u"C:\\Games\\My \"Game\"\\",
                         BrowserWindowPlace{40, 30, 1000, 700});
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[0], u"--app=http://127.0.0.1:5000/0123/player.html");
    EXPECT_EQ(args[1], u"--user-data-dir=C:\\Games\\My \"Game\"\\webplayer-profile");
    EXPECT_EQ(args[2], u"--no-first-run");
    EXPECT_EQ(args[3], u"--window-position=40,30");
    EXPECT_EQ(args[4], u"--window-size=1000,700");
    EXPECT_EQ(
        BrowserCommandLine(u"C:\\Program Files\\Edge\\msedge.exe", args),
        u"\"C:\\Program Files\\Edge\\msedge.exe\" --app=http://127.0.0.1:5000/0123/player.html "
        u"\"--user-data-dir=C:\\Games\\My \\\"Game\\\"\\webplayer-profile\" --no-first-run "
        u"--window-position=40,30 --window-size=1000,700");
    // A profile that has run keeps the window's size and place: none is given.
    args = BrowserArguments(u"http://x/", u"C:\\G\\", BrowserWindowPlace{});
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[2], u"--no-first-run");
    EXPECT_EQ(std::u16string(kBrowserPreferencesPath).rfind(kBrowserProfileFolder, 0), 0u);
}

}  // namespace
}  // namespace webplayer
