/*
 * Reads and writes fixture files as raw bytes and, on POSIX, caps file growth by lowering a
 * process-wide limit in a constructor and putting it back in the destructor.
 */
#include "tests/support/files.h"

#include <fstream>
#include <iterator>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

namespace testsupport {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& path, const std::string& data) {
    std::error_code ec;
    // With ec passed, a failure to create the folders does not throw; a bare file name has no
    // parent to create.
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

#if defined(_WIN32)
ScopedFileSizeLimit::ScopedFileSizeLimit(long long) {}
// Not "= default", which would make the class trivially destructible on Windows only.
ScopedFileSizeLimit::~ScopedFileSizeLimit() {}  // NOLINT(modernize-use-equals-default)
#else
ScopedFileSizeLimit::ScopedFileSizeLimit(long long bytes) {
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return;
    }
    previousSoft_ = static_cast<long long>(limit.rlim_cur);
    // At its default action SIGXFSZ would end the process; ignored, it leaves the oversized write
    // to fail with an error.
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit moves, so the destructor may raise it again without privileges.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    rlimit limit;
    if (active_ && getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limit.rlim_cur = static_cast<rlim_t>(previousSoft_);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    signal(SIGXFSZ, previousHandler_ ? previousHandler_ : SIG_DFL);
}
#endif

}  // namespace testsupport
