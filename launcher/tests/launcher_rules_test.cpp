// The launcher window's decisions: game links, the Flash check and the installer page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base/web_address.h"
#include "launcher/launcher_rules.h"

namespace {

// Pins down two ways to be a game link. A URL that starts with the marker gives what follows it;
// one that has the marker later, or holds "api/login.php", gives the whole URL. Both comparisons
// are case-sensitive, and the output must stay as it was when the answer is no.
TEST(GameAddressFromNavigation, Cases) {
    struct Case {
        const char* url;
        const char* header;
        bool game;
        const char* address;
    };
    // An address may come out empty: the marker alone is still a game link here, and it is
    // JudgeNavigation that turns it down afterwards as not a web address.
    const Case cases[] = {
        {"client://loadgame|abc", "client://loadgame|", true, "abc"},
        {"client://loadgame|", "client://loadgame|", true, ""},
        {"http://h/x?go=client://loadgame|abc", "client://loadgame|", true,
         "http://h/x?go=client://loadgame|abc"},
        {"http://h/api/login.php?u=1", "client://loadgame|", true, "http://h/api/login.php?u=1"},
        {"http://h/login.html", "client://loadgame|", false, ""},
        {"about:blank", "client://loadgame|", false, ""},
        // An empty marker is switched off: only "api/login.php" still counts.
        {"about:blank", "", false, ""},
        {"http://h/login.html", "", false, ""},
        {"http://h/api/login.php", "", true, "http://h/api/login.php"},
        // The marker at the start wins over "api/login.php" later on.
        {"play.php?api/login.php", "play.php", true, "?api/login.php"},
        {"http://h/API/LOGIN.PHP", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " | " + c.header);
        // A value no case expects, so that a write to the output on a refused URL shows up.
        std::string address = "unchanged";
        EXPECT_EQ(launcher::GameAddressFromNavigation(c.url, c.header, &address), c.game);
        EXPECT_EQ(address, c.game ? c.address : "unchanged");
    }
}

// A game link counts only when the window being navigated shows a page of the login page's origin,
// meaning the same scheme, host and port, with the host's case ignored. A URL that is no game link
// is Ordinary wherever it comes from, so free browsing after leaving the login page is not
// reported as a refusal.
TEST(JudgeNavigation, OnlyFromTheConfiguredLoginPagesOrigin) {
    using launcher::NavigationVerdict;
    // The explicit port lets the cases differ in the port alone: 8081 on the same host is already
    // another origin.
    const std::string login = "http://login.example:8080/index.html";
    const std::string header = "client://loadgame|";
    // The document is the page shown before the navigation, not its target. The origin test reads
    // this one, while the scheme test reads the address taken out of the URL.
    struct Case {
        const char* name;
        std::string url;
        bool topLevel;
        std::string document;  // what the navigated window shows now
        NavigationVerdict verdict;
        std::string address;
    };
    const Case cases[] = {
        {"top level, header", header + "http://g.example/play", true, login,
         NavigationVerdict::GameAddress, "http://g.example/play"},
        {"top level, login script", "http://login.example:8080/api/login.php?u=1", true, login,
         NavigationVerdict::GameAddress, "http://login.example:8080/api/login.php?u=1"},
        {"top level, https", header + "HTTPS://g.example/play", true, login,
         NavigationVerdict::GameAddress, "HTTPS://g.example/play"},
        {"top level, another page of the login origin", header + "http://g.example/play", true,
         "http://LOGIN.example:8080/news.html?x", NavigationVerdict::GameAddress,
         "http://g.example/play"},
        {"top level, ordinary", "http://login.example:8080/next.html", true, login,
         NavigationVerdict::Ordinary, ""},
        {"top level, ordinary after leaving", "http://elsewhere.example/next.html", true,
         "http://news.example/", NavigationVerdict::Ordinary, ""},
        // The player followed a link away: that site's target=_top link or top.location
        // is no hand-over, though BeforeNavigate2 reports the top window.
        {"top level after leaving the login origin", header + "http://evil.example/movie", true,
         "http://news.example/story.html", NavigationVerdict::LeftLoginOrigin, ""},
        {"top level after leaving, login script", "http://news.example/api/login.php", true,
         "http://news.example/story.html", NavigationVerdict::LeftLoginOrigin, ""},
        {"top level on another port", header + "http://g.example/play", true,
         "http://login.example:8081/index.html", NavigationVerdict::LeftLoginOrigin, ""},
        {"top level before its first document", header + "http://g.example/play", true, "",
         NavigationVerdict::LeftLoginOrigin, ""},
        {"top level on about:blank", header + "http://g.example/play", true, "about:blank",
         NavigationVerdict::LeftLoginOrigin, ""},
        {"frame of another host", header + "http://evil.example/movie", false,
         "http://ads.example:8080/ad.html", NavigationVerdict::ForeignFrame, ""},
        {"frame of another port", "http://login.example:8081/api/login.php", false,
         "http://login.example:8081/ad.html", NavigationVerdict::ForeignFrame, ""},
        {"frame of another scheme", "https://login.example:8080/api/login.php", false,
         "https://login.example:8080/ad.html", NavigationVerdict::ForeignFrame, ""},
        {"frame before its first document", header + "http://evil.example/movie", false, "",
         NavigationVerdict::ForeignFrame, ""},
        {"frame on about:blank", header + "http://evil.example/movie", false, "about:blank",
         NavigationVerdict::ForeignFrame, ""},
        {"frame of the login origin", header + "http://g.example/play", false,
         "http://LOGIN.example:8080/frame.html?x", NavigationVerdict::GameAddress,
         "http://g.example/play"},
        {"frame of the login origin, login script", "http://login.example:8080/api/login.php",
         false, "http://login.example:8080/frame.html", NavigationVerdict::GameAddress,
         "http://login.example:8080/api/login.php"},
        {"frame of the login origin, ordinary", "http://login.example:8080/other.html", false,
         "http://login.example:8080/frame.html", NavigationVerdict::Ordinary, ""},
        {"javascript: with the login script", "javascript:location='api/login.php'", true, login,
         NavigationVerdict::NotWeb, ""},
        {"javascript: after the header", header + "javascript:alert(1)", true, login,
         NavigationVerdict::NotWeb, ""},
        {"file: with the login script", "file:///C:/x/api/login.php", true, login,
         NavigationVerdict::NotWeb, ""},
        {"file: after the header", header + "file:///C:/game.swf", true, login,
         NavigationVerdict::NotWeb, ""},
        {"nothing after the header", header, true, login, NavigationVerdict::NotWeb, ""},
        {"a bare scheme after the header", header + "http://", true, login,
         NavigationVerdict::NotWeb, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty third member is the list of game hosts; with no entries it sets no limit,
        // which leaves origin and scheme to decide these cases.
        launcher::HandOverRules rules{header, login, {}};
        launcher::NavigationSource source{c.topLevel, c.document};
        std::string address = "unchanged";
        EXPECT_EQ(launcher::JudgeNavigation(c.url, rules, source, &address), c.verdict);
        // Only the GameAddress verdict may write the address. A refused link must leave the
        // caller's string alone, so that it can't be picked up by mistake.
        EXPECT_EQ(address, c.verdict == NavigationVerdict::GameAddress ? c.address : "unchanged");
    }
}

// Holds the navigation to the login page in the top window, so that in this table the verdict
// depends on the host list and the address alone.
TEST(JudgeNavigation, GameHostsLimitTheGameAddress) {
    using launcher::NavigationVerdict;
    const std::string login = "https://login.example/";
    const std::string header = "client://loadgame|";
    struct Case {
        const char* gameHosts;
        std::string url;
        NavigationVerdict verdict;
    };
    // An entry is an exact host name, or "*." and a domain, which matches names below that domain
    // at any depth but not the domain itself: "*.cdn.example" takes a.b.cdn.example and refuses
    // cdn.example. Letter case, port and a closing dot do not matter. What stands before "@" is
    // user information, and a backslash ends the host as a slash does, so neither can pass off
    // another host as a listed one.
    const Case cases[] = {
        {"", header + "http://anything.example/play", NavigationVerdict::GameAddress},
        {" , ", header + "http://anything.example/play", NavigationVerdict::GameAddress},
        {"game.example", header + "http://game.example/play", NavigationVerdict::GameAddress},
        {"game.example", header + "http://evil.example/play", NavigationVerdict::NotGameHost},
        {"game.example", header + "http://GAME.Example:8080/play", NavigationVerdict::GameAddress},
        {"game.example", header + "http://game.example./play", NavigationVerdict::GameAddress},
        {"game.example", header + "http://game.example.evil.example/",
         NavigationVerdict::NotGameHost},
        {"game.example", header + "http://evilgame.example/", NavigationVerdict::NotGameHost},
        {"game.example", header + "http://game.example@evil.example/",
         NavigationVerdict::NotGameHost},
        {"game.example", header + "http://evil.example\\@game.example/",
         NavigationVerdict::NotGameHost},
        {"*.cdn.example", header + "http://s1.cdn.example/play", NavigationVerdict::GameAddress},
        {"*.cdn.example", header + "http://a.b.cdn.example/", NavigationVerdict::GameAddress},
        {"*.cdn.example", header + "http://cdn.example/play", NavigationVerdict::NotGameHost},
        {"*.cdn.example", header + "http://evilcdn.example/", NavigationVerdict::NotGameHost},
        {"*.cdn.example", header + "http://s1.cdn.example.evil/", NavigationVerdict::NotGameHost},
        {"other.example, *.CDN.example ", header + "https://s2.cdn.example/",
         NavigationVerdict::GameAddress},
        {"*", header + "http://game.example/", NavigationVerdict::NotGameHost},
        {"*.", header + "http://game.example./", NavigationVerdict::NotGameHost},
        // The login script on the login host is a game address too: it must be listed.
        {"game.example", "https://login.example/api/login.php", NavigationVerdict::NotGameHost},
        {"game.example,login.example", "https://login.example/api/login.php",
         NavigationVerdict::GameAddress},
        // The host test comes after the scheme test.
        {"game.example", header + "file:///C:/game.swf", NavigationVerdict::NotWeb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gameHosts) + " | " + c.url);
        // A list with nothing but blanks and commas parses to no entries and so lifts the limit.
        // "*" and "*." must not end up that way: they match no host, but they still keep the limit
        // on.
        launcher::HandOverRules rules{header, login, app::ParseHostList(c.gameHosts)};
        std::string address;
        EXPECT_EQ(launcher::JudgeNavigation(c.url, rules, {true, login}, &address), c.verdict);
    }
    // A listed host does not make a page that has left the login origin trusted.
    launcher::HandOverRules listed{header, login, app::ParseHostList("game.example")};
    std::string address;
    EXPECT_EQ(launcher::JudgeNavigation(header + "http://game.example/", listed,
                                        {true, "http://news.example/"}, &address),
              NavigationVerdict::LeftLoginOrigin);
}

// The rules are derived from the configuration: links of type 4 are login pages, and the first of
// them sets the origin that JudgeNavigation compares with.
TEST(HandOverRulesOf, TheFirstLoginPageLinkAndTheListedHosts) {
    // The button comes first and a second login page last, so that neither taking the first link
    // of any type nor taking the last login page would pass.
    app::LauncherConfig config;
    config.gameheader = "client://loadgame|";
    app::LinkRecord button;
    button.type = 1;
    button.url = "http://shop.example/";
    app::LinkRecord page;
    page.type = 4;
    page.url = "http://login.example/";
    app::LinkRecord second = page;
    second.url = "http://other.example/";
    config.links = {button, page, second};
    // Spaces around an entry, capitals, a closing dot and the empty piece after the last comma
    // must all be gone from the parsed list; the "*." in front stays.
    config.gameHosts = "Game.example , *.CDN.example.,";
    launcher::HandOverRules rules = launcher::HandOverRulesOf(config);
    EXPECT_EQ(rules.gameheader, "client://loadgame|");
    EXPECT_EQ(rules.loginLink, "http://login.example/");
    EXPECT_EQ(rules.gameHosts, (std::vector<std::string>{"game.example", "*.cdn.example"}));
}

// The 0x2 bit, set when the player's click started the window, is required; 0x4 alone marks a
// pop-up that a script opened. 0x6 is both bits together. The address must be http or https as
// well, so a click is not enough to open a file: or javascript: address.
TEST(OpensNewWindow, OnlyWindowsThePlayerStarted) {
    struct Case {
        const char* name;
        unsigned flags;
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"a click", 0x6, "http://h/p", true},
        {"a click, user bit alone", 0x2, "https://h/p", true},
        {"a pop-up without a click", 0x4, "http://h/p", false},
        {"no flags", 0x0, "http://h/p", false},
        {"a click on a javascript: address", 0x6, "javascript:alert(1)", false},
        {"a click on a file: address", 0x6, "file:///C:/x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launcher::OpensNewWindow(c.flags, c.url), c.opens) << c.name;
    }
}

// The installed version is the number after "ShockwaveFlash.ShockwaveFlash." in the ProgID, and it
// must be greater than the configured one: 34 passes against 33.9, while an equal 33.9 does not.
TEST(FlashCheck, VersionsAgainstConfiguredFlashVersion) {
    struct Case {
        const char* progId;  // null: no control registered
        double flashVersion;
        bool passes;
    };
    const Case cases[] = {
        {"ShockwaveFlash.ShockwaveFlash.32", 33.9, false},
        {"ShockwaveFlash.ShockwaveFlash.34", 33.9, true},
        {"ShockwaveFlash.ShockwaveFlash.33.9", 33.9, false},  // strictly below only
        {"ShockwaveFlash.ShockwaveFlash.34.0.0.1", 33.9, true},
        {"ShockwaveFlash.ShockwaveFlash.x", 0, false},  // not a number: too old
        {"ShockwaveFlash.ShockwaveFlash.", 0, false},
        {"ShockwaveFlash.ShockwaveFlash.inf", 0, false},
        {"ShockwaveFlash.ShockwaveFlash.-40", -100, false},
        {"Other.Control.40", 33.9, false},
        {nullptr, 33.9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progId ? c.progId : "(none)");
        // Null and an empty string are different inputs: null says that no control is registered.
        // The string is a local of the loop body because the check is handed a pointer to it.
        std::string progId = c.progId ? c.progId : "";
        EXPECT_EQ(launcher::FlashCheckPasses(c.progId ? &progId : nullptr, c.flashVersion),
                  c.passes);
    }
    // Checks the parsing by itself, since the pass or fail results above would not show a slightly
    // wrong number.
    double version = 0;
    ASSERT_TRUE(launcher::FlashVersionFromProgId("ShockwaveFlash.ShockwaveFlash.32", &version));
    EXPECT_EQ(version, 32.0);
}

// These two keys would end a dialog by default, so the windows need to recognise them. Only the
// key-down message counts; the key-up and character messages of the same press must not.
TEST(IsDialogEndingKey, EnterAndEscPressed) {
    // Message and key numbers as Windows has them.
    constexpr unsigned kKeyDown = 0x0100, kKeyUp = 0x0101, kChar = 0x0102;
    struct Case {
        unsigned message;
        uintptr_t key;
        bool ending;
    };
    // 0x0D is Enter and 0x1B is Esc. F5 (0x74) and Space (0x20) must pass, as F5 reloads the page
    // and Space presses a button.
    const Case cases[] = {
        {kKeyDown, 0x0D, true},  {kKeyDown, 0x1B, true}, {kKeyDown, 0x74, false},
        {kKeyDown, 0x20, false}, {kKeyUp, 0x0D, false},  {kKeyUp, 0x1B, false},
        {kChar, 0x0D, false},    {kChar, 0x1B, false},
    };
    // Hexadecimal output makes a failure readable against the table, which gives the keys that
    // way.
    for (const Case& c : cases)
        EXPECT_EQ(launcher::IsDialogEndingKey(c.message, c.key), c.ending)
            << std::hex << c.message << " " << c.key;
}

}  // namespace
