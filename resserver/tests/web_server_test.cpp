// The web player's endpoints against a real session server on loopback: hostile requests
// are refused and logged, the page, the movie and Ruffle's files are served, the socket
// endpoint carries the game protocol byte for byte as TCP does, and the bridge carries
// documents both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "resserver/protocol.h"
#include "resserver/session_server.h"
#include "resserver/tests/session_test_support.h"
#include "resserver/tests/web_test_client.h"
#include "resserver/web_endpoint.h"
#include "resserver/websocket_frame.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tools/game_client.h"
#include "update/resource_scramble.h"

namespace {

namespace fs = std::filesystem;
using resserver_test::ClientFrame;
using resserver_test::CWebTestClient;
using resserver_test::GetRequest;
using resserver_test::LogRecorder;
using resserver_test::ManualFetcher;
using resserver_test::ServerFrame;
using resserver_test::UpgradeRequest;
using resserver_test::WebResponse;
using testsupport::WriteFile;

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Records what the server reports of the bridge; its page is a fixed text.
class RecordingHost : public resserver::IWebPlayerHost {
public:
    std::string PlayerPage() override { return "<!doctype html><title>player</title>"; }
    void OnBridgeOpen(int id) override { Add("open " + std::to_string(id)); }
    void OnBridgeMessage(int id, const std::string& document) override {
        Add("message " + std::to_string(id) + " " + document);
    }
    void OnBridgeClosed(int id) override { Add("closed " + std::to_string(id)); }

    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> hold(lock_);
        return events_;
    }
    bool WaitFor(const std::string& event) {
        return WaitUntil([&] {
            auto e = Events();
            return std::find(e.begin(), e.end(), event) != e.end();
        });
    }

private:
    void Add(const std::string& e) {
        std::lock_guard<std::mutex> hold(lock_);
        events_.push_back(e);
    }
    std::mutex lock_;
    std::vector<std::string> events_;
};

std::string NativeDir(const fs::path& generic) {
    return fs::path(generic).make_preferred().string() +
           static_cast<char>(fs::path::preferred_separator);
}

class WebEndpoints : public ::testing::Test {
protected:
    void SetUp() override {
        cacheDir = NativeDir(temp / "cache");
        fs::create_directories(cacheDir);
        server.SetFetcher(&fetcher);
        server.SetHost("127.0.0.1");
        server.SetPort(0);
        server.SetLocalDirectory(resserver_test::Wide(cacheDir).c_str());
        server.SetResourceBase("http://content.invalid/res/");
        server.SetWebPlayer(&host, "Game.swf");
        ASSERT_TRUE(server.Open());
        ASSERT_TRUE(server.StartWorkThread());
        port = server.LocalAddress().port;
        own = "127.0.0.1:" + std::to_string(port);
        origin = "http://" + own;
        secret = "/" + server.WebSecret() + "/";
        ASSERT_EQ(2 * resserver::kWebSecretBytes + 2, secret.size());
    }
    void TearDown() override {
        server.Stop();
        server.SetWebPlayer(nullptr, nullptr);
    }

