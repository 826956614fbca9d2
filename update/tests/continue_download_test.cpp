// The resumable downloader against nginx (HEAD, Range, Last-Modified for real) and the
// fault server (Range ignored or answered wrongly, other statuses, missing headers,
// cut and stalled bodies). Natively over libcurl, on win64 over WinINet under wine,
// where nginx is the one the ctest fixture started.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/http_fault_server.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "update/continue_download_client.h"
#include "update/continue_download_file.h"
#include "update/download_transport.h"

namespace update {

namespace fs = std::filesystem;
using testsupport::FaultReply;
using testsupport::HttpFaultServer;
using testsupport::NginxFixture;

namespace {

// For any condition a test waits for: a passing run never waits that long, a busy
// machine may take seconds.
constexpr auto kDeadline = std::chrono::seconds(60);

using testsupport::ReadFile;
using testsupport::WriteFile;

std::string Content(size_t size, int seed) {
    std::string s(size, '\0');
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Moves a file's modification time by an offset from now.
void SetAge(const std::string& path, std::chrono::hours age) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// "Tue, 15 Nov 1994 08:12:31 GMT" for a time some hours ago.
std::string HttpDateHoursAgo(int hours) {
    std::time_t t = std::time(nullptr) - hours * 3600;
    std::tm tm = *std::gmtime(&t);
    char text[64];
    std::strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

struct Delivered {
    std::string address, target;
    int32_t number;
};
std::vector<Delivered>* g_delivered = nullptr;
void OnDone(const char* address, const char* target, int32_t number, void* user) {
    EXPECT_EQ(user, nullptr);
    g_delivered->push_back({address, target, number});
}

std::vector<Delivered>* g_givenUp = nullptr;
void OnGivenUp(const char* address, const char* target, int32_t number, void* user) {
    EXPECT_EQ(user, nullptr);
    g_givenUp->push_back({address, target, number});
}

// A job as AddDownload makes it, for tests that run attempts on their own thread.
tagDownloadJob* NewJob(const std::string& address, const std::string& target) {
    auto* job = new tagDownloadJob();
    std::snprintf(job->address, sizeof job->address, "%s", address.c_str());
    std::snprintf(job->target, sizeof job->target, "%s", target.c_str());
    job->completion = OnDone;
    job->number = 4;
    return job;
}

// The fault server's answer with the whole body, last modified a day ago.
FaultReply DatedReply(int status, const std::string& body) {
    FaultReply r;
    r.status = status;
    r.body = body;
    r.lastModified = HttpDateHoursAgo(24);
    return r;
}

class ContinueDownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        served_ = new testsupport::TempDir();
        nginx_ = new NginxFixture();
        ASSERT_TRUE(nginx_->StartOrAttach(served_->path()));
    }
    static void TearDownTestSuite() {
        delete nginx_;
        delete served_;
    }
    void SetUp() override {
        ASSERT_TRUE(faults.Start());
        g_delivered = &delivered;
        g_givenUp = &givenUp;
        client = CContinueDownloadClient::Instance();
        // Generous: a read that a busy machine slows must not end in a retry, which would
        // add lines to the access log that the tests count. A test that needs a receive
        // limit to end a stall sets a short one itself.
        client->SetTimeouts(Patient());
        static int counter = 0;
        name = ::testing::UnitTest::GetInstance()->current_test_info()->name() +
               std::to_string(counter++);
        target = dir / name;
        mark = nginx_->AccessLog().size();
    }
    void TearDown() override {
        CContinueDownloadClient::Destroy();
        faults.Stop();
        g_delivered = nullptr;
        std::error_code ec;
        fs::remove(nginx_->root() + "/" + name, ec);
    }

    // Serves data from nginx as /<name>, last modified a day ago.
    std::string Serve(const std::string& data) {
        // Published whole, with its age, by a rename: a worker that tries again meanwhile
        // must never see a half-written or too-new file.
        std::string path = nginx_->root() + "/" + name;
        WriteFile(path + ".new", data);
        SetAge(path + ".new", std::chrono::hours(24));
        std::filesystem::rename(path + ".new", path);
        return nginx_->Url("/" + name);
    }

    // Runs one job on the worker and dispatches until it is delivered: 1, or 0 when
    // it did not finish in time.
    int RunOnce(const std::string& address) {
        EXPECT_TRUE(client->AddDownload(address.c_str(), target.c_str(), OnDone, 4, nullptr));
        client->StartWorker();
        auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (delivered.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            client->DispatchCompleted();
        }
        return delivered.empty() ? 0 : 1;
    }

    static DownloadTimeouts Patient() {
        DownloadTimeouts timeouts;
        timeouts.connectMs = 30000;
        timeouts.receiveMs = 30000;
        return timeouts;
    }

    // Lines nginx logged for this test, after waiting for `count` of them.
    std::vector<std::string> Log(size_t count) { return nginx_->AccessLogSince(mark, count); }

    static testsupport::TempDir* served_;
    static NginxFixture* nginx_;
    HttpFaultServer faults;
    testsupport::TempDir dir;
    CContinueDownloadClient* client = nullptr;
    std::vector<Delivered> delivered;
    std::vector<Delivered> givenUp;
    std::string name, target;
    size_t mark = 0;
};
testsupport::TempDir* ContinueDownloadTest::served_ = nullptr;
NginxFixture* ContinueDownloadTest::nginx_ = nullptr;

TEST_F(ContinueDownloadTest, UpToDateTargetCompletesWithoutAGet) {
    std::string data = Content(5000, 1);
    std::string url = Serve(data);
    WriteFile(target, data);  // written now: newer than the server's copy
    ASSERT_EQ(RunOnce(url), 1);
    std::vector<std::string> log = Log(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("HEAD /" + name + " 200", 0), 0u) << log[0];
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].address, url);
    EXPECT_EQ(delivered[0].target, target);
    EXPECT_EQ(delivered[0].number, 4);
}

