// The launcher window's decisions: game links, the Flash check and the installer page.
#include <gtest/gtest.h>

#include <string>

#include "launcher/launcher_rules.h"

namespace {

TEST(GameAddressFromNavigation, Cases) {
    struct Case {
        const char* url;
        const char* header;
        bool game;
        const char* address;
    };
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
        std::string address = "unchanged";
        EXPECT_EQ(launcher::GameAddressFromNavigation(c.url, c.header, &address), c.game);
        EXPECT_EQ(address, c.game ? c.address : "unchanged");
    }
}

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
        std::string progId = c.progId ? c.progId : "";
        EXPECT_EQ(launcher::FlashCheckPasses(c.progId ? &progId : nullptr, c.flashVersion),
                  c.passes);
    }
    double version = 0;
    ASSERT_TRUE(launcher::FlashVersionFromProgId("ShockwaveFlash.ShockwaveFlash.32", &version));
    EXPECT_EQ(version, 32.0);
}

TEST(FlashInstallerUrl, ByWindowsVersion) {
    struct Case {
        unsigned major, minor;
        const char* url;
    };
    const Case cases[] = {{5, 1, "http://w7/get?a=1&b=2"},
                          {6, 1, "http://w7/get?a=1&b=2"},
                          {6, 2, "http://w10/get&x"},
                          {6, 3, "http://w10/get&x"},
                          {10, 0, "http://w10/get&x"}};
    for (const Case& c : cases) {
        EXPECT_EQ(launcher::FlashInstallerUrl(c.major, c.minor, "http://w7/get?a=1;b=2",
                                              "http://w10/get;x"),
                  c.url)
            << c.major << "." << c.minor;
    }
    EXPECT_EQ(launcher::FlashInstallerUrl(10, 0, "x", ""), "");
}

}  // namespace
