// The system ANSI code page on Win32, through WideCharToMultiByte(CP_ACP).
#include <windows.h>

#include "qxlib/string/strings.h"

namespace qxlib {
namespace string {

std::string Utf16ToAnsi(const char16_t* text, size_t length) {
    if (length == 0) {
        return std::string();
    }
    const wchar_t* wide = WinText(text);
    // Ask for the size first: a UTF-8 ANSI page needs up to three bytes per unit.
    int need = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), nullptr, 0, nullptr,
                                   nullptr);
    if (need <= 0) {
        return std::string();
    }
    std::string out(static_cast<size_t>(need), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), &out[0], need, nullptr, nullptr);
    return out;
}

}  // namespace string
}  // namespace qxlib