    // A connection upgraded to endpoint.
    void Upgrade(CWebTestClient& c, const char* endpoint) {
        ASSERT_TRUE(c.Connect(port));
        ASSERT_TRUE(c.Send(UpgradeRequest(secret + endpoint, own, origin)));
        WebResponse r;
        ASSERT_TRUE(c.ReadResponse(&r));
        ASSERT_EQ(101, r.status) << r.head;
        // The key UpgradeRequest sends is RFC 6455's example, whose answer it gives.
        ASSERT_NE(std::string::npos,
                  r.head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"))
            << r.head;
        ASSERT_NE(std::string::npos, r.head.find("Upgrade: websocket\r\n")) << r.head;
    }

    LogRecorder log;
    testsupport::TempDir temp;
    std::string cacheDir;
    ManualFetcher fetcher;
    RecordingHost host;
    resserver::CSessionServer server;
    int port = 0;
    std::string own;
    std::string origin;
    std::string secret;
};

TEST_F(WebEndpoints, HostileRequestsAreRefusedLoggedAndClosed) {
    struct Case {
        const char* what;
        std::string request;
        int status;
        const char* logged;
    } cases[] = {
        {"wrong secret", GetRequest("/0123456789abcdef0123456789abcdef/player.html", own), 403,
         "web request refused: 403 wrong secret"},
        {"foreign host",
         GetRequest(secret + "player.html", "attacker.example:" + std::to_string(port)), 403,
         "web request refused: 403 foreign host"},
        {"foreign origin", UpgradeRequest(secret + "bridge", own, "http://attacker.example"), 403,
         "web request refused: 403 foreign origin"},
        {"oversized header",
         GetRequest(secret + "player.html", own,
                    "X-Big: " + std::string(resserver::kMaxRequestHead, 'x') + "\r\n"),
         431, "web request refused: 431 request head too large"},
        {"non-GET",
         "POST " + secret + "player.html HTTP/1.1\r\nHost: " + own +
             "\r\nContent-Length: 0\r\n\r\n",
         405, "web request refused: 405 method not allowed"},
        {"path outside", GetRequest(secret + "webplayer/../cg.txt", own), 403,
         "web request refused: 403 path outside the served folders"},
        {"encoded dots", GetRequest(secret + "webplayer/%2E%2E/%2E%2E/cg.txt", own), 403,
         "web request refused: 403 path outside the served folders"},
        // The stable addresses carry no secret; every other guard stays on them.
        {"stable movie, foreign host", GetRequest("/Game.swf", "attacker.example:80"), 403,
         "web request refused: 403 foreign host"},
        {"ruffle climbs out", GetRequest("/webplayer/../../cg.txt", own), 403,
         "web request refused: 403 path outside the served folders"},
        {"ruffle, encoded dots", GetRequest("/webplayer/%2e%2e/cg.txt", own), 403,
         "web request refused: 403 path outside the served folders"},
        {"stable movie, HEAD", "HEAD /Game.swf HTTP/1.1\r\nHost: " + own + "\r\n\r\n", 405,
         "web request refused: 405 method not allowed"},
        {"malformed", "GET " + secret + "player.html HTTP/1.1\nHost: " + own + "\n\n", 400,
         "web request refused: 400 malformed request head"},
    };
    // The same while the movie still downloads: the guards come before any waiting.
    for (bool movieReady : {true, false}) {
        server.SetMovieReady(movieReady);
        for (const Case& k : cases) {
            CWebTestClient c;
            ASSERT_TRUE(c.Connect(port)) << k.what;
            ASSERT_TRUE(c.Send(k.request)) << k.what;
            WebResponse r;
            ASSERT_TRUE(c.ReadResponse(&r)) << k.what << (movieReady ? "" : ", movie waiting");
            EXPECT_EQ(k.status, r.status) << k.what << "\n" << r.head;
            EXPECT_NE(std::string::npos, r.head.find("Connection: close")) << k.what;
            EXPECT_TRUE(c.WaitClosed()) << k.what;
            EXPECT_TRUE(log.WaitFor(k.logged)) << k.what;
        }
    }
    EXPECT_FALSE(log.Contains("waits for its download")) << "no refused request waited";
    // Nothing was fetched for them, and the log never shows the secret.
    EXPECT_TRUE(fetcher.Orders().empty());
    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(std::string::npos, line.find(server.WebSecret())) << line;
    }
}

// The validator an answer carries ("" when none).
std::string TagOf(const WebResponse& r) {
    std::size_t at = r.head.find("ETag: ");
    if (at == std::string::npos) {
        return std::string();
    }
    return r.head.substr(at + 6, r.head.find("\r\n", at) - at - 6);
}

