// The frame-body reader and the confinement of peer paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "resserver/cache_path.h"
#include "resserver/protocol.h"
#include "qxlib/string/strings.h"
#include "tools/game_client.h"

namespace {

using resserver::PacketReader;

// Feeds hand-built byte strings to the frame-body reader, then checks how a path sent by a peer is
// sorted into one of three kinds. A cacheable path is joined to the directory and written to the
// output string; a fetch-only or refused path leaves that string as it was, which the "unchanged"
// marker proves. The reader is given pointers into the caller's string, so the string has to stay
// alive while the reader is used.
PacketReader Over(const std::string& s) {
    auto* p = reinterpret_cast<const unsigned char*>(s.data());
    return PacketReader(p, p + s.size());
}

TEST(PacketReader, ReadUInt32TakesWhatIsLeftAndThenZero) {
    std::string body("\x01\x02\x03\x04\x05\x06", 6);
    PacketReader r = Over(body);
    // Integers are little-endian on the wire: the bytes 01 02 03 04 read as 0x04030201.
    EXPECT_EQ(0x04030201u, r.ReadUInt32());
    EXPECT_EQ(0x0605u, r.ReadUInt32());  // two bytes left, zero-extended
    EXPECT_EQ(0u, r.ReadUInt32());
    EXPECT_EQ(0u, r.Remaining());
}

TEST(PacketReader, LongStringIsCutTo127AndReaderContinuesAfterIt) {
    std::string text(200, 'x');
    // Index 126 is the last character that fits a 128-byte buffer beside its NUL; the 'z' at 127
    // is the first one cut.
    text[126] = 'y';
    text[127] = 'z';
    std::string body = gameclient::EncodeString(text) + gameclient::EncodeString("next");
    PacketReader r = Over(body);
    char dest[128];
    // The result is the declared length, not the 127 characters copied, so a caller can detect the
    // cut.
    EXPECT_EQ(200, r.ReadString(dest, sizeof dest));
    EXPECT_EQ(127u, std::strlen(dest));
    EXPECT_EQ('y', dest[126]);
    char next[16];
    // The 73 characters that did not fit must be skipped too, or this read would start in the
    // middle of the first string.
    EXPECT_EQ(4, r.ReadString(next, sizeof next));
    EXPECT_STREQ("next", next);
}

TEST(PacketReader, StringDeclaringMoreThanTheBodyStopsAtTheEnd) {
    // The literal is split because "\x00abc" would take the letters as further hex digits. The
    // explicit size of 5 keeps the embedded zero byte.
    std::string body(
        "\x10\x00"
        "abc",
        5);  // declares 16, holds 3, no NUL
    PacketReader r = Over(body);
    char dest[32];
    EXPECT_EQ(16, r.ReadString(dest, sizeof dest));
    EXPECT_STREQ("abc", dest);
    // The overlong declaration used up the body, so later reads give zero and an empty string,
    // never bytes from beyond it.
    EXPECT_EQ(0u, r.ReadUInt32());
    EXPECT_EQ(0, r.ReadString(dest, sizeof dest));
    EXPECT_STREQ("", dest);
}

TEST(PacketReader, MissingNulAtTheVeryEndIsTolerated) {
    std::string body(
        "\x02\x00"
        "ok",
        4);
    PacketReader r = Over(body);
    char dest[8];
    EXPECT_EQ(2, r.ReadString(dest, sizeof dest));
    EXPECT_STREQ("ok", dest);
    EXPECT_EQ(0u, r.Remaining());
}

TEST(CachePath, HostilePathsAreRefused) {
    // Device names count with an extension and in a subfolder. "\001" is octal because "\x01b"
    // would be read as one character. In "../x?v=1" the climb outweighs the '?', which alone would
    // mean fetch only.
    const char* hostile[] = {
        "../x", "..\\x",      "a/../../x", "/etc/passwd", "C:\\x",  "C:x",        "a:b",
        "a//b", "",           "a/",        ".",           "./a",    "a/..",       "...",
        "a. ",  "\\\\srv\\s", "con.txt",   "sub/NUL",     "a\001b", "a/b:stream", "../x?v=1"};
    // Without a directory an ordinary path is fetch-only, but these must still be refused.
    for (const char16_t* dir : {u"/cache/", u""}) {
        for (const char* path : hostile) {
            std::u16string full = u"unchanged";
            EXPECT_EQ(resserver::CachePathKind::kRefused,
                      resserver::ClassifyCachePath(dir, path, 128, &full))
                << path;
            EXPECT_EQ(u"unchanged", full) << path;
        }
    }
}

TEST(CachePath, PathsNoFileCanHoldAreFetchedOnly) {
    // Three causes lead here: characters Windows forbids in file names, no cache directory, and a
    // joined name that is too long (251 + 11 = 262 units).
    struct Case {
        std::u16string dir;
        std::string path;
    } cases[] = {
        {u"/cache/", "ui/main.swf?v=3"},
        {u"/cache/", "a*b"},
        {u"/cache/", "say\"hi\".txt"},
        {u"/cache/", "<x>/y"},
        {u"/cache/", "a|b"},
        {u"", "ui/main.swf"},
        {std::u16string(250, u'd') + u"/", "ui/main.swf"},
    };
    for (const Case& c : cases) {
        std::u16string full = u"unchanged";
        EXPECT_EQ(resserver::CachePathKind::kFetchOnly,
                  resserver::ClassifyCachePath(c.dir, c.path.c_str(), 128, &full))
            << c.path;
        EXPECT_EQ(u"unchanged", full) << c.path;
    }
}

TEST(CachePath, NamesWindowsWouldRunAreNeverStored) {
    // A folder called ping.bat is enough, and in "ping.tar.bat" the last extension counts. The web
    // player exception covers .js alone, and its folder must match exactly: neither "webplayerx"
    // nor "WebPlayer" qualifies.
    const char* runnable[] = {
        "ping.bat",     "ping.cmd",        "chcp.com",        "setup.exe",
        "x.SCR",        "x.pif",           "version.dll",     "x.cpl",
        "x.msi",        "x.ps1",           "x.vbs",           "x.VBE",
        "x.js",         "x.jse",           "x.wsf",           "x.wsh",
        "x.hta",        "x.lnk",           "x.reg",           "Ping.BaT",
        "sub/ping.bat", "ping.bat/x.png",  "webplayer/x.exe", "webplayer/x.bat",
        "ui/ruffle.js", "webplayerx/a.js", "WebPlayer/a.js",  "webplayer/a.jse",
        "ping.tar.bat",
    };
    for (const char* path : runnable) {
        std::u16string full = u"unchanged";
        EXPECT_EQ(resserver::CachePathKind::kFetchOnly,
                  resserver::ClassifyCachePath(u"/cache/", path, 128, &full))
            << path;
        EXPECT_EQ(u"unchanged", full) << path;
    }
    // Windows drops trailing dots and blanks: such names never reach the disk at all.
    for (const char* path : {"ping.bat.", "ping.bat ", "ping.bat. .", "x.exe ."}) {
        std::u16string full;
        EXPECT_EQ(resserver::CachePathKind::kRefused,
                  resserver::ClassifyCachePath(u"/cache/", path, 128, &full))
            << path;
    }
    // Ruffle's own scripts, under the web player's folder only; and names that merely
    // look alike.
    const char* stored[] = {"webplayer/ruffle.js",
                            "webplayer/core.ruffle.0a1b.js",
                            "webplayer/sub/a.js",
                            "webplayer/x.wasm",
                            "ping.bat.txt",
                            "x.exe.swf",
                            "bat",
                            "ui/js",
                            "x.json",
                            "x.dlls"};
    for (const char* path : stored) {
        std::u16string full;
        EXPECT_EQ(resserver::CachePathKind::kCacheable,
                  resserver::ClassifyCachePath(u"/cache/", path, 128, &full))
            << path;
    }
}

TEST(CachePath, RunnableNameInAnyCaseAndWithWhatWindowsDrops) {
    // Trailing dots and blanks are dropped before the extension is compared, so "a.bat. . " counts
    // as "a.bat". A blank inside the extension, as in "a.b at", stays and prevents a match.
    struct Case {
        const char* name;
        bool runnable;
    } cases[] = {
        {"a.bat", true},      {"a.BAT", true},    {"a.Bat.", true}, {"a.bat ", true},
        {"a.bat. . ", true},  {"a.exe...", true}, {".lnk", true},   {"a.b.reg", true},
        {"a.bat.txt", false}, {"a", false},       {"a.", false},    {"...", false},
        {"", false},          {"a.batx", false},  {"abat", false},  {"a.b at", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.runnable, resserver::IsRunnableName(qxlib::string::Utf8ToUtf16(c.name)))
            << c.name;
    }
}

TEST(CachePath, PlainRelativePathsAreJoinedWithTheNativeSeparator) {
    std::u16string full;
    ASSERT_EQ(resserver::CachePathKind::kCacheable,
              resserver::ClassifyCachePath(u"/cache/", "res/ui/main.swf", 128, &full));
    // Just the peer's slashes become native separators. The directory is used as given and nothing
    // is put between the two, so it must end in a separator.
    std::u16string sep(1, resserver::kPathSeparator);
    EXPECT_EQ(u"/cache/res" + sep + u"ui" + sep + u"main.swf", full);
    ASSERT_EQ(resserver::CachePathKind::kCacheable,
              resserver::ClassifyCachePath(u"/cache/", "\xE5\x9C\xB0\xE5\x9B\xBE.dat", 128, &full));
    EXPECT_EQ(u"/cache/\u5730\u56FE.dat", full);
}

TEST(CachePath, PathWhoseUtf16FormIsTooLongIsRefused) {
    std::u16string full;
    // The limit of 128 applies to the peer's path alone and is exclusive: "/c/" plus 127 letters
    // makes 130 units and still passes.
    EXPECT_EQ(resserver::CachePathKind::kCacheable,
              resserver::ClassifyCachePath(u"/c/", std::string(127, 'a').c_str(), 128, &full));
    EXPECT_EQ(resserver::CachePathKind::kRefused,
              resserver::ClassifyCachePath(u"/c/", std::string(128, 'a').c_str(), 128, &full));
}

TEST(CachePath, DirectoryMustLieInsideTheRoot) {
    // Whole components are compared, so "/game/resother/" is outside although it begins with
    // "/game/res". The root itself is inside, with or without its last separator.
    struct Case {
        const char16_t* candidate;
        bool inside;
    } cases[] = {
        {u"/game/res/", true},
        {u"/game/res", true},
        {u"/game/res/sub/", true},
        {u"\\game\\res\\sub", true},
        {u"/game/resother/", false},
        {u"/game/", false},
        {u"/game/res/../x/", false},
        {u"/game/res/sub/../../", false},
        {u"/etc/", false},
        {u"C:\\game\\res\\", false},
        {u"/game/res//x", false},
        {u"/game/res/a:b", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.inside, resserver::IsInsideDirectory(u"/game/res/", c.candidate))
            << std::string(c.candidate,
                           c.candidate + std::char_traits<char16_t>::length(c.candidate));
    }
    // An empty root contains nothing, rather than everything.
    EXPECT_FALSE(resserver::IsInsideDirectory(u"", u"/anything/"));
}

}  // namespace
