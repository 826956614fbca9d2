// ResourceChecksum of a 64 MiB page-cached file against zlib's crc32 over the same bytes
// already in memory, side by side in one run; prints the throughput ratio at the end.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "qxlib/string/strings.h"
#include "update/resource_checksum.h"
#include "update/resource_scramble.h"

using update::ResourceScramble;
using update::TryResourceChecksum;
using update::TryResourceChecksumBlocks;

namespace {

// 64 MiB, small enough for zlib's 32-bit length, so one crc32 call covers it all.
const size_t kSize = 64u << 20;

// Holds the same data twice: unchanged in memory for crc32, and in a temporary file whose first
// 256 bytes went through ResourceScramble.
struct Fixture {
    std::string plain;
    std::string path;
    std::u16string widePath;
    Fixture() : plain(kSize, '\0') {
        uint32_t x = 12345;
        for (size_t i = 0; i < kSize; ++i) {
            // A linear congruential step that wraps at 32 bits. The fixed seed gives the same
            // bytes in each run, and the top byte is taken because the low bits of such a
            // generator repeat after short periods.
            x = x * 1664525u + 1013904223u;
            plain[i] = static_cast<char>(x >> 24);
        }
        // The process id keeps two runs at the same time from sharing a file.
        path = (std::filesystem::temp_directory_path() /
                ("checksum-bench-" + std::to_string(::getpid()) + ".dat"))
                   .string();
        std::string cached = plain;
        ResourceScramble(reinterpret_cast<unsigned char*>(&cached[0]), 256);
        // The unnamed stream closes at the end of this statement, so the file is fully written
        // before the checksum below reads it.
        std::ofstream(path, std::ios::binary) << cached;
        widePath = qxlib::string::Utf8ToUtf16(path);
        uint32_t warm;
        TryResourceChecksum(widePath.c_str(), true, &warm);  // into the page cache
    }
    ~Fixture() { std::remove(path.c_str()); }
};

// Built on the first call and destroyed at normal program exit, which removes the file.
Fixture& Data() {
    static Fixture f;
    return f;
}

void BM_Crc32InMemory(benchmark::State& state) {
    const std::string& plain = Data().plain;
    uint32_t crc = 0;
    for (auto _ : state) {
        // The inner call with Z_NULL yields zlib's starting value.
        crc = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0),
                                          reinterpret_cast<const Bytef*>(plain.data()),
                                          static_cast<uInt>(plain.size())));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(kSize));
    // BM_ResourceChecksum reports the same counter, so the table shows whether both got the same
    // sum.
    state.counters["crc"] = crc;
}

void BM_ResourceChecksum(benchmark::State& state) {
    const Fixture& f = Data();
    uint32_t sum = 0;
    for (auto _ : state) {
        // The argument from the registration below is the block size.
        if (!TryResourceChecksumBlocks(f.widePath.c_str(), true, static_cast<int>(state.range(0)),
                                       &sum)) {
            // After SkipWithError the loop has to be left by hand, hence the break.
            state.SkipWithError("checksum failed");
            break;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(kSize));
    state.counters["crc"] = sum;
}

BENCHMARK(BM_Crc32InMemory)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// 1024 is the original block size; 65536 is what ResourceChecksum uses.
BENCHMARK(BM_ResourceChecksum)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each run's time so main can print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Leaves out aggregate rows such as mean and median.
            if (r.run_type == Run::RT_Iteration) {
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
            }
        }
        // The base class prints the table.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Builds the fixture before the first benchmark starts.
    Data();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Registered options such as the minimum time become part of the name, so it is searched by
    // prefix. If a filter left crc32 out, lower_bound may land on BM_ResourceChecksum, which the
    // next test rejects.
    auto crc = reporter.times.lower_bound("BM_Crc32InMemory");
    if (crc != reporter.times.end() && crc->first.rfind("BM_Crc32InMemory", 0) == 0) {
        for (const auto& t : reporter.times) {
            if (t.first.rfind("BM_ResourceChecksum", 0) == 0) {
                // Both handle the same number of bytes, so the throughput ratio is the inverse
                // ratio of times: 10 ms for crc32 against 12.5 ms gives 0.800.
                std::printf("ratio of throughput, %s against in-memory crc32: %.3f\n",
                            t.first.c_str(), crc->second / t.second);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