TEST_F(ContinueDownloadTest, ResumeAsksForTheRestAndAppendsIt) {
    std::string data = Content(50000, 2);
    std::string url = Serve(data);
    WriteFile(target + ".td", data.substr(0, 1000));
    ASSERT_EQ(RunOnce(url), 1);
    EXPECT_EQ(ReadFile(target), data);
    EXPECT_FALSE(Exists(target + ".td"));
    std::vector<std::string> log = Log(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "GET /" + name + " 206 49000 \"bytes=1000-\"");
}

TEST_F(ContinueDownloadTest, OlderPartialFileIsDiscardedAndTheDownloadStartsAtZero) {
    std::string data = Content(50000, 3);
    std::string url = Serve(data);
    WriteFile(target + ".td", std::string(1000, 'z'));
    SetAge(target + ".td", std::chrono::hours(48));
    ASSERT_EQ(RunOnce(url), 1);
    EXPECT_EQ(ReadFile(target), data);
    std::vector<std::string> log = Log(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "GET /" + name + " 206 50000 \"bytes=0-\"");
}

TEST_F(ContinueDownloadTest, TargetOfAnotherSizeWithoutPartialFileIsFetchedFromZero) {
    std::string data = Content(8000, 6);
    std::string url = Serve(data);
    WriteFile(target, "a newer copy of another size");
    ASSERT_EQ(RunOnce(url), 1);
    EXPECT_EQ(ReadFile(target), data);
    EXPECT_FALSE(Exists(target + ".td"));
    std::vector<std::string> log = Log(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].rfind("HEAD /" + name + " 200", 0), 0u) << log[0];
    EXPECT_EQ(log[1], "GET /" + name + " 206 8000 \"bytes=0-\"");
}

TEST_F(ContinueDownloadTest, CompletePartialFileIsRenamedWithoutAGet) {
    std::string data = Content(7000, 4);
    std::string url = Serve(data);
    WriteFile(target, "an older, shorter copy");
    WriteFile(target + ".td", data);
    ASSERT_EQ(RunOnce(url), 1);
    EXPECT_EQ(ReadFile(target), data);
    EXPECT_FALSE(Exists(target + ".td"));
    std::vector<std::string> log = Log(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("HEAD ", 0), 0u);
}

