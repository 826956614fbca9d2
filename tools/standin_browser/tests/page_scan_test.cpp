// The stand-in browser's page scanner and address resolution: what a page shows (title,
// text, links with their targets, frames) from well-formed and broken markup, and the
// absolute addresses that its links and frames lead to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/standin_browser/page_scan.h"

namespace {

using standin::PageBlock;
using standin::ResolveUrl;
using standin::ScannedPage;
using standin::ScanPage;

// The blocks as one line each: "T:text", "L:href|target|text", "F:src".
std::vector<std::string> Lines(const ScannedPage& page) {
    std::vector<std::string> out;
    for (const PageBlock& b : page.blocks) {
        switch (b.kind) {
            case PageBlock::kText:
                out.push_back("T:" + b.text);
                break;
            case PageBlock::kLink: {
                // A block's index counts within the vector of its own kind, links here and frames
                // below, not within blocks. With at() a wrong index throws and fails the running
                // test instead of reading past the end.
                const auto& l = page.links.at(b.index);
                out.push_back("L:" + l.href + "|" + l.target + "|" + l.text);
                break;
            }
            case PageBlock::kFrame:
                out.push_back("F:" + page.frames.at(b.index).src);
                break;
        }
    }
    return out;
}

TEST(PageScan, ReadsTitleTextLinksAndFramesInPageOrder) {
    // The markup mixes upper and lower case tags, quoted and bare attribute values and runs of
    // white space. It also puts an anchor inside a script string and another inside a comment, and
    // neither may show up as a link.
    ScannedPage page = ScanPage(
        "<!DOCTYPE html><html><head><TITLE> Login  page </TITLE>"
        "<style>body { color: red }</style><script>var a = '<a href=x>';</script></head>"
        "<body><h1>Welcome</h1><p>Please\n  sign   in <b>now</b>.</p>"
        "<a href=\"next.html\">Next page</a>"
        "<A HREF='popup.html' TARGET=_blank>Pop <i>up</i></A>"
        "<iframe src=\"frame.html\" width=200>no frames here</iframe>"
        "<!-- <a href=\"hidden\">hidden</a> --><div>after</div></body></html>");
    EXPECT_EQ(page.title, "Login page");
    // The headings, paragraphs and links each start a new block, while the inline b and i tags
    // leave the text around them joined: "Please\n  sign   in <b>now</b>." comes out as "Please
    // sign in now." The text inside the iframe is dropped, and a link without a target has nothing
    // between the two bars.
    EXPECT_EQ(Lines(page), (std::vector<std::string>{
                               "T:Welcome",
                               "T:Please sign in now.",
                               "L:next.html||Next page",
                               "L:popup.html|_blank|Pop up",
                               "F:frame.html",
                               "T:after",
                           }));
    // Lines() shows only the links and frames that a block points to, so the sizes are checked
    // too. An anchor picked up from the script or the comment would make the count 3 or more even
    // if no block used it.
    ASSERT_EQ(page.links.size(), 2u);
    ASSERT_EQ(page.frames.size(), 1u);
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct ScanCase {
    const char* name;
    const char* html;
    // The expected blocks in the format of Lines(); an empty list means that the page shows
    // nothing.
    std::vector<std::string> lines;
};

class PageScanCases : public ::testing::TestWithParam<ScanCase> {};

TEST_P(PageScanCases, ShowsWhatABrowserWould) {
    EXPECT_EQ(Lines(ScanPage(GetParam().html)), GetParam().lines);
}

// In the entity rows 0x110000 lies just past the last code point, 0 is not accepted either, and
// 99999999999999 does not fit in 32 bits; each gives U+FFFD, the bytes EF BF BD. "&#x43 " counts
// without its semicolon, while an unknown name and a bare & stay as text. The literal after \xA0
// is split because the b would be read as another hex digit. A bare value runs up to white space
// or >, so href=a/ keeps its slash.
INSTANTIATE_TEST_SUITE_P(
    Markup, PageScanCases,
    ::testing::Values(
        ScanCase{"Entities",
                 "a &amp; b &lt;c&gt; &quot;d&quot; &#65;&#x42;&#x43 &bogus; &",
                 {"T:a & b <c> \"d\" ABC &bogus; &"}},
        ScanCase{"NumericEntityOutOfRange",
                 "&#x110000;&#0;&#99999999999999;",
                 {"T:\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
        ScanCase{"NonBreakingSpaceStays",
                 "a&nbsp;b",
                 {"T:a\xC2\xA0"
                  "b"}},
        ScanCase{"AttributeEntitiesAndSpaces",
                 "<a href=' /login?a=1&amp;b=2 '>go</a>",
                 {"L:/login?a=1&b=2||go"}},
        ScanCase{"LinkWithoutTextShowsHref", "<a href=\"x.html\"></a>", {"L:x.html||x.html"}},
        ScanCase{"AnchorWithoutHrefIsText", "<a name=top>top</a> text", {"T:top text"}},
        ScanCase{
            "UnclosedLinkEndsAtNextLink", "<a href=1>one<a href=2>two", {"L:1||one", "L:2||two"}},
        ScanCase{"BlockInsideLinkIsASpace", "<a href=1>one<br>two</a>", {"L:1||one two"}},
        ScanCase{"FrameWithoutSrcIsIgnored", "<iframe>x</iframe>y", {"T:y"}},
        ScanCase{"FrameTag",
                 "<frameset><frame src=left.html><frame src=right.html></frameset>",
                 {"F:left.html", "F:right.html"}},
        ScanCase{"UnterminatedComment", "a<!-- b <a href=x>", {"T:a"}},
        ScanCase{"UnterminatedScript", "a<script>b", {"T:a"}},
        ScanCase{"ScriptEndNeedsItsName", "<script>x</scripts>y</script>z", {"T:z"}},
        ScanCase{"UnterminatedTag", "a<a href=\"x", {"T:a", "L:x||x"}},
        ScanCase{"StrayLessThan", "1 < 2 <3 </> <= x", {"T:1 < 2 <3 <= x"}},
        ScanCase{"ProcessingInstruction", "<?xml version=1?>a", {"T:a"}},
        ScanCase{"EmptyInput", "", {}}, ScanCase{"OnlyWhiteSpace", " \n\t ", {}},
        ScanCase{"UnquotedValueEndsAtSpace",
                 "<a href=a.html target=_top class=x>t</a>",
                 {"L:a.html|_top|t"}},
        ScanCase{"SelfClosingSlash", "<a href=a/>t</a>", {"L:a/||t"}},
        ScanCase{"EqualsWithoutValue", "<a href= >t</a>", {"L:||t"}}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

TEST(PageScan, FirstTitleAndBaseCount) {
    ScannedPage page = ScanPage(
        "<base href=\" http://127.0.0.1:1/dir/ \"><base href=/other/>"
        "<title>One &amp; two</title><title>Three</title>");
    // The second title and the second base are ignored. Entities in the title are decoded, and the
    // spaces around the base address are trimmed.
    EXPECT_EQ(page.title, "One & two");
    EXPECT_EQ(page.base, "http://127.0.0.1:1/dir/");
    // Title and base describe the page but are not shown on it, so they leave no blocks.
    EXPECT_TRUE(page.blocks.empty());
}

TEST(PageScan, UnterminatedTitleTakesTheRest) {
    // Markup inside a title is plain text: without an end tag the anchor is kept as written and
    // the title runs to the end of the input.
    EXPECT_EQ(ScanPage("<title>abc <a href=x>").title, "abc <a href=x>");
}

TEST(PageScan, ArbitraryBytesGiveSomeResult) {
    std::string junk;
    // Because 7919 is odd, the products modulo 256 pass through all 256 byte values before they
    // repeat, NUL, < and & among them; 4096 bytes make 16 such rounds. The largest product, about
    // 32 million, fits in an int.
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 7919) % 256);
    // The input now ends inside a quoted attribute value, with neither the quote nor the tag
    // closed.
    junk += "<a href='";
    ScannedPage page = ScanPage(junk);
    for (const PageBlock& b : page.blocks) {
        // What the scanner makes of the junk is left open; only the rule that Lines() depends on
        // is checked, that each index points into its vector.
        if (b.kind == PageBlock::kLink) {
            EXPECT_LT(b.index, page.links.size());
        }
        if (b.kind == PageBlock::kFrame) {
            EXPECT_LT(b.index, page.frames.size());
        }
    }
}

struct ResolveCase {
    const char* base;
    const char* ref;
    const char* expected;
};

class ResolveCases : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveCases, GivesTheAbsoluteAddress) {
    // The suites below pass no name function, so their tests are only numbered; printing base and
    // reference tells which row failed.
    EXPECT_EQ(ResolveUrl(GetParam().base, GetParam().ref), GetParam().expected)
        << GetParam().base << " + " << GetParam().ref;
}

// RFC 3986, section 5.4, with its base.
constexpr const char* kRfcBase = "http://a/b/c/d;p?q";
// The base path is /b/c/d;p, and a relative path replaces its last segment. "../../../g" climbs
// from /b/c/ to the root, the surplus ".." is dropped, and /g remains. "?y" keeps d;p but replaces
// the query, and "#s" keeps the query as well. In "g;x=1/../y" the whole segment "g;x=1" is
// removed, parameters included.
INSTANTIATE_TEST_SUITE_P(
    Rfc3986, ResolveCases,
    ::testing::Values(
        ResolveCase{kRfcBase, "g:h", "g:h"}, ResolveCase{kRfcBase, "g", "http://a/b/c/g"},
        ResolveCase{kRfcBase, "./g", "http://a/b/c/g"},
        ResolveCase{kRfcBase, "g/", "http://a/b/c/g/"}, ResolveCase{kRfcBase, "/g", "http://a/g"},
        ResolveCase{kRfcBase, "//g", "http://g"}, ResolveCase{kRfcBase, "?y", "http://a/b/c/d;p?y"},
        ResolveCase{kRfcBase, "g?y", "http://a/b/c/g?y"},
        ResolveCase{kRfcBase, "#s", "http://a/b/c/d;p?q#s"},
        ResolveCase{kRfcBase, "g#s", "http://a/b/c/g#s"},
        ResolveCase{kRfcBase, ";x", "http://a/b/c/;x"},
        ResolveCase{kRfcBase, "", "http://a/b/c/d;p?q"},
        ResolveCase{kRfcBase, ".", "http://a/b/c/"}, ResolveCase{kRfcBase, "./", "http://a/b/c/"},
        ResolveCase{kRfcBase, "..", "http://a/b/"}, ResolveCase{kRfcBase, "../g", "http://a/b/g"},
        ResolveCase{kRfcBase, "../..", "http://a/"}, ResolveCase{kRfcBase, "../../g", "http://a/g"},
        ResolveCase{kRfcBase, "../../../g", "http://a/g"},
        ResolveCase{kRfcBase, "/./g", "http://a/g"}, ResolveCase{kRfcBase, "/../g", "http://a/g"},
        ResolveCase{kRfcBase, "g.", "http://a/b/c/g."},
        ResolveCase{kRfcBase, "..g", "http://a/b/c/..g"},
        ResolveCase{kRfcBase, "./../g", "http://a/b/g"},
        ResolveCase{kRfcBase, "g/./h", "http://a/b/c/g/h"},
        ResolveCase{kRfcBase, "g/../h", "http://a/b/c/h"},
        ResolveCase{kRfcBase, "g;x=1/../y", "http://a/b/c/y"}));

// White space around a reference is trimmed and a tab within it is removed, so "api/lo\tgin.php"
// reads "api/login.php". A base without a path counts as "/", and its scheme comes out in lower
// case. With about:blank or an empty base there is nothing to resolve against, so the reference
// comes back as it is. A lone "#" replaces the old fragment with an empty one and keeps the mark.
INSTANTIATE_TEST_SUITE_P(Pages, ResolveCases,
                         ::testing::Values(
                             // Game links pass through untouched.
                             ResolveCase{"http://127.0.0.1:8080/login/", "client://loadgame|abc",
                                         "client://loadgame|abc"},
                             ResolveCase{"http://127.0.0.1:8080/login/", "  next.html\n",
                                         "http://127.0.0.1:8080/login/next.html"},
                             ResolveCase{"http://127.0.0.1:8080", "next.html",
                                         "http://127.0.0.1:8080/next.html"},
                             ResolveCase{"http://127.0.0.1:8080/a/b.html", "api/lo\tgin.php?u=1",
                                         "http://127.0.0.1:8080/a/api/login.php?u=1"},
                             ResolveCase{"HTTP://127.0.0.1/x", "y", "http://127.0.0.1/y"},
                             ResolveCase{"about:blank", "next.html", "next.html"},
                             ResolveCase{"", "next.html", "next.html"},
                             ResolveCase{"http://127.0.0.1/x#frag", "#", "http://127.0.0.1/x#"}));

}  // namespace
