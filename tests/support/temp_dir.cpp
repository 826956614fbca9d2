/*
 * Names a folder from a clock reading and a process-wide counter, creates it and deletes it with
 * its owner; a failed creation throws, while a failed removal is ignored.
 */
#include "tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>

namespace testsupport {

TempDir::TempDir() {
    namespace fs = std::filesystem;
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path p = fs::temp_directory_path() /
                 ("launcher-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    fs::create_directories(p);
    path_ = p.generic_string();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
