// The shared path and text helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/base/codepage.h"
#include "app/base/shared_helpers.h"
#include "tests/support/temp_dir.h"
#include "tools/edition_zip.h"

using namespace app;

// ParentDirectory takes the buffer size in characters, terminator included, and cuts a longer
// parent to fit. With size 4 the parent "C:\games" becomes the three characters "C:\" and the
// result is 3. Both separators count, so "a/b\c" gives "a/b".
TEST(SharedHelpers, ParentDirectory) {
    struct Case {
        const char16_t* path;
        size_t size;
        const char16_t* parent;
    };
    const Case cases[] = {
        {u"C:\\games\\launcher.exe", 260, u"C:\\games"},
        {u"a/b\\c", 260, u"a/b"},
        {u"C:\\games\\launcher.exe", 4, u"C:\\"},
        {u"launcher.exe", 260, u""},
        {u"\\x", 260, u""},
    };
    for (const Case& c : cases) {
        // The filler text shows that a result of 0, as for a bare file name or "\x", leaves the
        // caller's buffer unwritten.
        char16_t buf[260] = u"untouched";
        size_t n = ParentDirectory(c.path, buf, c.size);
        EXPECT_EQ(n, std::char_traits<char16_t>::length(c.parent));
        if (n > 0) {
            EXPECT_EQ(std::u16string(buf), c.parent);
        } else {
            EXPECT_EQ(std::u16string(buf), u"untouched");
        }
    }
}

TEST(SharedHelpers, CreateDirectoryChain) {
    testsupport::TempDir dir;
    std::u16string base = Utf8ToUtf16(dir.path());
    EXPECT_TRUE(CreateDirectoryChain((base + u"/a/b\\c/").c_str()));
    // Where '\' is an ordinary name character the two spellings name different folders, so either
    // one passes.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b\\c") ||
                std::filesystem::is_directory(dir / "a/b/c"));
    // FileExists answers true for a folder as well as for a file.
    EXPECT_TRUE(FileExists((base + u"/a").c_str()));
    EXPECT_TRUE(CreateDirectoryChain((base + u"/a").c_str()));  // existing is fine

    // A plain file in the middle of the chain stops it, and the call reports that.
    tools::WriteWholeFile(dir / "file", "x");
    EXPECT_FALSE(CreateDirectoryChain((base + u"/file/sub").c_str()));
    EXPECT_FALSE(FileExists((base + u"/file/sub").c_str()));

    std::u16string tooLong = base + u"/" + std::u16string(4100, u'n');
    EXPECT_FALSE(CreateDirectoryChain(tooLong.c_str()));
}

TEST(SharedHelpers, FlashInstallerUrlByWindowsVersion) {
    // Each ';' in the chosen address comes back as '&'. The extra "c" in the first address makes a
    // mix-up of the two visible.
    const std::string win7 = "http://get.example/7?a=1;b=2;c";
    const std::string win10 = "http://get.example/10?a=1;b=2";
    struct Case {
        unsigned major, minor;
        const char* address;
    };
    // Windows 8 is 6.2: the first version that takes the newer address.
    const Case cases[] = {
        {5, 1, "http://get.example/7?a=1&b=2&c"}, {6, 0, "http://get.example/7?a=1&b=2&c"},
        {6, 1, "http://get.example/7?a=1&b=2&c"}, {6, 2, "http://get.example/10?a=1&b=2"},
        {6, 3, "http://get.example/10?a=1&b=2"},  {10, 0, "http://get.example/10?a=1&b=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        EXPECT_EQ(FlashInstallerUrl(c.major, c.minor, win7, win10), c.address);
    }
    // An empty address is returned as it is, with no fallback to the other one.
    EXPECT_EQ(FlashInstallerUrl(10, 0, "x", ""), "");
}