TEST_F(WebEndpoints, PageMovieAndCachedRuffleFileOnOneConnection) {
    std::string movie = "FWS\x0A" + std::string(600, 'm');
    WriteFile(cacheDir + "Game.swf", movie);
    // Ruffle's files live in the cache like any resource: head scrambled.
    std::string ruffle = "/* ruffle */" + std::string(700, 'r');
    std::string stored = ruffle;
    update::ResourceScramble(reinterpret_cast<unsigned char*>(&stored[0]), 256);
    WriteFile(cacheDir + "webplayer/ruffle.js", stored);
    const std::string chunkName = "webplayer/core.ruffle.c80159b526e567babaf5.js";
    std::string chunk = "/* chunk */" + std::string(40000, 'c');
    std::string chunkStored = chunk;
    update::ResourceScramble(reinterpret_cast<unsigned char*>(&chunkStored[0]), 256);
    WriteFile(cacheDir + chunkName, chunkStored);
    const char* revalidate = "Cache-Control: no-cache\r\n";
    const char* immutable = "Cache-Control: public, max-age=31536000, immutable\r\n";
    struct Case {
        std::string path;  // the page under the secret, the rest at stable addresses
        const char* type;
        std::string body;
        const char* caching;
    } cases[] = {
        {secret + "player.html", "text/html; charset=utf-8", host.PlayerPage(),
         "Cache-Control: no-store\r\n"},
        {"/Game.swf", "application/x-shockwave-flash", movie, revalidate},
        {"/webplayer/ruffle.js", "text/javascript", ruffle, revalidate},
        {"/" + chunkName, "text/javascript", chunk, immutable},
    };
    CWebTestClient c;
    ASSERT_TRUE(c.Connect(port));
    for (const Case& k : cases) {
        // The same connection carries one request after the other (keep-alive).
        ASSERT_TRUE(c.Send(GetRequest(k.path, own)));
        WebResponse r;
        ASSERT_TRUE(c.ReadResponse(&r)) << k.path;
        EXPECT_EQ(200, r.status) << k.path;
        EXPECT_NE(std::string::npos, r.head.find(std::string("Content-Type: ") + k.type + "\r\n"))
            << r.head;
        EXPECT_NE(std::string::npos, r.head.find("Referrer-Policy: no-referrer")) << r.head;
        EXPECT_NE(std::string::npos, r.head.find(k.caching)) << r.head;
        EXPECT_EQ(k.body, r.body) << k.path;
        if (k.path == secret + "player.html") {
            EXPECT_EQ("", TagOf(r)) << "the page is never kept";
            continue;
        }
        // A revalidation with the validator given is answered 304 without a body; a
        // stale one gets the bytes again.
        std::string tag = TagOf(r);
        ASSERT_FALSE(tag.empty()) << r.head;
        ASSERT_TRUE(c.Send(GetRequest(k.path, own, "If-None-Match: " + tag + "\r\n")));
        ASSERT_TRUE(c.ReadResponse(&r)) << k.path;
        EXPECT_EQ(304, r.status) << k.path << "\n" << r.head;
        EXPECT_EQ("", r.body);
        EXPECT_EQ(tag, TagOf(r));
        EXPECT_NE(std::string::npos, r.head.find(k.caching)) << r.head;
        ASSERT_TRUE(c.Send(GetRequest(k.path, own, "If-None-Match: \"stale-1\"\r\n")));
        ASSERT_TRUE(c.ReadResponse(&r)) << k.path;
        EXPECT_EQ(200, r.status) << k.path;
        EXPECT_EQ(k.body, r.body) << k.path;
    }
    // A changed movie has another validator: the browser's copy is replaced.
    WebResponse before;
    ASSERT_TRUE(c.Send(GetRequest("/Game.swf", own)));
    ASSERT_TRUE(c.ReadResponse(&before));
    WriteFile(cacheDir + "Game.swf", movie + "v2");
    WebResponse after;
    ASSERT_TRUE(c.Send(GetRequest("/Game.swf", own, "If-None-Match: " + TagOf(before) + "\r\n")));
    ASSERT_TRUE(c.ReadResponse(&after));
    EXPECT_EQ(200, after.status);
    EXPECT_EQ(movie + "v2", after.body);
    EXPECT_TRUE(fetcher.Orders().empty());
}

