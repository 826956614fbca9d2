#include "qxlib/inet/file_range.h"

namespace qxlib::inet::socket {

// Windows copies the bytes (CFileRange::Open gives null). Sending from a read-only view of
// the file was tried and lost answers under wine64 when the peer read late (send counted
// far more bytes than the sockets could hold); TransmitFile with overlapped I/O would be
// the way there. Until then the answer is built in the packet, as before.
std::unique_ptr<CFileRange> CFileRange::Open(std::unique_ptr<stream::CFileStream>&, std::int64_t,
                                             std::int64_t) {
    return nullptr;
}

CFileRange::~CFileRange() = default;

int CFileRange::SendTo(SocketHandle, int* error) {
    *error = 0;
    return kSocketFailed;
}

}  // namespace qxlib::inet::socket
