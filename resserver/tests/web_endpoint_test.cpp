// The web endpoints' decisions without a socket: how the first bytes are told apart, the
// request head parser, the routing with its security rules, and the handshake's value.
#include <gtest/gtest.h>

#include <string>

#include "resserver/protocol.h"
#include "resserver/web_endpoint.h"
#include "resserver/web_request.h"

namespace {

using resserver::OpeningKind;
using resserver::WebHeadStatus;
using resserver::WebRequest;
using resserver::WebRoute;

// Passes the length on its own, so a zero byte counts like any other; the policy case needs this,
// as its 22 characters and closing zero make the 23 bytes.
OpeningKind Classify(const std::string& bytes) {
    return resserver::ClassifyOpening(reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
}

// Each case is a snapshot of what has arrived so far, and the answer may be to wait: "GE" waits,
// "GET / HTTP/1.1" is taken as HTTP, while 21 letters with no blank are refused rather than waited
// on.
TEST(WebOpening, FirstBytesTellTheProtocolsApart) {
    const std::string tag(resserver::kClientTag, 4);
    const std::string frame("\xFF\xCC\xEE\xCC", 4);
    struct Case {
        std::string bytes;
        OpeningKind kind;
    } cases[] = {
        {"", OpeningKind::kNeedMore},
        {"QX", OpeningKind::kNeedMore},
        {tag, OpeningKind::kClientTag},
        {tag + frame, OpeningKind::kClientTag},
        // 23 bytes are the policy request whatever they hold, the tag's included.
        {std::string(23, 'p'), OpeningKind::kPolicy},
        {tag + std::string(19, 'x'), OpeningKind::kPolicy},
        {std::string("<policy-file-request/>") + '\0', OpeningKind::kPolicy},
        {"GET / HTTP/1.1\r\n", OpeningKind::kHttp},
        {"POST ", OpeningKind::kHttp},
        {"get /", OpeningKind::kHttp},
        {"PROPFIND /x HTTP/1.1", OpeningKind::kHttp},
        // A method word still arriving waits; a blank decides.
        {"GE", OpeningKind::kNeedMore},
        {"OPTIONS", OpeningKind::kNeedMore},
        // Not a tag and not a request line: refused as a wrong tag, as before.
        {"XXXX" + frame, OpeningKind::kRejected},
        {"\x01\x02\x03\x04", OpeningKind::kRejected},
        {std::string(21, 'A'), OpeningKind::kRejected},
        {" GET", OpeningKind::kRejected},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(static_cast<int>(k.kind), static_cast<int>(Classify(k.bytes))) << k.bytes;
    }
}

// Lets a caller that wants only the status leave out the rest: scratch objects stand in for null
// pointers.
WebHeadStatus Parse(const std::string& head, WebRequest* out = nullptr,
                    std::size_t* length = nullptr) {
    WebRequest r;
    std::size_t n = 0;
    WebHeadStatus s = resserver::ParseWebRequestHead(head.data(), head.size(), out ? out : &r,
                                                     length ? length : &n);
    return s;
}

// One good head is checked field by field, then a table of heads by status alone. kIncomplete asks
// for more bytes, so a bad head mistaken for an unfinished one would keep its connection waiting.
TEST(WebRequestHead, ParsesFieldsAndRefusesWhatIsNotAStrictHead) {
    WebRequest r;
    std::size_t length = 0;
    std::string head = "GET /a/b?x=1 HTTP/1.1\r\nHost: 127.0.0.1:80\r\nX-Two:  v  \r\n\r\nrest";
    ASSERT_EQ(WebHeadStatus::kComplete, Parse(head, &r, &length));
    // The length counts through the blank line and leaves what follows: here 62 bytes came in, 58
    // belong to the head, and the 4 of "rest" stay for the next reader.
    EXPECT_EQ(head.size() - 4, length);
    EXPECT_EQ("GET", r.method);
    EXPECT_EQ("/a/b?x=1", r.target);
    EXPECT_EQ("127.0.0.1:80", *r.Find("host"));
    EXPECT_EQ("v", *r.Find("x-two"));

    std::string fields;
    // One field more than allowed. Numbers run from 0, so a limit of 3 would give X-0 to X-3, four
    // fields.
    for (int i = 0; i < resserver::kMaxRequestHeaders + 1; ++i) {
        fields += "X-" + std::to_string(i) + ": 1\r\n";
    }
    // The last two heads have 19 bytes before the filler and 4 after it, so they measure
    // kMaxRequestHead + 23 and kMaxRequestHead - 2 bytes. Changing their request line or field
    // name moves these sizes, and the 25 must follow.
    struct Case {
        std::string head;
        WebHeadStatus status;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a", WebHeadStatus::kIncomplete},
        {"GET / HTTP/1.0\r\n\r\n", WebHeadStatus::kComplete},
        {"GET / HTTP/2.0\r\n\r\n", WebHeadStatus::kMalformed},
        {"GET  / HTTP/1.1\r\n\r\n", WebHeadStatus::kMalformed},
        {"GET / HTTP/1.1\nHost: a\r\n\r\n", WebHeadStatus::kMalformed},
        // Bare line feeds are refused at once, not waited on up to the head's bound.
        {"GET / HTTP/1.1\nHost: a\n", WebHeadStatus::kMalformed},
        {"GET / HTTP/1.1\r\nHost : a\r\n\r\n", WebHeadStatus::kMalformed},
        {"GET / HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n", WebHeadStatus::kMalformed},
        {"GET / HTTP/1.1\r\nX: a\x01z\r\n\r\n", WebHeadStatus::kMalformed},
        {"GET /\x7F HTTP/1.1\r\n\r\n", WebHeadStatus::kMalformed},
        {"GET / HTTP/1.1\r\n" + fields + "\r\n", WebHeadStatus::kTooLarge},
        // The head's bound counts to the blank line: one byte short of it is still too big.
        {"GET / HTTP/1.1\r\nX: " + std::string(resserver::kMaxRequestHead, 'a') + "\r\n\r\n",
         WebHeadStatus::kTooLarge},
        {"GET / HTTP/1.1\r\nX: " + std::string(resserver::kMaxRequestHead - 25, 'a') + "\r\n\r\n",
         WebHeadStatus::kComplete},
    };
    for (const Case& k : cases) {
        // Only 60 characters are shown, since the longest head exceeds kMaxRequestHead.
        EXPECT_EQ(static_cast<int>(k.status), static_cast<int>(Parse(k.head)))
            << k.head.substr(0, 60);
    }
}

// Nothing listens here: the routing compares this number with the text of Host and Origin. The
// cases and Get's default host spell out 41234, so they have to change together with it.
constexpr int kPort = 41234;
// The "wrong secret" case differs from this only in its last digit and "secret prefix only" adds
// one digit, so a comparison that stops early fails the test. A new value needs a new near miss
// there.
const std::string kSecret = "00112233445566778899aabbccddeeff";

// A served case has an empty reason and status 200, or 101 for the two upgraded endpoints; a
// refused one names the rule that refused it, so a request turned away for a different cause does
// not pass.
struct RouteCase {
    const char* what;
    std::string head;
    WebRoute::Kind kind;
    int status;
    const char* reason;
};

// Only path, host and origin vary, so a refusal can be traced to one of them. Connection lists two
// words, so the server has to find Upgrade within the list.
std::string Upgrade(const std::string& path, const std::string& host, const std::string& origin) {
    std::string h = "GET " + path + " HTTP/1.1\r\nHost: " + host +
                    "\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
                    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    // An empty origin leaves the field out altogether instead of sending it without a value; the
    // "no origin" case depends on that.
    if (!origin.empty()) {
        h += "Origin: " + origin + "\r\n";
    }
    return h + "\r\n";
}

// Puts path and method in unchanged, so "..", "%2e", a backslash or a lower-case "get" reach the
// parser as written. The method comes after the host, so cases that vary it must name the host
// too.
std::string Get(const std::string& path, const std::string& host = "127.0.0.1:41234",
                const std::string& method = "GET") {
    return method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

// The expected answers also fix the order of the rules. An unknown first path part is judged as a
// secret before any name is looked up, so "/Other.swf" gives 403 while "cg.txt" under the right
// secret gives 404. Under the secret "webplayer/ruffle.js" is 404 but "webplayer/../cg.txt" is
// 403, so the path check comes before the name lookup.
TEST(WebRoute, OnlyOwnHostSecretPathsAndOriginsAreServed) {
    // Has a slash at both ends, so a file name can be added directly; adding "/etc/passwd" gives
    // two slashes in a row, the "absolute" case.
    const std::string s = "/" + kSecret + "/";
    const std::string own = "127.0.0.1:41234";
    const std::string page = "http://127.0.0.1:41234";
    RouteCase cases[] = {
        {"page", Get(s + "player.html"), WebRoute::kPage, 200, ""},
        {"page by localhost", Get(s + "player.html", "localhost:41234"), WebRoute::kPage, 200, ""},
        // Ruffle's files and the movie keep one address from start to start: no secret.
        {"ruffle", Get("/webplayer/ruffle.js"), WebRoute::kWebPlayerFile, 200, ""},
        {"query ignored", Get("/webplayer/core.wasm?v=1"), WebRoute::kWebPlayerFile, 200, ""},
        {"movie", Get("/Game.swf"), WebRoute::kMovie, 200, ""},
        {"movie by localhost", Get("/Game.swf?x", "localhost:41234"), WebRoute::kMovie, 200, ""},
        {"ruffle under the secret", Get(s + "webplayer/ruffle.js"), WebRoute::kRefused, 404,
         "not found"},
        {"movie under the secret", Get(s + "Game.swf"), WebRoute::kRefused, 404, "not found"},
        {"another movie", Get("/Other.swf"), WebRoute::kRefused, 403, "wrong secret"},
        {"below the movie", Get("/Game.swf/x"), WebRoute::kRefused, 403, "wrong secret"},
        {"stable movie, foreign host", Get("/Game.swf", "evil.example:41234"), WebRoute::kRefused,
         403, "foreign host"},
        {"stable movie, other port", Get("/Game.swf", "127.0.0.1:41235"), WebRoute::kRefused, 403,
         "foreign host"},
        {"ruffle, foreign host", Get("/webplayer/ruffle.js", "evil.example"), WebRoute::kRefused,
         403, "foreign host"},
        {"stable movie, POST", Get("/Game.swf", own, "POST"), WebRoute::kRefused, 405,
         "method not allowed"},
        {"ruffle, HEAD", Get("/webplayer/ruffle.js", own, "HEAD"), WebRoute::kRefused, 405,
         "method not allowed"},
        {"ruffle climbs out", Get("/webplayer/../cg.txt"), WebRoute::kRefused, 403,
         "path outside the served folders"},
        {"ruffle climbs out deeper", Get("/webplayer/a/../../../cg.txt"), WebRoute::kRefused, 403,
         "path outside the served folders"},
        {"ruffle, encoded dots", Get("/webplayer/%2e%2e/cg.txt"), WebRoute::kRefused, 403,
         "path outside the served folders"},
        {"ruffle, encoded slash", Get("/webplayer/..%2fcg.txt"), WebRoute::kRefused, 403,
         "path outside the served folders"},
        {"ruffle, backslash", Get("/webplayer/..\\cg.txt"), WebRoute::kRefused, 403,
         "path outside the served folders"},
        {"ruffle, drive", Get("/webplayer/C:x.js"), WebRoute::kRefused, 403,
         "path outside the served folders"},
        {"ruffle, absolute", Get("/webplayer//etc/passwd"), WebRoute::kRefused, 403,
         "path outside the served folders"},
        {"ruffle, dot", Get("/webplayer/./ruffle.js"), WebRoute::kRefused, 403,
         "path outside the served folders"},
        {"ruffle folder itself", Get("/webplayer/"), WebRoute::kRefused, 403,
         "path outside the served folders"},
        {"socket", Upgrade(s + "socket", own, page), WebRoute::kSocket, 101, ""},
        {"bridge", Upgrade(s + "bridge", "localhost:41234", "http://localhost:41234"),
         WebRoute::kBridge, 101, ""},
        {"wrong secret", Get("/00112233445566778899aabbccddeefe/player.html"), WebRoute::kRefused,
         403, "wrong secret"},
        {"no secret", Get("/player.html"), WebRoute::kRefused, 403, "wrong secret"},
        {"secret prefix only", Get("/" + kSecret + "0/player.html"), WebRoute::kRefused, 403,
         "wrong secret"},
        {"foreign host", Get(s + "player.html", "evil.example:41234"), WebRoute::kRefused, 403,
         "foreign host"},
        {"other port", Get(s + "player.html", "127.0.0.1:80"), WebRoute::kRefused, 403,
         "foreign host"},
        {"no host", "GET " + s + "player.html HTTP/1.1\r\n\r\n", WebRoute::kRefused, 403,
         "foreign host"},
        {"two hosts",
         "GET " + s + "player.html HTTP/1.1\r\nHost: " + own + "\r\nHost: " + own + "\r\n\r\n",
         WebRoute::kRefused, 403, "foreign host"},
        {"foreign origin", Upgrade(s + "socket", own, "http://evil.example"), WebRoute::kRefused,
         403, "foreign origin"},
        {"origin of another port", Upgrade(s + "bridge", own, "http://127.0.0.1:8080"),
         WebRoute::kRefused, 403, "foreign origin"},
        {"https origin", Upgrade(s + "bridge", own, "https://127.0.0.1:41234"), WebRoute::kRefused,
         403, "foreign origin"},
        {"no origin", Upgrade(s + "socket", own, ""), WebRoute::kRefused, 403, "foreign origin"},
        {"socket without upgrade", Get(s + "socket"), WebRoute::kRefused, 400,
         "not a WebSocket upgrade"},
        {"POST", Get(s + "player.html", own, "POST"), WebRoute::kRefused, 405,
         "method not allowed"},
        {"HEAD", Get(s + "player.html", own, "HEAD"), WebRoute::kRefused, 405,
         "method not allowed"},
        {"lower-case get", Get(s + "player.html", own, "get"), WebRoute::kRefused, 405,
         "method not allowed"},
        {"dot dot", Get(s + "webplayer/../cg.txt"), WebRoute::kRefused, 403,
         "path outside the served folders"},
        {"leading dot dot", Get(s + "../x"), WebRoute::kRefused, 403,
         "path outside the served folders"},
        {"encoded dots", Get(s + "webplayer/%2e%2e/cg.txt"), WebRoute::kRefused, 403,
         "path outside the served folders"},
        {"backslash", Get(s + "webplayer\\..\\cg.txt"), WebRoute::kRefused, 403,
         "path outside the served folders"},
        {"absolute", Get(s + "/etc/passwd"), WebRoute::kRefused, 403,
         "path outside the served folders"},
        {"drive", Get(s + "webplayer/C:x.js"), WebRoute::kRefused, 403,
         "path outside the served folders"},
        {"folder itself", Get(s + "webplayer/"), WebRoute::kRefused, 403,
         "path outside the served folders"},
        {"other file", Get(s + "cg.txt"), WebRoute::kRefused, 404, "not found"},
    };
    resserver::WebEndpointRules rules;
    rules.secret = kSecret;
    rules.port = kPort;
    rules.movieName = "Game.swf";
    for (const RouteCase& k : cases) {
        WebRequest r;
        // Stops unless the head parses, so the refusals below come from the routing. Two Host
        // fields, for example, pass the parser and are turned away only by RouteWebRequest.
        ASSERT_EQ(WebHeadStatus::kComplete, Parse(k.head, &r)) << k.what;
        WebRoute route = resserver::RouteWebRequest(r, rules);
        EXPECT_EQ(k.kind, route.kind) << k.what;
        EXPECT_EQ(k.status, route.status) << k.what;
        EXPECT_STREQ(k.reason, route.reason) << k.what;
    }
    // Without a secret (no random bytes) nothing is served.
    rules.secret.clear();
    WebRequest r;
    // With an empty secret the usual path of slash, secret, slash and name shrinks to
    // "//player.html". A plain comparison with the empty secret would accept it.
    ASSERT_EQ(WebHeadStatus::kComplete, Parse(Get("//player.html"), &r));
    EXPECT_EQ(WebRoute::kRefused, resserver::RouteWebRequest(r, rules).kind);
}

// Immutable answers are reused by the browser without asking, so only names that change with their
// content may have them. A part of 20 hex digits before the extension counts as a hash; 15 digits,
// or 20 characters with an X, do not. It may be the first part or be followed by two extensions.
TEST(WebRoute, StableAddressesAreCachedByTheirKind) {
    resserver::WebEndpointRules rules;
    rules.secret = kSecret;
    rules.port = kPort;
    rules.movieName = "Game.swf";
    struct Case {
        std::string path;
        resserver::WebCaching caching;
    } cases[] = {
        {"/" + kSecret + "/player.html", resserver::WebCaching::kNoStore},
        {"/webplayer/ruffle.js", resserver::WebCaching::kRevalidate},
        {"/webplayer/package.json", resserver::WebCaching::kRevalidate},
        {"/Game.swf", resserver::WebCaching::kRevalidate},
        {"/webplayer/core.ruffle.c80159b526e567babaf5.js", resserver::WebCaching::kImmutable},
        {"/webplayer/core.ruffle.c80159b526e567babaf5.js.map", resserver::WebCaching::kImmutable},
        {"/webplayer/72a20ef1c0b8ceb37720.wasm", resserver::WebCaching::kImmutable},
        // Too short, not hex, or the extension itself: not a content hash.
        {"/webplayer/core.ruffle.c80159b526e567b.js", resserver::WebCaching::kRevalidate},
        {"/webplayer/core.ruffle.c80159b526e567bXbaf5.js", resserver::WebCaching::kRevalidate},
        {"/webplayer/core.c80159b526e567babaf5", resserver::WebCaching::kRevalidate},
    };
    for (const Case& k : cases) {
        WebRequest r;
        ASSERT_EQ(WebHeadStatus::kComplete, Parse(Get(k.path), &r)) << k.path;
        WebRoute route = resserver::RouteWebRequest(r, rules);
        EXPECT_NE(WebRoute::kRefused, route.kind) << k.path;
        EXPECT_EQ(static_cast<int>(k.caching), static_cast<int>(route.caching)) << k.path;
    }
}

TEST(WebEndpoint, ValidatorsAndCachingFields) {
    // The first number becomes eight lower-case hex digits, keeping the leading zero, and the
    // second stays decimal. The quotes belong to the validator.
    const std::string tag = resserver::WebContentTag(0x0badf00d, 465123);
    EXPECT_EQ("\"0badf00d-465123\"", tag);
    EXPECT_EQ("\"72a20ef1c0b8ceb37720.wasm-14000000\"",
              resserver::WebNameTag("webplayer/72a20ef1c0b8ceb37720.wasm", 14000000));
    // A weak mark, a list and a star all match, while a last digit off by one or missing quotes do
    // not. A null field leaves the header out, an empty one sends it with no value, and neither
    // matches.
    struct Case {
        const char* field;  // If-None-Match, or null for none
        bool matches;
    } cases[] = {
        {nullptr, false},
        {"\"0badf00d-465123\"", true},
        {"W/\"0badf00d-465123\"", true},
        {"\"other\", \"0badf00d-465123\"", true},
        {"*", true},
        {"\"0badf00d-465124\"", false},
        {"0badf00d-465123", false},
        {"", false},
    };
    for (const Case& k : cases) {
        std::string head = "GET /webplayer/ruffle.js HTTP/1.1\r\nHost: 127.0.0.1:1\r\n";
        if (k.field) {
            head += std::string("If-None-Match: ") + k.field + "\r\n";
        }
        WebRequest r;
        ASSERT_EQ(WebHeadStatus::kComplete, Parse(head + "\r\n", &r));
        EXPECT_EQ(k.matches, resserver::WebTagMatches(r, tag)) << (k.field ? k.field : "none");
    }
    // max-age is in seconds: 365 days of 86400 make 31536000. no-store must be absent, since it
    // would forbid the copy that immutable asks to keep.
    std::string immutable = resserver::WebResponseHead(200, "application/wasm", 10, false, "",
                                                       resserver::WebCaching::kImmutable);
    EXPECT_NE(std::string::npos,
              immutable.find("Cache-Control: public, max-age=31536000, immutable\r\n"));
    EXPECT_EQ(std::string::npos, immutable.find("no-store"));
    // A length of -1 leaves Content-Length out, as a 304 has no body.
    std::string notModified = resserver::WebResponseHead(
        304, "text/javascript", -1, false, "ETag: \"x\"\r\n", resserver::WebCaching::kRevalidate);
    EXPECT_EQ(0u, notModified.find("HTTP/1.1 304 Not Modified\r\n"));
    EXPECT_EQ(std::string::npos, notModified.find("Content-Length"));
    EXPECT_NE(std::string::npos, notModified.find("Cache-Control: no-cache\r\n"));
    EXPECT_NE(std::string::npos, notModified.find("Referrer-Policy: no-referrer\r\n"));
    // The last two arguments are left to their defaults, which must give no-store, so a caller
    // that names no caching gets an answer that is not kept.
    std::string page = resserver::WebResponseHead(200, "text/html", 5, false);
    EXPECT_NE(std::string::npos, page.find("Cache-Control: no-store\r\n"));
}

TEST(WebEndpoint, HandshakeValueSecretAndContentTypes) {
    // The example of RFC 6455 section 1.3.
    EXPECT_EQ("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=",
              resserver::WebSocketAcceptValue("dGhlIHNhbXBsZSBub25jZQ=="));
    // Two are drawn to see that they differ. Each byte gives two lower-case hex digits, which
    // stand in a path without encoding.
    std::string a = resserver::NewWebSecret();
    std::string b = resserver::NewWebSecret();
    EXPECT_EQ(2 * resserver::kWebSecretBytes, a.size());
    EXPECT_EQ(std::string::npos, a.find_first_not_of("0123456789abcdef"));
    EXPECT_NE(a, b);
    // The type follows the extension, whatever its case; browsers compile streamed WebAssembly
    // only when it is application/wasm.
    EXPECT_STREQ("application/wasm", resserver::WebContentType("webplayer/abc123.wasm"));
    EXPECT_STREQ("text/javascript", resserver::WebContentType("webplayer/ruffle.js"));
    EXPECT_STREQ("application/x-shockwave-flash", resserver::WebContentType("GameFrame.SWF"));
    EXPECT_STREQ("application/octet-stream", resserver::WebContentType("webplayer/LICENSE"));
    // The dot here is in the folder name; looking for the last dot in the whole path would take
    // "player/LICENSE" for an extension.
    EXPECT_STREQ("application/octet-stream", resserver::WebContentType("web.player/LICENSE"));
}

}  // namespace
