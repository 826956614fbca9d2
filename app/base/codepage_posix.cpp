#include "app/base/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace app {

namespace {

// iconv's name of a Windows code page: "CP1252", "CP936" and so on, UTF-8 for 65001.
std::string IconvName(unsigned codePage) {
    return codePage == kCodePageUtf8 ? "UTF-8" : "CP" + std::to_string(codePage);
}

// Converts with iconv; an input sequence that has no form in the target becomes
// replacement and is skipped (as Windows puts its default character). Empty when iconv
// knows neither side.
std::string Convert(const std::string& to, const std::string& from, const char* data, size_t size,
                    size_t unitSize, const std::string& replacement) {
    // iconv_open's failure value is (iconv_t)-1.
    const iconv_t failed = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == failed) {
        return {};
    }
    std::string out;
    char* in = const_cast<char*>(data);  // iconv's signature; it does not write the input
    size_t left = size;
    char buffer[256];
    while (left > 0) {
        char* dest = buffer;
        size_t room = sizeof buffer;
        size_t done = iconv(cd, &in, &left, &dest, &room);
        out.append(buffer, static_cast<size_t>(dest - buffer));
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            out += replacement;
            size_t skip = left < unitSize ? left : unitSize;
            in += skip;
            left -= skip;
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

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

unsigned OemCodePage() {
    return kCodePageUtf8;
}

std::string Utf16ToCodePage(unsigned codePage, std::u16string_view text) {
    if (codePage == kCodePageUtf8) {
        return Utf16ToUtf8(text);
    }
    return Convert(IconvName(codePage), "UTF-16LE", reinterpret_cast<const char*>(text.data()),
                   text.size() * sizeof(char16_t), sizeof(char16_t), "?");
}

std::u16string CodePageToUtf16(unsigned codePage, std::string_view text) {
    if (codePage == kCodePageUtf8) {
        return Utf8ToUtf16(text);
    }
    std::string bytes = Convert("UTF-16LE", IconvName(codePage), text.data(), text.size(), 1,
                                std::string("\xFD\xFF", 2));  // U+FFFD
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return out;
}

}  // namespace app
