// The local server's cost on a cache miss: the time from a game client's request for a file
// that is not in the cache to its answer, against the fetch itself (the same GET with one
// reused libcurl handle on this thread, and through the HTTP client as the server fetches
// it), measured in turn in one run against nginx on loopback. Each request asks for a file
// not asked for before. The server runs twice: with its work thread woken by each answer,
// and looking every 2 ms while fetches run (as before the HTTP client could wake it). The
// woken server runs twice a round: its owner woken once per transfer round of the client,
// and woken by each answer as it is queued (the client before its wake-ups were batched).
// Prints the medians and the ratios.
//   cache_miss_bench [rounds] [KiB]
#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/http_bench_util.h"
#include "qxlib/string/strings.h"
#include "resserver/session_server.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/game_client.h"
#include "update/curl_http_client.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

size_t Keep(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

double Ms(Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// The fetch as the server makes it: through the HTTP client, this thread woken by the answer.
class ClientFetch {
public:
    explicit ClientFetch(update::CCurlHttpClient* client)
        : client_(client), owner_(client->OpenOwner(&ClientFetch::Wake, this)) {}
    ~ClientFetch() { client_->CloseOwner(owner_); }
    // Milliseconds from the request to its callback; size is the body's, -1 on failure.
    double Get(const std::string& url, long long* size) {
        auto request = std::make_unique<update::CCurlHttpRequest>();
        request->kind = 0;
        request->url = url;
        request->saveToFile = false;
        request->owner = owner_;
        request->user = size;
        request->callback = [](void* user, update::CCurlHttpResponse* response) {
            *static_cast<long long*>(user) =
                response->succeeded ? static_cast<long long>(response->body.size()) : -1;
        };
        *size = -2;
        auto begin = Clock::now();
        if (client_->AddRequest(std::move(request)) != 0) {
            *size = -1;
            return Ms(begin);
        }
        while (*size == -2) {
            {
                std::unique_lock<std::mutex> hold(mutex_);
                woken_.wait_for(hold, std::chrono::seconds(1), [&] { return signalled_; });
                signalled_ = false;
            }
            client_->DispatchResponses(owner_);
        }
        return Ms(begin);
    }

private:
    static void Wake(void* context) {
        auto* self = static_cast<ClientFetch*>(context);
        std::lock_guard<std::mutex> hold(self->mutex_);
        self->signalled_ = true;
        self->woken_.notify_one();
    }
    update::CCurlHttpClient* client_;
    uint32_t owner_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool signalled_ = false;
};

// The product's fetcher without its waker: the server then looks every 2 ms.
class UnwokenFetcher : public resserver::IResourceFetcher {
public:
    bool Fetch(resserver::CSessionServer* server, const resserver::tagFetchOrder& order) override {
        return inner_->Fetch(server, order);
    }
    void DispatchResponses() override { inner_->DispatchResponses(); }

private:
    std::unique_ptr<resserver::IResourceFetcher> inner_ = resserver::NewCurlResourceFetcher();
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 41;
    size_t kib = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 64;
    testsupport::TempDir root;
    fs::create_directories(root / "www/res");
    std::string block(kib * 1024, 'x');
    for (int i = 0; i < 5 * rounds + 4; ++i) {
        block[static_cast<size_t>(i) % block.size()] = static_cast<char>(i);
        std::ofstream(root / ("www/res/f" + std::to_string(i) + ".dat"), std::ios::binary) << block;
    }
    testsupport::NginxFixture nginx;
    if (!nginx.Start(root / "www")) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    update::CCurlHttpClient* http = update::CCurlHttpClient::Instance();
    if (!http || !http->Start()) {
        std::fprintf(stderr, "no HTTP client\n");
        return 1;
    }
    fs::create_directories(root / "cache");
    std::u16string cacheDir = qxlib::string::Utf8ToUtf16(root / "cache/");
    std::string base = nginx.Url("/res/");
    int failed = 0;
    // Files: 3 a round (woken server, polling server, direct), the rest for warming.
    std::vector<double> viaServer, viaEachAnswer, viaPolling, direct, viaClient;
    {
        UnwokenFetcher unwoken;
        resserver::CSessionServer woken, polling;
        polling.SetFetcher(&unwoken);
        gameclient::CGameClient toWoken, toPolling;
        for (auto pair : {std::make_pair(&woken, &toWoken), std::make_pair(&polling, &toPolling)}) {
            resserver::CSessionServer& server = *pair.first;
            server.SetHost("127.0.0.1");
            server.SetPort(0);
            server.SetLocalDirectory(cacheDir.c_str());
            server.SetResourceBase(base.c_str());
            if (!server.Open() || !server.StartWorkThread()) {
                std::fprintf(stderr, "server did not start\n");
                return 1;
            }
            if (!pair.second->Connect(server.LocalAddress().port) || !pair.second->Open()) {
                std::fprintf(stderr, "no connection to the server\n");
                return 1;
            }
        }
        CURL* easy = curl_easy_init();
        std::string body;
        (void)curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Keep);
        (void)curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        auto fetchDirect = [&](int i) {
            body.clear();
            std::string url = base + "f" + std::to_string(i) + ".dat";
            (void)curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            auto begin = Clock::now();
            if (curl_easy_perform(easy) != CURLE_OK || body.size() != block.size())
                ++failed;
            return Ms(begin);
        };
        auto fetchVia = [&](gameclient::CGameClient& client, int i) {
            gameclient::FileAnswer answer;
            auto begin = Clock::now();
            if (!client.Fetch("f" + std::to_string(i) + ".dat", &answer, 30000) || answer.failed ||
                answer.data.size() != block.size())
                ++failed;
            return Ms(begin);
        };
        ClientFetch clientFetch(http);
        auto fetchClient = [&](int i) {
            long long size = 0;
            double ms = clientFetch.Get(base + "f" + std::to_string(i) + ".dat", &size);
            if (size != static_cast<long long>(block.size()))
                ++failed;
            return ms;
        };
        // Warm-up: connections to nginx, the page cache.
        fetchDirect(4 * rounds);
        fetchVia(toWoken, 4 * rounds + 1);
        fetchVia(toPolling, 4 * rounds + 2);
        fetchClient(4 * rounds + 3);
        for (int round = 0; round < rounds; ++round) {
            // The two woken forms take turns at going first: the one that follows the
            // HTTP client's own fetch finds its thread and caches warm.
            auto eachAnswer = [&] {
                http->wakeEachAnswer = true;
                viaEachAnswer.push_back(fetchVia(toWoken, 4 * rounds + 4 + round));
                http->wakeEachAnswer = false;
            };
            if (round % 2 == 1)
                eachAnswer();
            viaServer.push_back(fetchVia(toWoken, 4 * round));
            direct.push_back(fetchDirect(4 * round + 1));
            viaPolling.push_back(fetchVia(toPolling, 4 * round + 2));
            viaClient.push_back(fetchClient(4 * round + 3));
            if (round % 2 == 0)
                eachAnswer();
            if (std::getenv("HTTP_BENCH_VERBOSE"))
                std::fprintf(stderr, "round %d: server %.3f ms, polling %.3f ms, direct %.3f ms\n",
                             round, viaServer.back(), viaPolling.back(), direct.back());
        }
        curl_easy_cleanup(easy);
        woken.Stop();
        polling.Stop();
    }
    update::CCurlHttpClient::Shutdown();
    nginx.Stop();
    if (failed)
        std::fprintf(stderr, "%d fetches failed\n", failed);
    double a = httpbench::Median(viaServer), b = httpbench::Median(direct);
    double p = httpbench::Median(viaPolling), c = httpbench::Median(viaClient);
    double e = httpbench::Median(viaEachAnswer);
    std::printf(
        "cache miss, %zu KiB, %d rounds, medians: local server request to answer %.3f ms "
        "(woken by each answer %.3f ms, looking every 2 ms %.3f ms); the fetch itself %.3f ms on "
        "one handle, %.3f ms through the HTTP client; server / handle %.2f (woken by each answer "
        "%.2f, looking every 2 ms %.2f), server / HTTP client %.2f (looking every 2 ms %.2f)\n",
        kib, rounds, a, e, p, b, c, a / b, e / b, p / b, a / c, p / c);
    return failed ? 1 : 0;
}