TEST_F(ContinueDownloadTest, PartialFileLongerThanTheFileIsDiscarded) {
    std::string data = Content(5000, 5);
    std::string url = Serve(data);
    WriteFile(target + ".td", Content(6000, 55));
    ASSERT_EQ(RunOnce(url), 1);
    EXPECT_EQ(ReadFile(target), data);
    std::vector<std::string> log = Log(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "GET /" + name + " 206 5000 \"bytes=0-\"");
}

TEST_F(ContinueDownloadTest, TwoFinishedJobsAreDeliveredOnTwoDispatches) {
    std::string data = Content(3000, 6);
    std::string url = Serve(data);
    // Both finish before anything is dispatched: run them as the worker would, here.
    for (auto [suffix, number] : {std::pair<const char*, int32_t>{"a", 4}, {"b", 7}}) {
        tagDownloadJob* job = NewJob(url, target + suffix);
        job->number = number;
        client->RunJob(job);
    }
    client->DispatchCompleted();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].number, 4);
    client->DispatchCompleted();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].number, 7);
    client->DispatchCompleted();
    EXPECT_EQ(delivered.size(), 2u);
    EXPECT_EQ(ReadFile(target + "b"), data);
}

// The worker keeps its session from job to job: the next job from the same server goes
// out on the connection the last one left open, without a new connect.
TEST_F(ContinueDownloadTest, JobsAfterTheFirstReuseItsConnection) {
    FaultReply r;
    r.body = Content(3000, 12);
    r.lastModified = HttpDateHoursAgo(24);
    r.honourRange = true;
    faults.Route("/kept", r);
    const std::string url = faults.Url("/kept");
    for (const char* suffix : {"a", "b", "c"}) {
        client->RunJob(NewJob(url, target + suffix));
        client->DispatchCompleted();
    }
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_TRUE(ReadFile(target + "c") == r.body);
    EXPECT_EQ(faults.RequestCount(), 3u);
    EXPECT_EQ(faults.ConnectionCount(), 1u);
}

TEST_F(ContinueDownloadTest, AFailedJobIsTriedAgainUntilItSucceeds) {
    std::string url = nginx_->Url("/" + name);  // missing for now: the probe fails
    ASSERT_TRUE(client->AddDownload(url.c_str(), target.c_str(), OnDone, 7, nullptr));
    client->StartWorker();
    // Each dispatch of the failed job queues it again: dispatch until nginx saw two tries.
    auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (nginx_->AccessLogSince(mark, 0, 0).size() < 2 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        client->DispatchCompleted();
    }
    EXPECT_TRUE(delivered.empty());
    EXPECT_GE(Log(2).size(), 2u) << "the failed job was tried again";
    std::string data = Content(4000, 7);
    Serve(data);
    deadline = std::chrono::steady_clock::now() + kDeadline;
    while (delivered.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        client->DispatchCompleted();
    }
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(ReadFile(target), data);
}

// A job with a retry limit (the new launcher executable) is given up after that many
// failed attempts, each new attempt waiting longer; its completion never comes.
TEST_F(ContinueDownloadTest, ALimitedJobIsGivenUpAfterItsFailures) {
    const tagDownloadRetryLimit limit = {3, 100, 150, OnGivenUp};
    std::string url = faults.Url("/not-published-yet");  // 404 to every request
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->AddDownload(url.c_str(), target.c_str(), OnDone, 7, nullptr, &limit));
    client->StartWorker();
    auto deadline = start + kDeadline;
    while (givenUp.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        client->DispatchCompleted();
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(givenUp.size(), 1u);
    EXPECT_EQ(givenUp[0].address, url);
    EXPECT_EQ(givenUp[0].target, target);
    EXPECT_EQ(givenUp[0].number, 7);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(faults.RequestCount(), 3u) << "one probe per attempt";
    // Waits of 100 ms after the first failure and 150 ms (the longest) after the second.
    EXPECT_GE(elapsed, std::chrono::milliseconds(250));
    client->DispatchCompleted();
    EXPECT_EQ(givenUp.size(), 1u);
}

