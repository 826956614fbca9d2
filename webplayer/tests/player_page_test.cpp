#include "webplayer/player_page.h"

#include <gtest/gtest.h>

namespace webplayer {
namespace {

TEST(PlayerPage, JsStringLiteralByCase) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"</script><!--", "\"\\u003c/script\\u003e\\u003c!--\""},
        {"a\"b\\c'd", "\"a\\\"b\\\\c'd\""},
        {"l1\nl2\r\t\x01", "\"l1\\nl2\\r\\t\\u0001\""},
        {"a&b", "\"a\\u0026b\""},
        {"游戏 é", "\"游戏 é\""},
        {"\xE2\x80\xA8|\xE2\x80\xA9", "\"\\u2028|\\u2029\""},
        // Not UTF-8: a lone continuation byte, a cut sequence, an overlong '<', a surrogate.
        {"a\x80z", "\"a\xEF\xBF\xBDz\""},
        {"a\xE6\xB8", "\"a\xEF\xBF\xBD\""},
        {"\xC0\xBC", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xF0\x9F\x8E\xAE", "\"\xF0\x9F\x8E\xAE\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(JsStringLiteral(c.in), c.out);
    }
}

TEST(PlayerPage, HtmlTextByCase) {
    EXPECT_EQ(HtmlText("<b>&\"'</title>"), "&lt;b&gt;&amp;&quot;&#39;&lt;/title&gt;");
    EXPECT_EQ(HtmlText("a\nb\x80"), "a b\xEF\xBF\xBD");
    EXPECT_EQ(HtmlText("游戏"), "游戏");
}

PlayerPageOptions Hostile() {
    PlayerPageOptions o;
    o.port = 5123;
    o.secret = "00112233445566778899aabbccddeeff";
    o.movieName = "Game\"</script>.swf";
    o.flashVars = "a=1&b=</script><script>alert(1)</script>";
    o.gameParameters = "connectPort=5123&x=\"q\"\n\u2028&@TITLE@";
    o.title = "</title><script>alert(2)</script> 游戏 @MOVIE@";
    o.width = 1000;
    o.height = 640;
    return o;
}

TEST(PlayerPage, InsertedTextsStayInTheirPlace) {
    std::string page = WritePlayerPage(Hostile());
    // One script block of the page's own and the loader: no inserted text closes one.
    size_t scripts = 0;
    for (size_t at = page.find("</script>"); at != std::string::npos;
         at = page.find("</script>", at + 1)) {
        ++scripts;
    }
    EXPECT_EQ(scripts, 2u);
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_NE(
        page.find(
            "<title>&lt;/title&gt;&lt;script&gt;alert(2)&lt;/script&gt; 游戏 @MOVIE@</title>"),
        std::string::npos);
    EXPECT_NE(page.find("const movie = \"/Game\\\"\\u003c/script\\u003e.swf\";"),
              std::string::npos);
    EXPECT_NE(
        page.find(
            "const flashVars = \"a=1\\u0026b=\\u003c/script\\u003e\\u003cscript\\u003ealert(1)"
            "\\u003c/script\\u003e\";"),
        std::string::npos);
    // A placeholder inside a text is not replaced again.
    EXPECT_NE(page.find("const gameParameters = "
                        "\"connectPort=5123\\u0026x=\\\"q\\\"\\n\\u2028\\u0026@TITLE@\";"),
              std::string::npos);
}

TEST(PlayerPage, AddressesAndSettings) {
    std::string page = WritePlayerPage(Hostile());
    const char* wanted[] = {
        "<meta charset=\"utf-8\">",
        "<link rel=\"icon\" href=\"data:,\">",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one tag, split by the formatter.
        // Ruffle and the movie at their stable addresses: the secret changes every start.
        "<script src=\"/webplayer/ruffle.js\"></script>",
        "publicPath: \"/webplayer/\",",
        "const bridgeUrl = \"ws://127.0.0.1:5123/00112233445566778899aabbccddeeff/bridge\";",
        "const socketUrl = \"ws://127.0.0.1:5123/00112233445566778899aabbccddeeff/socket\";",
        "const connectPort = 5123;",
        "{ host: \"127.0.0.1\", port: connectPort, proxyUrl: socketUrl }",
        "{ host: \"localhost\", port: connectPort, proxyUrl: socketUrl }",
        "allowScriptAccess: true,",
        "autoplay: \"on\",",
        "unmuteOverlay: \"hidden\",",
        "splashScreen: false,",
        "min-width: 1000px; min-height: 640px;",
    };
    for (const char* w : wanted) {
        EXPECT_NE(page.find(w), std::string::npos) << w;
    }
    // The secret guards the page's sockets only: two in the page, none elsewhere.
    size_t secrets = 0;
    for (size_t at = page.find(Hostile().secret); at != std::string::npos;
         at = page.find(Hostile().secret, at + 1)) {
        ++secrets;
    }
    EXPECT_EQ(secrets, 2u);
    PlayerPageOptions plain = Hostile();
    plain.title = "t";
    plain.gameParameters = "p";
    EXPECT_EQ(WritePlayerPage(plain).find('@'), std::string::npos) << "a placeholder was left";
}

TEST(PlayerPage, IconIsTheExecutablesOwn) {
    EXPECT_EQ(IconDataAddress(""), "");
    EXPECT_EQ(IconDataAddress(std::string("\0\0\1\0", 4)), "data:image/x-icon;base64,AAABAA==");
    PlayerPageOptions o = Hostile();
    o.iconHref = IconDataAddress(std::string("\0\0\1\0", 4));
    EXPECT_NE(
        WritePlayerPage(o).find("<link rel=\"icon\" href=\"data:image/x-icon;base64,AAABAA==\">"),
        std::string::npos);
    o.iconHref = "x\"><script>alert(3)</script>";
    std::string page = WritePlayerPage(o);
    EXPECT_EQ(page.find("<script>alert(3)"), std::string::npos);
    EXPECT_NE(page.find("href=\"x&quot;&gt;&lt;script&gt;"), std::string::npos);
}

TEST(PlayerPage, PageCommands) {
    EXPECT_EQ(PageTitleCommand("Level \"1\" </script>\n"),
              "{\"page\":\"title\",\"text\":\"Level \\\"1\\\" \\u003c/script\\u003e\\n\"}");
    EXPECT_EQ(PageFullScreenCommand(true), "{\"page\":\"fullscreen\",\"on\":true}");
    EXPECT_EQ(PageFullScreenCommand(false), "{\"page\":\"fullscreen\",\"on\":false}");
    EXPECT_EQ(PageCloseCommand(), "{\"page\":\"close\"}");
}

}  // namespace
}  // namespace webplayer
