// 200 files of 64 KiB from nginx on loopback: CCurlHttpClient (ten transfers at once,
// answers dispatched on this thread when the client wakes it, once per transfer round, and
// for comparison by each answer as the client did before) against `curl --parallel
// --parallel-max 10` and against a bare libcurl multi loop in this process (ten easy handles
// reused, bodies kept in memory, no threads and no queues: the limit of this design), the three
// measured in turn in one run. Prints the medians and the ratios.
#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/http_bench_util.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/temp_dir.h"
#include "update/curl_http_client.h"

using update::CCurlHttpClient;
using update::CCurlHttpRequest;
using update::CCurlHttpResponse;

namespace {

constexpr int kFiles = 200;
constexpr size_t kFileSize = 64 * 1024;

struct Tally {
    int answered = 0;
    int failed = 0;
};

void Count(void* user, CCurlHttpResponse* response) {
    auto* tally = static_cast<Tally*>(user);
    ++tally->answered;
    if (!response->succeeded || response->body.size() != kFileSize)
        ++tally->failed;
}

// This thread sleeps until the client wakes it, as the local server's work thread does.
struct Sleeper {
    std::mutex mutex;
    std::condition_variable woken;
    bool signalled = false;
    static void Wake(void* context) {
        auto* sleeper = static_cast<Sleeper*>(context);
        std::lock_guard<std::mutex> hold(sleeper->mutex);
        sleeper->signalled = true;
        sleeper->woken.notify_one();
    }
    void Sleep() {
        std::unique_lock<std::mutex> hold(mutex);
        woken.wait_for(hold, std::chrono::seconds(1), [&] { return signalled; });
        signalled = false;
    }
};

// woken: this thread sleeps until the client wakes it; otherwise it looks every 1 ms, as
// the owners did before the client could wake them.
double RunClient(CCurlHttpClient* client, const testsupport::NginxFixture& nginx, bool woken) {
    Tally tally;
    Sleeper sleeper;
    uint32_t owner = client->OpenOwner(woken ? &Sleeper::Wake : nullptr, &sleeper);
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; ++i) {
        auto r = std::make_unique<CCurlHttpRequest>();
        r->kind = 0;
        r->saveToFile = false;
        r->url = nginx.Url("/f" + std::to_string(i));
        r->user = &tally;
        r->callback = Count;
        r->owner = owner;
        (void)client->AddRequest(std::move(r));  // started above: none is refused
    }
    while (tally.answered < kFiles) {
        if (woken)
            sleeper.Sleep();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        client->DispatchResponses(owner);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    client->CloseOwner(owner);
    if (tally.failed)
        std::fprintf(stderr, "%d transfers failed\n", tally.failed);
    return seconds;
}

size_t Keep(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The same transfers with nothing but libcurl's multi interface on this thread.
double RunBareMulti(const testsupport::NginxFixture& nginx) {
    constexpr int kAtOnce = 10;
    CURLM* multi = curl_multi_init();
    std::vector<CURL*> handles(kAtOnce);
    std::vector<std::string> bodies(kAtOnce);
    int next = 0, done = 0, failed = 0;
    auto begin = std::chrono::steady_clock::now();
    auto start = [&](int slot) {
        bodies[slot].clear();
        std::string url = nginx.Url("/f" + std::to_string(next++));
        (void)curl_easy_setopt(handles[slot], CURLOPT_URL, url.c_str());  // copied by libcurl
        (void)curl_easy_setopt(handles[slot], CURLOPT_WRITEFUNCTION, Keep);
        (void)curl_easy_setopt(handles[slot], CURLOPT_WRITEDATA, &bodies[slot]);
        (void)curl_easy_setopt(handles[slot], CURLOPT_PRIVATE, reinterpret_cast<char*>(slot + 0L));
        curl_multi_add_handle(multi, handles[slot]);
    };
    for (int slot = 0; slot < kAtOnce; ++slot) {
        handles[slot] = curl_easy_init();
        start(slot);
    }
    while (done < kFiles) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            char* tag = nullptr;
            (void)curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &tag);
            int slot = static_cast<int>(reinterpret_cast<long>(tag));
            if (msg->data.result != CURLE_OK || bodies[slot].size() != kFileSize)
                ++failed;
            ++done;
            curl_multi_remove_handle(multi, msg->easy_handle);
            if (next < kFiles)
                start(slot);
        }
        if (done < kFiles)
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    for (CURL* handle : handles)
        curl_easy_cleanup(handle);
    curl_multi_cleanup(multi);
    if (failed)
        std::fprintf(stderr, "%d bare transfers failed\n", failed);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    testsupport::TempDir root, work;
    std::string block(kFileSize, 'x');
    for (int i = 0; i < kFiles; ++i) {
        for (size_t j = 0; j < block.size(); j += 97)
            block[j] = static_cast<char>(i + j);
        std::ofstream(root / ("f" + std::to_string(i)), std::ios::binary) << block;
    }
    testsupport::NginxFixture nginx;
    if (!nginx.Start(root.path())) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    // curl reads its 200 transfers from a config file, each into /dev/null.
    std::string config = work / "curl.cfg";
    {
        std::ofstream out(config);
        for (int i = 0; i < kFiles; ++i)
            out << "url = \"" << nginx.Url("/f" + std::to_string(i))
                << "\"\noutput = \"/dev/null\"\n";
    }
    CCurlHttpClient* client = CCurlHttpClient::Instance();
    client->Start();
    RunClient(client, nginx, true);  // warm-up: page cache, connections
    RunBareMulti(nginx);
    std::vector<double> ours, each, polled, theirs, bare;
    for (int round = 0; round < rounds; ++round) {
        httpbench::ChildRun curl = httpbench::RunCommand(
            {"curl", "-s", "--parallel", "--parallel-max", "10", "-K", config});
        if (curl.status != 0)
            std::fprintf(stderr, "curl failed: %d\n", curl.status);
        theirs.push_back(curl.seconds);
        // The client's two wake-ups take turns in coming first after curl's process, which
        // leaves the machine busy for a moment.
        for (int turn = 0; turn < 2; ++turn) {
            bool eachFirst = round % 2 == 0;
            client->wakeEachAnswer = eachFirst == (turn == 0);
            (client->wakeEachAnswer ? each : ours).push_back(RunClient(client, nginx, true));
            if (turn == 0)
                bare.push_back(RunBareMulti(nginx));
        }
        client->wakeEachAnswer = false;
        polled.push_back(RunClient(client, nginx, false));
        if (std::getenv("HTTP_BENCH_VERBOSE"))
            std::fprintf(
                stderr,
                "round %d: ours %.1f ms, polled %.1f ms, curl %.1f ms, bare multi %.1f ms\n", round,
                ours.back() * 1000, polled.back() * 1000, theirs.back() * 1000, bare.back() * 1000);
    }
    CCurlHttpClient::Shutdown();
    double a = httpbench::Median(ours), b = httpbench::Median(theirs), c = httpbench::Median(bare);
    double p = httpbench::Median(polled), e = httpbench::Median(each);
    std::printf(
        "200 x 64 KiB, %d rounds, medians: CCurlHttpClient %.1f ms (woken once a round; woken by "
        "each answer %.1f ms; looking every 1 ms %.1f ms), curl --parallel %.1f ms, bare multi "
        "loop %.1f ms; ratio to curl %.2f, to the bare loop %.2f (woken by each answer %.2f, "
        "looking every 1 ms %.2f)\n",
        rounds, a * 1000, e * 1000, p * 1000, b * 1000, c * 1000, a / b, a / c, e / c, p / c);
    return 0;
}
