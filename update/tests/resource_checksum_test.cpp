/*
 * Pins how a resource file is reduced to one 32-bit number: the CRC-32 of the unscrambled content
 * when the extension is listed, the file size when it is not, 0 when the last part of the path has
 * no dot, and a failure value when the file cannot be used. The tests write files into a temporary
 * directory, plain or with a scrambled head, and compare the result with zlib's own CRC. The
 * extension list is process-wide state, so the fixture puts the default back after each test.
 */
#include "update/resource_checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qxlib/string/strings.h"
#include "tests/support/temp_dir.h"
#include "update/resource_scramble.h"

namespace update {

using qxlib::string::Utf8ToUtf16;

namespace {

// The same n and seed give the same bytes on every run. Unsigned arithmetic wraps modulo 2^32, and
// the top byte is used because the low bits of such a generator repeat after a few steps.
std::string Pattern(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

uint32_t Crc(const std::string& data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    return static_cast<uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Works on a copy, so the caller keeps the plain text. For an empty string &data[0] is still a
// valid address, and the length passed is 0.
std::string Scrambled(std::string data) {
    ResourceScramble(reinterpret_cast<unsigned char*>(&data[0]),
                     static_cast<int>(data.size() < 256 ? data.size() : 256));
    return data;
}

class ResourceChecksumTest : public ::testing::Test {
protected:
    void TearDown() override { SetExtensionList(kDefaultExtensionList); }
    std::u16string Put(const std::string& name, const std::string& data) {
        // The unnamed stream is destroyed at the end of this statement, which closes the file
        // before a checksum call can open it. An existing file of the same name is overwritten.
        std::ofstream(dir_ / name, std::ios::binary) << data;
        return Utf8ToUtf16(dir_ / name);
    }
    std::u16string Path(const std::string& name) { return Utf8ToUtf16(dir_ / name); }
    testsupport::TempDir dir_;
};

TEST(ResourceScrambleTest, TouchesWholeWordsOfTheHeadOnly) {
    std::string plain = Pattern(300);
    std::string buf = plain;
    ResourceScramble(reinterpret_cast<unsigned char*>(&buf[0]), 300);  // cut to the head
    for (size_t i = 0; i < 256; ++i) {
        ASSERT_NE(buf[i], plain[i]) << "byte " << i << " of the head must change";
    }
    EXPECT_EQ(buf.substr(256), plain.substr(256));
    ResourceScramble(reinterpret_cast<unsigned char*>(&buf[0]), 256);
    EXPECT_EQ(buf, plain) << "the scramble is its own inverse";

    std::string tiny = "abc";
    ResourceScramble(reinterpret_cast<unsigned char*>(&tiny[0]), 3);
    EXPECT_EQ(tiny, "abc");

    std::string seven = "1234567";
    // 7 bytes hold one whole 4-byte word, which changes; the 3 left over stay plain, just like the
    // 3-byte buffer above.
    ResourceScramble(reinterpret_cast<unsigned char*>(&seven[0]), 7);
    EXPECT_NE(seven.substr(0, 4), "1234");
    EXPECT_EQ(seven.substr(4), "567");
}

TEST(ResourceScrambleTest, IsTheLittleEndianTableRepeated) {
    // Pins the cache format on disk: zeros come out as the key bytes, written out here rather
    // than taken from the product's table, so a changed key or byte order shows.
    const unsigned char key[16] = {0x51, 0x3E, 0x9A, 0x6C, 0x8F, 0x07, 0xD4, 0xB2,
                                   0xA3, 0x5C, 0x8E, 0x1F, 0x2D, 0x6B, 0x34, 0xE7};
    unsigned char zeros[258] = {};
    ResourceScramble(zeros, 258);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(zeros[i], key[i % 16]) << i;
    }
    EXPECT_EQ(zeros[256], 0) << "past the head nothing changes";
    EXPECT_EQ(zeros[257], 0);
}

TEST_F(ResourceChecksumTest, ExtensionDecidesBetweenCrcAndSize) {
    const std::string content = Pattern(5000);
    // An extension counts as listed when it occurs anywhere in the list text, case included: "wf"
    // is found inside "swf", and the empty extension of "a." is found too.
    struct Case {
        const char* name;
        bool listed;
    } cases[] = {
        {"movie.swf", true}, {"movie.SWF", false}, {"a.wf", true},
        {"a.", true},        {"b.cbp", true},      {"c.png", false},
        {"d.tx", true},      {"e.swf,zip", true},  {"f.zi p", false},
    };
    for (const Case& c : cases) {
        std::u16string path = Put(c.name, content);
        uint32_t expected = c.listed ? Crc(content) : 5000u;
        EXPECT_EQ(ResourceChecksum(path.c_str(), false), expected) << c.name;
    }
}

TEST_F(ResourceChecksumTest, NoDotGivesZeroWithoutOpening) {
    // None of these exist: a name without '.' is not opened at all.
    for (const char* name : {"noext", "no-such-dir.d/noext"}) {
        // Starts at 1 so that the 0 checked below must have been written by the call.
        uint32_t sum = 1;
        EXPECT_TRUE(TryResourceChecksum(Path(name).c_str(), true, &sum)) << name;
        EXPECT_EQ(sum, 0u) << name;
    }
    // A directory with a dot does not lend its "extension" to the file.
    std::filesystem::create_directories(dir_ / "game.swf");
    Put("game.swf/data", "content");
    EXPECT_EQ(ResourceChecksum(Path("game.swf/data").c_str(), false), 0u);
}

TEST_F(ResourceChecksumTest, ScrambledCacheFileSumsToThePlainCrc) {
    // The sizes sit around the edges: 3 and 4 for one word, 255 to 258 for the end of the head,
    // 1024 and 1025 for a block. At 255 the last 3 bytes of the head stay plain.
    for (size_t size : {0u, 3u, 4u, 255u, 256u, 257u, 258u, 300u, 1024u, 1025u, 70000u, 200003u}) {
        std::string plain = Pattern(size, static_cast<unsigned>(size));
        std::u16string cached = Put("cached.dat", Scrambled(plain));
        std::u16string twin = Put("plain.dat", plain);
        uint32_t expected = Crc(plain);
        EXPECT_EQ(ResourceChecksum(cached.c_str(), true), expected) << size;
        EXPECT_EQ(ResourceChecksum(twin.c_str(), false), expected) << size;
        // The sum must not depend on how the reads are cut; 256 makes the first block exactly the
        // head.
        for (int block : {256, 1000, 1024, 4096}) {
            uint32_t sum = 0;
            ASSERT_TRUE(TryResourceChecksumBlocks(cached.c_str(), true, block, &sum));
            EXPECT_EQ(sum, expected) << size << " bytes in blocks of " << block;
        }
        // Below 4 bytes there is no whole word to scramble, so both sums would be equal.
        if (size >= 4) {
            EXPECT_NE(ResourceChecksum(cached.c_str(), false), expected)
                << "without the unscramble the head counts scrambled";
        }
    }
    EXPECT_EQ(ResourceChecksum(Put("empty.swf", "").c_str(), true), 0u)
        << "an empty file matches an absent dictionary entry";
}

TEST_F(ResourceChecksumTest, UnreadableFilesNeverLookCurrent) {
    std::u16string ro = Put("ro.swf", "data");
    std::u16string roUnlisted = Put("ro.png", "data");
    namespace fs = std::filesystem;
    // Taking away the write bits is enough to make the checksum fail, although the file can still
    // be read.
    auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(dir_ / "ro.swf", write, fs::perm_options::remove);
    fs::permissions(dir_ / "ro.png", write, fs::perm_options::remove);
    fs::create_directories(dir_ / "folder.swf");
    struct Case {
        std::u16string path;
    } cases[] = {
        {Path("missing.swf")}, {Path("missing.png")}, {ro}, {roUnlisted}, {Path("folder.swf")}};
    for (const Case& c : cases) {
        uint32_t sum = 0;
        EXPECT_FALSE(TryResourceChecksum(c.path.c_str(), true, &sum));
        EXPECT_EQ(sum, kResourceChecksumFailed);
        EXPECT_EQ(ResourceChecksum(c.path.c_str(), true), kResourceChecksumFailed);
    }
    // Reached even when a check above fails, because the loop uses only EXPECT macros, which do
    // not leave the test.
    fs::permissions(dir_ / "ro.swf", write, fs::perm_options::add);
    fs::permissions(dir_ / "ro.png", write, fs::perm_options::add);
}

TEST_F(ResourceChecksumTest, SetExtensionListReplacesTheWholeList) {
    std::string content = Pattern(100);
    std::u16string swf = Put("m.swf", content);
    std::u16string bin = Put("m.bin", content);
    std::u16string bare = Put("m.", content);
    SetExtensionList(u"bin");
    EXPECT_EQ(ResourceChecksum(swf.c_str(), false), 100u);
    EXPECT_EQ(ResourceChecksum(bin.c_str(), false), Crc(content));
    // Null means an empty list, not the default one.
    SetExtensionList(nullptr);
    EXPECT_EQ(std::u16string(ExtensionList()), u"");
    EXPECT_EQ(ResourceChecksum(bin.c_str(), false), 100u);
    EXPECT_EQ(ResourceChecksum(bare.c_str(), false), Crc(content))
        << "the empty extension occurs in any list";
    SetExtensionList(kDefaultExtensionList);
    EXPECT_TRUE(IsListedExtension(u"swf"));
    EXPECT_FALSE(IsListedExtension(u"SWF"));
}

}  // namespace
}  // namespace update
