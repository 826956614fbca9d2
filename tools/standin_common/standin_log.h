#pragma once
// The stand-in controls' event log for tests: when the environment variable
// LAUNCHER_STANDIN_LOG names a file, each event appends one UTF-8 line to it, written
// through at once so that a test can read it while the control runs. Any thread.
#include <string>

namespace standin {

constexpr char kLogVariable[] = "LAUNCHER_STANDIN_LOG";

// Appends line and a line feed. A CR or LF inside the line is written as \r or \n, so
// one event stays one line. False when no log is set or the file cannot be written.
bool AppendLogLine(const std::string& line);

// The line as it is written (without its line feed).
std::string LogSafe(const std::string& line);

// Platform part: appends bytes to the file that the variable names; false without one.
bool AppendToLogFile(const std::string& bytes);

}  // namespace standin
