// The stand-in movie's language: parameter text, plans, documents, test channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/standin_flash/movie_script.h"

namespace {

using namespace standin_flash;

// Puts text between the tags as it stands, so each case writes its own entities.
std::string InitDocument(const std::string& text) {
    return "<invoke name=\"_InitGameParams\"><arguments><string>" + text +
           "</string></arguments></invoke>";
}

// An empty result stands both for an empty attribute and for text without a usable one: an
// unclosed quote, a root that is not lower-case invoke, or no text. Leading blanks, further
// attributes and a missing end tag do no harm.
TEST(MovieScript, InvokeNameIsTheRootNameAttribute) {
    const struct {
        const char* document;
        const char* name;
    } cases[] = {
        {"<invoke name=\"ClientCallJs\"><arguments></arguments></invoke>", "ClientCallJs"},
        {"  <invoke name=\"!1\" returntype=\"xml\">", "!1"},
        {"<invoke name=\"\">", ""},
        {"<invoke name=\"unterminated", ""},
        {"<Invoke name=\"x\">", ""},
        {"<call name=\"x\">", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.name, InvokeName(c.document)) << c.document;
    }
}

TEST(MovieScript, InitGameParamsTextHasItsEntitiesDecoded) {
    std::string text;
    // Just the XML layer is undone here: &amp; becomes & while %41 stays, because percent signs
    // are decoded later, after the split into pairs.
    ASSERT_TRUE(InitGameParamsText(InitDocument("a=1&amp;b=&lt;x&gt;&amp;c=%41"), &text));
    EXPECT_EQ("a=1&b=<x>&c=%41", text);
    // A page that answered "</string><string>x" arrives as that text, in one string.
    ASSERT_TRUE(InitGameParamsText(InitDocument("ip=&lt;/string&gt;&lt;string&gt;x"), &text));
    EXPECT_EQ("ip=</string><string>x", text);
    ASSERT_TRUE(InitGameParamsText(InitDocument(""), &text));
    EXPECT_EQ("", text);
    // Another function's document is refused even with a string argument, and so is the right name
    // without one. The empty string above was accepted, so the return value tells "empty" from
    // "absent".
    EXPECT_FALSE(InitGameParamsText(
        "<invoke name=\"ClientCallJs\"><arguments><string>0</string></arguments></invoke>", &text));
    EXPECT_FALSE(
        InitGameParamsText("<invoke name=\"_InitGameParams\"><arguments></arguments>", &text));
}

// What cannot be decoded stays as written, down to a lone &. Numeric references become UTF-8: 4E2D
// gives three bytes, 1F600 four. The refused ones have no digits, a surrogate (D800), zero, one
// past the last code point (10FFFF), or a letter among decimal digits.
TEST(MovieScript, XmlDecoding) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"&amp;lt;", "&lt;"},  // decoded once
        {"&#60;&#x3C;&#X3c;", "<<<"},
        {"&#x4E2D;", "\xe4\xb8\xad"},
        {"&#x1F600;", "\xf0\x9f\x98\x80"},
        {"a & b", "a & b"},
        {"&unknown;", "&unknown;"},
        {"&#;&#x;&#xD800;&#0;&#x110000;&#12a;", "&#;&#x;&#xD800;&#0;&#x110000;&#12a;"},
        {"&amp", "&amp"},
        {"&", "&"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.out, XmlDecode(c.in)) << c.in;
    }
}

// A % and two hex digits of either case make one byte, and a % without them stays. A plus sign is
// not a blank. The result is not decoded again: %25%26 ends as %&.
TEST(MovieScript, PercentDecoding) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Level%201", "Level 1"}, {"%41%62", "Ab"}, {"%e4%B8%ad", "\xe4\xb8\xad"},
        {"100%", "100%"},         {"%4", "%4"},     {"%zz1", "%zz1"},
        {"a+b", "a+b"},           {"%25%26", "%&"}, {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.out, PercentDecode(c.in)) << c.in;
    }
}

TEST(MovieScript, ParamsSplitBeforeDecoding) {
    // The text is cut at each &, then at the first =, and decoded last. Decoding first would turn
    // 1%262 into 1&2 and cut it into two items. The empty item between && is dropped, and flag
    // gets an empty value.
    auto pairs = ParseParams("a=1%262&&flag&b=x=y&c=%3D");
    ASSERT_EQ(4u, pairs.size());
    EXPECT_EQ(std::make_pair(std::string("a"), std::string("1&2")), pairs[0]);
    EXPECT_EQ(std::make_pair(std::string("flag"), std::string()), pairs[1]);
    EXPECT_EQ(std::make_pair(std::string("b"), std::string("x=y")), pairs[2]);
    EXPECT_EQ(std::make_pair(std::string("c"), std::string("=")), pairs[3]);
}

