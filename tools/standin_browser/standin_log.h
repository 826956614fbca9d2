#pragma once
// The stand-in controls' log: when the environment variable LAUNCHER_STANDIN_LOG names a
// file, each line is appended to it (UTF-8, one write per line, the file opened and closed
// around it), so that a test reads every line back as soon as the call returns, and two
// controls of one process or of two processes can share one file. Win32 only.
#include <string>

namespace standin {

void LogLine(const std::string& utf8Line);

// UTF-16 to UTF-8 and back, for log lines and window texts.
std::string Utf8(const std::wstring& text);
std::wstring Wide(const std::string& utf8);

}  // namespace standin
