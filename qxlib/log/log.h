#pragma once
// The base library's log facility. Lines are UTF-8 and go to one process-wide sink;
// none is installed by default, and then every call returns 0 without formatting.
// Any thread may log: the shared buffer and the sink call are serialised.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// gcc (and mingw with its C99 printf) checks formats as gnu_printf; clang knows printf.
#if defined(__clang__)
#define QXLIB_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#elif defined(__GNUC__)
#define QXLIB_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define QXLIB_PRINTF(fmt, args)
#endif

enum : int { kLogInfo = 2, kLogError = 3 };

// Receives one formatted line: its level, the UTF-8 text (NUL-terminated) and its
// length in bytes. Runs under the log lock, on the logging thread.
typedef int (*LogSink)(int level, const char* text, int length);

// Installs a sink (null removes it) and returns the previous one.
LogSink SetLogSink(LogSink sink);

// Formats (printf rules, UTF-8, at most 1023 bytes, cut on a character boundary) and
// passes the line to the sink; returns the sink's result, or 0 without a sink.
int LogMessage(int level, const char* format, ...) QXLIB_PRINTF(2, 3);

// LogMessage with its arguments as a va_list, for fronts of their own.
int LogMessageV(int level, const char* format, va_list args);

// Like LogMessage at level 3, followed by " <code> " and the system's description of
// the code (a Windows Sockets or system error code on Win32, errno on POSIX).
int LogSystemError(int code, const char* format, ...) QXLIB_PRINTF(2, 3);

// The system's description of code in UTF-8, without its closing full stop and line
// break. When out is given it receives the text, cut to outSize - 1 bytes on a
// character boundary and terminated. length (if given) receives the trimmed length.
// Returns out.
char* DescribeSystemError(int code, char* out, int outSize, int* length);

// The trimmed length of a system message: trailing spaces, control characters, '.'
// and the ideographic full stop are dropped.
size_t TrimSystemMessage(const char* text, size_t length);

// The platform part: the raw message for code, in UTF-8, into buf (at most size - 1
// bytes, terminated); returns its length, 0 when the system has none.
size_t FetchSystemMessage(int code, char* buf, size_t size);

// The start of a line in a log file: the milliseconds since the process started, right
// aligned in 7 columns, " ms", and the logging thread's id, e.g. "   1234 ms t5678 ".
// Writes at most size - 1 bytes and a terminator; returns the length written.
size_t FormatLogLinePrefix(char* out, size_t size, uint64_t elapsedMs, unsigned long thread);

// The calling thread's id as the system's tools show it (Win32 thread id, Linux tid).
unsigned long LogThreadId();
