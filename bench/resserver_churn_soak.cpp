// Connection churn soak of the local resource server: the server runs in a child process
// (so that its resident memory is its own), with the product's HTTP client fetching from
// nginx; clients reconnect after every few requests, as fast as the machine allows. One
// request in N (five unless told) is a fetch, the rest cache hits. A fetch fails (nginx
// answers 404) unless --fetch-found 1: then it names one of a few files nginx holds,
// which the dictionary marks stale, so every request for them is fetched again.
// Prints the connection rate and the server's resident memory and open descriptors at
// the start, after one minute and at the end; every answer is checked.
//   resserver_churn_soak [--seconds N] [--clients N] [--requests N] [--max-growth-mib N]
//                        [--fetch-every N] [--fetch-found 0|1]
// With --max-growth-mib the exit code is 1 when the memory grew by more than that.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qxlib/inet/socket_system.h"
#include "qxlib/string/strings.h"
#include "resserver/session_server.h"
#include "tests/support/nginx_fixture.h"
#include "tools/game_client.h"
#include "update/curl_http_client.h"
#include "update/resource_dictionary.h"
#include "update/resource_dictionary_build.h"
#include "update/resource_scramble.h"

using update::CCurlHttpClient;
using update::FormatResourceDictionary;
using update::ResourceChecksumMap;
using update::ResourceDictionary;
using update::ResourceScramble;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kHitName[] = "hit.bin";
const std::size_t kHitSize = 4096;
const int kFoundFiles = 64;  // fetch/<n>.bin on nginx, each kHitSize bytes of 'f'

std::string FoundName(std::uint64_t n) {
    return "fetch/" + std::to_string(n % kFoundFiles) + ".bin";
}

struct Options {
    double seconds = 120;
    int clients = 50;
    int requests = 5;
    double maxGrowthMib = -1;
    int fetchEvery = 5;
    bool fetchFound = false;
};

// The server side, in the child: the session server over the product's fetcher, its
// content server an nginx without the files. Writes the port to the pipe, then serves
// until the parent closes the pipe.
int RunServer(const fs::path& cache, const std::string& base, int pipeOut, int pipeIn) {
    qxlib::inet::socket::StartupSockets();
    CCurlHttpClient* http = CCurlHttpClient::Instance();
    if (!http || !http->Start()) {
        return 1;
    }
    // An unlisted extension is current when its size matches: 1 never does.
    ResourceChecksumMap entries{{kHitName, static_cast<std::uint32_t>(kHitSize)}};
    for (int n = 0; n < kFoundFiles; ++n) {
        entries[FoundName(static_cast<std::uint64_t>(n))] = 1;
    }
    ResourceDictionary::LoadText(FormatResourceDictionary(entries));
    int port = 0;
    {
        resserver::CSessionServer server;
        server.SetHost("127.0.0.1");
        server.SetPort(0);
        std::u16string dir = qxlib::string::Utf8ToUtf16(cache.string() + "/");
        server.SetLocalDirectory(dir.c_str());
        server.SetResourceBase(base.c_str());
        if (server.Open() && server.StartWorkThread()) {
            port = server.LocalAddress().port;
        }
        if (write(pipeOut, &port, sizeof port) != sizeof port) {
            port = 0;
        }
        char byte;
        while (port != 0 && read(pipeIn, &byte, 1) > 0) {
        }
        server.Stop();
    }
    CCurlHttpClient::Shutdown();
    return port != 0 ? 0 : 1;
}

long ReadRssKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

int CountDescriptors(pid_t pid) {
    std::error_code ec;
    int n = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        ++n;
    }
    return n;
}

struct Totals {
    std::atomic<long long> connections{0};
    std::atomic<long long> answers{0};
    std::atomic<long long> wrong{0};
    std::atomic<long long> connectFailures{0};
};