// While a limited job waits for its next attempt, other jobs run.
TEST_F(ContinueDownloadTest, AWaitingJobDoesNotHoldUpOthers) {
    const tagDownloadRetryLimit limit = {2, 600000, 600000, OnGivenUp};
    ASSERT_TRUE(client->AddDownload(faults.Url("/missing").c_str(), (target + ".exe").c_str(),
                                    OnDone, 7, nullptr, &limit));
    client->StartWorker();
    ASSERT_TRUE(faults.WaitForRequests(1, 60000));
    std::string data = Content(2000, 11);
    EXPECT_EQ(RunOnce(Serve(data)), 1);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].number, 4);
    EXPECT_EQ(ReadFile(target), data);
    EXPECT_TRUE(givenUp.empty());
    EXPECT_EQ(faults.RequestCount(), 1u) << "the failed job still waits";
}

TEST_F(ContinueDownloadTest, OverlongTextsAreRefused) {
    std::string longText(260, 'a');
    EXPECT_FALSE(client->AddDownload(longText.c_str(), target.c_str(), OnDone, 4, nullptr));
    EXPECT_FALSE(client->AddDownload("http://127.0.0.1/x", longText.c_str(), OnDone, 4, nullptr));
}

// Target paths are measured in UTF-16 units, as the platform measures them, with room for
// the partial file's ".td" and the terminator: at most 256 units.
TEST(DownloadTargetPath, LimitIsInUtf16Units) {
    const std::string cjk = "\xe6\xb8\xb8";         // U+6E38: 3 bytes, 1 unit
    const std::string astral = "\xf0\x9f\x8e\xae";  // U+1F3AE: 4 bytes, 2 units
    auto repeat = [](const std::string& piece, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    const std::string folder = "C:/g/";  // 5 units
    struct Case {
        const char* name;
        std::string path;
        bool fits;
    } cases[] = {
        {"87 CJK characters (261 bytes)", folder + repeat(cjk, 87), true},
        {"251 CJK characters: 256 units", folder + repeat(cjk, 251), true},
        {"252 CJK characters: 257 units, the partial file would not fit", folder + repeat(cjk, 252),
         false},
        {"256 ASCII units", std::string(256, 'a'), true},
        {"257 ASCII units", std::string(257, 'a'), false},
        {"260 ASCII units", std::string(260, 'a'), false},
        {"surrogate pairs: 5 + 2 x 125 units", folder + repeat(astral, 125) + "x", true},
        {"surrogate pairs: 5 + 2 x 126 units", folder + repeat(astral, 126), false},
    };
    CContinueDownloadClient* client = CContinueDownloadClient::Instance();
    for (const Case& c : cases) {
        EXPECT_EQ(TargetPathFits(c.path.c_str()), c.fits) << c.name;
        // Only queued, never run: no worker is started.
        EXPECT_EQ(client->AddDownload("http://127.0.0.1/x", c.path.c_str(), OnDone, 4, nullptr),
                  c.fits)
            << c.name;
    }
    CContinueDownloadClient::Destroy();
}

// Faults only our own server produces. Every case starts from a 1000-byte partial file
// that matches the file's head and is newer than the server's copy.
TEST_F(ContinueDownloadTest, ServerFaults) {
    const std::string data = Content(20000, 8);
    const std::string head = data.substr(0, 1000);
    struct Case {
        const char* name;
        FaultReply reply;
        bool done;
        // After a failed attempt the partial file is the file's head, of this length.
        size_t partialMin, partialMax;
        bool stalls = false;  // ended by a short receive limit
    };
    auto reply = [&](int status) { return DatedReply(status, data); };
    std::vector<Case> cases;
    cases.push_back({"range ignored: whole file with 200", reply(200), true, 0, 0});
    {
        FaultReply r = reply(206);
        r.contentRange = "bytes 0-19999/20000";  // not where the partial file ends
        cases.push_back({"206 from the wrong offset", r, true, 0, 0});
    }
    {
        FaultReply r = reply(206);
        r.honourRange = true;
        cases.push_back({"proper 206", r, true, 0, 0});
    }
    for (int status : {416, 304, 500, 404}) {
        FaultReply r = reply(status);
        r.body = "error page";
        r.headContentLength = 20000;  // the probe announces the real file
        cases.push_back({"other status", r, false, 1000, 1000});
    }
    {
        FaultReply r = reply(200);
        r.lastModified.clear();
        cases.push_back({"no Last-Modified", r, false, 1000, 1000});
    }
    {
        FaultReply r = reply(200);
        r.contentLength = false;
        cases.push_back({"no Content-Length", r, false, 1000, 1000});
    }
    {
        FaultReply r = reply(206);
        r.honourRange = true;
        r.cutAfter = 5000;
        cases.push_back({"cut body", r, false, 6000, 6000});
    }
    {
        FaultReply r = reply(206);
        r.honourRange = true;
        r.stallAfter = 3000;
        // What arrived before the stall is written: all of it, or none when the receive
        // limit ends the read before the bytes are handed over.
        cases.push_back({"stalled body", r, false, 1000, 4000, true});
    }
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = "/f" + std::to_string(n);
        std::string file = target + std::to_string(n++);
        faults.Route(path, c.reply);
        WriteFile(file + ".td", head);
        // One attempt, run here as the worker would run it (the stall ends at its receive
        // limit); a failed job goes back to pending at dispatch, where no worker takes it.
        size_t delivered0 = delivered.size();
        tagDownloadJob* job = NewJob(faults.Url(path), file);
        DownloadTimeouts timeouts = Patient();
        if (c.stalls) {
            timeouts.receiveMs = 1000;  // only a stall may meet it
        }
        client->SetTimeouts(timeouts);
        client->RunJob(job);
        client->DispatchCompleted();
        if (c.done) {
            ASSERT_EQ(delivered.size(), delivered0 + 1);
            EXPECT_TRUE(ReadFile(file) == data) << ReadFile(file).size() << " bytes";
            EXPECT_FALSE(Exists(file + ".td"));
        } else {
            EXPECT_EQ(delivered.size(), delivered0);
            EXPECT_FALSE(Exists(file));
            std::string partial = ReadFile(file + ".td");
            EXPECT_GE(partial.size(), c.partialMin);
            EXPECT_LE(partial.size(), c.partialMax);
            EXPECT_TRUE(partial == data.substr(0, partial.size())) << "not the file's head";
        }
    }
}

