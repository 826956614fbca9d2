// The LAUNCHER_LOG file: the one sink of every LogMessage line of the product,
// every line behind the time since the process started and the logging thread.
#include "app/base/diagnostic_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qxlib/clock/clock.h"
#include "qxlib/log/log.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

void SetLogPath(const std::string& path) {
#ifdef _WIN32
    _putenv_s("LAUNCHER_LOG", path.c_str());
#else
    setenv("LAUNCHER_LOG", path.c_str(), 1);
#endif
}

struct Line {
    unsigned long long ms;
    unsigned long thread;
    std::string rest;  // "[level] text"
};

std::vector<Line> ReadLines(const std::string& path, std::string& raw) {
    raw = testsupport::ReadFile(path);
    std::vector<Line> lines;
    std::istringstream in(raw);
    std::string text;
    // "<blanks><digits> ms t<digits> <rest>"; std::regex trips GCC 12's uninitialised
    // warning under the sanitizers, so the shape is read by hand.
    while (std::getline(in, text)) {
        unsigned long long ms = 0;
        unsigned long thread = 0;
        int restAt = -1;
        if (std::sscanf(text.c_str(), " %llu ms t%lu %n", &ms, &thread, &restAt) != 2 ||
            restAt < 0 || text.find(" ms t") == std::string::npos ||
            !std::isdigit(static_cast<unsigned char>(text[text.find_first_not_of(' ')])) ||
            text[restAt - 1] != ' ') {
            ADD_FAILURE() << "line without its time and thread: \"" << text << "\"";
            continue;
        }
        lines.push_back({ms, thread, text.substr(static_cast<size_t>(restAt))});
    }
    return lines;
}

TEST(DiagnosticLog, EveryLineOfBothCallsCarriesTheTimeAndTheThread) {
    testsupport::TempDir temp;
    std::string path = temp / "launcher.log";
    SetLogPath(path);
    app::OpenDiagnosticLog();
    ASSERT_TRUE(app::DiagnosticLogEnabled());
    uint64_t before = TickCount64();
    LogMessage(kLogInfo, "edition read: title=\"%s\"", "Demo");
    unsigned long other = 0;
    std::thread([&] {
        other = LogThreadId();
        LogMessage(kLogError, "bind port %d failed", 18000);
    }).join();
    LogMessage(kLogInfo, "window chosen: %s", "launcher window");
    LogMessage(kLogInfo, "GET /game.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    uint64_t after = TickCount64();
    app::CloseDiagnosticLog();
    SetLogPath("");
    LogMessage(kLogInfo, "after closing: nowhere");

    std::string raw;
    std::vector<Line> lines = ReadLines(path, raw);
    ASSERT_EQ(lines.size(), 5u) << raw;
    EXPECT_EQ(lines[0].rest, "[2] edition read: title=\"Demo\"");
    EXPECT_EQ(lines[1].rest, "[3] bind port 18000 failed");
    EXPECT_EQ(lines[2].rest, "[2] window chosen: launcher window");
    // A text of several lines: each line of it carries the prefix.
    EXPECT_EQ(lines[3].rest, "[2] GET /game.php HTTP/1.1");
    EXPECT_EQ(lines[4].rest, "[2] Host: 127.0.0.1");
    EXPECT_EQ(lines[4].ms, lines[3].ms);
    EXPECT_EQ(lines[4].thread, lines[3].thread);
    // The clock of the process, in order; the lines tell their threads apart.
    EXPECT_GE(lines[0].ms, before);
    EXPECT_LE(lines[0].ms, lines[1].ms);
    EXPECT_LE(lines[1].ms, lines[2].ms);
    EXPECT_LE(lines[2].ms, lines[3].ms);
    EXPECT_LE(lines[4].ms, after);
    EXPECT_EQ(lines[0].thread, LogThreadId());
    EXPECT_EQ(lines[2].thread, LogThreadId());
    EXPECT_EQ(lines[1].thread, other);
    EXPECT_NE(lines[1].thread, lines[0].thread);
}

TEST(DiagnosticLog, WithoutTheVariableNothingIsWritten) {
    SetLogPath("");
    app::OpenDiagnosticLog();
    EXPECT_FALSE(app::DiagnosticLogEnabled());
    EXPECT_EQ(LogMessage(kLogInfo, "%s", "nowhere"), 0);
    app::CloseDiagnosticLog();
}

}  // namespace
