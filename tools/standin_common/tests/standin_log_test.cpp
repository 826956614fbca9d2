// The stand-ins' test log: one line per event, on disk at once, only when asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tools/standin_common/standin_log.h"

namespace {

// An empty value removes the variable on both platforms, since _putenv_s treats an empty string as
// removal.
void SetLogVariable(const std::string& value) {
#ifdef _WIN32
    _putenv_s(standin::kLogVariable, value.c_str());
#else
    if (value.empty()) {
        unsetenv(standin::kLogVariable);
    } else {
        setenv(standin::kLogVariable, value.c_str(), 1);
    }
#endif
}

class StandinLog : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so a variable left set would leak into later
    // tests.
    void TearDown() override { SetLogVariable(""); }
    testsupport::TempDir temp;
};

TEST_F(StandinLog, AppendsWholeLinesThatAreReadableAtOnce) {
    std::string path = temp / "standin.log";
    SetLogVariable(path);
    ASSERT_TRUE(standin::AppendLogLine("load 10 FWS 10 550x400 1"));
    EXPECT_EQ("load 10 FWS 10 550x400 1\n", testsupport::ReadFile(path));
    ASSERT_TRUE(standin::AppendLogLine("call <invoke name=\"\xe4\xb8\xad\"/>"));
    // The first line must still be there, which shows that the second call appended, and the UTF-8
    // bytes must come through unchanged.
    EXPECT_EQ("load 10 FWS 10 550x400 1\ncall <invoke name=\"\xe4\xb8\xad\"/>\n",
              testsupport::ReadFile(path));
}

TEST_F(StandinLog, LineBreaksInsideAnEventStayOnItsLine) {
    std::string path = temp / "breaks.log";
    SetLogVariable(path);
    ASSERT_TRUE(standin::AppendLogLine("call <a>\r\n</a>"));
    // The expected text holds backslash and letter pairs, with one real line feed at the end.
    EXPECT_EQ("call <a>\\r\\n</a>\n", testsupport::ReadFile(path));
}

TEST_F(StandinLog, NothingIsWrittenWithoutTheVariableOrAWritableFile) {
    SetLogVariable("");
    EXPECT_FALSE(standin::AppendLogLine("play"));
    // Opening the log can create a file but not the folder above it, so this path fails.
    SetLogVariable(temp / "no-such-folder/x.log");
    EXPECT_FALSE(standin::AppendLogLine("play"));
}

}  // namespace