// The file changed on the server between the probe and the ranged GET: the GET carries
// the probe's date in If-Range, so the server sends all of the new file instead of its
// tail, which would have been glued onto the old file's head.
TEST_F(ContinueDownloadTest, AResumeCarriesIfRangeAndAChangedFileStartsOverFromZero) {
    const std::string old = Content(20000, 9);
    const std::string fresh = Content(20000, 10);
    struct Case {
        const char* name;
        bool changed;
    };
    for (const Case& c : {Case{"unchanged", false}, Case{"changed since the probe", true}}) {
        SCOPED_TRACE(c.name);
        FaultReply r;
        r.body = c.changed ? fresh : old;
        r.lastModified = HttpDateHoursAgo(24);
        r.honourRange = true;
        r.currentLastModified = c.changed ? HttpDateHoursAgo(1) : r.lastModified;
        std::string path = c.changed ? "/changed" : "/unchanged";
        faults.Route(path, r);
        delivered.clear();
        std::string file = target + path.substr(1);
        // Written now, so newer than the server's date: kept and resumed.
        WriteFile(file + ".td", old.substr(0, 1000));
        size_t before = faults.RequestCount();
        client->RunJob(NewJob(faults.Url(path), file));
        client->DispatchCompleted();
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_TRUE(ReadFile(file) == r.body) << "a file glued from two versions";
        std::vector<testsupport::RecordedRequest> requests = faults.Requests();
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_EQ(requests[before].method, "HEAD");
        EXPECT_EQ(requests[before + 1].range, "bytes=1000-");
        EXPECT_EQ(requests[before + 1].ifRange, r.lastModified);
    }
}

