#pragma once
// The base library's two string holders and the UTF conversions the library itself
// needs at its system boundary (POSIX paths are UTF-8, Win32 paths UTF-16).
#include <cstddef>
#include <string>
#include <string_view>

namespace qxlib {
namespace string {

// Appends code point c to out as UTF-8 (1 to 4 bytes).
void AppendUtf8(std::string& out, char32_t c);

// The one UTF-8 decoder. Reads the character at text[pos] (pos < length) into c and
// moves pos past it. A bad sequence (a stray or impossible byte, an overlong form, a
// surrogate, a value past U+10FFFF, a character cut short) gives U+FFFD and false, and
// pos moves past the longest start of it that some valid character shares, at least one
// byte: the Unicode standard's "maximal subpart" rule, which browsers follow too.
bool DecodeUtf8(const char* text, size_t length, size_t& pos, char32_t& c);
// Whether all of text is well-formed UTF-8.
bool IsValidUtf8(const char* text, size_t length);

// A NUL-terminated narrow text on the heap (null while empty). The socket layer hands
// its text to narrow system calls. Owned by one thread at a time.
class CAnsiString {
public:
    CAnsiString() = default;
    explicit CAnsiString(const char* text);
    CAnsiString(const char* text, size_t length);
    CAnsiString(CAnsiString&& other) noexcept;
    CAnsiString& operator=(CAnsiString&& other) noexcept;
    CAnsiString(const CAnsiString&) = delete;
    CAnsiString& operator=(const CAnsiString&) = delete;
    virtual ~CAnsiString();

    // Resizes buffer to bytes and returns it; 0 bytes frees it and returns null.
    virtual char* Reallocate(char* buffer, size_t bytes);

    // The text, or "" while empty; Data() is null while empty.
    const char* c_str() const { return buffer_ ? buffer_ : ""; }
    const char* Data() const { return buffer_; }
    size_t Length() const;
    bool Empty() const { return !buffer_ || !buffer_[0]; }

protected:
    char* buffer_ = nullptr;
};

// A NUL-terminated UTF-16 text on the heap (null while empty); ToAnsi narrows it to
// the system ANSI code page (UTF-8 on POSIX). Owned by one thread at a time.
class CWideString {
public:
    CWideString() = default;
    explicit CWideString(const char16_t* text);
    CWideString(CWideString&& other) noexcept;
    CWideString& operator=(CWideString&& other) noexcept;
    CWideString(const CWideString&) = delete;
    CWideString& operator=(const CWideString&) = delete;
    virtual ~CWideString();

    virtual char16_t* Reallocate(char16_t* buffer, size_t bytes);

    const char16_t* c_str() const { return buffer_ ? buffer_ : u""; }
    const char16_t* Data() const { return buffer_; }
    size_t Length() const;
    bool Empty() const { return !buffer_ || !buffer_[0]; }

    // A new narrow copy in the system ANSI code page; empty for an empty text.
    CAnsiString ToAnsi() const;

protected:
    char16_t* buffer_ = nullptr;
};

// UTF-16 and UTF-8; an unpaired surrogate or a bad UTF-8 sequence (as DecodeUtf8 cuts
// them) becomes U+FFFD.
std::string Utf16ToUtf8(const char16_t* text, size_t length);
std::string Utf16ToUtf8(const char16_t* text);
std::u16string Utf8ToUtf16(const char* text, size_t length);
std::u16string Utf8ToUtf16(const std::string& text);
size_t Utf16Length(const char16_t* text);

// The text as XML character data and attribute value: & < > " ' become entities, and the
// control characters that XML 1.0 forbids (below 0x20, except tab, line feed and carriage
// return) are dropped.
std::string XmlEscape(std::string_view text);

// The value of one hexadecimal digit (either case), or -1 for any other character.
int HexValue(char c);

#ifdef _WIN32
// The core's UTF-16 text where a wide Win32 call wants wchar_t, and back: the same
// 16-bit units (wchar_t is UTF-16 on Windows), so a view, no copy. Valid while the text
// lives unchanged.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t holds UTF-16 units on Windows");
inline const wchar_t* WinText(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}
inline const wchar_t* WinText(const std::u16string& text) {
    return WinText(text.c_str());
}
inline wchar_t* WinBuffer(char16_t* text) {
    return reinterpret_cast<wchar_t*>(text);
}
inline const char16_t* CoreText(const wchar_t* text) {
    return reinterpret_cast<const char16_t*>(text);
}
#endif

// The platform part: text in the system ANSI code page.
std::string Utf16ToAnsi(const char16_t* text, size_t length);

}  // namespace string
}  // namespace qxlib
