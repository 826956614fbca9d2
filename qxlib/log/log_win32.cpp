// System error texts on Win32: FormatMessageW, passed on as UTF-8.
#include <windows.h>

#include "qxlib/log/log.h"

// Looks up the system's text for an error code, converts it to UTF-8 in the caller's buffer,
// cutting it if it is too long, and also gives the calling thread's system id.
size_t FetchSystemMessage(int code, char* buf, size_t size) {
    if (size == 0) {
        return 0;
    }
    wchar_t wide[4096];
    // n counts UTF-16 units without the NUL, so the conversion below writes no terminator either;
    // a code without a text gives n 0 and ends as an empty string.
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
        nullptr, static_cast<DWORD>(code), 0, wide, 4096, nullptr);
    int len = 0;
    if (n > 0) {
        len = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), buf,
                                  static_cast<int>(size - 1), nullptr, nullptr);
        if (len <= 0) {
            // Too long for buf: convert what fits, then drop a cut sequence at the end.
            int need = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), nullptr, 0,
                                           nullptr, nullptr);
            char* whole = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, need > 0 ? need : 1));
            len = 0;
            if (whole && need > 0) {
                WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), whole, need, nullptr,
                                    nullptr);
                len = static_cast<int>(size - 1);
                // whole[len] is the first byte left out; a continuation byte there means the cut
                // splits a character. With size 4 and bytes 61 62 E2 82 AC, len steps from 3 to 2.
                while (len > 0 && (static_cast<unsigned char>(whole[len]) & 0xC0) == 0x80) {
                    --len;
                }
                memcpy(buf, whole, static_cast<size_t>(len));
            }
            if (whole) {
                HeapFree(GetProcessHeap(), 0, whole);
            }
        }
    }
    buf[len] = '\0';
    return static_cast<size_t>(len);
}

unsigned long LogThreadId() {
    return GetCurrentThreadId();
}
