// A 256 MiB download from nginx on loopback: CContinueDownloadClient against `curl -o`,
// each in a fresh child process so that its wall time and peak RSS are its own, alternating
// in one run. Prints the medians, the ratio and the peak RSS of both.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/http_bench_util.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/temp_dir.h"
#include "update/continue_download_client.h"

using update::CContinueDownloadClient;

namespace {

constexpr size_t kSize = 256u << 20;
// A plain bool is enough only while OnDone runs on the thread that polls it, from inside
// DispatchCompleted; a callback on another thread would need an atomic.
bool g_done = false;
void OnDone(const char*, const char*, int32_t, void*) {
    g_done = true;
}

// Leaves through _exit, so static destructors are skipped and stdio is not flushed; the client is
// therefore destroyed by hand first.
[[noreturn]] void Download(const std::string& url, const std::string& target) {
    CContinueDownloadClient* client = CContinueDownloadClient::Instance();
    client->StartWorker();
    client->AddDownload(url.c_str(), target.c_str(), OnDone, 4, nullptr);
    while (!g_done) {
        client->DispatchCompleted();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CContinueDownloadClient::Destroy();
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    // The downloader's side runs as a fresh process like curl, so its peak RSS is its own.
    if (argc == 4 && std::string(argv[1]) == "--download")
        Download(argv[2], argv[3]);
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    testsupport::TempDir root, work;
    {
        std::ofstream out(root / "big.bin", std::ios::binary);
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < kSize; i += block.size()) {
            // Block k gets the byte k + j at every 61st offset. As 256 MiB is 256 blocks of 1 MiB,
            // each block starts with a different byte, 0 to 255.
            for (size_t j = 0; j < block.size(); j += 61)
                block[j] = static_cast<char>(i / block.size() + j);
            out << block;
        }
    }
    // Done after the stream has closed, because a later write would set the time to now again.
    // nginx sends this time as Last-Modified.
    std::filesystem::last_write_time(
        root / "big.bin", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    testsupport::NginxFixture nginx;
    if (!nginx.Start(root.path())) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    const std::string url = nginx.Url("/big.bin");
    const std::string target = work / "big.bin";
    // Without this a finished or partial file from the run before could shorten the next one.
    // Removing a path that does not exist is no error here.
    auto clean = [&] {
        std::filesystem::remove(target);
        std::filesystem::remove(target + ".td");
    };
    std::vector<double> ours, theirs;
    long oursRss = 0, theirsRss = 0;
    for (int round = 0; round < rounds; ++round) {
        clean();
        httpbench::ChildRun curl = httpbench::RunCommand({"curl", "-s", "-o", target, url});
        if (std::filesystem::file_size(target) != kSize)
            std::fprintf(stderr, "curl: wrong size\n");
        clean();
        // /proc/self/exe names this same binary, and the three arguments give argc 4, which leads
        // main into Download.
        httpbench::ChildRun mine =
            httpbench::RunCommand({"/proc/self/exe", "--download", url, target});
        if (std::filesystem::file_size(target) != kSize)
            std::fprintf(stderr, "downloader: wrong size\n");
        clean();
        theirs.push_back(curl.seconds);
        ours.push_back(mine.seconds);
        // Memory is the worst of all rounds, while the times below are medians.
        theirsRss = std::max(theirsRss, curl.peakRssKiB);
        oursRss = std::max(oursRss, mine.peakRssKiB);
    }
    // The ratio is ours over curl's: 300 ms against 400 ms prints 0.75, so below 1 the downloader
    // is faster.
    double a = httpbench::Median(ours), b = httpbench::Median(theirs);
    std::printf(
        "256 MiB, %d rounds, medians: CContinueDownloadClient %.0f ms, curl -o %.0f ms, "
        "ratio %.2f; peak RSS %ld KiB vs %ld KiB\n",
        rounds, a * 1000, b * 1000, a / b, oursRss, theirsRss);
    return 0;
}
