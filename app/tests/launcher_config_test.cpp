// Reading rules of the configuration record: defaults, numbers the way atoi/atof read
// them, case-insensitive names, numbered sections, field widths and the failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/base/launcher_config.h"
#include "tests/support/fake_services.h"

using app::LauncherConfig;
using testsupport::ScopedFakeServices;

namespace {

// Parses and loads a document; the recording box keeps what was shown.
struct Loaded {
    // Members are built in the order they are declared, so the fakes exist before config is
    // constructed and outlive it when a case ends. Keep this member first.
    ScopedFakeServices fake;
    LauncherConfig config;
    // Kept apart from loaded so a case can tell a document that failed to parse from one that
    // parsed and was then refused by Load.
    bool parsed = false;
    bool loaded = false;
    // Runs both steps in the order the record needs. The && means Load is not called after a
    // failed parse, so loaded can be true only when parsed is. Neither result is checked here; the
    // cases do that.
    explicit Loaded(const std::string& doc) {
        parsed = config.ParseDocument(doc.data(), doc.size());
        loaded = parsed && config.Load();
    }
};

// The smallest document these cases load successfully: a linkCount below 1 makes Load fail. It
// ends with a newline while still inside [global], so a case can append "key=value" lines
// directly, or open another section after it.
const std::string kMinimal = "[global]\nlinkCount=1\n";

// A field of the record, printed the way a case writes its value.
std::string Print(const std::string& v) {
    // The overloads turn every field type into a string, so one table can hold rows for texts,
    // numbers and switches. The field's declared type picks the overload at compile time.
    return v;
}
std::string Print(int32_t v) {
    return std::to_string(v);
}
// Needed beside the int32_t overload: an unsigned argument would otherwise convert equally well to
// int32_t, bool or float, and the call would be ambiguous. It also shows wraparound, as a
// loginCenterColor of -1 prints 4294967295.
std::string Print(uint32_t v) {
    return std::to_string(v);
}
// Words instead of 1 and 0 keep a switch distinct from a number: BoLihk=7 must print "on", while
// an integer field would print "7".
std::string Print(bool v) {
    return v ? "on" : "off";
}
// %g rounds to six significant digits and drops trailing zeros, so the float nearest 33.9 prints
// "33.9" and 33.0 prints "33". The tables can then spell values as a person would write them.
std::string Print(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

using FieldOf = std::string (*)(const LauncherConfig&);

// One key of [global]: the text written after "key=", the field it must reach with that
// text, and the field's value when the key is absent.
struct GlobalCase {
    const char* key;
    std::string text;
    // A plain function pointer is enough because the lambdas in the table capture nothing. A
    // lambda with a capture would not convert to it.
    FieldOf field;
    // Differs from text wherever reading changes it: 64 bytes cut to 63, "1000 ;comment" read as
    // 1000, or "x" read as 0.
    std::string value;
    std::string absent;
};

// Builds texts of an exact byte length. A text one byte longer than a field can keep proves the
// width, since the expected value is then one byte shorter.
std::string Repeat(char c, size_t n) {
    return std::string(n, c);
}

}  // namespace

// Loads one document per row with that single key added, and checks the field's default, its new
// value and that no other row's field moved. A new [global] key needs one row here, and it then
// joins the cross-check of the existing rows as well.
TEST(LauncherConfig, EveryGlobalKeyReachesItsField) {
    using C = LauncherConfig;
    // Texts one byte past their field show the width; numbers show the kind of reading.
    const GlobalCase cases[] = {
        {"gameheader", Repeat('g', 64), [](const C& c) { return Print(c.gameheader); },
         Repeat('g', 63), ""},
        {"left", "1", [](const C& c) { return Print(c.left); }, "1", "0"},
        {"right", "2", [](const C& c) { return Print(c.right); }, "2", "0"},
        {"top", "3", [](const C& c) { return Print(c.top); }, "3", "0"},
        {"bottom", "4", [](const C& c) { return Print(c.bottom); }, "4", "0"},
        {"topLeftImage", "5", [](const C& c) { return Print(c.topLeftImage); }, "5", "0"},
        {"topRightImage", "6", [](const C& c) { return Print(c.topRightImage); }, "6", "0"},
        {"bottomLeftImage", "7", [](const C& c) { return Print(c.bottomLeftImage); }, "7", "0"},
        {"bottomRight", "8", [](const C& c) { return Print(c.bottomRight); }, "8", "0"},
        {"topImage", "9", [](const C& c) { return Print(c.topImage); }, "9", "0"},
        {"leftImage", "10", [](const C& c) { return Print(c.leftImage); }, "10", "0"},
        {"htmlHeadHeight", "11", [](const C& c) { return Print(c.htmlHeadHeight); }, "11", "0"},
        {"minGameWidth", "1000 ;comment", [](const C& c) { return Print(c.minGameWidth); }, "1000",
         "800"},
        {"minGameHeight", "700", [](const C& c) { return Print(c.minGameHeight); }, "700", "600"},
        {"loginWidth", "-5", [](const C& c) { return Print(c.loginWidth); }, "-5", "800"},
        {"loginHeight", "x", [](const C& c) { return Print(c.loginHeight); }, "0", "600"},
        {"titleColor", "255", [](const C& c) { return Print(c.titleColor); }, "255", "16777215"},
        {"loginCenterColor", "-1", [](const C& c) { return Print(c.loginCenterColor); },
         "4294967295", "16777215"},
        {"title", Repeat('t', 128), [](const C& c) { return Print(c.title); }, Repeat('t', 127),
         ""},
        {"firstUrl", "http://f/", [](const C& c) { return Print(c.firstUrl); }, "http://f/", ""},
        {"BoRegedit", "1", [](const C& c) { return Print(c.BoRegedit); }, "on", "off"},
        {"BoLihk", "7", [](const C& c) { return Print(c.BoLihk); }, "on", "off"},
        {"notityTitle", Repeat('n', 64), [](const C& c) { return Print(c.notityTitle); },
         Repeat('n', 63), ""},
        {"notifyCloseTitle", "exit", [](const C& c) { return Print(c.notifyCloseTitle); }, "exit",
         ""},
        {"initname", "Game", [](const C& c) { return Print(c.initname); }, "Game", ""},
        {"suffix", Repeat('s', 48), [](const C& c) { return Print(c.suffix); }, Repeat('s', 47),
         "cbp,swf,zip,txt,dat"},
        {"from", "site", [](const C& c) { return Print(c.from); }, "site", ""},
        {"clearFlashTitle", "clear", [](const C& c) { return Print(c.clearFlashTitle); }, "clear",
         ""},
        {"clearFlashMsg", Repeat('m', 128), [](const C& c) { return Print(c.clearFlashMsg); },
         Repeat('m', 127), ""},
        {"closeMsg", "bye", [](const C& c) { return Print(c.closeMsg); }, "bye", ""},
        {"flashVersion", "33.9", [](const C& c) { return Print(c.flashVersion); }, "33.9", "33"},
        {"flashMsg", "install", [](const C& c) { return Print(c.flashMsg); }, "install", ""},
        {"win7FlashUrl", "http://7/", [](const C& c) { return Print(c.win7FlashUrl); }, "http://7/",
         ""},
        {"win10FlashUrl", "http://10/", [](const C& c) { return Print(c.win10FlashUrl); },
         "http://10/", ""},
        {"logoImg", "logo.png", [](const C& c) { return Print(c.logoImg); }, "logo.png", ""},
        {"logoX", "12", [](const C& c) { return Print(c.logoX); }, "12", "0"},
        {"logoY", "13", [](const C& c) { return Print(c.logoY); }, "13", "0"},
        {"logoWidth", "14", [](const C& c) { return Print(c.logoWidth); }, "14", "0"},
        {"logoHeight", "15", [](const C& c) { return Print(c.logoHeight); }, "15", "0"},
        {"versionUrl", "/v.txt", [](const C& c) { return Print(c.versionUrl); }, "/v.txt", ""},
        {"exeUrl", "/new.exe", [](const C& c) { return Print(c.exeUrl); }, "/new.exe", ""},
        {"updateKey", Repeat('k', 128), [](const C& c) { return Print(c.updateKey); },
         Repeat('k', 127), ""},
        {"server", "updates.example", [](const C& c) { return Print(c.server); }, "updates.example",
         ""},
        {"version", "1.2", [](const C& c) { return Print(c.version); }, "1.2", ""},
        {"spid", Repeat('s', 30), [](const C& c) { return Print(c.spid); }, Repeat('s', 19),
         "trmq_vod"},
        {"loginPhpName", "in.php", [](const C& c) { return Print(c.loginPhpName); }, "in.php",
         "login.php"},
        {"gameClientPhpName", "gc.php", [](const C& c) { return Print(c.gameClientPhpName); },
         "gc.php", "game_client.php"},
        {"hashkey", "hk.txt", [](const C& c) { return Print(c.hashkey); }, "hk.txt", "hashkey.txt"},
        {"hashdicttxt", "hd.txt", [](const C& c) { return Print(c.hashdicttxt); }, "hd.txt",
         "hashdict.txt"},
        {"hashdictzip", Repeat('z', 32), [](const C& c) { return Print(c.hashdictzip); },
         Repeat('z', 31), "hashdict.zip"},
        {"BoPlaySwf", "0", [](const C& c) { return Print(c.BoPlaySwf); }, "off", "off"},
        {"swf", "Game.swf", [](const C& c) { return Print(c.swf); }, "Game.swf", "GameFrame.swf"},
        {"playerRuntime", "webwebwebwebwebwebweb",
         [](const C& c) { return Print(c.playerRuntime); }, "webwebwebwebweb", "auto"},
        {"gameHosts", "game.example, *.cdn.example", [](const C& c) { return Print(c.gameHosts); },
         "game.example, *.cdn.example", ""},
        {"aesKey", "0123456789abcdef", [](const C& c) { return Print(c.aesKey); },
         "0123456789abcdef", app::kDefaultAesKey},
        {"port", "", [](const C& c) { return Print(c.port); }, "0", "80"},
        {"logintexts", Repeat('l', 64), [](const C& c) { return Print(c.logintexts); },
         Repeat('l', 63), ""},
        {"loginTextX", "16", [](const C& c) { return Print(c.loginTextX); }, "16", "0"},
        {"loginTextY", "17", [](const C& c) { return Print(c.loginTextY); }, "17", "0"},
        {"logx", "18", [](const C& c) { return Print(c.logx); }, "18", "0"},
        {"logy", "19", [](const C& c) { return Print(c.logy); }, "19", "0"},
        {"titlex", "20", [](const C& c) { return Print(c.titlex); }, "20", "0"},
        {"titley", "21", [](const C& c) { return Print(c.titley); }, "21", "0"},
        {"titleWidth", "22", [](const C& c) { return Print(c.titleWidth); }, "22", "0"},
        {"titleHeight", "23", [](const C& c) { return Print(c.titleHeight); }, "23", "0"},
        {"force", "24", [](const C& c) { return Print(c.force); }, "24", "0"},
        {"connectPort", "9000", [](const C& c) { return Print(c.connectPort); }, "9000", "0"},
    };
    // The baseline without optional keys is loaded once and serves twice: for the default of each
    // row, and as the reference for spotting fields that changed by mistake.
    Loaded absent(kMinimal);
    ASSERT_TRUE(absent.loaded);
    for (const GlobalCase& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.field(absent.config), c.absent);
        // For the row "left" the document becomes "[global]\nlinkCount=1\nleft=1\n".
        Loaded set(kMinimal + c.key + "=" + c.text + "\n");
        // ASSERT leaves the whole test, not just this row, so rows after a document that fails to
        // load are not tried.
        ASSERT_TRUE(set.loaded);
        EXPECT_EQ(c.field(set.config), c.value);
        // The key reaches its own field and no other.
        for (const GlobalCase& other : cases) {
            // Rows are told apart by address, which is why the loops take references. Fields are
            // compared with the baseline rather than with the row's absent text, so a wrong
            // default is reported once above and not again for each key.
            if (&other != &c && other.field(set.config) != other.field(absent.config)) {
                ADD_FAILURE() << c.key << " also changed " << other.key;
            }
        }
    }
}

