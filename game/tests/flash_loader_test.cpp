// Reading a movie file whole, as the game loader does before it builds the stream.
#include <gtest/gtest.h>

#include <string>

#include "app/base/codepage.h"
#include "game/flash_loader.h"
#include "tests/support/temp_dir.h"
#include "tools/edition_zip.h"

namespace {

TEST(ReadMovieFile, GivesExactBytes) {
    testsupport::TempDir dir;
    // The explicit length of 6 keeps the zero byte and the 0xFF after it. Without it the string
    // would end at the zero.
    std::string bytes("CWS\x0a\0\xff", 6);
    // The total is 70006 bytes, more than 16 bits can count, so a size cut to 16 bits would show.
    bytes += std::string(70000, '\x5a');
    ASSERT_TRUE(tools::WriteWholeFile(dir / "GameFrame.swf", bytes));
    game::MovieBytes movie;
    ASSERT_TRUE(game::ReadMovieFile(app::Utf8ToUtf16(dir / "GameFrame.swf").c_str(), movie));
    ASSERT_EQ(movie.size, bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(movie.data.get()), movie.size), bytes);
}

TEST(ReadMovieFile, MissingEmptyAndFolderFail) {
    testsupport::TempDir dir;
    ASSERT_TRUE(tools::WriteWholeFile(dir / "empty.swf", ""));
    // The empty name makes the path the folder itself, which must fail like a missing file.
    for (const char* name : {"missing.swf", "empty.swf", ""}) {
        SCOPED_TRACE(name);
        game::MovieBytes movie;
        EXPECT_FALSE(game::ReadMovieFile(app::Utf8ToUtf16(dir / name).c_str(), movie));
        EXPECT_EQ(movie.data, nullptr);
        EXPECT_EQ(movie.size, 0u);
    }
}

}  // namespace
