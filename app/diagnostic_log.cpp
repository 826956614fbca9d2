/*
 * Appends log lines to one shared file, under a mutex so that lines from several threads do not
 * mix. They come either from the base library through FileSink, with their level in brackets, or
 * from DiagnosticLine without one. Both write nothing while g_file is null.
 */
#include "app/diagnostic_log.h"

#include "qxlib/log/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#ifdef _WIN32
#include <wchar.h>
#endif

namespace app {

namespace {
std::FILE* g_file = nullptr;
std::mutex g_mutex;
// Every component's log lines go to the same file while it is open.
int FileSink(int level, const char* text, int length) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file != nullptr) {
        std::fprintf(g_file, "[%d] %.*s\n", level, length, text);
        // Flushed line by line, so what was logged before a crash is in the file.
        std::fflush(g_file);
    }
    return length;
}

}  // namespace

void OpenDiagnosticLog() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A second call keeps the open file instead of losing its handle.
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
    if (g_file != nullptr) {
        SetLogSink(FileSink);
    }
}

bool DiagnosticLogEnabled() {
    return g_file != nullptr;
}

void DiagnosticLine(const char* format, ...) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(g_file, format, args);
    va_end(args);
    std::fputc('\n', g_file);
    std::fflush(g_file);
}

void CloseDiagnosticLog() {
    // The sink is taken away before the file closes; a FileSink call still waiting for the mutex
    // then finds g_file null.
    SetLogSink(nullptr);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file != nullptr) {
        std::fclose(g_file);
        g_file = nullptr;
    }
}

}  // namespace app
