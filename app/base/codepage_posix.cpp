#include "app/base/codepage.h"

namespace app {

// The POSIX "system code pages" are UTF-8.
std::u16string AnsiToUtf16(std::string_view text) {
    return Utf8ToUtf16(text);
}
std::string Utf16ToAnsi(std::u16string_view text) {
    return Utf16ToUtf8(text);
}
std::u16string OemToUtf16(std::string_view text) {
    return Utf8ToUtf16(text);
}
std::string Utf16ToOem(std::u16string_view text) {
    return Utf16ToUtf8(text);
}

}  // namespace app