// With neither the target nor a partial file on disk there is nothing to compare or resume:
// the job is one GET from the first byte, with no If-Range, and its answer must say what a
// probe would have. Nothing lands on disk from an answer that can't be trusted, and a
// short answer is never taken for the whole file.
TEST_F(ContinueDownloadTest, AFirstDownloadIsOneGetWhoseAnswerMustDescribeTheFile) {
    const std::string data = Content(20000, 11);
    struct Case {
        const char* name;
        FaultReply reply;
        bool done;
        long long partial;  // the partial file's length after a failed attempt; -1: none
    };
    auto reply = [&](int status) { return DatedReply(status, data); };
    std::vector<Case> cases;
    {
        FaultReply r = reply(206);
        r.honourRange = true;
        cases.push_back({"206 of the whole file", r, true, -1});
    }
    cases.push_back({"range ignored: 200", reply(200), true, -1});
    {
        FaultReply r = reply(206);
        r.body = data.substr(0, 5000);
        r.contentRange = "bytes 0-4999/20000";  // less than asked for
        cases.push_back({"206 of the head only", r, false, 5000});
    }
    {
        FaultReply r = reply(206);
        r.contentRange = "bytes 1000-19999/20000";
        cases.push_back({"206 from another offset", r, false, -1});
    }
    {
        FaultReply r = reply(200);
        r.lastModified.clear();
        cases.push_back({"no Last-Modified", r, false, -1});
    }
    {
        FaultReply r = reply(200);
        r.contentLength = false;
        cases.push_back({"no Content-Length", r, false, -1});
    }
    {
        FaultReply r = reply(404);
        r.body = "error page";
        cases.push_back({"404", r, false, -1});
    }
    {
        FaultReply r = reply(206);
        r.honourRange = true;
        r.cutAfter = 5000;
        cases.push_back({"cut body", r, false, 5000});
    }
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = "/first" + std::to_string(n);
        std::string file = target + std::to_string(n++);
        faults.Route(path, c.reply);
        size_t before = faults.RequestCount();
        size_t delivered0 = delivered.size();
        client->RunJob(NewJob(faults.Url(path), file));
        client->DispatchCompleted();
        std::vector<testsupport::RecordedRequest> requests = faults.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests[before].method, "GET");
        EXPECT_EQ(requests[before].range, "bytes=0-");
        EXPECT_EQ(requests[before].ifRange, "");
        if (c.done) {
            ASSERT_EQ(delivered.size(), delivered0 + 1);
            EXPECT_TRUE(ReadFile(file) == data) << ReadFile(file).size() << " bytes";
            EXPECT_FALSE(Exists(file + ".td"));
            continue;
        }
        EXPECT_EQ(delivered.size(), delivered0);
        EXPECT_FALSE(Exists(file));
        if (c.partial < 0) {
            EXPECT_FALSE(Exists(file + ".td"));
        } else {
            std::string partial = ReadFile(file + ".td");
            EXPECT_EQ(partial.size(), static_cast<size_t>(c.partial));
            EXPECT_TRUE(partial == data.substr(0, partial.size())) << "not the file's head";
        }
    }
}

// What a 206's Content-Range may say, and what is refused rather than trusted: a range
// that ends before it starts, a total inside the range, anything after the total.
TEST(ContentRange, ParsesOnlyWellFormedValues) {
    struct Case {
        const char* value;
        bool ok;
        int64_t start, total;
    } cases[] = {
        {"bytes 0-19999/20000", true, 0, 20000},
        {"bytes 1000-19999/20000\r\n", true, 1000, 20000},
        {"Bytes 5-9/10", true, 5, 10},
        {"bytes 0-4/*", true, 0, -1},
        {"bytes 10-5/20", false, 0, 0},
        {"bytes 0-19999/19999", false, 0, 0},
        {"bytes */20000", false, 0, 0},
        {"bytes 0-1/2 extra", false, 0, 0},
        {"bytes -1-5/10", false, 0, 0},
        {"items 0-1/2", false, 0, 0},
        {"bytes 0-1/99999999999999999999", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        int64_t start = -7, total = -7;
        EXPECT_EQ(ParseContentRange(c.value, &start, &total), c.ok);
        if (c.ok) {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(total, c.total);
        }
    }
}

TEST(HttpDate, ImfFixdate) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {1700000000, "Tue, 14 Nov 2023 22:13:20 GMT"},
        {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpDate(c.first), c.second) << c.first;
    }
}

