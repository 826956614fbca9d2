// One request end to end: the game client asks the file service, which answers from the
// cache or fetches from nginx through the HTTP client and stores the file scrambled.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "qxlib/string/strings.h"
#include "resserver/file_service.h"
#include "resserver/resource_prefetch.h"
#include "resserver/resource_usage.h"
#include "resserver/tests/web_test_client.h"
#include "tests/support/http_fault_server.h"
#include "tests/support/http_socket.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tools/game_client.h"
#include "update/curl_http_client.h"
#include "update/resource_checksum.h"
#include "update/resource_dictionary.h"
#include "update/resource_dictionary_build.h"
#include "update/resource_scramble.h"

using update::CCurlHttpClient;
using update::FormatResourceDictionary;
using update::ResourceChecksum;
using update::ResourceChecksumMap;
using update::ResourceDictionary;
using update::ResourceScramble;

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace fs = std::filesystem;
using gameclient::CGameClient;
using gameclient::FileAnswer;

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(rng());
    }
    return s;
}

// Waits until path holds exactly size bytes (the HTTP client's writer works on its own).
// What the cache file holds once it holds `expected`, or what it last held at the deadline.
// Reads until it matches: the file appears by a rename, but on wine a read can still be
// refused for a moment while the server's writer or checksum has the file open.
std::string WaitForContent(const fs::path& path, const std::string& expected,
                           int timeoutMs = 15000) {
    std::string got;
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        got = ReadFile(path);
        if (got == expected) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return got;
}

class FileServiceEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CCurlHttpClient* http = CCurlHttpClient::Instance();
        ASSERT_NE(nullptr, http);
        http->Start();
    }
    static void TearDownTestSuite() { CCurlHttpClient::Shutdown(); }

    void SetUp() override {
        ASSERT_TRUE(nginx.StartOrAttach(temp / "www"));
        www = fs::path(nginx.root());
        cache = fs::path(temp / "cache").make_preferred();
        fs::create_directories(cache);
        resserver::CFileService* service = resserver::CFileService::Instance();
        // A first port the system picked; the service takes the first free one from there
        // and says which, so another program taking this one meanwhile does no harm.
        int first = 0;
        testsupport::net::Socket probe = testsupport::net::ListenLoopback(&first);
        ASSERT_NE(probe, testsupport::net::kInvalidSocket);
        testsupport::net::CloseSocket(probe);
        port = service->Start(first);
        ASSERT_GT(port, 0);
        dir = qxlib::string::Utf8ToUtf16(cache.string());
        dir.push_back(static_cast<char16_t>(fs::path::preferred_separator));
        service->SetLocalDirectory(dir.c_str());
        base = nginx.Url("/res/");
        service->SetResourceBase(base.c_str());
        ASSERT_TRUE(service->StartWorkThread());
    }
    void TearDown() override {
        resserver::Shutdown();
        nginx.Stop();
    }

    size_t Mark() { return nginx.AccessLog().size(); }

    // A verified connection to the file service.
    void OpenClient(CGameClient& c) {
        ASSERT_TRUE(c.Connect(port));
        ASSERT_TRUE(c.Open());
    }

    testsupport::TempDir temp;
    testsupport::NginxFixture nginx;
    fs::path www;
    fs::path cache;
    std::u16string dir;  // the cache directory as the service has it
    std::string base;
    int port = 0;
};

TEST_F(FileServiceEndToEnd, MissingFileIsFetchedStoredScrambledThenServedFromCache) {
    const std::string bytes = RandomBytes(3000, 1);
    WriteFile(www / "res/maps/m1.dat", bytes);
    CGameClient c;
    OpenClient(c);
    size_t mark = Mark();
    FileAnswer a;
    ASSERT_TRUE(c.Fetch("maps/m1.dat", &a, 15000));
    ASSERT_FALSE(a.failed) << a.url;
    EXPECT_EQ(bytes, a.data);
    auto lines = nginx.AccessLogSince(mark, 1);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("GET /res/maps/m1.dat 200"));

    fs::path cached = cache / "maps" / "m1.dat";
    std::string expected = bytes;
    ResourceScramble(reinterpret_cast<unsigned char*>(&expected[0]), 256);
    // Head scrambled, the rest plain.
    ASSERT_TRUE(WaitForContent(cached, expected) == expected) << "cache copy differs";

    // With the dictionary holding the plain content's checksum the cache is current.
    uint32_t sum = ResourceChecksum(qxlib::string::Utf8ToUtf16(cached.string()).c_str(), true);
    ResourceChecksumMap entries{{"maps/m1.dat", sum}};
    ASSERT_TRUE(ResourceDictionary::LoadText(FormatResourceDictionary(entries)));
    mark = Mark();
    ASSERT_TRUE(c.Fetch("maps/m1.dat", &a, 15000));
    EXPECT_FALSE(a.failed);
    EXPECT_EQ(bytes, a.data);
    // No HTTP request for it: a file outside the dictionary, asked for next, must be the
    // first and only thing nginx logs from here on.
    WriteFile(www / "res/maps/m2.dat", "later");
    ASSERT_TRUE(c.Fetch("maps/m2.dat", &a, 15000));
    EXPECT_EQ("later", a.data);
    lines = nginx.AccessLogSince(mark, 1);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("GET /res/maps/m2.dat 200")) << lines[0];
}

