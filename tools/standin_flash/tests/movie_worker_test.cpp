// The stand-in movie's fetches through the local protocol, on its worker thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/standin_flash/movie_worker.h"
#include "tools/standin_flash/tests/fake_resource_server.h"

namespace {

using standin_flash::CMovieWorker;
using standin_flash::FetchLine;
using standin_flash::MovieJob;
using standin_flash::MovieJobResult;
using standin_flash_test::FakeResourceServer;

// The longest a wait may last, not an expected time: each wait ends as soon as its condition
// holds.
constexpr int kDeadlineMs = 30000;

// Collects what the worker reports from its thread.
struct Recorder {
    // Guards notified and lines, which the callbacks change on the worker's thread.
    std::mutex lock;
    std::condition_variable changed;
    int notified = 0;
    std::vector<std::string> lines;

    // The callback keeps a bare this, so a Recorder must outlive its worker. The tests declare it
    // before the worker, which destroys it after.
    CMovieWorker::Notify Notify() {
        return [this] {
            std::lock_guard<std::mutex> hold(lock);
            ++notified;
            changed.notify_all();
        };
    }
    CMovieWorker::LogLine Log() {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> hold(lock);
            lines.push_back(line);
        };
    }
    // Compares with the total since the Recorder was made, so a notice that came before the wait
    // still counts.
    bool WaitNotified(int count) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(kDeadlineMs),
                                [&] { return notified >= count; });
    }
};

// The length is decimal, and the CRC-32 is eight hex digits with leading zeros; cbf43926 is the
// well-known check value for "123456789". For a failed fetch the bytes are not looked at.
TEST(MovieWorker, FetchLineCarriesLengthAndCrc32) {
    EXPECT_EQ("fetch a/b.txt ok 9 cbf43926", FetchLine("a/b.txt", true, "123456789"));
    EXPECT_EQ("fetch empty ok 0 00000000", FetchLine("empty", true, ""));
    EXPECT_EQ("fetch x failed", FetchLine("x", false, "ignored"));
}

TEST(MovieWorker, FetchesEachPathInTurnThenHandsBackTheCalls) {
    // 70000 does not fit in 16 bits, so b.bin needs more than the low half of the answer's size
    // field, and it takes many reads to arrive.
    FakeResourceServer server({{"ui/a.png", "123456789"}, {"b.bin", std::string(70000, 'b')}});
    ASSERT_GT(server.Port(), 0);
    Recorder recorder;
    CMovieWorker worker(recorder.Notify(), recorder.Log());
    MovieJob job;
    job.port = server.Port();
    job.fetch = {"ui/a.png", "missing.txt", "b.bin"};
    job.calls = {{"3"}, {"6", "Level 1"}};
    worker.Submit(job);
    ASSERT_TRUE(recorder.WaitNotified(1));

    MovieJobResult result;
    ASSERT_TRUE(worker.TakeResult(&result));
    std::vector<std::string> expected = {"fetch ui/a.png ok 9 cbf43926", "fetch missing.txt failed",
                                         FetchLine("b.bin", true, std::string(70000, 'b'))};
    // The missing file in the middle gives its own line and does not end the job: b.bin is still
    // fetched after it.
    EXPECT_EQ(expected, result.fetchLines);
    EXPECT_EQ(expected, recorder.lines);
    EXPECT_EQ(job.calls, result.calls);
    EXPECT_EQ(job.fetch, server.Requests());
    // A result is handed over once, so a second call finds nothing.
    EXPECT_FALSE(worker.TakeResult(&result));
}

TEST(MovieWorker, WithoutServerEveryPathFails) {
    int closedPort = 0;
    {
        // Lives just long enough to get a port. Its listener is closed at the end of the block, so
        // a connection to that port finds no server.
        FakeResourceServer gone(FakeResourceServer::Files{});
        closedPort = gone.Port();
    }
    // The second round uses 0, the value a plan has when no port was given.
    for (int port : {closedPort, 0}) {
        Recorder recorder;
        CMovieWorker worker(recorder.Notify(), recorder.Log());
        MovieJob job;
        job.port = port;
        job.fetch = {"a", "b"};
        job.calls = {{"7"}};
        worker.Submit(job);
        ASSERT_TRUE(recorder.WaitNotified(1)) << port;
        MovieJobResult result;
        ASSERT_TRUE(worker.TakeResult(&result));
        EXPECT_EQ((std::vector<std::string>{"fetch a failed", "fetch b failed"}),
                  result.fetchLines);
        // The calls come back even though each fetch failed.
        EXPECT_EQ(job.calls, result.calls);
    }
}

TEST(MovieWorker, JobsRunInOrder) {
    FakeResourceServer server({{"one", "1"}, {"two", "22"}});
    Recorder recorder;
    CMovieWorker worker(recorder.Notify(), recorder.Log());
    MovieJob first, second, third;
    first.port = second.port = server.Port();
    first.fetch = {"one"};
    first.calls = {{"1"}};
    second.fetch = {"two"};
    second.calls = {{"2"}};
    third.calls = {{"3"}};  // no fetch: nothing to wait for, but still after the others
    worker.Submit(first);
    worker.Submit(second);
    worker.Submit(third);
    ASSERT_TRUE(recorder.WaitNotified(3));
    std::vector<std::string> order;
    // Takes results until none is left. Each holds one call with one field, which tells the jobs
    // apart.
    for (MovieJobResult r; worker.TakeResult(&r);) {
        order.push_back(r.calls.at(0).at(0));
    }
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), order);
}

TEST(MovieWorker, StopWakesAFetchThatWaitsForAnAnswer) {
    // The second argument makes the server read requests and never answer, so the fetch has
    // something to wait on.
    FakeResourceServer server(FakeResourceServer::Files{}, true);
    Recorder recorder;
    auto worker = std::make_unique<CMovieWorker>(recorder.Notify(), recorder.Log());
    MovieJob job;
    job.port = server.Port();
    job.fetch = {"never"};
    worker->Submit(job);
    // Without this, Stop could come before the fetch has begun and would not show that a waiting
    // one is woken.
    ASSERT_TRUE(server.WaitForRequests(1, kDeadlineMs));
    auto started = std::chrono::steady_clock::now();
    worker->Stop();
    auto took = std::chrono::steady_clock::now() - started;
    // Far below the fetch's own time-out: the stop ended the wait, not the clock.
    EXPECT_LT(took, std::chrono::milliseconds(CMovieWorker::kFetchTimeoutMs / 4));
    MovieJobResult result;
    // The job that was cut off leaves no result behind.
    EXPECT_FALSE(worker->TakeResult(&result));

    // Stopped, it takes work again.
    FakeResourceServer answering(FakeResourceServer::Files{{"x", "x"}});
    job.port = answering.Port();
    job.fetch = {"x"};
    worker->Submit(job);
    // The count covers the stopped job too. Had that one notified, this wait could end before the
    // new result is there.
    ASSERT_TRUE(recorder.WaitNotified(1));
    ASSERT_TRUE(worker->TakeResult(&result));
    EXPECT_EQ(std::vector<std::string>{"fetch x ok 1 8cdc1683"}, result.fetchLines);
}

}  // namespace