// Closing the launcher during a download: the stop ends the running job within moments,
// whether the body trickles without end or stalls, with the product's own time limits in
// force, and the partial file is free for the next start at once.
TEST_F(ContinueDownloadTest, StopEndsTheRunningDownloadWithinMoments) {
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
    // Wine and the sanitizers are slower; the fault this catches takes minutes.
    constexpr auto kStopBound = std::chrono::seconds(10);
#else
    constexpr auto kStopBound = std::chrono::seconds(2);
#endif
#if defined(_WIN32)
    // Wine's WinINet doesn't end a read blocked on a handle that another thread closes
    // (Windows' does): there the product's receive limit ends a stall.
    constexpr auto kStallBound = std::chrono::milliseconds(kDownloadReceiveLimitMs) + kStopBound;
#else
    constexpr auto kStallBound = kStopBound;
#endif
    // Longer than every bound above: a stop that hangs is ended by closing the server.
    constexpr auto kStopWait = kStallBound + std::chrono::seconds(20);
    const std::string head = Content(4000, 10);
    struct Case {
        const char* name;
        size_t trickleBytes;  // 0: the body stalls after its head
        std::chrono::milliseconds bound;
    } cases[] = {{"slow endless body", 512, kStopBound}, {"stalled body", 0, kStallBound}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client = CContinueDownloadClient::Instance();
        client->SetTimeouts(DownloadTimeouts());
        FaultReply r;
        r.body = head;
        r.contentLength = false;
        r.headContentLength = int64_t(1) << 30;
        r.lastModified = HttpDateHoursAgo(24);
        r.trickleBytes = c.trickleBytes;
        r.trickleEveryMs = 20;
        if (c.trickleBytes == 0)
            r.stallAfter = head.size();
        std::string path = "/stop" + std::to_string(n);
        std::string file = target + std::to_string(n++);
        faults.Route(path, r);
        // A partial file makes the job probe first: the HEAD announces the length that the
        // endless body never states.
        WriteFile(file + ".td", "");
        size_t before = faults.RequestCount();
        ASSERT_TRUE(
            client->AddDownload(faults.Url(path).c_str(), file.c_str(), OnDone, 4, nullptr));
        client->StartWorker();
        // The GET is under way (HEAD first); a trickling body has been flowing for a while.
        ASSERT_TRUE(faults.WaitForRequests(before + 2, 60000));
        if (c.trickleBytes > 0) {
            int32_t number = 0;
            int64_t received = 0, total = 0;
            auto deadline = std::chrono::steady_clock::now() + kDeadline;
            while (!(client->CurrentProgress(&number, &received, &total) &&
                     received > static_cast<int64_t>(head.size())) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_GT(received, static_cast<int64_t>(head.size())) << "the body never flowed";
        }

        std::mutex mutex;
        std::condition_variable changed;
        bool stopped = false;
        auto begin = std::chrono::steady_clock::now();
        std::thread stopper([&] {
            CContinueDownloadClient::Destroy();
            std::lock_guard<std::mutex> hold(mutex);
            stopped = true;
            changed.notify_all();
        });
        {
            std::unique_lock<std::mutex> hold(mutex);
            changed.wait_for(hold, kStopWait, [&] { return stopped; });
        }
        auto took = std::chrono::steady_clock::now() - begin;
        faults.Stop();  // ends the body, should the stop still wait for it
        stopper.join();
        ASSERT_TRUE(faults.Start());
        long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        std::printf("[ stop ] %s: %lld ms\n", c.name, ms);
        EXPECT_LT(ms, c.bound.count());
        CDownloadFile partial;
        EXPECT_TRUE(partial.OpenAlways((file + kPartialSuffix).c_str()));
        EXPECT_TRUE(delivered.empty());
    }
}

}  // namespace