TEST_F(FileServiceEndToEnd, FailedFetchIsAnsweredWithFailedAndTheUrl) {
    CGameClient c;
    OpenClient(c);
    FileAnswer a;
    ASSERT_TRUE(c.Fetch("absent/x.dat", &a, 15000));
    EXPECT_TRUE(a.failed);
    EXPECT_EQ(base + "absent/x.dat", a.url);
    EXPECT_FALSE(fs::exists(cache / "absent" / "x.dat"));
}

TEST_F(FileServiceEndToEnd, ConnectionLeavingDuringFetchGetsNoAnswerButFileIsCached) {
    // The content server holds its answer until the client has left: the leave falls
    // within the fetch by the fetch's own progress (its request arrived), not by a time.
    const std::string bytes = RandomBytes(512 * 1024, 2);
    testsupport::HttpFaultServer content;
    ASSERT_TRUE(content.Start());
    testsupport::FaultReply held;
    held.body = bytes;
    held.holdBeforeHeaders = true;
    content.Route("/res/big.dat", held);
    resserver::CFileService::Instance()->SetResourceBase(content.Url("/res/").c_str());
    {
        CGameClient leaver;
        OpenClient(leaver);
        ASSERT_TRUE(leaver.RequestFile(1, 2, 3, "big", "big.dat"));
        ASSERT_TRUE(content.WaitForRequests(1, 30000));
    }
    content.Release(2);  // this fetch, and the other client's below if it asks again
    fs::path cached = cache / "big.dat";
    std::string expected = bytes;
    ResourceScramble(reinterpret_cast<unsigned char*>(&expected[0]), 256);
    ASSERT_TRUE(WaitForContent(cached, expected) == expected) << "cache copy differs";
    // The server carries on for the others.
    CGameClient other;
    OpenClient(other);
    FileAnswer a;
    ASSERT_TRUE(other.Fetch("big.dat", &a, 15000));
    EXPECT_FALSE(a.failed);
    EXPECT_EQ(bytes.size(), a.data.size());
}

TEST_F(FileServiceEndToEnd, PathWithAQueryIsFetchedAndAnsweredButNotStored) {
    const std::string bytes = RandomBytes(2000, 3);
    WriteFile(www / "res/ui/main.swf", bytes);
    CGameClient c;
    OpenClient(c);
    FileAnswer a;
    ASSERT_TRUE(c.Fetch("ui/main.swf?v=3", &a, 15000));
    ASSERT_FALSE(a.failed) << a.url;
    EXPECT_EQ(bytes, a.data);
    // A second answer after it proves the first has been handled completely.
    ASSERT_TRUE(c.Fetch("absent/y.dat", &a, 15000));
    EXPECT_TRUE(fs::is_empty(cache));
}

TEST_F(FileServiceEndToEnd, BodyPastTheCapIsAnsweredFailedAndNotStored) {
    testsupport::HttpFaultServer content;
    ASSERT_TRUE(content.Start());
    const int64_t cap = 64 * 1024;
    CCurlHttpClient::Instance()->maxBodyBytes = cap;
    struct Case {
        const char* path;
        bool announced;
    } cases[] = {{"announced.dat", true}, {"unannounced.dat", false}};
    for (const Case& k : cases) {
        testsupport::FaultReply reply;
        reply.body = std::string(static_cast<size_t>(cap) + 1, 'x');
        reply.contentLength = k.announced;
        content.Route(std::string("/res/") + k.path, reply);
    }
    resserver::CFileService::Instance()->SetResourceBase(content.Url("/res/").c_str());
    CGameClient c;
    OpenClient(c);
    for (const Case& k : cases) {
        FileAnswer a;
        ASSERT_TRUE(c.Fetch(k.path, &a, 15000)) << k.path;
        EXPECT_TRUE(a.failed) << k.path;
        EXPECT_LE(a.length, static_cast<uint32_t>(cap)) << k.path;
        EXPECT_EQ(content.Url("/res/") + k.path, a.url);
    }
    CCurlHttpClient::Instance()->maxBodyBytes = CCurlHttpClient::kMaxBodyBytes;
    EXPECT_TRUE(fs::is_empty(cache));
    content.Stop();
}