// The page is opened while the movie downloads: its request for the movie waits and gets
// the whole new movie once the download is complete, never the old copy or a part.
TEST_F(WebEndpoints, MovieRequestWaitsForTheDownloadAndGetsTheNewMovie) {
    std::string old = "FWS\x0A" + std::string(300, 'o');
    WriteFile(cacheDir + "Game.swf", old);
    server.SetMovieReady(false);
    CWebTestClient c;
    ASSERT_TRUE(c.Connect(port));
    ASSERT_TRUE(c.Send(GetRequest("/Game.swf", own)));
    ASSERT_TRUE(log.WaitFor("web request for the movie waits for its download"));
    // Other addresses are served meanwhile, on other connections.
    CWebTestClient page;
    ASSERT_TRUE(page.Connect(port));
    ASSERT_TRUE(page.Send(GetRequest(secret + "player.html", own)));
    WebResponse r;
    ASSERT_TRUE(page.ReadResponse(&r));
    EXPECT_EQ(200, r.status);
    // The downloader writes the new movie in parts; it is ready only once it is whole.
    std::string movie = "FWS\x0A" + std::string(5000, 'n');
    WriteFile(cacheDir + "Game.swf", movie.substr(0, 1000));
    EXPECT_FALSE(c.ReadResponse(&r, 200)) << "answered before the movie was ready";
    WriteFile(cacheDir + "Game.swf", movie);
    server.SetMovieReady(true);
    ASSERT_TRUE(c.ReadResponse(&r));
    EXPECT_EQ(200, r.status) << r.head;
    EXPECT_EQ(movie, r.body);
    EXPECT_TRUE(log.Contains("web request for the movie answered after its download"));
    // The connection goes on with its next request, answered at once.
    ASSERT_TRUE(c.Send(GetRequest("/Game.swf", own, "If-None-Match: " + TagOf(r) + "\r\n")));
    ASSERT_TRUE(c.ReadResponse(&r));
    EXPECT_EQ(304, r.status) << r.head;
}

TEST_F(WebEndpoints, RuffleFileMissingFromTheCacheIsFetchedFromTheResourceBase) {
    fs::create_directories(cacheDir + "webplayer");  // the test's fetcher makes no folders
    CWebTestClient c;
    ASSERT_TRUE(c.Connect(port));
    ASSERT_TRUE(
        c.Send(GetRequest("/webplayer/0a1b.wasm", own) + GetRequest("/webplayer/absent.js", own)));
    ASSERT_TRUE(fetcher.WaitForOrders(1));
    auto orders = fetcher.Orders();
    EXPECT_EQ("http://content.invalid/res/webplayer/0a1b.wasm", orders[0].url);
    std::string wasm(
        "\x00"
        "asm\x01\x00\x00\x00",
        8);
    fetcher.Finish(0, true, wasm);
    WebResponse r;
    ASSERT_TRUE(c.ReadResponse(&r));
    EXPECT_EQ(200, r.status);
    EXPECT_NE(std::string::npos, r.head.find("Content-Type: application/wasm\r\n")) << r.head;
    EXPECT_EQ(wasm, r.body);
    const std::string fetchedTag = TagOf(r);
    EXPECT_FALSE(fetchedTag.empty()) << r.head;
    // The second request waited for the first answer; its fetch fails: 502, still open.
    ASSERT_TRUE(fetcher.WaitForOrders(2));
    fetcher.Finish(1, false, "");
    ASSERT_TRUE(c.ReadResponse(&r));
    EXPECT_EQ(502, r.status);
    // The fetched file was stored like any resource: the next request comes from it, with
    // the validator the fetched answer gave, so the browser's copy is confirmed (304).
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(cacheDir + "webplayer/0a1b.wasm"); }));
    ASSERT_TRUE(c.Send(GetRequest("/webplayer/0a1b.wasm", own)));
    ASSERT_TRUE(c.ReadResponse(&r));
    EXPECT_EQ(wasm, r.body);
    EXPECT_EQ(fetchedTag, TagOf(r));
    ASSERT_TRUE(
        c.Send(GetRequest("/webplayer/0a1b.wasm", own, "If-None-Match: " + fetchedTag + "\r\n")));
    ASSERT_TRUE(c.ReadResponse(&r));
    EXPECT_EQ(304, r.status);
    EXPECT_EQ(2u, fetcher.Orders().size());
}

// The game protocol's byte stream after the greeting's request: tag, command 1 inside the
// cache, a cached file and a missing one.
std::string SessionBytes(const std::string& cacheDir) {
    return std::string(resserver::kClientTag, 4) +
           gameclient::EncodeSetAddresses(cacheDir, "http://content.invalid/other/") +
           gameclient::EncodeFileRequest(1, 2, 3, "cached", "c.txt") +
           gameclient::EncodeFileRequest(4, 5, 6, "missing", "m/miss.dat");
}

