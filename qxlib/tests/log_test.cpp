/*
 * Tests the log functions through a sink that records each line in g_lines, along with the helpers
 * that trim and describe system errors and build the line prefix. The fixture empties the record
 * before each test and removes the sink afterwards, since the sink outlives a single test.
 * Expected system error texts are taken from DescribeSystemError itself, because the wording
 * depends on the platform and its language.
 */
#include "qxlib/log/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Line {
    int level;
    std::string text;
    int length;
};
std::vector<Line> g_lines;

// Returns 7 so that a test can tell the sink's own result, passed back by LogMessage, from the 0
// given when no sink is set.
int RecordingSink(int level, const char* text, int length) {
    g_lines.push_back({level, text, length});
    return 7;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { g_lines.clear(); }
    // Without this the next test would start with the recording sink installed, and the check that
    // none is set by default would fail.
    void TearDown() override { SetLogSink(nullptr); }
};

TEST_F(LogTest, WithoutSinkNothingIsFormatted) {
    ASSERT_EQ(SetLogSink(nullptr), nullptr) << "no sink is installed by default";
    // Formatting this argument would read through a wild pointer.
    const char* wild = reinterpret_cast<const char*>(static_cast<uintptr_t>(16));
    // Zero is returned before the arguments are looked at, so a disabled log call does no
    // formatting.
    EXPECT_EQ(LogMessage(kLogInfo, "%s", wild), 0);
    EXPECT_EQ(LogSystemError(5, "%s", wild), 0);
}

TEST_F(LogTest, SinkReceivesFormattedLines) {
    SetLogSink(RecordingSink);
    EXPECT_EQ(LogMessage(kLogInfo, "bound port %d on %s", 8123, "127.0.0.1"), 7);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].level, 2);
    EXPECT_EQ(g_lines[0].text, "bound port 8123 on 127.0.0.1");
    EXPECT_EQ(g_lines[0].length, int(g_lines[0].text.size()));
}

TEST_F(LogTest, LongLinesAreCutOnACharacterBoundary) {
    SetLogSink(RecordingSink);
    // The text is 1022 + 6 = 1028 bytes. A plain cut at 1023 would keep only \xE8, the first byte
    // of a character, so the cut moves back to 1022.
    std::string longText(1022, 'a');
    longText += "\xE8\xB5\x84\xE8\xB5\x84";  // a three-byte character straddles byte 1023
    LogMessage(kLogInfo, "%s", longText.c_str());
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].length, 1022);
    EXPECT_EQ(g_lines[0].text, std::string(1022, 'a'));
}

TEST_F(LogTest, SystemErrorAppendsCodeAndDescription) {
    SetLogSink(RecordingSink);
#ifdef _WIN32
    const int code = 2;  // ERROR_FILE_NOT_FOUND
#else
    const int code = ENOENT;
#endif
    char description[256];
    int length = 0;
    DescribeSystemError(code, description, sizeof description, &length);
    ASSERT_GT(length, 0);
    LogSystemError(code, "open %s failed", "x.swf");
    ASSERT_EQ(g_lines.size(), 1u);
    // System errors reach the sink at level 3, one above the 2 of kLogInfo.
    EXPECT_EQ(g_lines[0].level, 3);
    EXPECT_EQ(g_lines[0].text, "open x.swf failed " + std::to_string(code) + " " + description);
    EXPECT_EQ(g_lines[0].length, int(g_lines[0].text.size()));
}

// Only the trailing run of stops and line breaks goes, which can be the whole text. The
// ideographic stop is three bytes in UTF-8 and has to be dropped as a unit.
TEST(SystemErrorTest, TrimDropsFullStopsAndLineBreaksOnly) {
    struct Case {
        std::string raw, trimmed;
    } cases[] = {
        {"The system cannot find the file specified.\r\n",
         "The system cannot find the file specified"},
        {"\xE7\xB3\xBB\xE7\xBB\x9F\xE6\x89\xBE\xE4\xB8\x8D\xE5\x88\xB0\xE3\x80\x82\r\n",
         "\xE7\xB3\xBB\xE7\xBB\x9F\xE6\x89\xBE\xE4\xB8\x8D\xE5\x88\xB0"},  // ideographic stop
        {"Error 12", "Error 12"},                                          // digits stay
        {"\xE4\xB8\x80", "\xE4\xB8\x80"},  // U+4E00: its low byte is 0 but it is a letter
        {"No such file or directory", "No such file or directory"},
        {"...\r\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // TrimSystemMessage returns the length to keep and leaves the text alone, so the test
        // applies the cut with substr.
        EXPECT_EQ(c.raw.substr(0, TrimSystemMessage(c.raw.data(), c.raw.size())), c.trimmed);
    }
}

TEST(SystemErrorTest, DescribeCopiesWhatFitsAndReportsTheFullLength) {
#ifdef _WIN32
    const int code = 5;  // ERROR_ACCESS_DENIED
#else
    const int code = EACCES;
#endif
    char whole[512];
    int length = -1;
    EXPECT_EQ(DescribeSystemError(code, whole, sizeof whole, &length), whole);
    // The text must be longer than the four characters that fit in small, or the truncation below
    // would not be tested.
    ASSERT_GT(length, 4);
    EXPECT_EQ(int(std::strlen(whole)), length);
    char last = whole[length - 1];
    EXPECT_TRUE(last != '.' && last != '\n' && last != '\r' && last != ' ') << whole;

    // Five bytes hold four characters and the terminator. The reported length is still that of the
    // full text, so a caller can detect the cut.
    char small[5];
    int smallLength = -1;
    DescribeSystemError(code, small, sizeof small, &smallLength);
    EXPECT_EQ(smallLength, length);
    EXPECT_EQ(std::string(small), std::string(whole, 4));

    int onlyLength = -1;
    // A null buffer of size 0 is a pure length query.
    EXPECT_EQ(DescribeSystemError(code, nullptr, 0, &onlyLength), nullptr);
    EXPECT_EQ(onlyLength, length);
}

// The time is right-aligned in seven columns: 1234 gets three leading spaces, and a longer number
// pushes the rest along. A size of 8 leaves room for those seven characters and the terminator.
TEST(LogLinePrefixTest, TimeRightAlignedThenThread) {
    const struct {
        unsigned long long ms;
        unsigned long thread;
        size_t size;
        const char* prefix;
    } cases[] = {
        {0, 1, 64, "      0 ms t1 "},
        {1234, 5678, 64, "   1234 ms t5678 "},
        {9999999, 42, 64, "9999999 ms t42 "},
        {123456789, 42, 64, "123456789 ms t42 "},  // past 2.7 hours the column widens
        {1234, 5678, 8, "   1234"},                // cut to the buffer
    };
    for (const auto& c : cases) {
        char out[64];
        size_t n = FormatLogLinePrefix(out, c.size, c.ms, c.thread);
        EXPECT_EQ(std::string(out), c.prefix);
        // The result counts the characters actually written, so the cut case gives 7.
        EXPECT_EQ(n, std::strlen(c.prefix));
    }
}

TEST(LogLinePrefixTest, ThreadIdsTellThreadsApart) {
    unsigned long here = LogThreadId(), there = 0;
    // This thread is still running while the other takes its id, so the system cannot have given
    // both the same one. The join makes there readable afterwards.
    std::thread([&] { there = LogThreadId(); }).join();
    EXPECT_EQ(here, LogThreadId());
    EXPECT_NE(here, there);
}

}  // namespace