// The same check for keys inside numbered sections. Several kinds share key names such as x, y,
// type and url, so the cross-check matters here: a value from [gamePic1] must not end up in a link
// or a button.
TEST(LauncherConfig, EverySectionKeyReachesItsField) {
    struct Case {
        const char* section;  // the first numbered section of its kind
        const char* key;
        std::string text;
        // Reads element 0 of a list, so it may be called only on a config whose matching count is
        // at least 1.
        std::string (*field)(const LauncherConfig&);
        std::string value;
    };
    using C = LauncherConfig;
    // 32 bytes whose last character starts at byte 30: a cut to 31 bytes splits it.
    const std::string split = Repeat('b', 29) + "\xE6\xB1\x89";
    // The split text is 29 plain bytes plus one 3-byte character, 32 in total, and shows two ways
    // of cutting to 31. The menu title drops the broken character and keeps 29 bytes; the game
    // button title keeps 31, including two bytes of the character.
    const Case cases[] = {
        {"link1", "url", Repeat('u', 300), [](const C& c) { return Print(c.links[0].url); },
         Repeat('u', 255)},
        {"link1", "x", "1", [](const C& c) { return Print(c.links[0].x); }, "1"},
        {"link1", "y", "2", [](const C& c) { return Print(c.links[0].y); }, "2"},
        {"link1", "width", "3", [](const C& c) { return Print(c.links[0].width); }, "3"},
        {"link1", "height", "4", [](const C& c) { return Print(c.links[0].height); }, "4"},
        {"link1", "type", "5", [](const C& c) { return Print(c.links[0].type); }, "5"},
        {"menu1", "title", split, [](const C& c) { return Print(c.menus[0].title); },
         Repeat('b', 29)},
        {"menu1", "type", "6", [](const C& c) { return Print(c.menus[0].type); }, "6"},
        {"gamePic1", "x", "7", [](const C& c) { return Print(c.pictures[0].x); }, "7"},
        {"gamePic1", "y", "8", [](const C& c) { return Print(c.pictures[0].y); }, "8"},
        {"gamePic1", "width", "9", [](const C& c) { return Print(c.pictures[0].width); }, "9"},
        {"gamePic1", "height", "10", [](const C& c) { return Print(c.pictures[0].height); }, "10"},
        {"gamePic1", "interval", "11", [](const C& c) { return Print(c.pictures[0].interval); },
         "11"},
        {"gamePic1", "count", "12", [](const C& c) { return Print(c.pictures[0].count); }, "12"},
        {"gamebutton1", "x", "13", [](const C& c) { return Print(c.gameButtons[0].x); }, "13"},
        {"gamebutton1", "y", "14", [](const C& c) { return Print(c.gameButtons[0].y); }, "14"},
        {"gamebutton1", "type", "15", [](const C& c) { return Print(c.gameButtons[0].type); },
         "15"},
        {"gamebutton1", "image", "16", [](const C& c) { return Print(c.gameButtons[0].image); },
         "16"},
        {"gamebutton1", "color", "255", [](const C& c) { return Print(c.gameButtons[0].color); },
         "255"},
        // A game button's texts are cut to the byte, even inside a character.
        {"gamebutton1", "title", split, [](const C& c) { return Print(c.gameButtons[0].title); },
         Repeat('b', 29) + "\xE6\xB1"},
        {"gamebutton1", "url", Repeat('u', 300),
         [](const C& c) { return Print(c.gameButtons[0].url); }, Repeat('u', 255)},
        {"gamebutton1", "tips", "tip", [](const C& c) { return Print(c.gameButtons[0].tips); },
         "tip"},
    };
    // One entry of each kind, so that element 0 exists in all four lists whichever section a row
    // writes. The field readers index without a bounds check.
    const std::string counts =
        "[global]\nlinkCount=1\nmenuCount=1\npicCount=1\ngameButtonCount=1\n";
    Loaded none(counts);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key);
        // The section header must come after the counts: keys belong to the last header above
        // them, so a count placed below it would no longer be in [global].
        Loaded l(counts + "[" + c.section + "]\n" + c.key + "=" + c.text + "\n");
        // Has to stop the test, because the field readers below index lists that a failed load may
        // have left empty.
        ASSERT_TRUE(l.loaded);
        EXPECT_EQ(c.field(l.config), c.value);
        for (const Case& other : cases) {
            if (&other != &c && other.field(l.config) != other.field(none.config)) {
                ADD_FAILURE() << c.key << " also changed " << other.section << " " << other.key;
            }
        }
    }
}

