// Reading rules of the configuration record: defaults, numbers the way atoi/atof read
// them, case-insensitive names, numbered sections, field widths and the failures.
#include <gtest/gtest.h>

#include <string>

#include "app/base/launcher_config.h"
#include "tests/support/fake_services.h"

using app::LauncherConfig;
using testsupport::ScopedFakeServices;

namespace {

// Parses and loads a document; the recording box keeps what was shown.
struct Loaded {
    ScopedFakeServices fake;
    LauncherConfig config;
    bool parsed = false;
    bool loaded = false;
    explicit Loaded(const std::string& doc) {
        parsed = config.ParseDocument(doc.data(), doc.size());
        loaded = parsed && config.Load();
    }
};

const std::string kMinimal = "[global]\nlinkCount=1\n";

}  // namespace

TEST(LauncherConfig, DefaultsOfAMinimalDocument) {
    Loaded l(kMinimal);
    ASSERT_TRUE(l.loaded);
    const LauncherConfig& c = l.config;
    EXPECT_EQ(c.port, 80);
    EXPECT_EQ(c.spid, "trmq_vod");
    EXPECT_EQ(c.swf, "GameFrame.swf");
    EXPECT_EQ(c.playerRuntime, "auto");
    EXPECT_EQ(c.suffix, "cbp,swf,zip,txt,dat");
    EXPECT_EQ(c.hashdicttxt, "hashdict.txt");
    EXPECT_EQ(c.hashdictzip, "hashdict.zip");
    EXPECT_EQ(c.hashkey, "hashkey.txt");
    EXPECT_EQ(c.loginPhpName, "login.php");
    EXPECT_EQ(c.gameClientPhpName, "game_client.php");
    EXPECT_EQ(c.aesKey.size(), 16u);
    EXPECT_EQ(c.titleColor, 16777215u);
    EXPECT_EQ(c.loginCenterColor, 16777215u);
    EXPECT_EQ(c.minGameWidth, 800);
    EXPECT_EQ(c.minGameHeight, 600);
    EXPECT_EQ(c.loginWidth, 800);
    EXPECT_EQ(c.loginHeight, 600);
    EXPECT_FLOAT_EQ(c.flashVersion, 33.0f);
    EXPECT_FALSE(c.BoPlaySwf);
    EXPECT_EQ(c.edges, std::vector<int32_t>(8, 9));
    EXPECT_EQ(c.tips, std::vector<std::string>(5, ""));
    ASSERT_EQ(c.links.size(), 1u);
    EXPECT_EQ(c.links[0].url, "_blank");
    EXPECT_TRUE(c.menus.empty());
    EXPECT_TRUE(c.pictures.empty());
    EXPECT_TRUE(c.gameButtons.empty());
    EXPECT_TRUE(l.fake.box.shown.empty());
}

