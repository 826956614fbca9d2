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

// Code pages by their Windows numbers.
constexpr unsigned kCodePageUtf8 = 65001;
// The system's OEM code page: a new console starts in it, and cmd reads batch lines in the
// console's code page. 65001 on POSIX.
unsigned OemCodePage();
// Text in the code page given by number; a character without a form there becomes
// another (the system's default character), so compare the way back to tell.
std::string Utf16ToCodePage(unsigned codePage, std::u16string_view text);
std::u16string CodePageToUtf16(unsigned codePage, std::string_view text);

// Native path text for the C library and POSIX calls (UTF-8 there).
inline std::string NativePath(std::u16string_view path) {
    return Utf16ToUtf8(path);
}

}  // namespace app
