// The string holders and the portable UTF-8/UTF-16 conversions.
#include "qxlib/string/strings.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace qxlib {
namespace string {

namespace {
// Holds narrow and UTF-16 texts in heap buffers and converts between UTF-8 and UTF-16 one code
// point at a time. Both holders get and free their memory through one resize helper, and a null
// buffer stands for the empty text. UTF-16 input is joined into code points and encoded by
// AppendUtf8; UTF-8 input goes through DecodeUtf8, which both the validity check and the
// conversion to UTF-16 rely on. Small helpers for XML text and hexadecimal digits complete the
// set.
void* Resize(void* buffer, size_t bytes) {
    // Handled apart because realloc with size 0 does not reliably free the block and return null.
    if (bytes == 0) {
        std::free(buffer);
        return nullptr;
    }
    void* p = std::realloc(buffer, bytes);
    if (!p) {
        std::abort();  // as for any allocation failure in the library
    }
    return p;
}

}  // namespace

// Does not check c: a surrogate would come out as three bytes, so callers replace it first. U+20AC
// takes the third branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

CAnsiString::CAnsiString(const char* text) : CAnsiString(text, text ? std::strlen(text) : 0) {}

// Copies length bytes, even past a NUL inside them, but Length() counts only up to the first NUL.
CAnsiString::CAnsiString(const char* text, size_t length) {
    if (text && length > 0) {
        buffer_ = Reallocate(nullptr, length + 1);
        std::memcpy(buffer_, text, length);
        buffer_[length] = '\0';
    }
}

CAnsiString::CAnsiString(CAnsiString&& other) noexcept : buffer_(other.buffer_) {
    other.buffer_ = nullptr;
}

CAnsiString& CAnsiString::operator=(CAnsiString&& other) noexcept {
    // The old text moves into other and is freed when other is destroyed or given a new text to
    // hold; assigning an object to itself changes nothing.
    std::swap(buffer_, other.buffer_);
    return *this;
}

CAnsiString::~CAnsiString() {
    buffer_ = CAnsiString::Reallocate(buffer_, 0);
}

// Leaves buffer_ alone: the old pointer may be dead afterwards, so the caller must store the
// result.
char* CAnsiString::Reallocate(char* buffer, size_t bytes) {
    return static_cast<char*>(Resize(buffer, bytes));
}

size_t CAnsiString::Length() const {
    return buffer_ ? std::strlen(buffer_) : 0;
}

CWideString::CWideString(const char16_t* text) {
    size_t length = Utf16Length(text);
    if (length > 0) {
        buffer_ = Reallocate(nullptr, (length + 1) * sizeof(char16_t));
        std::memcpy(buffer_, text, length * sizeof(char16_t));
        buffer_[length] = u'\0';
    }
}

CWideString::CWideString(CWideString&& other) noexcept : buffer_(other.buffer_) {
    other.buffer_ = nullptr;
}

CWideString& CWideString::operator=(CWideString&& other) noexcept {
    std::swap(buffer_, other.buffer_);
    return *this;
}

CWideString::~CWideString() {
    buffer_ = CWideString::Reallocate(buffer_, 0);
}

// The size is in bytes, not UTF-16 units; a text of 3 units needs 8 with its NUL.
char16_t* CWideString::Reallocate(char16_t* buffer, size_t bytes) {
    return static_cast<char16_t*>(Resize(buffer, bytes));
}

size_t CWideString::Length() const {
    return Utf16Length(buffer_);
}

CAnsiString CWideString::ToAnsi() const {
    size_t length = Length();
    if (length == 0) {
        return CAnsiString();
    }
    std::string narrow = Utf16ToAnsi(buffer_, length);
    // An empty conversion result leaves the new holder's buffer null, like an empty source.
    return CAnsiString(narrow.data(), narrow.size());
}

size_t Utf16Length(const char16_t* text) {
    size_t n = 0;
    if (text) {
        while (text[n]) {
            ++n;
        }
    }
    return n;
}

std::string Utf16ToUtf8(const char16_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step of i skips
            // the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Reached by a high surrogate without a low one after it, or by a lone low one. Only
            // this unit is replaced; the next is read on its own.
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string Utf16ToUtf8(const char16_t* text) {
    return Utf16ToUtf8(text, Utf16Length(text));
}

bool DecodeUtf8(const char* text, size_t length, size_t& pos, char32_t& c) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    unsigned char b = s[pos++];
    if (b < 0x80) {
        c = b;
        return true;
    }
    // Set before any check, so each false return below leaves U+FFFD in c.
    c = 0xFFFD;
    size_t more = 0;
    char32_t v = 0;
    // The range of the first continuation byte; the lead alone rules out overlong forms,
    // surrogates and values past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) {
        more = 1;
        v = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2;
        v = b & 0x0F;
        // After E0 a byte below A0 would be overlong; after ED one above 9F would be a surrogate.
        // F0 and F4 are narrowed likewise below.
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3;
        v = b & 0x07;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return false;
    }
    for (; more > 0; --more) {
        // The offending byte is not consumed, so the next call starts with it: E2 82 41 fails with
        // pos after 82, and the 41 then decodes as A.
        if (pos >= length || s[pos] < low || s[pos] > high) {
            return false;
        }
        v = (v << 6) | (s[pos++] & 0x3F);
        // Only the first continuation byte has a narrowed range; later ones may be anything from
        // 80 to BF.
        low = 0x80;
        high = 0xBF;
    }
    c = v;
    return true;
}

bool IsValidUtf8(const char* text, size_t length) {
    size_t pos = 0;
    char32_t c = 0;
    while (pos < length) {
        if (!DecodeUtf8(text, length, pos, c)) {
            return false;
        }
    }
    return true;
}

std::u16string Utf8ToUtf16(const char* text, size_t length) {
    std::u16string out;
    // Enough for the whole result, as no sequence yields more units than it has bytes: four bytes
    // give two units.
    out.reserve(length);
    size_t pos = 0;
    char32_t c = 0;
    while (pos < length) {
        // The result can be ignored: c is already U+FFFD for a bad sequence, and pos moves at
        // least one byte, so the loop ends.
        DecodeUtf8(text, length, pos, c);
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give D83D
            // DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
    return Utf8ToUtf16(text.data(), text.size());
}

std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the & of an added entity is not escaped again; text that is
    // already escaped is, and &lt; becomes &amp;lt;.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\t':
            case '\n':
            case '\r':
                out += c;
                break;
            default:
                // XML 1.0 allows no other control character, not even as a reference: a
                // parser stops at one, and the rest of the document is lost.
                if (static_cast<unsigned char>(c) >= 0x20) {
                    // The cast to unsigned keeps UTF-8 bytes from 0x80 up, which are negative
                    // where char is signed and would be dropped.
                    out += c;
                }
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace string
}  // namespace qxlib