TEST_F(WebEndpoints, SocketEndpointAnswersByteForByteAsTheTcpSession) {
    WriteFile(cacheDir + "c.txt", "");       // an empty file is current (checksum 0)
    fs::create_directories(cacheDir + "m");  // the test's fetcher makes no folders
    const std::string request = SessionBytes(cacheDir);
    const std::string fetched = "fetched body";

    // Over TCP: greeting, the cached answer, then the fetched one once finished.
    gameclient::CGameClient tcp;
    ASSERT_TRUE(tcp.Connect(port));
    ASSERT_TRUE(tcp.SendRaw(request));
    ASSERT_TRUE(fetcher.WaitForOrders(1));
    fetcher.Finish(0, true, fetched);
    // Greeting 4 bytes; each answer's length is in its frame header.
    std::string tcpBytes;
    ASSERT_TRUE(tcp.ReadExactly(&tcpBytes, 4, 10000));
    for (int i = 0; i < 2; ++i) {
        std::string head;
        std::string body;
        ASSERT_TRUE(tcp.ReadExactly(&head, 8, 10000));
        ASSERT_TRUE(tcp.ReadExactly(
            &body, resserver::GetUInt32(reinterpret_cast<const unsigned char*>(head.data()) + 4),
            10000));
        tcpBytes += head + body;
    }
    // The fetched file went to the cache; gone again, the second session fetches too.
    fs::path stored = fs::path(cacheDir) / "m" / "miss.dat";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(stored); }));
    ASSERT_TRUE(WaitUntil([&] {
        std::error_code ec;
        return fs::remove(stored, ec) || !fs::exists(stored);
    }));

    // Over the socket endpoint, the same bytes cut across messages at odd places: the tag
    // byte by byte in frames of its own, the rest in a fragmented message and single frames.
    CWebTestClient ws;
    Upgrade(ws, "socket");
    std::string frames;
    for (int i = 0; i < 4; ++i) {
        frames += ClientFrame(resserver::kWsBinary, request.substr(i, 1));
    }
    std::size_t cut = 4 + (request.size() - 4) / 3;
    frames += ClientFrame(resserver::kWsBinary, request.substr(4, 5), false) +
              ClientFrame(resserver::kWsPing, "keep") +
              ClientFrame(resserver::kWsContinuation, request.substr(9, cut - 9)) +
              ClientFrame(resserver::kWsBinary, request.substr(cut));
    // Every byte goes out in a send of its own.
    for (char b : frames) {
        ASSERT_TRUE(ws.Send(std::string(1, b)));
    }
    ASSERT_TRUE(fetcher.WaitForOrders(2));
    fetcher.Finish(1, true, fetched);
    std::string wsBytes;
    bool sawPong = false;
    while (wsBytes.size() < tcpBytes.size()) {
        ServerFrame f;
        ASSERT_TRUE(ws.ReadFrame(&f)) << wsBytes.size();
        EXPECT_FALSE(f.masked);
        EXPECT_TRUE(f.fin);
        if (f.opcode == resserver::kWsPong) {
            EXPECT_EQ("keep", f.payload);
            sawPong = true;
            continue;
        }
        ASSERT_EQ(resserver::kWsBinary, f.opcode);
        wsBytes += f.payload;
    }
    EXPECT_TRUE(sawPong);
    EXPECT_EQ(tcpBytes, wsBytes);
    // Both sessions asked the same: command 1's base reached both fetches.
    EXPECT_EQ(fetcher.Orders()[0].url, fetcher.Orders()[1].url);
    EXPECT_EQ("http://content.invalid/other/m/miss.dat", fetcher.Orders()[1].url);
}

