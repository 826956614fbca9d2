// Load benchmark of the local resource server against nginx, side by side in one run on
// loopback: 50 connections asking again and again for a cached 1, 10 or 100 KiB file
// (the server through the game-client protocol, nginx over HTTP keep-alive with wrk).
// Prints requests per second and p50/p99 latency for both, the server once with the
// fixed burst-then-sleep work cycle and the double read ("before") and once with the
// readiness wait, the checksum memo and large files sent straight from the file
// ("after"), then one connection's latency against nginx's; then opens 1,000 connections
// at once and checks that every one of them is answered. Like wrk, the load generator
// keeps nothing of what it receives.
//   resserver_load_bench [seconds-per-run]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "qxlib/inet/socket_system.h"
#include "qxlib/string/strings.h"
#include "resserver/protocol.h"
#include "resserver/session_server.h"
#include "tests/support/nginx_fixture.h"
#include "tools/game_client.h"
#include "update/resource_checksum.h"
#include "update/resource_dictionary.h"
#include "update/resource_dictionary_build.h"
#include "update/resource_scramble.h"

using update::FormatResourceDictionary;
using update::ResourceChecksum;
using update::ResourceChecksumMap;
using update::ResourceDictionary;
using update::ResourceScramble;

namespace {

namespace fs = std::filesystem;
namespace sock = qxlib::inet::socket;
using Clock = std::chrono::steady_clock;

// Result of one load run. LoadNginx leaves requests and errors at 0, so only LoadServer's figures
// can report errors.
struct Figures {
    double requestsPerSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    long long requests = 0;
    long long errors = 0;
};

// Sorts only as far as needed: nth_element puts the wanted value at its index in linear time and
// reorders v, which does not disturb a later call on the same vector. The index is rounded down:
// 1000 samples at 0.99 give 989.01, so v[989]. No samples give 0.
double Percentile(std::vector<double>& v, double q) {
    if (v.empty()) {
        return 0;
    }
    std::size_t i = static_cast<std::size_t>(q * (v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
    return v[i];
}

// Counts the answers in a server's byte stream without keeping their bytes, as wrk does
// with HTTP: past the greeting it looks only at each frame's header and its first few
// fields (tag 1 and the failed flag) and skips the data by arithmetic.
class AnswerSkipper {
public:
    // Feeds received bytes; returns how many answers completed. *failed counts those
    // with the failed flag, *lastTag is tag 1 of the last one.
    int Feed(const char* data, std::size_t n, long long* failed, std::uint32_t* lastTag) {
        int answers = 0;
        while (n > 0) {
            // The greeting may arrive split over several reads, so what is left of it is counted
            // down across calls.
            if (greetingLeft_ > 0) {
                std::size_t k = std::min(n, greetingLeft_);
                greetingLeft_ -= k;
                data += k;
                n -= k;
                continue;
            }
            // Bytes are stored one at a time while the header is incomplete, and after that only
            // while both the frame and the prefix have room. The body length is not known before
            // the eighth byte, hence the separate test for have_ < 8.
            if (have_ < kPrefix && (have_ < 8 || have_ < 8 + body_)) {
                prefix_[have_++] = static_cast<unsigned char>(*data++);
                --n;
                if (have_ == 8) {
                    body_ = resserver::GetUInt32(prefix_ + 4);
                }
            } else {
                // Never 0 here: a frame that is complete was reset below in the same pass, so this
                // branch always consumes something and the loop ends.
                std::uint64_t left = 8 + body_ - have_;
                std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, left));
                have_ += k;
                data += k;
                n -= k;
            }
            // Checked after either branch, so a frame that ends inside the prefix and one that
            // ends in the skipped data both complete here. Several small answers in one read are
            // counted one by one.
            if (have_ >= 8 && have_ == 8 + body_) {
                // Body: command, three tags, name (u16 length, bytes, NUL), failed flag.
                std::size_t nameLength = prefix_[21] | prefix_[22] << 8;
                // The name starts at 23: 8 bytes of header, 1 of command, 12 of tags and 2 of
                // length. An 8-byte name such as f10k.dat puts the flag at 23 + 8 + 1 = 32.
                std::size_t failedAt = 23 + nameLength + 1;
                *failed += failedAt < kPrefix && prefix_[failedAt] != 0 ? 1 : 0;
                *lastTag = resserver::GetUInt32(prefix_ + 9);
                ++answers;
                have_ = 0;
                body_ = 0;
            }
        }
        return answers;
    }

private:
    // Bounds what is kept of a frame. The failed flag is seen for names of up to 39 bytes, since
    // 23 + 39 + 1 = 63 is the last index.
    static constexpr std::size_t kPrefix = 64;
    // Counted down once and never reset, so each connection needs a skipper of its own.
    std::size_t greetingLeft_ = 4;
    unsigned char prefix_[kPrefix] = {};
    // Position in the current frame, counting skipped bytes as well as stored ones. It is 64 bits
    // wide, like body_, so that 8 plus the largest 32-bit length cannot wrap.
    std::uint64_t have_ = 0;
    std::uint64_t body_ = 0;
};

// One closed-loop connection: one request outstanding at a time.
struct Conn {
    // Stays invalid when Dial fails. The functions that fill a Conn also close its handle; the
    // struct has no destructor to do so.
    sock::SocketHandle handle = sock::kInvalidSocket;
    AnswerSkipper answers;
    std::string request;
    Clock::time_point sent;
};

// Repeats because a send may take only part of the bytes. After false, some of them may already
// have gone out, so the request cannot simply be sent again on that connection.
bool SendAll(sock::SocketHandle h, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        int error = 0;
        int n = sock::SendSocket(h, bytes.data() + done, static_cast<int>(bytes.size() - done), 0,
                                 &error);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Returns a connected socket that is still blocking, which the caller owns, or kInvalidSocket.
// Callers send their first request before they switch it to non-blocking.
sock::SocketHandle Dial(int port) {
    sock::SocketHandle h;
    if (sock::CreateStreamSocket(&h) != 0) {
        return sock::kInvalidSocket;
    }
    sock::SocketAddress a{0, static_cast<std::uint16_t>(port)};
    sock::ResolveHostIPv4("127.0.0.1", &a.address);
    if (sock::ConnectSocket(h, a) != 0) {
        sock::CloseSocketHandle(h);
        return sock::kInvalidSocket;
    }
    // Requests are small; with Nagle's algorithm on, one could be held back waiting for an
    // acknowledgement and the delay would be measured as server latency.
    sock::SetSocketNoDelay(h);
    return h;
}

// 50 (or n) connections against the resource server for `seconds`.
Figures LoadServer(int port, const std::string& path, int connections, double seconds) {
    std::vector<Conn> conns(static_cast<std::size_t>(connections));
    std::vector<double> latencies;
    // Room for 1,048,576 samples, so that up to that number no reallocation falls into the
    // measured time.
    latencies.reserve(1 << 20);
    Figures f;
    for (std::size_t i = 0; i < conns.size(); ++i) {
        Conn& c = conns[i];
        c.handle = Dial(port);
        c.request = gameclient::EncodeFileRequest(static_cast<std::uint32_t>(i), 0, 0, "f", path);
        // The client tag goes out once per connection, ahead of the first request; the repeats in
        // the loop below send c.request alone.
        SendAll(c.handle, std::string(resserver::kClientTag, 4) + c.request);
        c.sent = Clock::now();
        sock::SetSocketNonBlocking(c.handle, true);
    }
    std::vector<sock::PollEntry> entries(conns.size());
    // The clock starts after all connections are set up, so dialling does not lower the rate.
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    auto start = Clock::now();
    std::vector<char> buffer(1 << 20);
    while (Clock::now() < end) {
        for (std::size_t i = 0; i < conns.size(); ++i) {
            entries[i] = {conns[i].handle, sock::kPollRead, 0};
        }
        // The 100 ms limit lets the loop look at its deadline even when no answer comes.
        if (sock::PollSockets(entries.data(), static_cast<int>(entries.size()), 100) <= 0) {
            continue;
        }
        for (std::size_t i = 0; i < conns.size(); ++i) {
            if (!entries[i].ready) {
                continue;
            }
            Conn& c = conns[i];
            int error = 0;
            // One read per ready socket and pass, so that no connection holds up the others; bytes
            // left behind make the next poll report the socket again.
            int n = sock::RecvSocket(c.handle, buffer.data(), static_cast<int>(buffer.size()), 0,
                                     &error);
            if (n <= 0) {
                continue;
            }
            std::uint32_t tag = 0;
            // Returns 0 while an answer is still incomplete, so a large file may take several
            // passes before its latency is recorded.
            int done = c.answers.Feed(buffer.data(), static_cast<std::size_t>(n), &f.errors, &tag);
            for (int k = 0; k < done; ++k) {
                auto now = Clock::now();
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(now - c.sent).count());
                // The next request is timed from the moment the last answer was complete, before
                // it is sent, so the cost of sending counts towards its latency.
                c.sent = now;
                SendAll(c.handle, c.request);
            }
        }
    }
    // The measured time is used instead of `seconds`, because the last pass can run past the
    // deadline.
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    for (Conn& c : conns) {
        sock::CloseSocketHandle(c.handle);
    }
    // Counts completed answers, failed ones included; requests still outstanding at the end are
    // left out.
    f.requests = static_cast<long long>(latencies.size());
    f.requestsPerSecond = latencies.size() / elapsed;
    f.p50Ms = Percentile(latencies, 0.50);
    f.p99Ms = Percentile(latencies, 0.99);
    return f;
}

// Reads the number after key in wrk's report and converts it to milliseconds: 812.00us gives
// 0.812, 1.20s gives 1200, and ms stays as it is. A missing key gives 0.
double WrkValue(const std::string& text, const std::string& key) {
    std::size_t at = text.find(key);
    if (at == std::string::npos) {
        return 0;
    }
    at += key.size();
    double v = std::atof(text.c_str() + at);
    std::size_t unitAt = text.find_first_not_of(" .0123456789", at);
    std::string unit = text.substr(unitAt, 2);
    if (unit == "us") {
        v /= 1000;
    } else if (unit[0] == 's') {
        v *= 1000;
    }
    return v;
}

Figures LoadNginx(const std::string& url, int connections, double seconds) {
    char command[512];
    // wrk takes whole seconds, so the time is rounded: 2.5 becomes 3. Its error output is merged
    // into the text; if wrk cannot run, no key is found and all figures stay 0.
    std::snprintf(command, sizeof command, "wrk -t1 -c%d -d%ds --latency %s 2>&1", connections,
                  static_cast<int>(seconds + 0.5), url.c_str());
    std::string out;
    if (FILE* p = popen(command, "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, p)) {
            out += line;
        }
        pclose(p);
    }
    Figures f;
    std::size_t rps = out.find("Requests/sec:");
    // 13 is the length of "Requests/sec:".
    f.requestsPerSecond = rps == std::string::npos ? 0 : std::atof(out.c_str() + rps + 13);
    // The leading space keeps the key from matching the end of another percentage in the report,
    // such as 87.50%.
    f.p50Ms = WrkValue(out, " 50%");
    f.p99Ms = WrkValue(out, " 99%");
    return f;
}

// Opens n connections, asks on every one at once, and counts the answers.
int ManyConnections(int port, const std::string& path, int n, double* seconds) {
    // Taken before the first dial, so the reported time includes opening the connections.
    auto t0 = Clock::now();
    std::vector<Conn> conns(static_cast<std::size_t>(n));
    // All are opened before any is asked, so that the server holds n connections at once and not a
    // few at a time.
    for (std::size_t i = 0; i < conns.size(); ++i) {
        conns[i].handle = Dial(port);
    }
    for (std::size_t i = 0; i < conns.size(); ++i) {
        if (conns[i].handle != sock::kInvalidSocket) {
            SendAll(conns[i].handle, std::string(resserver::kClientTag, 4) +
                                         gameclient::EncodeFileRequest(
                                             static_cast<std::uint32_t>(i), 0, 0, "m", path));
            sock::SetSocketNonBlocking(conns[i].handle, true);
        }
    }
    int answered = 0;
    std::vector<bool> done(conns.size(), false);
    std::vector<char> buffer(1 << 16);
    auto end = Clock::now() + std::chrono::seconds(30);
    std::vector<sock::PollEntry> entries(conns.size());
    while (answered < n && Clock::now() < end) {
        for (std::size_t i = 0; i < conns.size(); ++i) {
            // A finished connection stays in the array with no events asked for, which keeps entry
            // i and connection i in step.
            entries[i] = {conns[i].handle, static_cast<short>(done[i] ? 0 : sock::kPollRead), 0};
        }
        if (sock::PollSockets(entries.data(), n, 100) <= 0) {
            continue;
        }
        for (std::size_t i = 0; i < conns.size(); ++i) {
            if (done[i] || !entries[i].ready) {
                continue;
            }
            int error = 0;
            int got = sock::RecvSocket(conns[i].handle, buffer.data(),
                                       static_cast<int>(buffer.size()), 0, &error);
            if (got <= 0) {
                continue;
            }
            long long failed = 0;
            std::uint32_t tag = 0;
            // Each request carries its connection's index as tag 1, so an answer counts only when
            // it succeeded and reached the connection that asked. One that never qualifies keeps
            // the loop running until the 30 s are over.
            if (conns[i].answers.Feed(buffer.data(), static_cast<std::size_t>(got), &failed, &tag) >
                    0 &&
                failed == 0 && tag == i) {
                done[i] = true;
                ++answered;
            }
        }
    }
    *seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    for (Conn& c : conns) {
        sock::CloseSocketHandle(c.handle);
    }
    return answered;
}

// Seeded with the length, so a size has the same bytes in every run and results stay comparable.
std::string RandomBytes(std::size_t n) {
    std::mt19937 rng(static_cast<unsigned>(n));
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(rng());
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 5;
    // The process id keeps two benchmarks running at the same time out of each other's files.
    fs::path root = fs::temp_directory_path() / ("resserver-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "www" / "res");
    fs::create_directories(root / "cache");

    // The same bytes for nginx (plain) and for the cache (head scrambled, as stored).
    const int sizes[] = {1, 10, 100};
    ResourceChecksumMap entries;
    for (int kib : sizes) {
        std::string name = "f" + std::to_string(kib) + "k.dat";
        std::string bytes = RandomBytes(static_cast<std::size_t>(kib) * 1024);
        std::ofstream(root / "www" / "res" / name, std::ios::binary) << bytes;
        std::string stored = bytes;
        ResourceScramble(reinterpret_cast<unsigned char*>(&stored[0]), 256);
        // The temporary stream closes at the end of this statement, so the file is complete when
        // ResourceChecksum reads it below. The checksum is taken over the scrambled file, not the
        // plain bytes.
        std::ofstream(root / "cache" / name, std::ios::binary) << stored;
        std::u16string path = qxlib::string::Utf8ToUtf16((root / "cache" / name).string());
        entries[name] = ResourceChecksum(path.c_str(), true);
    }
    // Loaded once, before the first server starts; the dictionary is not tied to a server object,
    // so all the runs below share it.
    ResourceDictionary::LoadText(FormatResourceDictionary(entries));

    testsupport::NginxFixture nginx;
    if (!nginx.Start((root / "www").string())) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    sock::StartupSockets();

    // One setting of the server to compare. The order matters: the single-connection run below
    // takes modes[1] as the "after" case.
    struct Mode {
        const char* label;
        bool readiness;
        bool memo;
    } modes[] = {{"before (20 ms cycle, two reads)", false, false},
                 {"after (readiness wait, memo, file sent as is)", true, true}};

    std::u16string cacheDir = qxlib::string::Utf8ToUtf16((root / "cache").string() + "/");
    // One run of the resource server in a mode against `connections` clients.
    auto runServer = [&](const Mode& m, const std::string& name, int connections, Figures* f) {
        // A new server for each run, so that no connections or remembered checksums carry over
        // from one mode to the next.
        resserver::CSessionServer server;
        server.SetFetcher(nullptr);
        server.SetHost("127.0.0.1");
        // Port 0 lets the system choose a free port; the real one is known only after Open,
        // through LocalAddress.
        server.SetPort(0);
        server.SetWaitOnReadiness(m.readiness);
        server.ChecksumMemo().SetEnabled(m.memo);
        server.SetLocalDirectory(cacheDir.c_str());
        if (!server.Open() || !server.StartWorkThread()) {
            std::fprintf(stderr, "server did not start\n");
            return false;
        }
        *f = LoadServer(server.LocalAddress().port, name, connections, seconds);
        server.Stop();
        return true;
    };

    std::printf(
        "%.0f s per run, loopback, 2 cores shared by both sides; neither load generator "
        "copies what it receives\n",
        seconds);
    std::printf("%-6s %-44s %12s %9s %9s\n", "file", "server", "req/s", "p50 ms", "p99 ms");
    for (int kib : sizes) {
        std::string name = "f" + std::to_string(kib) + "k.dat";
        std::string size = std::to_string(kib) + "K";
        // Measured once per size, before both modes, so that their two ratios share the same nginx
        // figure.
        Figures ng = LoadNginx(nginx.Url("/res/" + name), 50, seconds);
        for (const Mode& m : modes) {
            Figures f;
            if (!runServer(m, name, 50, &f)) {
                return 1;
            }
            std::printf("%-6s %-44s %12.0f %9.3f %9.3f  (%.2fx nginx req/s%s)\n", size.c_str(),
                        m.label, f.requestsPerSecond, f.p50Ms, f.p99Ms,
                        ng.requestsPerSecond > 0 ? f.requestsPerSecond / ng.requestsPerSecond : 0,
                        f.errors ? ", ERRORS" : "");
        }
        std::printf("%-6s %-44s %12.0f %9.3f %9.3f\n", size.c_str(),
                    "nginx (wrk -t1 -c50, keep-alive)", ng.requestsPerSecond, ng.p50Ms, ng.p99Ms);
        // One connection: the latency of a single request, ours against nginx's.
        Figures one;
        if (!runServer(modes[1], name, 1, &one)) {
            return 1;
        }
        Figures ngOne = LoadNginx(nginx.Url("/res/" + name), 1, seconds);
        // This ratio compares latencies, so here lower is better: 0.050 ms against 0.040 ms prints
        // 1.25x. In the rows above, higher is better.
        std::printf("%-6s %-44s %12.0f %9.3f %9.3f  (p50 %.2fx nginx%s)\n", size.c_str(),
                    "after, 1 connection", one.requestsPerSecond, one.p50Ms, one.p99Ms,
                    ngOne.p50Ms > 0 ? one.p50Ms / ngOne.p50Ms : 0, one.errors ? ", ERRORS" : "");
        std::printf("%-6s %-44s %12.0f %9.3f %9.3f\n", size.c_str(),
                    "nginx (wrk -t1 -c1, keep-alive)", ngOne.requestsPerSecond, ngOne.p50Ms,
                    ngOne.p99Ms);
        std::fflush(stdout);
    }

    // Unlike the runs above, this one leaves the readiness wait and the memo at the server's
    // defaults.
    resserver::CSessionServer server;
    server.SetFetcher(nullptr);
    server.SetHost("127.0.0.1");
    server.SetPort(0);
    server.SetLocalDirectory(cacheDir.c_str());
    if (server.Open() && server.StartWorkThread()) {
        double took = 0;
        // Client and server ends live in this one process, so 1000 connections need some 2000
        // descriptors from its limit.
        int answered = ManyConnections(server.LocalAddress().port, "f10k.dat", 1000, &took);
        std::printf("1000 concurrent connections: %d answered in %.2f s\n", answered, took);
        server.Stop();
    }
    // Stopped before its document root is deleted. The error code overload keeps a failed removal
    // from throwing once the results are printed.
    nginx.Stop();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
