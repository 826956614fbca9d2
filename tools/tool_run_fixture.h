#pragma once
// Runs a command-line tool as an operator would, for the tools' own tests: its exit status
// and what it wrote to each stream.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace tool_fixture {

struct ToolRun {
    int status = -1;  // -1 when the tool did not exit by itself
    std::string out, err;
};

// The streams go to files in temp, read back once the tool has ended.
inline ToolRun RunTool(const std::string& tool, const testsupport::TempDir& temp,
                       const std::string& args) {
    std::string out = temp / "stdout.txt", err = temp / "stderr.txt";
    int rc = std::system(("\"" + tool + "\" " + args + " >" + out + " 2>" + err).c_str());
    ToolRun r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = testsupport::ReadFile(out);
    r.err = testsupport::ReadFile(err);
    return r;
}

}  // namespace tool_fixture