TEST(MovieScript, PlanOfTheIssueExample) {
    MoviePlan plan = PlanFromParams("connectPort=3210&fetch=ui/a.png,b.bin&calls=3|6,Level%201|7");
    EXPECT_EQ(3210, plan.port);
    EXPECT_TRUE(plan.hasFetch);
    EXPECT_EQ((std::vector<std::string>{"ui/a.png", "b.bin"}), plan.fetch);
    // Bars part the calls and commas part the fields of one call, so 3|6,Level%201|7 gives three
    // calls, the second with two fields.
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"3"}, {"6", "Level 1"}, {"7"}}), plan.calls);
}

TEST(MovieScript, PlanDetails) {
    // Unknown keys are ignored; empty items are skipped, empty fields kept.
    MoviePlan plan = PlanFromParams("x=1&calls=9,,x||3&gameid=7&fetch=,a,,b,");
    EXPECT_EQ(0, plan.port);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), plan.fetch);
    // In 9,,x||3 the empty field stays, as dropping it would move x from third place to second.
    // The empty call between the two bars is gone.
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"9", "", "x"}, {"3"}}), plan.calls);

    // A later key wins; a port that is no port is none.
    for (const char* port : {"0", "65536", "-1", "12a", "", "123456", " 80"}) {
        // A port is digits alone, from 1 to 65535. A sign, a letter or a leading blank spoils it,
        // and 0 is also the value for "no port given".
        EXPECT_EQ(0, PlanFromParams(std::string("connectPort=") + port).port) << port;
    }
    EXPECT_EQ(65535, PlanFromParams("connectPort=1&connectPort=65535").port);
    // A repeated key replaces the earlier list and does not add to it.
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"2"}}),
              PlanFromParams("calls=1&calls=2").calls);
    EXPECT_FALSE(PlanFromParams("connectPort=80").hasFetch);
}

TEST(MovieScript, JsCallClientDocumentEscapesItsFields) {
    EXPECT_EQ(
        "<invoke name=\"JsCallClient\" returntype=\"xml\"><arguments><string>6</string>"
        "<string>Level 1</string></arguments></invoke>",
        JsCallClientDocument({"6", "Level 1"}));
    // The characters that XML gives a meaning are escaped. An empty field still makes a string
    // element, so the receiver sees the same number of arguments.
    EXPECT_EQ(
        "<invoke name=\"JsCallClient\" returntype=\"xml\"><arguments><string>11</string>"
        "<string>a&lt;b&gt;&amp;&quot;c</string><string></string></arguments></invoke>",
        JsCallClientDocument({"11", "a<b>&\"c", ""}));
    EXPECT_EQ("<invoke name=\"minimal\" returntype=\"xml\"><arguments></arguments></invoke>",
              InvokeDocument("minimal"));
}

// The first blank ends the kind and must be there: "FlashCall " is accepted with empty text,
// "FlashCall" is not. The kind is matched with its case. For FSCommand the first tab parts command
// and arguments, and later tabs stay in the arguments.
TEST(MovieScript, ChannelText) {
    const struct {
        const char* text;
        bool ok;
        ChannelEvent::Kind kind;
        const char* first;
        const char* second;
    } cases[] = {
        {"FlashCall <invoke name=\"quit\"/>", true, ChannelEvent::kFlashCall,
         "<invoke name=\"quit\"/>", ""},
        {"FlashCall ", true, ChannelEvent::kFlashCall, "", ""},
        {"FSCommand quit\tnow please", true, ChannelEvent::kFSCommand, "quit", "now please"},
        {"FSCommand start", true, ChannelEvent::kFSCommand, "start", ""},
        {"FSCommand a\tb\tc", true, ChannelEvent::kFSCommand, "a", "b\tc"},
        {"FlashCall", false, ChannelEvent::kFlashCall, "", ""},
        {"flashcall x", false, ChannelEvent::kFlashCall, "", ""},
        {"Play", false, ChannelEvent::kFlashCall, "", ""},
    };
    for (const auto& c : cases) {
        ChannelEvent event;
        ASSERT_EQ(c.ok, ParseChannelText(c.text, &event)) << c.text;
        // In the refused rows the kind is a filler, so nothing but the return value is checked.
        if (c.ok) {
            EXPECT_EQ(c.kind, event.kind) << c.text;
            EXPECT_EQ(c.first, event.first) << c.text;
            EXPECT_EQ(c.second, event.second) << c.text;
        }
    }
}

}  // namespace
