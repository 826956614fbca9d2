// The portable part of the log facility: formatting into the shared buffer under the
// log lock and the trimming of system messages.
#include "qxlib/log/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qxlib/sync/lock.h"

namespace {

const size_t kBufferChars = 1024;
const size_t kSystemMessageChars = 4096;

std::atomic<LogSink> g_sink{nullptr};
char g_buffer[kBufferChars];

// Built on first use, so logging from another file's static initialisers finds a ready lock.
qxlib::sync::lock::CCSLock& LogLock() {
    static qxlib::sync::lock::CCSLock lock;
    return lock;
}

// The longest prefix of text[0, length) that ends on a whole UTF-8 character.
size_t Utf8Boundary(const char* text, size_t length) {
    size_t lead = length;
    // Steps back over up to four continuation bytes to the byte before them, then checks whether
    // the character starting there fits. With text cut to E3 80, lead stops just after E3, which
    // needs 3 bytes; 0 + 3 > 2, so the result is 0 and the partial character goes.
    while (lead > 0 && length - lead < 4 &&
           (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
        --lead;
    }
    if (lead == 0) {
        return length;
    }
    unsigned char b = static_cast<unsigned char>(text[lead - 1]);
    size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return (lead - 1) + need > length ? lead - 1 : length;
}

// Formats into buf (size bytes including the terminator); returns the length kept.
size_t FormatInto(char* buf, size_t size, const char* format, va_list args) {
    if (size == 0) {
        return 0;
    }
    int n = std::vsnprintf(buf, size, format, args);
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    size_t len = static_cast<size_t>(n);
    // vsnprintf returns the length the whole line would need: 1500 in a 1024-byte buffer keeps at
    // most 1023 bytes, less if a character is cut.
    if (len >= size) {
        len = Utf8Boundary(buf, size - 1);
        buf[len] = '\0';
    }
    return len;
}

// Formats the line, followed by " <code> " and the system's description when a code is
// given, and hands it to the sink; all under the log lock.
int FormatAndSink(int level, const int* code, const char* format, va_list args) {
    qxlib::sync::lock::CScopedLock hold(&LogLock());
    LogSink sink = g_sink.load();
    // Looked up again under the lock, since the sink may have been removed after the caller's
    // unlocked check.
    if (!sink) {
        return 0;
    }
    size_t len = FormatInto(g_buffer, kBufferChars, format, args);
    // A pointer, so that code 0 is still printed; null means no code.
    if (code != nullptr) {
        len +=
            static_cast<size_t>(std::snprintf(g_buffer + len, kBufferChars - len, " %d ", *code));
        // snprintf also counts what it had no room for, so a sum of 1024 or more means the code
        // was cut and no description fits.
        if (len >= kBufferChars) {
            len = Utf8Boundary(g_buffer, kBufferChars - 1);
            g_buffer[len] = '\0';
        } else {
            int described = 0;
            DescribeSystemError(*code, g_buffer + len, static_cast<int>(kBufferChars - len),
                                &described);
            // Measured instead of using described, which holds the trimmed length before the text
            // was cut to the room left.
            len += std::strlen(g_buffer + len);
        }
    }
    return sink(level, g_buffer, static_cast<int>(len));
}

}  // namespace

LogSink SetLogSink(LogSink sink) {
    // Taking the lock means that no other thread's line is still in the old sink when this
    // returns.
    qxlib::sync::lock::CScopedLock hold(&LogLock());
    return g_sink.exchange(sink);
}

int LogMessage(int level, const char* format, ...) {
    if (!g_sink.load()) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    int result = FormatAndSink(level, nullptr, format, args);
    va_end(args);
    return result;
}

int LogMessageV(int level, const char* format, va_list args) {
    if (!g_sink.load()) {
        return 0;
    }
    return FormatAndSink(level, nullptr, format, args);
}

size_t FormatLogLinePrefix(char* out, size_t size, uint64_t elapsedMs, unsigned long thread) {
    if (size == 0) {
        return 0;
    }
    int n = std::snprintf(out, size, "%7llu ms t%lu ", static_cast<unsigned long long>(elapsedMs),
                          thread);
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    // On truncation snprintf reports the full length, e.g. 17 with size 10; what was written is 9.
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

int LogSystemError(int code, const char* format, ...) {
    if (!g_sink.load()) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    int result = FormatAndSink(kLogError, &code, format, args);
    va_end(args);
    return result;
}

size_t TrimSystemMessage(const char* text, size_t length) {
    static const char kIdeographicStop[] = "\xE3\x80\x82";
    // Example: "Access is denied." with CR and LF is 19 bytes; LF, CR and the full stop go, and
    // the loop ends at 16.
    while (length > 0) {
        // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters by the
        // comparison below.
        unsigned char last = static_cast<unsigned char>(text[length - 1]);
        if (last <= 0x20 || last == '.') {
            --length;
        } else if (length >= 3 && std::memcmp(text + length - 3, kIdeographicStop, 3) == 0) {
            length -= 3;
        } else {
            break;
        }
    }
    return length;
}

char* DescribeSystemError(int code, char* out, int outSize, int* length) {
    char message[kSystemMessageChars];
    size_t len = FetchSystemMessage(code, message, sizeof message);
    len = TrimSystemMessage(message, len);
    if (out && outSize > 0) {
        size_t room = static_cast<size_t>(outSize);
        size_t copy = len < room ? len : Utf8Boundary(message, room - 1);
        std::memcpy(out, message, copy);
        out[copy] = '\0';
    }
    if (length) {
        *length = static_cast<int>(len);
    }
    return out;
}
