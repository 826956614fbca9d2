/*
 * Checks the table that maps resource names to checksums, from its text format to its use as a
 * cache test. The last stage joins the pieces: a folder is scanned into a map, the map is
 * formatted as text, the text is loaded, and each cached copy is summed and compared with its
 * entry. The loaded table is process-wide, so the fixture destroys it after each test. The hash
 * key tests cover a separate two-number text and do not touch the table.
 */
#include "update/resource_dictionary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qxlib/string/strings.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "update/resource_checksum.h"
#include "update/resource_dictionary_build.h"
#include "update/resource_scramble.h"

namespace update {

using qxlib::string::Utf8ToUtf16;
namespace fs = std::filesystem;

namespace {

using testsupport::WriteFile;

class ResourceDictionaryTest : public ::testing::Test {
protected:
    void TearDown() override { ResourceDictionary::Destroy(); }
};

TEST_F(ResourceDictionaryTest, LookupIsExact) {
    // A line is eight hex digits, one space, and the name up to the line end, so a name may
    // contain spaces. The "\r" before the "\n" is not part of the name, and the "#" line adds no
    // entry.
    ASSERT_TRUE(
        ResourceDictionary::LoadText("# resource dictionary 1\n"
                                     "0000002a assets/ui/Main.swf\n"
                                     "ffffff85 assets/ui\n"
                                     "00000007 with space.dat\r\n"));
    // Values come back signed: ffffff85 is 2^32 - 123 and reads as -123. An unknown name gives 0.
    struct Case {
        const char* name;
        int32_t expected;
    } cases[] = {
        {"assets/ui/Main.swf", 42},  {"assets/ui", -123},  // a prefix of another key is its own key
        {"with space.dat", 7},       {"assets/ui/main.swf", 0},  // case differs
        {"assets\\ui\\Main.swf", 0},                             // separator differs
        {"/assets/ui/Main.swf", 0},  {"assets/ui/Main.swf ", 0}, {"assets/ui/Main", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResourceDictionary::Lookup(c.name), c.expected) << c.name;
    }
    EXPECT_EQ(ResourceDictionary::Lookup(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(ResourceDictionary::Count(), 3u);
}

TEST_F(ResourceDictionaryTest, MalformedTextKeepsTheOldEntries) {
    ASSERT_TRUE(ResourceDictionary::LoadText("00000001 a.swf\n"));
    const char* bad[] = {
        "0000001 a.swf\n",                   // seven digits
        "0000000g a.swf\n",                  // not hex
        "00000001 \n",                       // no name after the space
        "00000001\ta.swf\n",                 // tab instead of space
        "00000001 a.swf\n00000002 a.swf\n",  // duplicate
        "00000001",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(ResourceDictionary::LoadText(text, &error)) << text;
        EXPECT_FALSE(error.empty());
        // The text has to be parsed in full before the table is replaced; filling the table line
        // by line would lose this entry on a late error.
        EXPECT_EQ(ResourceDictionary::Lookup("a.swf"), 1) << "a failed load changes nothing";
    }
    ASSERT_TRUE(ResourceDictionary::LoadText("\n# comment\n00000002 b.swf\n"));
    EXPECT_EQ(ResourceDictionary::Lookup("a.swf"), 0) << "a load replaces all entries";
    EXPECT_EQ(ResourceDictionary::Lookup("b.swf"), 2);
}

TEST_F(ResourceDictionaryTest, TheFailureValueIsNeverStored) {
    // The load succeeds and drops only the first line. An unreadable cache file sums to the
    // failure value, so an entry holding that value would make such a file look like a hit.
    ASSERT_TRUE(ResourceDictionary::LoadText("ffffffff broken.swf\n00000003 ok.swf\n"));
    EXPECT_EQ(ResourceDictionary::Lookup("broken.swf"), 0);
    EXPECT_NE(static_cast<uint32_t>(ResourceDictionary::Lookup("broken.swf")),
              kResourceChecksumFailed);
    EXPECT_EQ(ResourceDictionary::Count(), 1u);
}

TEST_F(ResourceDictionaryTest, FormatAndParseRoundTripInByteOrder) {
    // Given out of order to show the sorting. Bytes compare as unsigned, so the name starting with
    // 0xE8 comes after "b", and "a" comes before "a/b". A value of 0 is still written.
    ResourceChecksumMap entries = {
        {"b", 1u}, {"a/b", 0xDEADBEEFu}, {"a", 0u}, {"\xE8\xB5\x84/x.swf", 0x80000000u}};
    std::string text = FormatResourceDictionary(entries);
    EXPECT_EQ(text,
              "# resource dictionary 1\n"
              "00000000 a\n"
              "deadbeef a/b\n"
              "00000001 b\n"
              "80000000 \xE8\xB5\x84/x.swf\n");
    ResourceChecksumMap back;
    std::string error;
    ASSERT_TRUE(ParseResourceDictionary(text, &back, &error)) << error;
    EXPECT_EQ(back, entries);
}

TEST(HashKeyTest, TwoDecimalNumbersSeparatedBySpaces) {
    // Only spaces separate the numbers. "-1" wraps to 4294967295, while 4294967296 is 2^32 and is
    // refused. The byte order mark literal is split in two because the "7" would otherwise be read
    // as part of the hex escape.
    struct Case {
        const char* text;
        bool ok;
        uint32_t movie, dictionary;
    } cases[] = {
        {"12 34", true, 12, 34},
        {"4294967295   0\r\n", true, 4294967295u, 0},
        {"\xEF\xBB\xBF"
         "7 8\n",
         true, 7, 8},
        {"-1 5", true, 0xFFFFFFFFu, 5},
        {"  1 2  \n", true, 1, 2},
        {"1\t2", false, 0, 0},
        {"12", false, 0, 0},
        {"12 ", false, 0, 0},
        {"1 2 3", false, 0, 0},
        {"4294967296 1", false, 0, 0},
        {"0x10 1", false, 0, 0},
        {"1,2", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t movie = 99, dictionary = 99;
        EXPECT_EQ(ParseHashKey(c.text, &movie, &dictionary), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(movie, c.movie) << c.text;
            EXPECT_EQ(dictionary, c.dictionary) << c.text;
        }
    }
    uint32_t movie = 0, dictionary = 0;
    // 3000000000 is above the largest int32_t, 2147483647, so formatting it as signed would show
    // here.
    ASSERT_TRUE(ParseHashKey(FormatHashKey(3000000000u, 17), &movie, &dictionary));
    EXPECT_EQ(movie, 3000000000u);
    EXPECT_EQ(dictionary, 17u);
}

std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        // The i / 7 term keeps the bytes from repeating every 256 positions. With seed 1, byte 7
        // is 217 + 17 + 1 = 235.
        s[i] = static_cast<char>((i * 31 + seed * 17 + i / 7) & 0xFF);
    }
    return s;
}

// What the HTTP client's writer stores in the cache.
std::string Scrambled(std::string data) {
    ResourceScramble(reinterpret_cast<unsigned char*>(&data[0]),
                     static_cast<int>(data.size() < 256 ? data.size() : 256));
    return data;
}

// Both sides are compared as uint32_t, which turns a negative lookup result back into the stored
// bits. A file that cannot be read gives the failure value, which is not stored for any name, so
// it is a miss.
bool IsHit(const fs::path& cacheRoot, const std::string& name) {
    std::u16string path = Utf8ToUtf16((cacheRoot / fs::u8path(name)).u8string());
    return ResourceChecksum(path.c_str(), true) ==
           static_cast<uint32_t>(ResourceDictionary::Lookup(name));
}

TEST_F(ResourceDictionaryTest, BuiltDictionaryMakesUnchangedCacheCopiesHits) {
    testsupport::TempDir temp;
    fs::path resources = fs::u8path(temp / "res");
    fs::path cache = fs::u8path(temp / "cache.v2");  // a dot in the cache folder's name
    // The sizes cover an empty file, one shorter than a word, one of exactly the head and one just
    // past it. "noext" has no dot, so its checksum is 0 whatever it holds.
    struct File {
        std::string name;
        size_t size;
    } files[] = {
        {"game.swf", 9000},
        {"ui/main.swf", 258},
        {"ui/skin.png", 300},
        {"cfg/a.txt", 3},
        {"cfg/b.dat", 0},
        {"data/map 01.cbp", 70000},
        {"\xE8\xB5\x84/icon.zip", 256},
        {"noext", 40},
    };
    // A new seed for each file gives each its own content, so entries mixed up between names would
    // not pass unnoticed.
    unsigned seed = 1;
    for (const File& f : files) {
        std::string content = Pattern(f.size, seed++);
        WriteFile(resources / fs::u8path(f.name), content);
        WriteFile(cache / fs::u8path(f.name), Scrambled(content));
    }
    WriteFile(resources / "hashdict.txt", "an old output of the tool");

    ResourceChecksumMap entries;
    std::string error;
    // The second argument names files to leave out. Without it the tool's earlier output would
    // become an entry of its own.
    ASSERT_TRUE(BuildResourceDictionary(resources.u8string(), {"hashdict.txt"}, &entries, &error))
        << error;
    EXPECT_EQ(entries.size(), std::size(files));
    EXPECT_EQ(entries.count("hashdict.txt"), 0u);
    ASSERT_TRUE(ResourceDictionary::LoadText(FormatResourceDictionary(entries), &error)) << error;

    for (const File& f : files) {
        EXPECT_TRUE(IsHit(cache, f.name)) << f.name;
    }

    // Every change of a listed file is a miss; an unlisted file is judged by its size.
    struct Change {
        std::string name;
        size_t offset;  // byte to flip, or npos to append one
    } changes[] = {
        {"game.swf", 0},
        {"game.swf", 255},
        {"game.swf", 256},
        {"game.swf", 8999},
        {"ui/main.swf", 257},
        {"cfg/a.txt", 2},
        {"cfg/b.dat", std::string::npos},
        {"data/map 01.cbp", 65536},
        {"ui/skin.png", std::string::npos},
    };
    for (const Change& c : changes) {
        fs::path path = cache / fs::u8path(c.name);
        std::string original = testsupport::ReadFile(path);
        std::string changed = original;
        if (c.offset == std::string::npos) {
            changed += 'x';
        } else {
            // Flips a single bit, the smallest change there is, and CRC-32 detects each such
            // change.
            changed[c.offset] = static_cast<char>(changed[c.offset] ^ 0x01);
        }
        WriteFile(path, changed);
        EXPECT_FALSE(IsHit(cache, c.name)) << c.name << " at " << c.offset;
        // Restoring the file and checking for a hit shows that the miss came from this change
        // alone, and the next case starts from the original copy.
        WriteFile(path, original);
        EXPECT_TRUE(IsHit(cache, c.name)) << c.name;
    }
    fs::remove(cache / "ui/main.swf");
    EXPECT_FALSE(IsHit(cache, "ui/main.swf")) << "a vanished cache file is a miss";
}

TEST_F(ResourceDictionaryTest, LoadReadsAFileAndRejectsAMissingOne) {
    testsupport::TempDir temp;
    // The stream is closed at the end of this statement, so the text is on disk before Load opens
    // the file. The "#" heading is not required.
    std::ofstream(temp / "hashdict.txt", std::ios::binary) << "0000000a x.swf\n";
    std::string error;
    ASSERT_TRUE(ResourceDictionary::Load(Utf8ToUtf16(temp / "hashdict.txt").c_str(), &error))
        << error;
    EXPECT_EQ(ResourceDictionary::Lookup("x.swf"), 10);
    EXPECT_FALSE(ResourceDictionary::Load(Utf8ToUtf16(temp / "missing.txt").c_str(), &error));
    // The failed load of the missing file leaves the earlier entry, 0000000a or 10, in place.
    EXPECT_EQ(ResourceDictionary::Lookup("x.swf"), 10);
}

}  // namespace
}  // namespace update
