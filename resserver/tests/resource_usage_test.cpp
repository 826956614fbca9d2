// The list of the resources a session used: its text, its bounds and when it is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qxlib/string/strings.h"
#include "resserver/resource_usage.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace resserver {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST(UsedResourcesText, ReadsWhatItWritesAndSkipsWhatIsNoName) {
    struct Case {
        const char* what;
        std::string text;
        Names names;
    };
    const Case cases[] = {
        {"as written", FormatUsedResources({"a.dat", "ui/b c.swf"}), {"a.dat", "ui/b c.swf"}},
        {"CR LF, blank and comment lines",
         "# used resources 1\r\na.dat\r\n\r\n# x\nb.dat",
         {"a.dat", "b.dat"}},
        {"a name twice counts once", "a.dat\nb.dat\na.dat\n", {"a.dat", "b.dat"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseUsedResources(c.text), c.names) << c.what;
    // A name that would split into two lines is left out rather than written wrong.
    EXPECT_EQ(ParseUsedResources(FormatUsedResources({"a\nb.dat", "c.dat"})), Names{"c.dat"});
}

TEST(UsedResourcesText, KeepsAtMostTheBound) {
    Names many;
    for (size_t i = 0; i < kMaxUsedResources + 40; ++i)
        many.push_back("r" + std::to_string(i));
    Names read = ParseUsedResources(FormatUsedResources(many));
    ASSERT_EQ(read.size(), kMaxUsedResources);
    EXPECT_EQ(read.front(), "r0");
    EXPECT_EQ(read.back(), "r" + std::to_string(kMaxUsedResources - 1));
}

std::u16string DirectoryOf(const testsupport::TempDir& dir, const char* sub) {
    fs::create_directories(fs::path(dir.path()) / sub);
    std::u16string path = qxlib::string::Utf8ToUtf16((fs::path(dir.path()) / sub).string());
    path.push_back(static_cast<char16_t>(fs::path::preferred_separator));
    return path;
}

// Written a moment after the first new name (with the names that followed), not before;
// a later session's names replace the list; a change of directory leaves the old list
// complete.
TEST(ResourceUsage, WritesTheListOnceTheNamesHaveSettled) {
    testsupport::TempDir temp;
    const std::u16string first = DirectoryOf(temp, "one"), second = DirectoryOf(temp, "two");
    const fs::path list = fs::path(temp.path()) / "one" / "used_resources.txt";
    CResourceUsage usage;
    usage.Note(first, "a.dat", 1000);
    usage.Note(first, "b.dat", 1200);
    usage.Note(first, "a.dat", 1300);
    usage.FlushIfDue(1000 + kUsedResourcesDelayMs - 1);
    EXPECT_FALSE(fs::exists(list));
    usage.FlushIfDue(1000 + kUsedResourcesDelayMs);
    EXPECT_EQ(ReadUsedResources(first), (Names{"a.dat", "b.dat"}));
    // Nothing new: nothing written again.
    fs::remove(list);
    usage.FlushIfDue(5000);
    EXPECT_FALSE(fs::exists(list));

    usage.Note(first, "c.dat", 6000);
    usage.Note(second, "d.dat", 6001);
    EXPECT_EQ(ReadUsedResources(first), (Names{"a.dat", "b.dat", "c.dat"}));
    usage.Flush();
    EXPECT_EQ(ReadUsedResources(second), Names{"d.dat"});

    CResourceUsage next;
    next.Note(first, "e.dat", 10);
    next.Flush();
    EXPECT_EQ(ReadUsedResources(first), Names{"e.dat"});
}

TEST(ResourceUsage, HoldsAtMostTheBound) {
    testsupport::TempDir temp;
    const std::u16string dir = DirectoryOf(temp, "c");
    CResourceUsage usage;
    for (size_t i = 0; i < kMaxUsedResources + 5; ++i)
        usage.Note(dir, ("r" + std::to_string(i)).c_str(), 0);
    usage.Flush();
    EXPECT_EQ(ReadUsedResources(dir).size(), kMaxUsedResources);
}

}  // namespace
}  // namespace resserver
