// Runs the dictionary tool on a directory and reads its three outputs back.
#include <gtest/gtest.h>
#include <unzip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qxlib/string/strings.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "update/resource_checksum.h"
#include "update/resource_dictionary.h"
#include "update/resource_scramble.h"

using update::ParseHashKey;
using update::ParseResourceDictionary;
using update::ResourceChecksum;
using update::ResourceChecksumMap;
using update::ResourceDictionary;
using update::ResourceScramble;

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Path of the tool under test; main sets it before the tests run.
std::string g_tool;

uint32_t Checksum(const std::string& path, bool scramble) {
    return ResourceChecksum(qxlib::string::Utf8ToUtf16(path).c_str(), scramble);
}

// Returns the bytes of one entry, or a marker such as "<no entry>", so that a failed comparison in
// a test shows which step went wrong.
std::string ZipEntry(const std::string& zipPath, const std::string& name) {
    unzFile zip = unzOpen64(zipPath.c_str());
    if (!zip) {
        return "<no zip>";
    }
    std::string data = "<no entry>";
    unz_file_info64 info;
    // The 1 asks for a case-sensitive match of the name.
    if (unzLocateFile(zip, name.c_str(), 1) == UNZ_OK &&
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        unzOpenCurrentFile(zip) == UNZ_OK) {
        data.assign(static_cast<size_t>(info.uncompressed_size), '\0');
        int got = unzReadCurrentFile(zip, &data[0], static_cast<unsigned>(data.size()));
        if (got != static_cast<int>(data.size())) {
            data = "<short read>";
        }
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return data;
}

// Goes through the shell, so callers put paths in single quotes. The result is what std::system
// returns, not the plain exit code, and is therefore compared with 0 alone.
int RunTool(const std::string& args) {
    return std::system(("\"" + g_tool + "\" " + args + " >/dev/null 2>&1").c_str());
}

TEST(BuildDictionaryTool, WritesDictionaryZipAndHashKey) {
    testsupport::TempDir temp;
    std::string res = temp / "res", out = temp / "out";
    WriteFile(res + "/Game.swf", std::string(5000, 'g'));
    WriteFile(res + "/ui/a.png", "png bytes");
    WriteFile(res + "/ui/b.dat", std::string(300, 'b'));
    ASSERT_EQ(
        RunTool("--resources '" + res + "' --out '" + out + "' --movie '" + res + "/Game.swf'"), 0);

    std::string text = ReadFile(out + "/hashdict.txt");
    ResourceChecksumMap entries;
    std::string error;
    ASSERT_TRUE(ParseResourceDictionary(text, &entries, &error)) << error;
    // The expected value for a.png is 9, the length of "png bytes": png is not in the default
    // suffix list. The other two files have listed extensions and are compared by their checksums.
    ResourceChecksumMap expected = {{"Game.swf", Checksum(res + "/Game.swf", false)},
                                    {"ui/a.png", 9u},
                                    {"ui/b.dat", Checksum(res + "/ui/b.dat", false)}};
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(ZipEntry(out + "/hashdict.zip", "hashdict.txt"), text);

    uint32_t movie = 0, dictionary = 0;
    ASSERT_TRUE(ParseHashKey(ReadFile(out + "/hashkey.txt"), &movie, &dictionary));
    EXPECT_EQ(movie, Checksum(res + "/Game.swf", false));
    EXPECT_EQ(dictionary, Checksum(out + "/hashdict.txt", false));

    // A scrambled cache copy of an unchanged resource is a hit under the loaded text.
    ASSERT_TRUE(ResourceDictionary::LoadText(text));
    std::string cached = std::string(300, 'b');
    // Scrambles the first 256 of the 300 bytes and leaves the last 44 plain. The checksum taken
    // with scramble on must still equal the one that the tool computed from the plain file.
    ResourceScramble(reinterpret_cast<unsigned char*>(&cached[0]), 256);
    WriteFile(temp / "cache/ui/b.dat", cached);
    EXPECT_EQ(Checksum(temp / "cache/ui/b.dat", true),
              static_cast<uint32_t>(ResourceDictionary::Lookup("ui/b.dat")));
    // The loaded dictionary is global state, so it is dropped before another test runs.
    ResourceDictionary::Destroy();
}

TEST(BuildDictionaryTool, OutputsInsideTheResourcesAreNotResources) {
    testsupport::TempDir temp;
    std::string res = temp / "res";
    WriteFile(res + "/a.swf", "movie");
    ASSERT_EQ(RunTool("--resources '" + res + "' --out '" + res + "' --suffix swf"), 0);
    std::string first = ReadFile(res + "/hashdict.txt");
    // The first run finds no outputs in the folder. The second finds all three beside a.swf, so
    // the text stays equal only if they are left out.
    ASSERT_EQ(RunTool("--resources '" + res + "' --out '" + res + "' --suffix swf"), 0);
    EXPECT_EQ(ReadFile(res + "/hashdict.txt"), first);
    ResourceChecksumMap entries;
    std::string error;
    ASSERT_TRUE(ParseResourceDictionary(first, &entries, &error));
    EXPECT_EQ(entries.size(), 1u);
    // Starts at 1 so that the 0 expected below must come from the parsed document.
    uint32_t movie = 1, dictionary = 0;
    ASSERT_TRUE(ParseHashKey(ReadFile(res + "/hashkey.txt"), &movie, &dictionary));
    EXPECT_EQ(movie, 0u) << "no movie given";
}

TEST(BuildDictionaryTool, RefusesBadArgumentsAndMissingFolders) {
    testsupport::TempDir temp;
    // No arguments, an option without its value and an unknown option all end in the usage text.
    // The last call is well formed, so its failure has to come from the missing resource folder.
    EXPECT_NE(RunTool(""), 0);
    EXPECT_NE(RunTool("--resources"), 0);
    EXPECT_NE(RunTool("--bogus x"), 0);
    EXPECT_NE(RunTool("--resources '" + (temp / "none") + "' --out '" + (temp / "out") + "'"), 0);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own flags from argv, so the first argument left is
    // the tool's path.
    if (argc < 2) {
        std::fprintf(stderr, "usage: build_dictionary_test PATH-TO-build_dictionary\n");
        return 2;
    }
    g_tool = argv[1];
    return RUN_ALL_TESTS();
}
