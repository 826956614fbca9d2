#include <errno.h>
#include <signal.h>
#include <sys/sendfile.h>

#include "qxlib/inet/file_range.h"

namespace qxlib::inet::socket {

namespace {
// One sendfile call moves at most this much, so one connection cannot hold the step.
constexpr std::int64_t kSendFileChunk = 1 << 20;
}  // namespace

std::unique_ptr<CFileRange> CFileRange::Open(std::unique_ptr<stream::CFileStream>& file,
                                             std::int64_t offset, std::int64_t length) {
    if (!file || !file->IsValid() || offset < 0 || length <= 0) {
        return nullptr;
    }
    std::unique_ptr<CFileRange> range(new CFileRange);
    range->file_ = std::move(file);
    range->offset_ = offset;
    range->remaining_ = length;
    return range;
}

CFileRange::~CFileRange() = default;

int CFileRange::SendTo(SocketHandle s, int* error) {
    if (remaining_ <= 0) {
        return 0;
    }
    // sendfile has no MSG_NOSIGNAL: a peer that left must not end the process, so
    // SIGPIPE is held back for this call and the one it raised taken away again.
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    off_t offset = static_cast<off_t>(offset_);
    std::size_t count =
        static_cast<std::size_t>(remaining_ < kSendFileChunk ? remaining_ : kSendFileChunk);
    ssize_t n;
    do {
        n = sendfile(static_cast<int>(s), static_cast<int>(file_->Handle()), &offset, count);
    } while (n < 0 && errno == EINTR);
    int code = n < 0 ? errno : 0;
    // A peer that leaves halfway raises SIGPIPE even when some bytes went out.
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        timespec none{0, 0};
        (void)sigtimedwait(&pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (n < 0) {
        if (IsWouldBlockError(code)) {
            return kSocketWouldBlock;
        }
        *error = code;
        return kSocketFailed;
    }
    offset_ += n;
    remaining_ -= n;
    return static_cast<int>(n);
}

}  // namespace qxlib::inet::socket