TEST_F(WebEndpoints, BridgeCarriesDocumentsBothWaysAndReportsOpenAndClose) {
    EXPECT_FALSE(server.SendBridgeDocument("<invoke/>"));  // nobody to send it to
    CWebTestClient c;
    Upgrade(c, "bridge");
    ASSERT_TRUE(WaitUntil([&] { return server.OpenBridgeCount() == 1; }));
    auto events = host.Events();
    ASSERT_EQ(1u, events.size());
    const std::string id = events[0].substr(5);
    EXPECT_EQ("open " + id, events[0]);

    const std::string fromPage =
        "<invoke name=\"JsCallClient\"><arguments><string>6</string>"
        "<string>\xE4\xB8\x96</string></arguments></invoke>";
    ASSERT_TRUE(c.Send(ClientFrame(resserver::kWsText, fromPage.substr(0, 20), false) +
                       ClientFrame(resserver::kWsContinuation, fromPage.substr(20))));
    EXPECT_TRUE(host.WaitFor("message " + id + " " + fromPage));

    const std::string toPage =
        "<invoke name=\"_InitGameParams\"><arguments><string>a=1</string>"
        "</arguments></invoke>";
    EXPECT_TRUE(server.SendBridgeDocument(toPage));
    ServerFrame f;
    ASSERT_TRUE(c.ReadFrame(&f));
    EXPECT_EQ(resserver::kWsText, f.opcode);
    EXPECT_EQ(toPage, f.payload);

    // The close handshake: the code comes back, then the connection ends.
    ASSERT_TRUE(c.Send(ClientFrame(resserver::kWsClose, std::string("\x03\xE9", 2))));
    ASSERT_TRUE(c.ReadFrame(&f));
    EXPECT_EQ(resserver::kWsClose, f.opcode);
    EXPECT_EQ(std::string("\x03\xE9", 2), f.payload);
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_TRUE(host.WaitFor("closed " + id));
    EXPECT_EQ(0, server.OpenBridgeCount());
}

TEST_F(WebEndpoints, FramesThatBreakTheProtocolCloseWithTheirCode) {
    struct Case {
        const char* what;
        const char* endpoint;
        std::string frame;
        std::uint16_t code;
    } cases[] = {
        {"unmasked", "socket", ClientFrame(resserver::kWsBinary, "x", true, false),
         resserver::kWsCloseProtocolError},
        // Only the head of a frame past the cap is sent: the server must not wait for it.
        {"over the cap", "socket",
         ClientFrame(resserver::kWsBinary, std::string(resserver::kMaxWebSocketMessage + 1, 'x'))
             .substr(0, 14),
         resserver::kWsCloseTooBig},
        {"text on the socket", "socket", ClientFrame(resserver::kWsText, "QXGC"),
         resserver::kWsCloseUnsupportedData},
        {"binary on the bridge", "bridge", ClientFrame(resserver::kWsBinary, "<invoke/>"),
         resserver::kWsCloseUnsupportedData},
        {"bad UTF-8 on the bridge", "bridge", ClientFrame(resserver::kWsText, "\xFF"),
         resserver::kWsCloseInvalidData},
    };
    for (const Case& k : cases) {
        CWebTestClient c;
        Upgrade(c, k.endpoint);
        ASSERT_TRUE(c.Send(k.frame)) << k.what;
        ServerFrame f;
        ASSERT_TRUE(c.ReadFrame(&f)) << k.what;
        EXPECT_EQ(resserver::kWsClose, f.opcode) << k.what;
        ASSERT_GE(f.payload.size(), 2u) << k.what;
        EXPECT_EQ(k.code, static_cast<unsigned char>(f.payload[0]) << 8 |
                              static_cast<unsigned char>(f.payload[1]))
            << k.what;
        EXPECT_TRUE(c.WaitClosed()) << k.what;
    }
}

TEST_F(WebEndpoints, PlainGameClientsAreUntouched) {
    // The policy request and a wrong tag keep their old answers next to the web side.
    gameclient::CGameClient policy;
    ASSERT_TRUE(policy.Connect(port));
    std::string answer;
    ASSERT_TRUE(policy.RequestPolicy(&answer));
    EXPECT_EQ(static_cast<std::size_t>(resserver::kPolicyAnswerSize), answer.size());
    gameclient::CGameClient wrong;
    ASSERT_TRUE(wrong.Connect(port));
    ASSERT_TRUE(wrong.SendRaw(std::string("\x01\x02\x03\x04\xFF", 5)));
    EXPECT_TRUE(wrong.WaitClosed(10000));
    EXPECT_TRUE(log.WaitFor("check 失败，关闭"));
}

}  // namespace
