#include "tests/support/start_process.h"

#include <cstdio>

namespace testsupport {

bool StartProcess(const wchar_t* application, const std::wstring& commandLine,
                  PROCESS_INFORMATION* info, DWORD flags) {
    for (int attempt = 1;; ++attempt) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring line = commandLine;  // CreateProcessW may write into it
        *info = PROCESS_INFORMATION{};
        if (CreateProcessW(application, line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                           nullptr, &startup, info)) {
            return true;
        }
        DWORD error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == kStartAttempts) {
            SetLastError(error);
            return false;
        }
        // Said on stderr, so that a run that needed it shows up in the test's output.
        std::fprintf(stderr, "start of %ls failed with 1359 (attempt %d), trying again\n",
                     application ? application : line.c_str(), attempt);
        Sleep(200);
    }
}

}  // namespace testsupport
