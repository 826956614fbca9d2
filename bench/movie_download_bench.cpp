// One download of the game movie through CContinueDownloadClient, timed as the update window
// sees it: from AddDownload to the completion running on the owner's thread.
//   movie_download_bench URL TARGET woken|ticked
// woken: the owner sleeps until the downloader wakes it (SetWaker); ticked: it looks only
// every 1000 ms, as the update window's pump did, its first tick a second after the job was
// queued. Prints the milliseconds. One download per process: the product's movie is the
// first transfer of its process, with the transport's start-up cost. The product starts the
// worker with its other services, about a second before the update window queues the movie;
// the benchmark gives the worker that second too, so that the start of its thread (under Wine,
// each DLL's thread start) is not counted.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#if !defined(_WIN32)
#include <curl/curl.h>
#endif

#include "update/continue_download_client.h"
#include "update/continue_download_file.h"

using update::CContinueDownloadClient;

namespace {

std::mutex g_mutex;
std::condition_variable g_woken;
bool g_signalled = false;
bool g_done = false;

void Wake(void*) {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_signalled = true;
    g_woken.notify_one();
}

void Done(const char*, const char*, int32_t, void*) {
    g_done = true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[3], "woken") != 0 && std::strcmp(argv[3], "ticked") != 0)) {
        std::fprintf(stderr, "usage: movie_download_bench URL TARGET woken|ticked\n");
        return 2;
    }
    const bool woken = std::strcmp(argv[3], "woken") == 0;
    const std::string target = argv[2];
#if !defined(_WIN32)
    // The product's HTTP client has set libcurl up long before the movie is queued, and curl's
    // own time leaves its set-up out as well (WinINet has none of its own to leave out).
    (void)curl_global_init(CURL_GLOBAL_ALL);
#endif
    update::RemoveFile(target.c_str());
    update::RemoveFile((target + update::kPartialSuffix).c_str());
    CContinueDownloadClient* client = CContinueDownloadClient::Instance();
    client->StartWorker();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (woken)
        client->SetWaker(&Wake, nullptr);
    auto begin = std::chrono::steady_clock::now();
    if (!client->AddDownload(argv[1], target.c_str(), &Done, 4, nullptr))
        return 1;
    auto deadline = begin + std::chrono::seconds(120);
    auto tick = begin;
    while (!g_done && std::chrono::steady_clock::now() < deadline) {
        std::unique_lock<std::mutex> hold(g_mutex);
        if (woken) {
            g_woken.wait_until(hold, deadline, [] { return g_signalled; });
        } else {
            tick += std::chrono::milliseconds(1000);
            g_woken.wait_until(hold, tick, [] { return false; });
        }
        g_signalled = false;
        hold.unlock();
        client->DispatchCompleted();
    }
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    client->SetWaker(nullptr, nullptr);
    CContinueDownloadClient::Destroy();
    if (!g_done) {
        std::fprintf(stderr, "not done within 120 s\n");
        return 1;
    }
    std::printf("%.1f\n", ms);
    return 0;
}
