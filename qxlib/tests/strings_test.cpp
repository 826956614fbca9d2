#include "qxlib/string/strings.h"

#include <gtest/gtest.h>

#include <string>

using namespace qxlib::string;

namespace {

TEST(StringsTest, HoldersCopyTheirTextAndAreNullWhenEmpty) {
    CWideString none(nullptr);
    EXPECT_EQ(none.Data(), nullptr);
    EXPECT_EQ(std::u16string(none.c_str()), u"");
    EXPECT_TRUE(none.ToAnsi().Empty());

    char16_t source[] = u"host.example";
    CWideString host(source);
    source[0] = u'X';
    EXPECT_EQ(std::u16string(host.c_str()), u"host.example");
    EXPECT_EQ(host.Length(), 12u);
    CAnsiString narrow = host.ToAnsi();
    EXPECT_STREQ(narrow.c_str(), "host.example");

    CWideString moved(std::move(host));
    EXPECT_EQ(std::u16string(moved.c_str()), u"host.example");

    CAnsiString empty("");
    EXPECT_EQ(empty.Data(), nullptr);
}

TEST(StringsTest, Utf8AndUtf16ConvertBothWays) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"plain/path.swf", u"plain/path.swf"},
        {"\xE8\xB5\x84\xE6\xBA\x90", u"\u8D44\u6E90"},  // two CJK characters
        {"\xF0\x9F\x98\x80", u"\U0001F600"},            // a surrogate pair
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        // The edges of the ranges that the first continuation byte narrows.
        {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80", u"\u0800\uD7FF\uE000"},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", u"\U00010000\U0010FFFF"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(IsValidUtf8(c.utf8.data(), c.utf8.size())) << c.utf8;
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(Utf16ToUtf8(c.utf16.c_str()), c.utf8) << c.utf8;
    }
}

TEST(StringsTest, BrokenSequencesBecomeReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong '/' must not turn into a separator
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},  // overlong three-byte '/'
        {"\xE8\xB5", u"\uFFFD"},                  // cut at the end: one start, one mark
        {"\xF0\x9F\x98x", u"\uFFFDx"},            // cut short by the next character
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\x80\xBF", u"\uFFFD\uFFFD"},                      // stray continuation bytes
        {"\xF5\x80", u"\uFFFD\uFFFD"},                      // a lead that no character has
        {"\xEF\xBF\xBD", u"\uFFFD"},                        // U+FFFD itself is well-formed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
        // The frame check and the conversion share one decoder: only the last row is valid.
        EXPECT_EQ(IsValidUtf8(c.utf8.data(), c.utf8.size()), c.utf8 == "\xEF\xBF\xBD") << c.utf8;
    }
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(Utf16ToUtf8(lone),
              "a\xEF\xBF\xBD"
              "b");
}

}  // namespace

TEST(StringsTest, HexValueReadsBothCasesAndRefusesTheNeighbours) {
    struct Case {
        char c;
        int value;
    };
    // The characters on each side of the three digit ranges are not digits.
    const Case cases[] = {{'0', 0},  {'9', 9},  {'a', 10},  {'f', 15},   {'A', 10},
                          {'F', 15}, {'/', -1}, {':', -1},  {'`', -1},   {'g', -1},
                          {'@', -1}, {'G', -1}, {'\0', -1}, {'\xE6', -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.c));
        EXPECT_EQ(HexValue(c.c), c.value);
    }
}

TEST(StringsTest, XmlEscapeTurnsMarkupIntoEntitiesAndDropsForbiddenControls) {
    struct Case {
        std::string text, escaped;
    };
    const Case cases[] = {
        {"", ""},
        {"plain 汉字", "plain 汉字"},
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        {"&amp;", "&amp;amp;"},  // escaped again, never taken as an entity
        // XML 1.0 has no place for other control characters: they go.
        {std::string("nul\0in", 6), "nulin"},
        {"a\x01\x08\x0B\x0C\x0E\x1F\x1b[31mb", "a[31mb"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {"\x7F\xC2\x85", "\x7F\xC2\x85"},  // DEL and C1 controls are XML 1.0 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(XmlEscape(c.text), c.escaped);
    }
}
