#include "app/base/diagnostic_log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "qxlib/clock/clock.h"
#include "qxlib/log/log.h"

#ifdef _WIN32
#include <wchar.h>
#endif

namespace app {

namespace {
std::FILE* g_file = nullptr;
std::mutex g_mutex;

// The one sink: every log line of the process goes to the file while it is open, each
// behind the time since the start and the thread, so that a start can be read as a
// timeline. A text of several lines (a request's headers) gets the prefix on each.
int FileSink(int level, const char* text, int length) {
    char prefix[48];
    FormatLogLinePrefix(prefix, sizeof prefix, TickCount64(), LogThreadId());
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file != nullptr) {
        int start = 0;
        do {
            int end = start;
            while (end < length && text[end] != '\n') {
                ++end;
            }
            int next = end + 1;
            if (end > start && text[end - 1] == '\r') {
                --end;
            }
            if (start == 0 || end > start) {
                std::fprintf(g_file, "%s[%d] %.*s\n", prefix, level, end - start, text + start);
            }
            start = next;
        } while (start < length);
        std::fflush(g_file);
    }
    return length;
}

}  // namespace

void OpenDiagnosticLog() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_file != nullptr) {
            return;
        }
#ifdef _WIN32
        const wchar_t* path = _wgetenv(L"LAUNCHER_LOG");
        if (path != nullptr && *path != L'\0') {
            g_file = _wfopen(path, L"ab");
        }
#else
        const char* path = std::getenv("LAUNCHER_LOG");
        if (path != nullptr && *path != '\0') {
            g_file = std::fopen(path, "ab");
        }
#endif
        if (g_file == nullptr) {
            return;
        }
    }
    // Outside our lock: the sink takes it under the log lock, never the other way round.
    SetLogSink(FileSink);
}

bool DiagnosticLogEnabled() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_file != nullptr;
}

void CloseDiagnosticLog() {
    SetLogSink(nullptr);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file != nullptr) {
        std::fclose(g_file);
        g_file = nullptr;
    }
}

}  // namespace app