TEST_F(FileServiceEndToEnd, WebPlayerFileComesFromTheResourceBaseOnceThenFromTheCache) {
    const std::string wasm = std::string("\0asm", 4) + RandomBytes(5000, 4);
    WriteFile(www / "res/webplayer/9f8e.wasm", wasm);
    resserver::CFileService* service = resserver::CFileService::Instance();
    const std::string secret = service->WebSecret();
    ASSERT_EQ(32u, secret.size());
    EXPECT_EQ("http://127.0.0.1:" + std::to_string(port) + "/" + secret + "/player.html",
              service->WebPageUrl());
    // Ruffle's files keep a stable address, outside the per-start secret.
    const std::string request =
        resserver_test::GetRequest("/webplayer/9f8e.wasm", "localhost:" + std::to_string(port));
    resserver_test::CWebTestClient c;
    ASSERT_TRUE(c.Connect(port));
    size_t mark = Mark();
    ASSERT_TRUE(c.Send(request));
    resserver_test::WebResponse r;
    ASSERT_TRUE(c.ReadResponse(&r, 15000));
    EXPECT_EQ(200, r.status) << r.head;
    EXPECT_NE(std::string::npos, r.head.find("Content-Type: application/wasm\r\n")) << r.head;
    EXPECT_EQ(wasm, r.body);
    auto lines = nginx.AccessLogSince(mark, 1);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("GET /res/webplayer/9f8e.wasm 200"));

    std::string stored = wasm;
    ResourceScramble(reinterpret_cast<unsigned char*>(&stored[0]), 256);
    ASSERT_TRUE(WaitForContent(cache / "webplayer" / "9f8e.wasm", stored) == stored);
    // An unlisted extension's checksum is 0, as the empty dictionary expects: current.
    mark = Mark();
    ASSERT_TRUE(c.Send(request));
    ASSERT_TRUE(c.ReadResponse(&r, 15000));
    EXPECT_EQ(200, r.status);
    EXPECT_EQ(wasm, r.body);
    // A resource fetched after it proves the server has handled the request above.
    CGameClient after;
    OpenClient(after);
    FileAnswer a;
    ASSERT_TRUE(after.Fetch("absent/z.dat", &a, 15000));
    EXPECT_EQ(1u, nginx.AccessLogSince(mark, 1).size());  // only absent/z.dat
}

// The checksum the dictionary holds for a published file.
uint32_t PublishedChecksum(const fs::path& file) {
    return ResourceChecksum(qxlib::string::Utf8ToUtf16(file.string()).c_str(), false);
}

std::string Scrambled(std::string bytes) {
    ResourceScramble(reinterpret_cast<unsigned char*>(&bytes[0]),
                     static_cast<int>(std::min<size_t>(256, bytes.size())));
    return bytes;
}

// A session's requests leave the list of what it used; after the content server changes
// one of them, the prefetch stores the new copy before the game asks, and the game's
// request is answered from the cache with it.
TEST_F(FileServiceEndToEnd, ChangedResourcesTheLastSessionUsedArePrefetchedIntoTheCache) {
    const std::string a = RandomBytes(5000, 20), b1 = RandomBytes(6000, 21);
    const std::string b2 = RandomBytes(7000, 22);
    WriteFile(www / "res/a.dat", a);
    WriteFile(www / "res/ui/b.dat", b1);
    CGameClient c;
    OpenClient(c);
    FileAnswer answer;
    for (const char* name : {"a.dat", "ui/b.dat", "a.dat"}) {
        ASSERT_TRUE(c.Fetch(name, &answer, 15000));
        ASSERT_FALSE(answer.failed) << name;
    }
    ASSERT_EQ(WaitForContent(cache / "a.dat", Scrambled(a)), Scrambled(a));
    ASSERT_EQ(WaitForContent(cache / "ui" / "b.dat", Scrambled(b1)), Scrambled(b1));
    // Written a moment after the last new name, each name once in the order asked.
    EXPECT_EQ(WaitForContent(cache / "used_resources.txt", "# used resources 1\na.dat\nui/b.dat\n"),
              "# used resources 1\na.dat\nui/b.dat\n");
    ResourceChecksumMap before{{"a.dat", PublishedChecksum(www / "res/a.dat")},
                               {"ui/b.dat", PublishedChecksum(www / "res/ui/b.dat")}};

    // The content update: b.dat changes, and the dictionary with it.
    WriteFile(www / "res/ui/b.dat", b2);
    ResourceChecksumMap after = before;
    after["ui/b.dat"] = PublishedChecksum(www / "res/ui/b.dat");
    ASSERT_TRUE(ResourceDictionary::LoadText(FormatResourceDictionary(after)));
    std::vector<std::string> changed =
        resserver::ChangedResources(resserver::ReadUsedResources(dir), before);
    ASSERT_EQ(changed, std::vector<std::string>{"ui/b.dat"});
    size_t mark = Mark();
    EXPECT_EQ(resserver::ResourcePrefetch().Start(dir, base, changed), 1);
    ASSERT_EQ(WaitForContent(cache / "ui" / "b.dat", Scrambled(b2)), Scrambled(b2));
    auto lines = nginx.AccessLogSince(mark, 1);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("GET /res/ui/b.dat 200")) << lines[0];

    ASSERT_TRUE(c.Fetch("ui/b.dat", &answer, 15000));
    EXPECT_FALSE(answer.failed);
    EXPECT_EQ(b2, answer.data);
    // Nothing more reached nginx for it: the next line is a new file's.
    WriteFile(www / "res/z.dat", "later");
    ASSERT_TRUE(c.Fetch("z.dat", &answer, 15000));
    lines = nginx.AccessLogSince(mark, 2);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(0u, lines[1].find("GET /res/z.dat 200")) << lines[1];
}

