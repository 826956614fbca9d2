#pragma once
// Whole-file reads and writes for test fixtures.
#include <filesystem>
#include <string>

namespace testsupport {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Replaces the file with data, creating its parent folders first.
void WriteFile(const std::filesystem::path& path, const std::string& data);

// While alive, no file of this process may grow past `bytes`, so that a write past it
// comes back short, as on a full disk (POSIX: RLIMIT_FSIZE with SIGXFSZ ignored). On
// Windows it does nothing and active() is false.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(long long bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
    // The POSIX limit and SIGXFSZ handler to put back; Windows has neither.
    [[maybe_unused]] long long previousSoft_ = 0;
    [[maybe_unused]] void (*previousHandler_)(int) = nullptr;
};

}  // namespace testsupport