TEST(LauncherConfig, ListsOfAMinimalDocument) {
    Loaded l(kMinimal);
    ASSERT_TRUE(l.loaded);
    const LauncherConfig& c = l.config;
    // Parentheses matter: this is eight elements of value 9, whereas braces would make a list of
    // the two numbers 8 and 9.
    EXPECT_EQ(c.edges, std::vector<int32_t>(8, 9));
    EXPECT_EQ(c.tips, std::vector<std::string>(5, ""));
    ASSERT_EQ(c.links.size(), 1u);
    // The count alone creates the entry. With no [link1] section the link still exists and its url
    // falls back to "_blank".
    EXPECT_EQ(c.links[0].url, "_blank");
    EXPECT_TRUE(c.menus.empty());
    EXPECT_TRUE(c.pictures.empty());
    EXPECT_TRUE(c.gameButtons.empty());
    EXPECT_TRUE(l.fake.box.shown.empty());
}

// Shows the reading rules through four fields of three types. Each row states all four values, so
// a line that sets one key also proves that the others keep their defaults.
TEST(LauncherConfig, ValueReadingRules) {
    struct Case {
        const char* line;
        int32_t port;
        int32_t minGameWidth;
        float flashVersion;
        bool playSwf;
    };
    // A key that is present but empty is not the same as an absent one: "port=" gives 0, no line
    // gives 80. Numbers skip leading blanks and stop at the first other character, so "  -12abc"
    // is -12, and text without digits is 0. Of two equal keys the later wins, and a line starting
    // with ; or # is ignored.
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
        // Compares within a few units of the last place, so the literal 33.9f need not match the
        // parsed number bit for bit.
        EXPECT_FLOAT_EQ(l.config.flashVersion, c.flashVersion);
        EXPECT_EQ(l.config.BoPlaySwf, c.playSwf);
    }
}

