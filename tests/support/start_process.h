#pragma once
// Starting a Windows program from a test, the one way every win64 test does it.
#include <windows.h>

#include <string>

namespace testsupport {

// CreateProcessW(application, commandLine, ..., flags, ...) into *info; false with the last
// error kept. Under wine a start that fails with ERROR_INTERNAL_ERROR (1359) is tried again,
// at most kStartAttempts times: wine reports 1359 when the new process died before its first
// call to the wineserver, so nothing of it ran and starting it again is safe. Every other
// error (a missing file 2, a file still open for writing 32, a cut-off one 193) is the
// test's own fault and is returned at once.
constexpr int kStartAttempts = 3;
bool StartProcess(const wchar_t* application, const std::wstring& commandLine,
                  PROCESS_INFORMATION* info, DWORD flags = 0);

}  // namespace testsupport