TEST(LauncherConfig, ValueReadingRules) {
    struct Case {
        const char* line;
        int32_t port;
        int32_t minGameWidth;
        float flashVersion;
        bool playSwf;
    };
    const Case cases[] = {
        {"", 80, 800, 33.0f, false},
        {"port=", 0, 800, 33.0f, false},
        {"port=8080\nminGameWidth=1000 ;comment", 8080, 1000, 33.0f, false},
        {"port=  -12abc", -12, 800, 33.0f, false},
        {"flashVersion=33.9", 80, 800, 33.9f, false},
        {"flashVersion=abc\nBoPlaySwf=2", 80, 800, 0.0f, true},
        {"BoPlaySwf=0", 80, 800, 33.0f, false},
        {"PORT=81\nMinGameWidth=900\nboplayswf=1", 81, 900, 33.0f, true},
        {"port=81\nport=82", 82, 800, 33.0f, false},
        {";port=81\n#port=83", 80, 800, 33.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Loaded l(kMinimal + c.line + "\n");
        ASSERT_TRUE(l.loaded);
        EXPECT_EQ(l.config.port, c.port);
        EXPECT_EQ(l.config.minGameWidth, c.minGameWidth);
        EXPECT_FLOAT_EQ(l.config.flashVersion, c.flashVersion);
        EXPECT_EQ(l.config.BoPlaySwf, c.playSwf);
    }
}

TEST(LauncherConfig, PlayerRuntimeKeepsItsTextCut) {
    struct Case {
        const char* line;
        const char* text;
    };
    const Case cases[] = {
        {"playerRuntime=web", "web"},
        {"PLAYERRUNTIME=control", "control"},
        {"playerRuntime=", ""},
        {"playerRuntime=webwebwebwebwebwebweb", "webwebwebwebweb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Loaded l(kMinimal + c.line + "\n");
        ASSERT_TRUE(l.loaded);
        EXPECT_EQ(l.config.playerRuntime, c.text);
    }
}

TEST(LauncherConfig, SectionNamesIgnoreCaseAndBomIsSkipped) {
    Loaded l(
        "\xEF\xBB\xBF[GLOBAL]\nlinkCount=1\ntitle=游戏\ntitleColor=255\n[Link1]\nWidth=60\n"
        "URL=http://a/\n");
    ASSERT_TRUE(l.loaded);
    EXPECT_EQ(l.config.title, "游戏");
    EXPECT_EQ(l.config.titleColor, 255u);
    ASSERT_EQ(l.config.links.size(), 1u);
    EXPECT_EQ(l.config.links[0].width, 60);
    EXPECT_EQ(l.config.links[0].url, "http://a/");
}

TEST(LauncherConfig, NumberedSections) {
    std::string doc =
        "[global]\nlinkCount=7\nmenuCount=2\npicCount=1\ngameButtonCount=1\n"
        "edgeImage3=4\ntipmsg2=hello\n";
    for (int i = 1; i <= 6; ++i) {
        doc += "[link" + std::to_string(i) + "]\nurl=u" + std::to_string(i) +
               "\nx=" + std::to_string(i) + "\ntype=1\n";
    }
    doc += "[linkbox1]\nurl=ignored\n[menu2]\ntitle=About\ntype=4\n";
    doc += "[gamePic1]\nx=1\ny=2\nwidth=3\nheight=4\ninterval=5\ncount=6\n";
    doc += "[gamebutton1]\nx=10\ncolor=255\ntitle=" + std::string(40, 'T') + "\n";
    Loaded l(doc);
    ASSERT_TRUE(l.loaded);
    const LauncherConfig& c = l.config;
    ASSERT_EQ(c.links.size(), 7u);
    EXPECT_EQ(c.links[5].url, "u6");
    EXPECT_EQ(c.links[5].x, 6);
    EXPECT_EQ(c.links[6].url, "_blank");
    EXPECT_EQ(c.links[6].x, 0);
    EXPECT_EQ(c.links[6].type, 0);
    ASSERT_EQ(c.menus.size(), 2u);
    EXPECT_EQ(c.menus[0].title, "");
    EXPECT_EQ(c.menus[1].title, "About");
    EXPECT_EQ(c.menus[1].type, 4);
    ASSERT_EQ(c.pictures.size(), 1u);
    EXPECT_EQ(c.pictures[0].count, 6);
    EXPECT_EQ(c.pictures[0].interval, 5);
    ASSERT_EQ(c.gameButtons.size(), 1u);
    EXPECT_EQ(c.gameButtons[0].x, 10);
    EXPECT_EQ(c.gameButtons[0].color, 255u);
    EXPECT_EQ(c.gameButtons[0].title, std::string(31, 'T'));
    EXPECT_EQ(c.edges[2], 4);
    EXPECT_EQ(c.edges[3], 9);
    EXPECT_EQ(c.tips[1], "hello");
}

TEST(LauncherConfig, TextWidths) {
    // The record's fields are fixed widths: width - 1 bytes, and never half a character
    // for the fields that are shown as text.
    std::string longTitle;
    for (int i = 0; i < 60; ++i) {
        longTitle += "汉";  // 3 bytes each
    }
    Loaded l(kMinimal + "title=" + longTitle + "\nspid=" + std::string(30, 's') +
             "\ntipmsg3=" + longTitle + "\n[link1]\nurl=" + std::string(300, 'u') + "\n");
    ASSERT_TRUE(l.loaded);
    EXPECT_EQ(l.config.title.size(), 126u);  // 42 characters, the 43rd would need 129 bytes
    EXPECT_EQ(l.config.spid, std::string(19, 's'));
    EXPECT_EQ(l.config.links[0].url.size(), 255u);
    EXPECT_EQ(l.config.tips[2], longTitle);  // tips have no width: kept whole
}

TEST(LauncherConfig, AesKeyLength) {
    struct Case {
        std::string line;
        bool ok;
    };
    const Case cases[] = {
        {"", true},
        {"aesKey=0123456789abcdef", true},
        {"aesKey=0123456789abcde", false},
        {"aesKey=0123456789abcdefg", false},
        {"aesKey=" + std::string(40, 'k'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Loaded l(kMinimal + c.line + "\nport=1234\n");
        EXPECT_EQ(l.loaded, c.ok);
        if (c.ok) {
            EXPECT_TRUE(l.fake.box.shown.empty());
            EXPECT_EQ(l.config.port, 1234);
        } else {
            ASSERT_EQ(l.fake.box.shown.size(), 1u);
            EXPECT_EQ(l.fake.box.shown[0].text, "len error");
            EXPECT_EQ(l.fake.box.shown[0].caption, "load fail");
            // The keys after aesKey are not read.
            EXPECT_EQ(l.config.port, 80);
        }
    }
}

TEST(LauncherConfig, LinkCountBelowOneFailsSilently) {
    for (const char* doc :
         {"[global]\ntitle=x\n", "[global]\nlinkCount=0\n", "[global]\nlinkCount=-3\n"}) {
        SCOPED_TRACE(doc);
        Loaded l(doc);
        EXPECT_TRUE(l.parsed);
        EXPECT_FALSE(l.loaded);
        EXPECT_TRUE(l.fake.box.shown.empty());
    }
}

TEST(LauncherConfig, CountsPastOneThousandFailWithTheMissingMessage) {
    struct Case {
        std::string counts;
        bool ok;
    };
    const Case cases[] = {
        {"linkCount=1000\nmenuCount=1000\npicCount=1000\ngameButtonCount=1000\n", true},
        {"linkCount=1001\n", false},
        {"linkCount=1\nmenuCount=1001\n", false},
        {"linkCount=1\npicCount=2147483647\n", false},
        {"linkCount=1\ngameButtonCount=2147483647\n", false},
        {"linkCount=2147483647\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counts);
        Loaded l("[global]\n" + c.counts);
        EXPECT_TRUE(l.parsed);
        EXPECT_EQ(l.loaded, c.ok);
        if (c.ok) {
            EXPECT_EQ(l.config.links.size(), 1000u);
            EXPECT_EQ(l.config.gameButtons.size(), 1000u);
            EXPECT_TRUE(l.fake.box.shown.empty());
        } else {
            ASSERT_EQ(l.fake.box.shown.size(), 1u);
            EXPECT_EQ(l.fake.box.shown[0].text, "读取ini文件失败");
            EXPECT_EQ(l.fake.box.shown[0].caption, "启动失败");
        }
    }
}
