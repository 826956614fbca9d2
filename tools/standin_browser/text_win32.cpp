/*
 * Converts text between UTF-16 and UTF-8 by handing it to qxlib, relying on wchar_t and char16_t
 * having the same size for the pointer cast.
 */
#include "tools/standin_browser/text_win32.h"

#include "qxlib/string/strings.h"

namespace standin {

// wchar_t is UTF-16 on Windows.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wide text");

std::string Utf8(const std::wstring& text) {
    return qxlib::string::Utf16ToUtf8(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

std::wstring Wide(const std::string& utf8) {
    std::u16string wide = qxlib::string::Utf8ToUtf16(utf8);
    return std::wstring(wide.begin(), wide.end());
}

}  // namespace standin
