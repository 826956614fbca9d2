#pragma once
// Text conversions at the system boundary. The core keeps narrow text in UTF-8 and
// UTF-16 text as char16_t (the width of Windows' wchar_t). The "ANSI" and "OEM" code
// pages are the system's on Windows and UTF-8 on POSIX.
#include <string>
#include <string_view>

namespace app {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string AnsiToUtf16(std::string_view text);
std::string Utf16ToAnsi(std::u16string_view text);
std::u16string OemToUtf16(std::string_view text);
std::string Utf16ToOem(std::u16string_view text);

// Native path text for the C library and POSIX calls (UTF-8 there).
inline std::string NativePath(std::u16string_view path) {
    return Utf16ToUtf8(path);
}

}  // namespace app
