#pragma once
// The bytes of an open file that follow a packet on the wire, sent by the system straight
// from the file with sendfile, so that nothing of them passes through a buffer of ours.
// Linux only for now: on Windows Open gives null and the caller copies the bytes. The range owns
// its file until it goes, so the bytes sent are those of the file that was checked, even if the
// name is replaced meanwhile. Work thread.
#include <cstdint>
#include <memory>

#include "qxlib/inet/socket_system.h"
#include "qxlib/stream/stream.h"

namespace qxlib::inet::socket {

class CFileRange {
public:
    // Takes the file over, or gives null and leaves it with the caller when the system
    // cannot send this range so (the caller then copies the bytes).
    static std::unique_ptr<CFileRange> Open(std::unique_ptr<stream::CFileStream>& file,
                                            std::int64_t offset, std::int64_t length);
    ~CFileRange();
    CFileRange(const CFileRange&) = delete;
    CFileRange& operator=(const CFileRange&) = delete;

    // Sends what the socket takes now: the count sent, kSocketWouldBlock, 0 when the file
    // ended before the range did, or kSocketFailed with *error set.
    int SendTo(SocketHandle s, int* error);
    std::int64_t Remaining() const { return remaining_; }

private:
    CFileRange() = default;

    std::unique_ptr<stream::CFileStream> file_;
    // Where sendfile goes on (POSIX); Windows reads through the file's own position.
    [[maybe_unused]] std::int64_t offset_ = 0;
    std::int64_t remaining_ = 0;
};

}  // namespace qxlib::inet::socket