// The game asks for a resource while its prefetch is still on the way: the request joins
// the prefetch, and the content server sees one request.
TEST_F(FileServiceEndToEnd, AGameRequestOvertakingThePrefetchTakesItsAnswer) {
    const std::string bytes = RandomBytes(40000, 23);
    testsupport::HttpFaultServer content;
    ASSERT_TRUE(content.Start());
    testsupport::FaultReply held;
    held.body = bytes;
    held.holdBeforeHeaders = true;
    content.Route("/res/j.dat", held);
    std::string contentBase = content.Url("/res/");
    resserver::CFileService::Instance()->SetResourceBase(contentBase.c_str());
    WriteFile(temp / "j.dat", bytes);
    ResourceChecksumMap entries{{"j.dat", PublishedChecksum(temp / "j.dat")}};
    ASSERT_TRUE(ResourceDictionary::LoadText(FormatResourceDictionary(entries)));
    ASSERT_EQ(resserver::ResourcePrefetch().Start(dir, contentBase, {"j.dat"}), 1);
    ASSERT_TRUE(content.WaitForRequests(1, 30000));

    CGameClient c;
    OpenClient(c);
    ASSERT_TRUE(c.RequestFile(4, 5, 6, "j", "j.dat"));
    // The request is waiting for the prefetch's answer once the server counts it.
    resserver::CSessionServer* server = resserver::CFileService::Instance()->Server();
    for (int waited = 0; server->PendingFetches() == 0 && waited < 30000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server->PendingFetches(), 1);
    content.Release(2);  // the prefetch; a second request would be a fault
    FileAnswer answer;
    ASSERT_TRUE(c.ReadAnswer(&answer, 30000));
    EXPECT_FALSE(answer.failed);
    EXPECT_EQ(bytes, answer.data);
    EXPECT_EQ(content.RequestCount(), 1u);
    EXPECT_EQ(WaitForContent(cache / "j.dat", Scrambled(bytes)), Scrambled(bytes));
}

// A content server that cannot be reached: every prefetch fails, is counted done, and
// the game's own request goes to the server as it would have.
TEST_F(FileServiceEndToEnd, AnUnreachableContentServerEndsThePrefetchWithFailures) {
    int closed = 0;
    testsupport::net::Socket probe = testsupport::net::ListenLoopback(&closed);
    ASSERT_NE(probe, testsupport::net::kInvalidSocket);
    testsupport::net::CloseSocket(probe);
    std::string nowhere = "http://127.0.0.1:" + std::to_string(closed) + "/res/";
    ResourceChecksumMap entries{{"p.dat", 1234}, {"q.dat", 5678}};
    ASSERT_TRUE(ResourceDictionary::LoadText(FormatResourceDictionary(entries)));
    ASSERT_EQ(resserver::ResourcePrefetch().Start(dir, nowhere, {"p.dat", "q.dat"}), 2);
    int done = 0, total = 0;
    for (int waited = 0; done < 2 && waited < 60000; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        resserver::ResourcePrefetch().Progress(&done, &total);
    }
    EXPECT_EQ(done, 2);
    EXPECT_EQ(total, 2);
    EXPECT_FALSE(fs::exists(cache / "p.dat"));
    WriteFile(www / "res/p.dat", "served");
    CGameClient c;
    OpenClient(c);
    FileAnswer answer;
    ASSERT_TRUE(c.Fetch("p.dat", &answer, 15000));
    EXPECT_FALSE(answer.failed);
    EXPECT_EQ("served", answer.data);
}

}  // namespace