// The text is stored as written, without being checked against known names: an empty value stays
// empty instead of becoming "auto", and 21 characters are cut to 15 without failing the load.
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

// The three BOM bytes sit directly before "[GLOBAL]". Taken as part of that line, they would keep
// it from starting with a bracket. Section and key names are written in other cases than
// elsewhere, while values such as the title must come through unchanged.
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

// Counts, not the sections found, decide the length of each list. The document leaves gaps on
// purpose: seven links are announced but six described, and of two menus only the second has a
// section.
TEST(LauncherConfig, NumberedSections) {
    std::string doc =
        "[global]\nlinkCount=7\nmenuCount=2\npicCount=1\ngameButtonCount=1\n"
        "edgeImage3=4\ntipmsg2=hello\n";
    // Gives each link values made from its own number, so section 6 yields url "u6" and x 6 and a
    // shifted index would show.
    for (int i = 1; i <= 6; ++i) {
        doc += "[link" + std::to_string(i) + "]\nurl=u" + std::to_string(i) +
               "\nx=" + std::to_string(i) + "\ntype=1\n";
    }
    // The name [linkbox1] starts with "link" and ends in a number but is not a link section; its
    // url must not appear in the links checked below.
    doc += "[linkbox1]\nurl=ignored\n[menu2]\ntitle=About\ntype=4\n";
    doc += "[gamePic1]\nx=1\ny=2\nwidth=3\nheight=4\ninterval=5\ncount=6\n";
    doc += "[gamebutton1]\nx=10\ncolor=255\ntitle=" + std::string(40, 'T') + "\n";
    Loaded l(doc);
    ASSERT_TRUE(l.loaded);
    const LauncherConfig& c = l.config;
    ASSERT_EQ(c.links.size(), 7u);
    EXPECT_EQ(c.links[5].url, "u6");
    EXPECT_EQ(c.links[5].x, 6);
    // The seventh link has no section and gets defaults, not values carried over from the sixth.
    EXPECT_EQ(c.links[6].url, "_blank");
    EXPECT_EQ(c.links[6].x, 0);
    EXPECT_EQ(c.links[6].type, 0);
    ASSERT_EQ(c.menus.size(), 2u);
    // A missing [menu1] leaves an empty entry in place, so [menu2] still lands at index 1 instead
    // of moving up.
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
    // Key numbers start at 1 and list indexes at 0: edgeImage3 fills edges[2], and its neighbour
    // keeps the default 9. In the same way tipmsg2 fills tips[1].
    EXPECT_EQ(c.edges[2], 4);
    EXPECT_EQ(c.edges[3], 9);
    EXPECT_EQ(c.tips[1], "hello");
}