// The running job shows its file's length and what it has of it, for the update window's
// bar; nothing once it ended.
TEST_F(ContinueDownloadTest, RunningJobReportsItsProgress) {
    const std::string data = Content(300000, 9);
    FaultReply r;
    r.body = data;
    r.lastModified = HttpDateHoursAgo(24);
    r.stallAfter = 3000;
    faults.Route("/p", r);
    int32_t number = 0;
    int64_t received = -1, total = 0;
    EXPECT_FALSE(client->CurrentProgress(&number, &received, &total));
    // The stall must not reach the receive time-out, or the job would start over.
    DownloadTimeouts patient;
    patient.connectMs = 5000;
    patient.receiveMs = 60000;
    client->SetTimeouts(patient);
    ASSERT_TRUE(client->AddDownload(faults.Url("/p").c_str(), target.c_str(), OnDone, 4, nullptr));
    client->StartWorker();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        seen = client->CurrentProgress(&number, &received, &total);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ(number, 4);
    EXPECT_EQ(total, 300000);
    EXPECT_GE(received, 0);
    EXPECT_LE(received, 3000);
    faults.Release();
    while (delivered.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        client->DispatchCompleted();
    }
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_FALSE(client->CurrentProgress(&number, &received, &total));
}

}  // namespace update

namespace update {
namespace {

// The owner's side of the waking: counts the wake-ups and lets a thread sleep until one.
struct OwnerWaking {
    std::mutex mutex;
    std::condition_variable woken;
    int count = 0;
    static void Wake(void* context) {
        auto* waking = static_cast<OwnerWaking*>(context);
        std::lock_guard<std::mutex> hold(waking->mutex);
        ++waking->count;
        waking->woken.notify_all();
    }
    int Count() {
        std::lock_guard<std::mutex> hold(mutex);
        return count;
    }
    bool WaitFor(int wanted) {
        std::unique_lock<std::mutex> hold(mutex);
        return woken.wait_for(hold, kDeadline, [&] { return count >= wanted; });
    }
};

}  // namespace

// The owner sleeps until the worker wakes it, as the update window does, and takes the
// finished download then rather than at its next tick.
TEST_F(ContinueDownloadTest, AnEndedDownloadWakesItsOwner) {
    std::string data = Content(200000, 12);
    OwnerWaking waking;
    client->SetWaker(&OwnerWaking::Wake, &waking);
    ASSERT_TRUE(client->AddDownload(Serve(data).c_str(), target.c_str(), OnDone, 4, nullptr));
    client->StartWorker();
    ASSERT_TRUE(waking.WaitFor(1)) << "the owner was never woken";
    client->DispatchCompleted();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(ReadFile(target), data);
    client->SetWaker(nullptr, nullptr);
}

// Which ended jobs wake: a finished one and a failed one under a limit (its own waits pace
// it); a failed one without a limit waits for the owner's tick, or a dead server would be
// tried again in a loop.
TEST_F(ContinueDownloadTest, WhichEndedJobsWakeTheOwner) {
    std::string served = Serve(Content(5000, 13));
    const tagDownloadRetryLimit limit = {3, 100, 100, OnGivenUp};
    struct Case {
        const char* what;
        std::string address;
        const tagDownloadRetryLimit* limit;
        int wakes;
    };
    const Case cases[] = {
        {"finished", served, nullptr, 1},
        {"failed without a limit", faults.Url("/missing"), nullptr, 0},
        {"failed under a limit", faults.Url("/missing"), &limit, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        OwnerWaking waking;
        client->SetWaker(&OwnerWaking::Wake, &waking);
        tagDownloadJob* job = NewJob(c.address, target + std::to_string(n++));
        if (c.limit)
            job->limit = *c.limit;
        client->RunJob(job);  // on this thread: the wake-up, if any, has run on return
        EXPECT_EQ(waking.Count(), c.wakes) << c.what;
        client->SetWaker(nullptr, nullptr);
        client->DispatchCompleted();
    }
    EXPECT_EQ(delivered.size(), 1u);
}

// A waker set while a finished job waits runs at once; one taken away never runs again.
TEST_F(ContinueDownloadTest, AWakerSetLateRunsAtOnceAndARemovedOneNever) {
    std::string url = Serve(Content(3000, 14));
    client->RunJob(NewJob(url, target + "a"));
    OwnerWaking waking;
    client->SetWaker(&OwnerWaking::Wake, &waking);
    EXPECT_EQ(waking.Count(), 1);
    client->SetWaker(nullptr, nullptr);
    client->RunJob(NewJob(url, target + "b"));
    EXPECT_EQ(waking.Count(), 1);
    client->DispatchCompleted();
    client->DispatchCompleted();
    EXPECT_EQ(delivered.size(), 2u);
}

}  // namespace update
