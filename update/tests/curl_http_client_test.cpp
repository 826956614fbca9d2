// The asynchronous HTTP client against the programmable fault server: the ten-transfer
// limit, status handling, the transfer limit, cache files, re-entrant callbacks,
// shutdown with work in flight and where libcurl's verbose text goes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/base/codepage.h"
#include "qxlib/log/log.h"
#include "tests/support/http_fault_server.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "update/body_caps.h"
#include "update/curl_http_client.h"
#include "update/file_replace.h"
#include "update/resource_scramble.h"

namespace update {

using testsupport::FaultReply;
using testsupport::HttpFaultServer;

namespace {

using testsupport::ReadFile;

// A copy of one response, taken inside the callback, so a test can check it after the client has
// finished with the response. The thread id shows later which thread ran the callback.
struct Answer {
    int32_t tag;
    bool succeeded;
    int32_t status;
    std::string body;
    std::string error;
    std::thread::id thread;
};

// Each request carries a pointer to this as its user value. The vector has no lock: callbacks
// append on the thread that dispatches, so another thread may read it only after joining that one.
struct Collector {
    std::vector<Answer> answers;
    CCurlHttpClient* client = nullptr;
    std::string followUpUrl;  // when set, the first callback adds a request for it
};

// The callback for every request in these tests. It records the answer first, then adds the
// follow-up, so the first answer is already stored when the second request goes out.
void Collect(void* user, CCurlHttpResponse* response) {
    auto* c = static_cast<Collector*>(user);
    c->answers.push_back({response->request->tag, response->succeeded, response->statusCode,
                          std::string(response->body.begin(), response->body.end()),
                          response->errorText, std::this_thread::get_id()});
    if (!c->followUpUrl.empty()) {
        auto next = std::make_unique<CCurlHttpRequest>();
        next->kind = 0;
        next->url = c->followUpUrl;
        next->saveToFile = false;
        next->user = c;
        next->callback = Collect;
        next->tag = 99;
        // Cleared before the request is added, and after the URL was copied into it. The follow-up
        // uses this same callback, so a URL left in place would make answer 99 ask for yet another
        // request, without end.
        c->followUpUrl.clear();
        EXPECT_EQ(c->client->AddRequest(std::move(next)), 0);
    }
}

// Log lines from any thread (the transfer and writer threads log too).
std::mutex g_logMutex;
// Points at a vector local to the running test, or is null when no test collects lines. Tests put
// the old sink back before they clear this.
std::vector<std::string>* g_logLines = nullptr;
// The text comes with its length, and the line is built from that length rather than by looking
// for a terminating null. With no vector set the line is dropped, but its full length is still
// returned.
int CaptureLog(int, const char* text, int length) {
    std::lock_guard<std::mutex> hold(g_logMutex);
    if (g_logLines)
        g_logLines->emplace_back(text, static_cast<size_t>(length));
    return length;
}

// A substring search over the lines so far. It dereferences g_logLines unchecked, so call it only
// while a test has a vector set. The lock is needed because client threads may be appending at the
// same moment.
bool Logged(const std::string& text) {
    std::lock_guard<std::mutex> hold(g_logMutex);
    for (const std::string& line : *g_logLines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Gives each test a running server and a started client. Tests change the client's limits without
// putting them back, because TearDown shuts that client down and the next SetUp asks for an
// instance again.
class CurlHttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        client = CCurlHttpClient::Instance();
        ASSERT_NE(client, nullptr);
        ASSERT_TRUE(client->Start());
        // Collect needs the client to add a follow-up request from inside a callback.
        collector.client = client;
    }
    void TearDown() override {
        // The client goes first, so its transfers are ended while the server they talk to is still
        // there.
        CCurlHttpClient::Shutdown();
        server.Stop();
    }

    // Builds a GET (kind 0) whose answer goes to the collector. The owner keeps its default, so
    // DispatchResponses() without an argument delivers it. No localPath is set here: a test that
    // looks for a saved file must fill it in.
    std::unique_ptr<CCurlHttpRequest> Get(const std::string& path, int32_t tag, bool save = false) {
        auto r = std::make_unique<CCurlHttpRequest>();
        r->kind = 0;
        r->url = server.Url(path);
        r->saveToFile = save;
        r->user = &collector;
        r->callback = Collect;
        r->tag = tag;
        return r;
    }

    // Dispatches on this thread until n answers arrived.
    bool DispatchUntil(size_t n, int timeoutMs = 10000) {
        // A monotonic clock, so a change of the system time can neither cut the wait short nor
        // stretch it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (collector.answers.size() < n) {
            // Returning false makes a lost answer a failed assertion instead of a hung test.
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // The callbacks run inside this call, on this thread, which is why the loop can read
            // the answer count without a lock. One call may deliver several answers, so the count
            // can end above n.
            client->DispatchResponses();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    HttpFaultServer server;
    CCurlHttpClient* client = nullptr;
    Collector collector;
};

// The server holds each reply until it is released, so the test decides when a transfer handle
// becomes free. Each recorded request tells how many releases came before it, which shows order
// without measuring time.
TEST_F(CurlHttpClientTest, ElevenRequestsRunTenAtOnceAndTheEleventhWaitsForAHandle) {
    FaultReply held;
    held.body = "ok";
    held.holdBeforeHeaders = true;
    server.Route("/held", held);
    // The same number goes into the tag and the query, so the server's record shows which request
    // came last.
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(client->AddRequest(Get("/held?i=" + std::to_string(i), i)), 0);

    ASSERT_TRUE(server.WaitForRequests(10, 30000));
    // Ended by an event, not a quiet time: the eleventh request must reach the server only
    // after one of the ten was answered. A client that ran eleven at once sends it with the
    // other ten, before the test lets any answer go.
    server.Release(1);
    ASSERT_TRUE(DispatchUntil(1));
    ASSERT_TRUE(server.WaitForRequests(11, 30000));
    std::vector<testsupport::RecordedRequest> requests = server.Requests();
    // The first ten must all have arrived before the single release, whatever their order among
    // themselves.
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(requests[i].releasesBefore, 0) << i;
    EXPECT_EQ(requests[10].releasesBefore, 1) << "only ten transfers may run at once";
    EXPECT_EQ(requests[10].path, "/held?i=10") << "queued requests keep their order";
    // Ten replies are still held: nine of the first ten and the eleventh. With the one already
    // dispatched that makes the eleven awaited next.
    server.Release(10);
    ASSERT_TRUE(DispatchUntil(11));
    for (const Answer& a : collector.answers) {
        EXPECT_TRUE(a.succeeded) << a.tag;
        EXPECT_EQ(a.body, "ok");
        EXPECT_EQ(a.thread, std::this_thread::get_id()) << "callbacks run on the dispatcher";
    }
}

// The status doubles as path and tag, so each answer can be traced back to its case whatever order
// the transfers end in.
TEST_F(CurlHttpClientTest, OnlyStatus200Succeeds) {
    struct Case {
        int status;
        bool succeeded;
    };
    // 206 and 304 are here because neither is an error in HTTP, yet both must count as failures: a
    // part of a body, or none, is not the document that was asked for.
    const Case cases[] = {{200, true}, {206, false}, {304, false}, {404, false}, {500, false}};
    for (const Case& c : cases) {
        FaultReply reply;
        reply.status = c.status;
        // HTTP allows no body in a 304 answer, so that case expects an empty one.
        reply.body = c.status == 304 ? "" : "body of " + std::to_string(c.status);
        server.Route("/s" + std::to_string(c.status), reply);
        ASSERT_EQ(client->AddRequest(Get("/s" + std::to_string(c.status), c.status)), 0);
    }
    ASSERT_TRUE(DispatchUntil(std::size(cases)));
    for (const Case& c : cases) {
        // Without this flag a case whose answer never came would pass, since the inner loop would
        // simply find nothing to compare.
        bool seen = false;
        for (const Answer& a : collector.answers) {
            if (a.tag != c.status)
                continue;
            seen = true;
            EXPECT_EQ(a.succeeded, c.succeeded) << c.status;
            EXPECT_EQ(a.status, c.status);
            // The body received so far stays, success or not.
            EXPECT_EQ(a.body, c.status == 304 ? "" : "body of " + std::to_string(c.status));
        }
        EXPECT_TRUE(seen) << c.status;
    }
}

// An unsupported kind is still accepted by AddRequest, which returns 0. The failure arrives
// through the callback like any other answer, with status 0 because no server was asked.
TEST_F(CurlHttpClientTest, AnyKindButGetFailsWithoutTraffic) {
    for (int32_t kind : {2, 1, -1}) {
        std::unique_ptr<CCurlHttpRequest> r = Get("/never", kind);
        r->kind = kind;
        ASSERT_EQ(client->AddRequest(std::move(r)), 0);
    }
    ASSERT_TRUE(DispatchUntil(3));
    for (const Answer& a : collector.answers) {
        EXPECT_FALSE(a.succeeded);
        EXPECT_EQ(a.status, 0);
    }
    EXPECT_EQ(server.RequestCount(), 0u);
    // Counted apart from requests: a connection opened and then left unused would not show up in
    // the request count.
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

// The content a saved file should have: the first 256 bytes scrambled, the rest unchanged. A
// 300-byte body keeps its last 44 bytes, while a 3-byte body is scrambled whole. The argument is
// taken by value, so the caller's string stays plain. For an empty string, &body[0] is still a
// valid address and the length passed is 0.
std::string Scrambled(std::string body) {
    size_t head = std::min<size_t>(256, body.size());
    ResourceScramble(reinterpret_cast<unsigned char*>(&body[0]), static_cast<int>(head));
    return body;
}

TEST_F(CurlHttpClientTest, HeadOnlyAsksForTheStatusAndMovesNoBody) {
    testsupport::TempDir dir;
    FaultReply there;
    there.body = std::string(4000, 'r');
    server.Route("/webplayer/ruffle.js", there);
    // A refused connection: a port where nothing listens any more.
    HttpFaultServer gone;
    // Starting and stopping a second server yields a URL with a port that was really in use and
    // has just been given up.
    ASSERT_TRUE(gone.Start());
    std::string refusedUrl = gone.Url("/webplayer/ruffle.js");
    gone.Stop();
    struct Case {
        std::string url;
        int32_t status;
        bool succeeded;
    };
    const Case cases[] = {{server.Url("/webplayer/ruffle.js"), 200, true},
                          {server.Url("/webplayer/missing.js"), 404, false},
                          {refusedUrl, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        collector.answers.clear();
        std::unique_ptr<CCurlHttpRequest> r = Get("/", c.status);
        // Replaces the URL built by Get, since the refused case points at another server.
        r->url = c.url;
        r->headOnly = true;
        // Neither the body cap nor a cache file applies to an answer without a body.
        r->maxBodyBytes = 100;
        r->saveToFile = true;
        r->localPath = app::Utf8ToUtf16(dir / "head.js");
        ASSERT_EQ(client->AddRequest(std::move(r)), 0);
        ASSERT_TRUE(DispatchUntil(1));
        // The refused case gives status 0, as no answer was received that could carry one.
        EXPECT_EQ(collector.answers[0].status, c.status);
        EXPECT_EQ(collector.answers[0].succeeded, c.succeeded);
        EXPECT_EQ(collector.answers[0].body, "");
    }
    std::vector<testsupport::RecordedRequest> requests = server.Requests();
    // Two, not three: the refused request never reached this server.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[1].method, "HEAD");
    // The handle goes back to the pool: the next request on it is a GET with its body.
    collector.answers.clear();
    // Proves that the HEAD setting does not stick to a reused handle. If it did, the server would
    // record a HEAD here and the body would be empty.
    std::unique_ptr<CCurlHttpRequest> get = Get("/webplayer/ruffle.js", 7, true);
    get->localPath = app::Utf8ToUtf16(dir / "get.js");
    ASSERT_EQ(client->AddRequest(std::move(get)), 0);
    ASSERT_TRUE(DispatchUntil(1));
    EXPECT_EQ(server.Requests().back().method, "GET");
    EXPECT_EQ(collector.answers[0].body, there.body);
    // The writer takes bodies in order: once the GET's file is there, a HEAD's would be too.
    std::string saved = dir / "get.js";
    // Saving happens on the writer thread after the answer is delivered, so the file has to be
    // waited for. 3000 rounds of 5 ms give it at least 15 seconds.
    for (int i = 0; i < 3000 && ReadFile(saved) != Scrambled(there.body); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(ReadFile(saved), Scrambled(there.body));
    EXPECT_FALSE(std::filesystem::exists(dir / "head.js")) << "a HEAD saves nothing";
}

// The server sends 10 of the 1000 bytes and then stalls, so nothing but the client's own limit can
// end this transfer.
TEST_F(CurlHttpClientTest, TransferPastTheLimitIsCutAndFails) {
    EXPECT_EQ(client->transferLimitMs, 40000) << "the product's limit";
    // Set after the default has been checked and before the request is added.
    client->transferLimitMs = 400;
    FaultReply stall;
    stall.body = std::string(1000, 'x');
    stall.stallAfter = 10;
    server.Route("/stall", stall);
    auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(client->AddRequest(Get("/stall", 1)), 0);
    ASSERT_TRUE(DispatchUntil(1));
    auto spent = std::chrono::steady_clock::now() - begin;
    const Answer& a = collector.answers[0];
    EXPECT_FALSE(a.succeeded);
    // The headers came through before the stall, so the status is 200 although the transfer
    // failed. A caller must look at succeeded, not at the status alone.
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, std::string(10, 'x'));
    // Leaves out the first letter so that both "Timed out" and "timed out" match.
    EXPECT_NE(a.error.find("imed out"), std::string::npos) << a.error;
    EXPECT_LT(spent, std::chrono::seconds(5));
    // The lower bound shows that the transfer ran up to its limit and did not fail early for
    // another reason. It sits 50 ms under the 400 ms limit to allow for timer slack.
    EXPECT_GE(spent, std::chrono::milliseconds(350));
}

// The sizes sit around the 256-byte head: nothing, less than the head, exactly the head and more
// than it. The last two cases must leave no file, one because saving was not asked for and one
// because the status was 404.
TEST_F(CurlHttpClientTest, SavedBodiesHaveTheirHeadScrambledAndNothingElseIsWritten) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        size_t size;
        int status;
        bool save;
        bool written;
    };
    const Case cases[] = {
        {"empty", 0, 200, true, true},       {"three", 3, 200, true, true},
        {"exact", 256, 200, true, true},     {"longer", 300, 200, true, true},
        {"unsaved", 300, 200, false, false}, {"failed", 300, 404, true, false},
    };
    int tag = 0;
    for (const Case& c : cases) {
        FaultReply reply;
        reply.status = c.status;
        // Gives the bytes 1, 8, 15 and so on, wrapping at 256. As 7 is odd, the values do not
        // repeat within 256 bytes, so a shifted or misplaced byte shows up in the comparison.
        for (size_t i = 0; i < c.size; ++i)
            reply.body.push_back(static_cast<char>(i * 7 + 1));
        server.Route(std::string("/") + c.name, reply);
        std::unique_ptr<CCurlHttpRequest> r = Get(std::string("/") + c.name, tag++, c.save);
        r->localPath = app::Utf8ToUtf16(dir / (std::string("cache/sub/") + c.name));
        ASSERT_EQ(client->AddRequest(std::move(r)), 0);
    }
    ASSERT_TRUE(DispatchUntil(std::size(cases)));
    // Answers reach the writer in the order they end, not the order asked: wait for each
    // saved file itself.
    for (const Case& c : cases) {
        std::string path = dir / (std::string("cache/sub/") + c.name);
        // The file must open as well as have the right size. For the empty case the size alone
        // would already match while the file is still missing.
        auto there = [&] { return std::ifstream(path) && ReadFile(path).size() == c.size; };
        // Cases that must not be written are skipped, as waiting for them would use up the full 30
        // seconds each.
        for (int i = 0; c.written && i < 3000 && !there(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const Case& c : cases) {
        std::string path = dir / (std::string("cache/sub/") + c.name);
        std::ifstream probe(path);
        ASSERT_EQ(static_cast<bool>(probe), c.written) << c.name;
        if (!c.written)
            continue;
        std::string plain;
        for (size_t i = 0; i < c.size; ++i)
            plain.push_back(static_cast<char>(i * 7 + 1));
        std::string file = ReadFile(path);
        EXPECT_EQ(file, Scrambled(plain)) << c.name;
        // Shorter bodies are left out: an empty head equals its scrambled form, and the three-byte
        // one is covered by the full comparison above.
        if (c.size >= 4) {
            EXPECT_NE(file.substr(0, 4), plain.substr(0, 4)) << "the head is scrambled";
        }
        if (c.size > 256) {
            EXPECT_EQ(file.substr(256), plain.substr(256)) << "only the head is scrambled";
        }
    }
}

// Lowers the client-wide cap to 65536 bytes and tries both sides of it. A body without
// Content-Length matters because its size is not known until the bytes arrive, so it has to be
// counted on the way in.
TEST_F(CurlHttpClientTest, BodiesPastTheCapFailAndStayWithinIt) {
    const int64_t cap = 64 * 1024;
    client->maxBodyBytes = cap;
    struct Case {
        const char* name;
        size_t size;
        bool announced;  // Content-Length sent, or the body ends with the connection
        bool succeeded;
    };
    const Case cases[] = {
        {"/fits", static_cast<size_t>(cap), true, true},
        {"/fits-unannounced", static_cast<size_t>(cap), false, true},
        {"/announced", static_cast<size_t>(cap) + 1, true, false},
        {"/unannounced", 4 * static_cast<size_t>(cap), false, false},
    };
    int tag = 0;
    for (const Case& c : cases) {
        FaultReply reply;
        reply.body = std::string(c.size, 'b');
        reply.contentLength = c.announced;
        server.Route(c.name, reply);
        ASSERT_EQ(client->AddRequest(Get(c.name, tag++)), 0);
    }
    ASSERT_TRUE(DispatchUntil(std::size(cases)));
    for (const Answer& a : collector.answers) {
        // Answers arrive in any order, and the tag is the index into the case table.
        const Case& c = cases[a.tag];
        EXPECT_EQ(c.succeeded, a.succeeded) << c.name;
        // Holds for the failed cases too: whatever part of the body is kept must not exceed the
        // cap.
        EXPECT_LE(a.body.size(), static_cast<size_t>(cap)) << c.name;
        if (c.succeeded) {
            EXPECT_EQ(c.size, a.body.size()) << c.name;
        }
    }
}

// Documents 1 MiB, the movie and resources 256 MiB (the caps by request number are the
// update flow's).
TEST(CurlHttpClientCaps, DocumentsAndLargeBodies) {
    EXPECT_EQ(kDocumentBodyCap, int64_t(1) << 20);
    EXPECT_EQ(kLargeBodyCap, int64_t(256) << 20);
    // A request that sets no cap of its own is thus bounded by the large cap, not the document
    // one.
    EXPECT_EQ(CCurlHttpClient::kMaxBodyBytes, kLargeBodyCap);
}

// The client keeps its default cap of 256 MiB here, so a failure at 1 MiB plus one byte can only
// come from the cap set on the request.
TEST_F(CurlHttpClientTest, ADocumentPastItsCapFailsWhileTheClientsCapIsLarger) {
    const size_t cap = static_cast<size_t>(kDocumentBodyCap);  // the game page's
    struct Case {
        const char* name;
        size_t size;
        bool announced;
        bool succeeded;
    };
    const Case cases[] = {
        {"/doc-fits", cap, true, true},
        {"/doc-announced", cap + 1, true, false},
        {"/doc-unannounced", cap + 1, false, false},
    };
    int tag = 0;
    for (const Case& c : cases) {
        FaultReply reply;
        reply.body = std::string(c.size, 'd');
        reply.contentLength = c.announced;
        server.Route(c.name, reply);
        std::unique_ptr<CCurlHttpRequest> request = Get(c.name, tag++);
        request->maxBodyBytes = static_cast<int64_t>(cap);
        ASSERT_EQ(client->AddRequest(std::move(request)), 0);
    }
    ASSERT_TRUE(DispatchUntil(std::size(cases)));
    for (const Answer& a : collector.answers) {
        const Case& c = cases[a.tag];
        EXPECT_EQ(c.succeeded, a.succeeded) << c.name;
        EXPECT_LE(a.body.size(), cap) << c.name;
    }
}

TEST_F(CurlHttpClientTest, BodiesPastTheWritersQueueAreDroppedWithALogLineAndNeverHalfWritten) {
    // Room for two bodies: however the answers fall into dispatches, each is either
    // stored whole or named in a log line, and the queue's count returns to zero.
    testsupport::TempDir dir;
    // Two bodies of 400 bytes fill this exactly. A third one that arrives while both are still
    // pending has to be dropped.
    client->maxPendingSaveBytes = 800;
    std::vector<std::string> lines;
    g_logLines = &lines;
    LogSink previous = SetLogSink(CaptureLog);
    const std::string body(400, 'q');
    FaultReply reply;
    reply.body = body;
    server.Route("/q", reply);
    // The ".bin" ending matters for the log search: without it the path of body 1 would also match
    // the lines about bodies 10 to 19.
    auto pathOf = [&](int i) { return dir / ("cache/q" + std::to_string(i) + ".bin"); };
    const int kCount = 30;
    // Runs 31 times: requests 0 to 29 go out in a burst, and request 30 follows once the block
    // below has seen the queue drain.
    for (int i = 0; i <= kCount; ++i) {
        std::unique_ptr<CCurlHttpRequest> r = Get("/q", i, true);
        r->localPath = app::Utf8ToUtf16(pathOf(i));
        ASSERT_EQ(client->AddRequest(std::move(r)), 0);
        if (i == kCount - 1) {
            ASSERT_TRUE(DispatchUntil(kCount));
            // Once every stored body is on disk the queue is empty again.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (int j = 0; j < kCount; ++j) {
                // Each body must reach one of two ends: named in a drop line, or on disk whole. A
                // body that does neither runs into the deadline and fails with its index.
                while (!Logged("cache write dropped " + pathOf(j)) &&
                       ReadFile(pathOf(j)) != Scrambled(body)) {
                    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << j;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
        }
    }
    ASSERT_TRUE(DispatchUntil(kCount + 1));
    std::string last = pathOf(kCount);
    for (int i = 0; i < 3000 && ReadFile(last) != Scrambled(body); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SetLogSink(previous);
    // If the pending count were not given back after a write, two stored bodies would leave it at
    // 800 and this one would be dropped.
    EXPECT_EQ(ReadFile(last), Scrambled(body)) << "a body after the queue drained is stored";
    EXPECT_FALSE(Logged("cache write dropped " + last));
    for (int j = 0; j < kCount; ++j) {
        bool dropped = Logged("cache write dropped " + pathOf(j));
        std::string file = ReadFile(pathOf(j));
        // A dropped body must leave nothing at all behind, and a stored one must be complete. A
        // partly written file fails both ways.
        EXPECT_TRUE(dropped ? file.empty() : file == Scrambled(body)) << j;
    }
    g_logLines = nullptr;
}

// The first body is 102400 bytes, so any length or content carried over from it would show in the
// five-byte one that follows. The 404 case checks that a failed answer, too, holds its own body
// and nothing older.
TEST_F(CurlHttpClientTest, ABodyTakesNothingFromTheOneWhoseMemoryItReuses) {
    // One at a time, each after the last was dispatched, so each transfer receives the
    // memory of the body before it: a long one, then shorter, empty and failed ones.
    struct Case {
        const char* name;
        std::string body;
        bool announced;
        int status;
    };
    const Case cases[] = {
        {"/long", std::string(100 * 1024, 'L'), true, 200},
        {"/short", "short", true, 200},
        {"/short-unannounced", "tiny", false, 200},
        {"/empty", "", true, 200},
        {"/missing", "gone", true, 404},
        {"/again", std::string(3000, 'A'), true, 200},
    };
    int tag = 0;
    for (const Case& c : cases) {
        FaultReply reply;
        reply.status = c.status;
        reply.body = c.body;
        reply.contentLength = c.announced;
        server.Route(c.name, reply);
        ASSERT_EQ(client->AddRequest(Get(c.name, tag)), 0);
        // The request above used the old tag. Raised by one, it is also the number of answers due
        // so far: tag 0 waits for one answer, tag 1 for two.
        ASSERT_TRUE(DispatchUntil(static_cast<size_t>(++tag))) << c.name;
        const Answer& a = collector.answers.back();
        EXPECT_EQ(a.succeeded, c.status == 200) << c.name;
        EXPECT_EQ(a.body, c.body) << c.name;
    }
}

// A 256 KiB body meets a 64 KiB limit on file size, so the write fails partway. The old file
// survives because the new bytes go to a separate name first.
TEST_F(CurlHttpClientTest, CacheWriteThatFallsShortLeavesTheOldFileAndNoHalfFile) {
    testsupport::TempDir dir;
    std::string path = dir / "cache/big.dat";
    testsupport::WriteFile(path, "old copy");
    FaultReply reply;
    reply.body = std::string(256 * 1024, 'n');
    server.Route("/big", reply);
    std::vector<std::string> lines;
    g_logLines = &lines;
    SetLogSink(&CaptureLog);
    {
        testsupport::ScopedFileSizeLimit limit(64 * 1024);
        // Where no such limit can be set the test is skipped. The sink and the pointer are reset
        // first, since lines is about to go out of scope.
        if (!limit.active()) {
            SetLogSink(nullptr);
            g_logLines = nullptr;
            GTEST_SKIP() << "no way to make a write fall short here";
        }
        std::unique_ptr<CCurlHttpRequest> r = Get("/big", 1, true);
        r->localPath = app::Utf8ToUtf16(path);
        ASSERT_EQ(client->AddRequest(std::move(r)), 0);
        ASSERT_TRUE(DispatchUntil(1));
        // The transfer and the save are separate results: the caller gets its body and a success
        // even though the cache write fails.
        ASSERT_TRUE(collector.answers[0].succeeded);
        // The writer reports the failed write; wait for it before the limit goes.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Lifting the limit too early would let the writer finish the file and the failure under
        // test would not happen.
        while (!Logged("cache write failed") && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(Logged("cache write failed"));
    SetLogSink(nullptr);
    g_logLines = nullptr;
    EXPECT_EQ("old copy", ReadFile(path));
    // The temporary name must be gone as well, or each failed write would leave a partial file
    // beside the cache.
    EXPECT_FALSE(std::filesystem::exists(
        std::filesystem::path(ReplacementName(app::Utf8ToUtf16(path).c_str()))));
}

#if !defined(_WIN32)
// A cache file is on the disk before its name is: a temporary file that cannot be flushed
// (here one that leads to /dev/null, whose writes succeed and whose fsync fails) is never
// renamed into place.
TEST(ReplaceFileContents, AFileThatCannotBeFlushedIsNotRenamedIntoPlace) {
    testsupport::TempDir dir;
    std::string path = dir / "cached.dat";
    testsupport::WriteFile(path, "old copy");
    // The same name ReplaceFileContents uses for its temporary file. Planting the link there makes
    // its writes land in /dev/null.
    std::filesystem::path temp(ReplacementName(app::Utf8ToUtf16(path).c_str()));
    std::filesystem::create_symlink("/dev/null", temp);
    const std::string fresh = "new bytes";
    EXPECT_FALSE(ReplaceFileContents(app::Utf8ToUtf16(path).c_str(), fresh.data(),
                                     static_cast<int64_t>(fresh.size())));
    // Had the rename gone ahead, the link itself would now stand under the cache file's name and
    // the old copy would be lost.
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ("old copy", ReadFile(path));
    // symlink_status looks at the link and not at its target, so this holds only if the link was
    // removed. The second call below then starts with a free name.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp)));
    // An ordinary file is flushed and replaces the old copy.
    EXPECT_TRUE(ReplaceFileContents(app::Utf8ToUtf16(path).c_str(), fresh.data(),
                                    static_cast<int64_t>(fresh.size())));
    EXPECT_EQ(fresh, ReadFile(path));
}
#endif

// Adding a request from inside a callback re-enters the client while it is dispatching. A lock
// held across the callback that AddRequest also needs would block here for good.
TEST_F(CurlHttpClientTest, ACallbackMayAddARequest) {
    FaultReply reply;
    reply.body = "first";
    server.Route("/first", reply);
    reply.body = "second";
    server.Route("/second", reply);
    collector.followUpUrl = server.Url("/second");
    ASSERT_EQ(client->AddRequest(Get("/first", 1)), 0);
    ASSERT_TRUE(DispatchUntil(2));
    // The order is certain: the second request does not exist until the first answer's callback
    // has run.
    EXPECT_EQ(collector.answers[1].tag, 99);
    EXPECT_TRUE(collector.answers[1].succeeded);
    EXPECT_EQ(collector.answers[1].body, "second");
}

// An owner's thread that sleeps until its waker runs: it never polls.
struct SleepingOwner {
    std::mutex mutex;
    std::condition_variable woken;
    // A count and not a flag, so a wake-up that comes while the owner is awake is still there at
    // the next Sleep.
    int wakes = 0;
    // Static, so that it can be passed as a plain function pointer, with the owner as its context.
    // The count changes under the mutex, so a thread about to sleep cannot miss it.
    static void Wake(void* context) {
        auto* owner = static_cast<SleepingOwner*>(context);
        std::lock_guard<std::mutex> hold(owner->mutex);
        ++owner->wakes;
        owner->woken.notify_one();
    }
    // Blocks until a wake-up it has not taken yet; false only when none came in time.
    bool Sleep(int* taken) {
        std::unique_lock<std::mutex> hold(mutex);
        // The predicate covers spurious wake-ups and those that came before the call. With taken
        // at 0 and three wake-ups counted, Sleep returns at once and sets taken to 3, so the next
        // call waits for a fourth. One dispatch must therefore take all the answers waiting.
        bool woke = woken.wait_for(hold, std::chrono::seconds(30), [&] { return wakes > *taken; });
        *taken = wakes;
        return woke;
    }
};

TEST_F(CurlHttpClientTest, AnAnswerWakesItsOwnerWhoseThreadRunsTheCallbacks) {
    FaultReply reply;
    reply.body = "mine";
    server.Route("/mine", reply);
    struct Case {
        bool defaultOwner;
        int requests;
    };
    // Owner 0 is the default one, and the others get an id from OpenOwner. The case with 12
    // requests exceeds the ten-transfer limit, so answers come in more than one round and wake-ups
    // may overlap.
    for (const Case& c : {Case{true, 1}, Case{false, 1}, Case{false, 12}}) {
        SCOPED_TRACE(c.defaultOwner ? "default owner" : "opened owner");
        collector.answers.clear();
        SleepingOwner sleeper;
        uint32_t owner = 0;
        if (c.defaultOwner)
            client->SetDefaultWaker(&SleepingOwner::Wake, &sleeper);
        else
            owner = client->OpenOwner(&SleepingOwner::Wake, &sleeper);
        std::thread::id ownerThread;
        std::thread thread([&] {
            ownerThread = std::this_thread::get_id();
            int taken = 0;
            // There is no polling to hide a missed wake-up: Sleep then returns false after 30
            // seconds, the loop ends and the count below does not match.
            while (collector.answers.size() < static_cast<size_t>(c.requests) &&
                   sleeper.Sleep(&taken))
                client->DispatchResponses(owner);
        });
        for (int i = 0; i < c.requests; ++i) {
            std::unique_ptr<CCurlHttpRequest> r = Get("/mine", i);
            r->owner = owner;
            ASSERT_EQ(client->AddRequest(std::move(r)), 0);
        }
        // Besides ending the thread, the join makes its writes to collector.answers and
        // ownerThread visible here, so both can be read without a lock.
        thread.join();
        ASSERT_EQ(collector.answers.size(), static_cast<size_t>(c.requests));
        for (const Answer& answer : collector.answers) {
            EXPECT_EQ(answer.body, "mine");
            EXPECT_EQ(answer.thread, ownerThread);
        }
        // The waker holds a pointer to sleeper, which dies at the end of this round, so it has to
        // be detached first.
        if (c.defaultOwner)
            client->SetDefaultWaker(nullptr, nullptr);
        else
            client->CloseOwner(owner);
    }
}

TEST_F(CurlHttpClientTest, AWakerSetWhileAnAnswerWaitsRunsAtOnce) {
    FaultReply reply;
    reply.body = "early";
    server.Route("/early", reply);
    ASSERT_EQ(client->AddRequest(Get("/early", 1)), 0);
    // The answer comes while no waker is set (the window is made after the first request
    // went out); setting one then must wake the owner, or the answer waits for a tick.
    SleepingOwner sleeper;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Sets the waker again and again until setting it wakes the owner, which happens once the
    // answer is waiting. Clearing it between rounds leaves the answer most of the time to arrive
    // with no waker set.
    for (;;) {
        client->SetDefaultWaker(&SleepingOwner::Wake, &sleeper);
        {
            std::lock_guard<std::mutex> hold(sleeper.mutex);
            // The count is read under the mutex because Wake may also run on a client thread.
            // Leaving the loop here keeps the waker set, so it is cleared once more below.
            if (sleeper.wakes > 0 || std::chrono::steady_clock::now() > deadline)
                break;
        }
        client->SetDefaultWaker(nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    client->SetDefaultWaker(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> hold(sleeper.mutex);
        // One waiting answer gives one wake-up. The rounds before it arrived must not have added
        // any.
        EXPECT_EQ(sleeper.wakes, 1);
    }
    // A single dispatch is enough, as the wake-up already showed that the answer is queued.
    client->DispatchResponses();
    ASSERT_EQ(collector.answers.size(), 1u);
    EXPECT_EQ(collector.answers[0].body, "early");
}

TEST_F(CurlHttpClientTest, EachOwnerTakesOnlyItsOwnAnswersAndAClosedOwnerNone) {
    FaultReply reply;
    reply.body = "x";
    server.Route("/x", reply);
    server.Route("/late", reply);
    std::vector<std::string> lines;
    g_logLines = &lines;
    LogSink previous = SetLogSink(CaptureLog);
    SleepingOwner first, closed;
    uint32_t firstOwner = client->OpenOwner(&SleepingOwner::Wake, &first);
    uint32_t closedOwner = client->OpenOwner(&SleepingOwner::Wake, &closed);
    // Id 0 stands for the default owner, so an opened owner must get another value.
    ASSERT_NE(firstOwner, 0u);
    ASSERT_NE(firstOwner, closedOwner);
    // Tags: 0 for the default owner, 1 for the first, 2 for the one closed later.
    const uint32_t owners[] = {0, firstOwner, closedOwner};
    for (int32_t tag = 0; tag < 3; ++tag) {
        std::unique_ptr<CCurlHttpRequest> r = Get("/x", tag);
        r->owner = owners[tag];
        ASSERT_EQ(client->AddRequest(std::move(r)), 0);
    }
    int taken = 0;
    // Waits until both opened owners have an answer queued, without dispatching either. The closed
    // owner's answer must be waiting before CloseOwner for the drop to be tested.
    ASSERT_TRUE(first.Sleep(&taken));
    // Reset because the count belongs to one sleeper: the value taken from first says nothing
    // about closed.
    taken = 0;
    ASSERT_TRUE(closed.Sleep(&taken));
    // Three answers may be queued by now, one for each owner. This call must deliver tag 1 and
    // leave the others alone.
    client->DispatchResponses(firstOwner);
    ASSERT_EQ(collector.answers.size(), 1u);
    EXPECT_EQ(collector.answers[0].tag, 1);
    // DispatchUntil serves the default owner, so the second answer has to be tag 0.
    ASSERT_TRUE(DispatchUntil(2));
    EXPECT_EQ(collector.answers[1].tag, 0);
    // Closing drops the answer already queued and one still to come, without a callback
    // or a wake-up.
    client->CloseOwner(closedOwner);
    std::unique_ptr<CCurlHttpRequest> late = Get("/late", 3);
    late->owner = closedOwner;
    // A request for a closed owner is still accepted and carried out. Its answer is dropped on
    // arrival, and the log line is the one sign of that which the test can wait for.
    ASSERT_EQ(client->AddRequest(std::move(late)), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Logged("dropped: " + server.Url("/late")) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SetLogSink(previous);
    EXPECT_TRUE(Logged("dropped: " + server.Url("/late")));
    g_logLines = nullptr;
    // Every owner's queue gets a chance to deliver. The total must stay at the two answers already
    // seen.
    client->DispatchResponses(closedOwner);
    client->DispatchResponses(firstOwner);
    client->DispatchResponses();
    EXPECT_EQ(collector.answers.size(), 2u);
    std::lock_guard<std::mutex> hold(closed.mutex);
    // The one wake-up is from before the close. The late answer must not touch a context whose
    // owner may already be gone.
    EXPECT_EQ(closed.wakes, 1);
}

TEST_F(CurlHttpClientTest, ShutdownWithTransfersInFlightEndsPromptly) {
    FaultReply held;
    held.holdBeforeHeaders = true;
    server.Route("/held", held);
    FaultReply stall;
    stall.body = std::string(5000, 's');
    stall.stallAfter = 100;
    server.Route("/stall", stall);
    // Even numbers stall in the body and odd ones wait for their headers. Ten are in flight at
    // shutdown, five of each kind if they start in order, and the other 15 are still queued.
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(client->AddRequest(Get(i % 2 ? "/held" : "/stall", i, true)), 0);
    ASSERT_TRUE(server.WaitForRequests(10, 30000));
    auto begin = std::chrono::steady_clock::now();
    CCurlHttpClient::Shutdown();
    // The held transfers never end by themselves before the 40 s transfer limit: a shutdown
    // that waited for them takes that long. The bound leaves room for ASan and wine on a
    // busy machine.
    static_assert(CCurlHttpClient::kTransferLimitMs >= 40000, "the bound must stay far below it");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(15));
    // Shutdown runs no callbacks for unfinished requests. An owner cannot count on an answer for
    // each request it added.
    EXPECT_TRUE(collector.answers.empty());
    // A fresh client works after the old one is gone.
    client = CCurlHttpClient::Instance();
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->Start());
    // The collector still points at the client that was shut down. TearDown later shuts this new
    // one down.
    collector.client = client;
    FaultReply ok;
    ok.body = "again";
    server.Route("/ok", ok);
    ASSERT_EQ(client->AddRequest(Get("/ok", 1)), 0);
    ASSERT_TRUE(DispatchUntil(1));
    EXPECT_EQ(collector.answers[0].body, "again");
}

TEST_F(CurlHttpClientTest, VerboseTextGoesToTheLogSinkAndNeverToStderr) {
    FaultReply reply;
    reply.body = "x";
    server.Route("/quiet", reply);
    server.Route("/logged", reply);

    // The first request runs before this test sets a sink, the case in which verbose text could
    // slip through to stderr.
    testing::internal::CaptureStderr();
    ASSERT_EQ(client->AddRequest(Get("/quiet", 1)), 0);
    ASSERT_TRUE(DispatchUntil(1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    std::vector<std::string> lines;
    g_logLines = &lines;
    LogSink previous = SetLogSink(CaptureLog);
    ASSERT_EQ(client->AddRequest(Get("/logged", 2)), 0);
    ASSERT_TRUE(DispatchUntil(2));
    SetLogSink(previous);
    // libcurl reports the request line it sent as part of its verbose text, so finding it proves
    // that the text reached the sink.
    EXPECT_TRUE(Logged("GET /logged HTTP/1.1"));
    g_logLines = nullptr;
}

// A client that could not be made is reported every time and never half-kept: a later
// try makes a whole one, and an unstarted client refuses requests instead of keeping them
// for ever.
TEST(CurlHttpClientStart, AFailedStartIsReportedEachTimeAndALaterTryWorks) {
    // No fixture here: its SetUp would already have made and started a client, leaving no first
    // attempt to fail.
    HttpFaultServer server;
    ASSERT_TRUE(server.Start());
    FaultReply reply;
    reply.body = "fine";
    server.Route("/after", reply);
    std::vector<std::string> lines;
    g_logLines = &lines;
    LogSink previous = SetLogSink(CaptureLog);

    CCurlHttpClient::FailNextInstances(2);
    EXPECT_EQ(CCurlHttpClient::Instance(), nullptr);
    EXPECT_EQ(CCurlHttpClient::Instance(), nullptr) << "the failed start was kept";
    size_t reported = 0;
    {
        std::lock_guard<std::mutex> hold(g_logMutex);
        // Adds 1 for each line that matches. Two failed calls must give two lines, so a report
        // made once and then suppressed fails the check.
        for (const std::string& line : lines)
            reported += line.find("http client: start failed") != std::string::npos;
    }
    EXPECT_EQ(reported, 2u);

    CCurlHttpClient* client = CCurlHttpClient::Instance();
    ASSERT_NE(client, nullptr);
    Collector collector;
    collector.client = client;
    // Builds a new request each time, because AddRequest takes ownership of the one it is given.
    auto request = [&] {
        auto r = std::make_unique<CCurlHttpRequest>();
        r->kind = 0;
        r->url = server.Url("/after");
        r->saveToFile = false;
        r->user = &collector;
        r->callback = Collect;
        return r;
    };
    // A refusal shows in the return value alone. No callback may follow for it, which the count of
    // exactly one answer further down confirms.
    EXPECT_EQ(client->AddRequest(request()), CCurlHttpClient::kRefusedNotStarted);
    ASSERT_TRUE(client->Start());
    ASSERT_EQ(client->AddRequest(request()), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (collector.answers.empty() && std::chrono::steady_clock::now() < deadline) {
        client->DispatchResponses();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(collector.answers.size(), 1u);
    EXPECT_TRUE(collector.answers[0].succeeded);
    EXPECT_EQ(collector.answers[0].body, "fine");
    SetLogSink(previous);
    g_logLines = nullptr;
    // Done by hand, as there is no TearDown here. The client goes before the server, as in the
    // fixture.
    CCurlHttpClient::Shutdown();
    server.Stop();
}

}  // namespace
}  // namespace update