// One client: connect, greet, a few requests (every n-th a fetch), close.
void ChurnLoop(int port, int index, const Options& o, Clock::time_point end, Totals* t) {
    std::uint64_t round = 0;
    while (Clock::now() < end) {
        gameclient::CGameClient c;
        if (!c.Connect(port) || !c.Open(10000)) {
            ++t->connectFailures;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        for (int r = 0; r < o.requests; ++r, ++round) {
            bool fetch = (round + static_cast<std::uint64_t>(index)) %
                             static_cast<std::uint64_t>(o.fetchEvery) ==
                         0;
            gameclient::FileAnswer a;
            std::string path = !fetch         ? std::string(kHitName)
                               : o.fetchFound ? FoundName(round)
                                              : "missing/" + std::to_string(round) + ".dat";
            if (!c.Fetch(path, &a, 30000)) {
                ++t->wrong;
                break;
            }
            ++t->answers;
            bool right;
            if (fetch && !o.fetchFound) {
                right = a.failed;
            } else {
                char fill = fetch ? 'f' : 'h';
                right = !a.failed && a.data == std::string(kHitSize, fill);
            }
            if (!right) {
                ++t->wrong;
            }
        }
        c.Close();
        ++t->connections;
    }
}

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        double v = std::atof(argv[i + 1]);
        if (key == "--seconds") {
            o->seconds = v;
        } else if (key == "--clients") {
            o->clients = static_cast<int>(v);
        } else if (key == "--requests") {
            o->requests = static_cast<int>(v);
        } else if (key == "--max-growth-mib") {
            o->maxGrowthMib = v;
        } else if (key == "--fetch-every") {
            o->fetchEvery = static_cast<int>(v);
        } else if (key == "--fetch-found") {
            o->fetchFound = v != 0;
        } else {
            return false;
        }
    }
    return (argc % 2) == 1 && o->clients > 0 && o->requests > 0 && o->seconds > 0 &&
           o->fetchEvery > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: resserver_churn_soak [--seconds N] [--clients N] [--requests N] "
                     "[--max-growth-mib N] [--fetch-every N] [--fetch-found 0|1]\n");
        return 2;
    }
    fs::path root = fs::temp_directory_path() / ("resserver-churn-" + std::to_string(getpid()));
    fs::create_directories(root / "cache");
    fs::create_directories(root / "www" / "res" / "fetch");
    for (int n = 0; n < kFoundFiles; ++n) {
        std::ofstream(root / "www" / "res" / FoundName(static_cast<std::uint64_t>(n)),
                      std::ios::binary)
            << std::string(kHitSize, 'f');
    }
    // Cache files keep their head scrambled; the answer carries the plain bytes.
    std::string hit(kHitSize, 'h');
    ResourceScramble(reinterpret_cast<unsigned char*>(&hit[0]), static_cast<int>(hit.size()));
    std::ofstream(root / "cache" / kHitName, std::ios::binary) << hit;
    testsupport::NginxFixture nginx;
    if (!nginx.Start((root / "www").string())) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }

    // Forked before any thread of this process exists.
    int toParent[2], toChild[2];
    if (pipe(toParent) != 0 || pipe(toChild) != 0) {
        return 1;
    }
    pid_t child = fork();
    if (child == 0) {
        close(toParent[0]);
        close(toChild[1]);
        _exit(RunServer(root / "cache", nginx.Url("/res/"), toParent[1], toChild[0]));
    }
    close(toParent[1]);
    close(toChild[0]);
    int port = 0;
    if (read(toParent[0], &port, sizeof port) != sizeof port || port == 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    qxlib::inet::socket::StartupSockets();

    // A short warm-up so that the start figure includes the libraries' first allocations.
    {
        Totals warm;
        Options w = o;
        std::thread t(ChurnLoop, port, 0, std::cref(w), Clock::now() + std::chrono::seconds(1),
                      &warm);
        t.join();
    }
    long startRss = ReadRssKib(child);
    int startFds = CountDescriptors(child);
    std::printf(
        "churn soak: %d clients, %d requests per connection, one in %d a %s fetch, "
        "%.0f s\n",
        o.clients, o.requests, o.fetchEvery, o.fetchFound ? "found" : "failing", o.seconds);
    std::printf("%8s %12s %10s %10s %8s\n", "time s", "connections", "conn/s", "RSS KiB", "fds");
    std::printf("%8.0f %12d %10s %10ld %8d\n", 0.0, 0, "-", startRss, startFds);
    std::fflush(stdout);

    Totals totals;
    auto start = Clock::now();
    auto end = start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(o.seconds));
    std::vector<std::thread> threads;
    for (int i = 0; i < o.clients; ++i) {
        threads.emplace_back(ChurnLoop, port, i, std::cref(o), end, &totals);
    }
    long minuteRss = -1;
    long long last = 0;
    auto lastAt = start;
    for (int s = 10;; s += 10) {
        auto at = start + std::chrono::seconds(s);
        if (at > end) {
            at = end;
        }
        std::this_thread::sleep_until(at);
        long long n = totals.connections.load();
        double rate = (n - last) / std::chrono::duration<double>(Clock::now() - lastAt).count();
        last = n;
        lastAt = Clock::now();
        long rss = ReadRssKib(child);
        if (s == 60) {
            minuteRss = rss;
        }
        std::printf("%8.0f %12lld %10.0f %10ld %8d\n",
                    std::chrono::duration<double>(Clock::now() - start).count(), n, rate, rss,
                    CountDescriptors(child));
        std::fflush(stdout);
        if (at >= end) {
            break;
        }
    }
    for (std::thread& t : threads) {
        t.join();
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    long endRss = ReadRssKib(child);
    int endFds = CountDescriptors(child);
    long long connections = totals.connections.load();
    std::printf("connections %lld (%.0f/s), answers %lld, wrong %lld, connect failures %lld\n",
                connections, connections / elapsed, totals.answers.load(), totals.wrong.load(),
                totals.connectFailures.load());
    std::printf("RSS KiB: start %ld, 1 min %s, end %ld (%+.1f MiB); descriptors %d -> %d\n",
                startRss, minuteRss >= 0 ? std::to_string(minuteRss).c_str() : "-", endRss,
                (endRss - startRss) / 1024.0, startFds, endFds);

    close(toChild[1]);
    int status = 0;
    waitpid(child, &status, 0);
    nginx.Stop();
    std::error_code ec;
    fs::remove_all(root, ec);
    bool grewTooMuch = o.maxGrowthMib >= 0 && (endRss - startRss) / 1024.0 > o.maxGrowthMib;
    bool failed = totals.wrong.load() != 0 || connections == 0 || grewTooMuch ||
                  !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    if (failed) {
        std::printf("FAILED%s%s\n", grewTooMuch ? ": memory grew beyond the limit" : "",
                    totals.wrong.load() ? ": wrong answers" : "");
    }
    return failed ? 1 : 0;
}
