/*
 * Converts text between UTF-16 and Windows code pages. Two helpers do the work, and the public
 * functions choose the ANSI, the OEM or a numbered code page for them.
 */
#include "app/base/codepage.h"

#include <windows.h>

#include "app/base/shared_helpers.h"

namespace app {

namespace {

std::u16string ToUtf16(UINT codePage, std::string_view text) {
    // The API treats a zero length as an error, so empty text never reaches it.
    if (text.empty()) {
        return {};
    }
    // The first call only measures: the UTF-8 bytes C3 A9 give n = 1. The length is passed
    // explicitly, so the view needs no terminator and none is counted.
    int n =
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()),
                        WinBuffer(out.data()), n);
    return out;
}

std::string FromUtf16(UINT codePage, std::u16string_view text) {
    if (text.empty()) {
        return {};
    }
    auto* w = WinText(text.data());
    // Both default-character arguments stay null because code page 65001 accepts nothing else
    // there.
    int n = WideCharToMultiByte(codePage, 0, w, static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, w, static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

}  // namespace

std::u16string AnsiToUtf16(std::string_view text) {
    return ToUtf16(CP_ACP, text);
}

std::string Utf16ToAnsi(std::u16string_view text) {
    return FromUtf16(CP_ACP, text);
}

std::u16string OemToUtf16(std::string_view text) {
    return ToUtf16(CP_OEMCP, text);
}

std::string Utf16ToOem(std::u16string_view text) {
    return FromUtf16(CP_OEMCP, text);
}

unsigned OemCodePage() {
    return GetOEMCP();
}

std::string Utf16ToCodePage(unsigned codePage, std::u16string_view text) {
    return FromUtf16(codePage, text);
}

std::u16string CodePageToUtf16(unsigned codePage, std::string_view text) {
    return ToUtf16(codePage, text);
}

}  // namespace app
