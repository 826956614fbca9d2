// A downloader process killed with SIGKILL at random points resumes from its partial
// file on the next start and ends with a byte-identical file. nginx sends the file at
// 256 KB/s after a first burst, so that the kills land before, during and after the transfer.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "tests/support/nginx_fixture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "update/continue_download_client.h"

namespace update {
namespace {

using testsupport::ReadFile;

bool g_done = false;
void OnDone(const char*, const char*, int32_t, void*) {
    g_done = true;
}

uintmax_t PartialSize(const std::string& target) {
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(target + ".td", ec);
    return ec ? 0 : size;
}

// The child: one downloader run until the job is delivered.
[[noreturn]] void RunDownloader(const std::string& url, const std::string& target) {
    CContinueDownloadClient* client = CContinueDownloadClient::Instance();
    client->StartWorker();
    client->AddDownload(url.c_str(), target.c_str(), OnDone, 4, nullptr);
    while (!g_done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        client->DispatchCompleted();
    }
    CContinueDownloadClient::Destroy();
    _exit(0);
}

TEST(DownloadKillResume, ResumesToAnIdenticalFileAfterRandomKills) {
    testsupport::TempDir served, work;
    std::filesystem::create_directories(served / "throttled");
    std::string data(512 << 10, '\0');
    std::mt19937 random(12345);
    for (char& c : data)
        c = static_cast<char>(random());
    std::ofstream(served / "throttled/movie.swf", std::ios::binary) << data;
    std::filesystem::last_write_time(
        served / "throttled/movie.swf",
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
    testsupport::NginxFixture nginx;
    ASSERT_TRUE(nginx.Start(served.path()));
    const std::string url = nginx.Url("/throttled/movie.swf");

    const int kTrials = 50;
    int killsMidTransfer = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        std::string target = work / ("movie" + std::to_string(trial) + ".swf");
        int kills = 1 + static_cast<int>(random() % 2);
        for (int k = 0; k < kills; ++k) {
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0)
                RunDownloader(url, target);
            // Where the kill lands is chosen by the partial file's progress, not by a clock,
            // so that a slow machine moves it no more than a fast one: at once (before the
            // transfer), once the partial file holds some bytes (during), or, for the last
            // kill of a trial, after the child has finished by itself.
            int when = static_cast<int>(random() % 4);
            if (when == 3 && k + 1 < kills)
                when = 1;
            // The downloader writes whole copy buffers: the first one marks "during".
            uintmax_t goal = 1 + random() % CContinueDownloadClient::kCopyBufferSize;
            bool exited = false;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (when != 0 && std::chrono::steady_clock::now() < deadline) {
                int status = 0;
                if (waitpid(child, &status, WNOHANG) == child) {
                    exited = true;
                    break;
                }
                if (when != 3 && PartialSize(target) >= goal)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // A reaped pid may belong to another process by now.
            if (!exited) {
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
            }
            uintmax_t partial = PartialSize(target);
            if (partial > 0 && partial < data.size())
                ++killsMidTransfer;
        }
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            RunDownloader(url, target);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "trial " << trial;
        ASSERT_TRUE(ReadFile(target) == data) << "trial " << trial;
        ASSERT_FALSE(std::filesystem::exists(target + ".td"));
        std::filesystem::remove(target);
    }
    RecordProperty("kills_mid_transfer", killsMidTransfer);
    std::printf("%d trials, %d kills left a partial file mid-transfer\n", kTrials,
                killsMidTransfer);
    EXPECT_GT(killsMidTransfer, kTrials / 2) << "the kills must hit the transfer";
}

}  // namespace
}  // namespace update