TEST(LauncherConfig, TextWidths) {
    // The record's fields are fixed widths: width - 1 bytes, and never half a character
    // for the fields that are shown as text.
    std::string longTitle;
    // 180 bytes in total, well past the 127 that title keeps. As 127 is not a multiple of 3, a cut
    // made purely by bytes would leave one stray byte of the 43rd character.
    for (int i = 0; i < 60; ++i) {
        longTitle += "汉";  // 3 bytes each
    }
    // The tip is written before [link1] because it is a [global] key; below that header it would
    // belong to the link section.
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
    // Exactly 16 bytes are accepted. Longer keys are refused rather than cut, unlike the other
    // texts: 17 and 40 bytes fail just as 15 does. The empty row leaves the key out, and the
    // default passes.
    const Case cases[] = {
        {"", true},
        {"aesKey=0123456789abcdef", true},
        {"aesKey=0123456789abcde", false},
        {"aesKey=0123456789abcdefg", false},
        {"aesKey=" + std::string(40, 'k'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The port is a probe for how far loading got: 1234 means it went on past the key check,
        // 80 means it stopped there with the default still in place.
        Loaded l(kMinimal + c.line + "\nport=1234\n");
        EXPECT_EQ(l.loaded, c.ok);
        if (c.ok) {
            EXPECT_TRUE(l.fake.box.shown.empty());
            EXPECT_EQ(l.config.port, 1234);
        } else {
            // Must stop the test if no box was recorded, since the next lines read the first
            // entry. It also proves that the failure is reported once, not repeated.
            ASSERT_EQ(l.fake.box.shown.size(), 1u);
            EXPECT_EQ(l.fake.box.shown[0].text, "len error");
            EXPECT_EQ(l.fake.box.shown[0].caption, "load fail");
            // The keys after aesKey are not read.
            EXPECT_EQ(l.config.port, 80);
        }
    }
}

// A missing linkCount is treated like 0 or a negative one. The document still parses, so the
// refusal comes from Load, and unlike a bad key length it shows no message box.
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
    // The limit is inclusive and applies to each count separately: four counts of 1000 load
    // together, while a single 1001 fails. 2147483647 is the largest int32_t, so the check must
    // also hold at the top of the range.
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
        // Does not start from kMinimal, because each row brings its own linkCount. Rows that test
        // another count set it to 1, so that the failure can come only from the oversized one.
        Loaded l("[global]\n" + c.counts);
        EXPECT_TRUE(l.parsed);
        EXPECT_EQ(l.loaded, c.ok);
        if (c.ok) {
            // The document has no numbered sections, so all 1000 entries are made from the count
            // alone.
            EXPECT_EQ(l.config.links.size(), 1000u);
            EXPECT_EQ(l.config.gameButtons.size(), 1000u);
            EXPECT_TRUE(l.fake.box.shown.empty());
        } else {
            ASSERT_EQ(l.fake.box.shown.size(), 1u);
            // The text says that reading the ini file failed, and the caption that startup failed.
            // Here a box is required, whereas a linkCount below 1 must fail without one.
            EXPECT_EQ(l.fake.box.shown[0].text, "读取ini文件失败");
            EXPECT_EQ(l.fake.box.shown[0].caption, "启动失败");
        }
    }
}
