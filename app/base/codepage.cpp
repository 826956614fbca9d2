#include "app/base/codepage.h"

#include "qxlib/string/strings.h"

namespace app {

// One UTF-8 codec for the whole program: the base library's.
std::u16string Utf8ToUtf16(std::string_view text) {
    return qxlib::string::Utf8ToUtf16(text.data(), text.size());
}

std::string Utf16ToUtf8(std::u16string_view text) {
    return qxlib::string::Utf16ToUtf8(text.data(), text.size());
}

}  // namespace app
