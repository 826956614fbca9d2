// The system ANSI code page on POSIX is UTF-8.
#include "qxlib/string/strings.h"

namespace qxlib {
namespace string {

std::string Utf16ToAnsi(const char16_t* text, size_t length) {
    return Utf16ToUtf8(text, length);
}

}  // namespace string
}  // namespace qxlib
