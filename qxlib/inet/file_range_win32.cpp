#include <winsock2.h>
#include <windows.h>

#include "qxlib/inet/file_range.h"

namespace qxlib::inet::socket {

namespace {
// One send moves at most this much of the view, so one connection cannot hold the step.
constexpr std::int64_t kSendChunk = 1 << 20;
}  // namespace

std::unique_ptr<CFileRange> CFileRange::Open(std::unique_ptr<stream::CFileStream>& file,
                                             std::int64_t offset, std::int64_t length) {
    if (!file || !file->IsValid() || offset < 0 || length <= 0) {
        return nullptr;
    }
    // The view covers the whole file: send reads the pages straight from the cache.
    HANDLE handle = reinterpret_cast<HANDLE>(file->Handle());
    HANDLE mapping = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) {
        return nullptr;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    MEMORY_BASIC_INFORMATION info{};
    if (!view || VirtualQuery(view, &info, sizeof info) == 0 ||
        static_cast<std::int64_t>(info.RegionSize) < offset + length) {
        if (view) {
            UnmapViewOfFile(view);
        }
        CloseHandle(mapping);
        return nullptr;
    }
    std::unique_ptr<CFileRange> range(new CFileRange);
    range->m_file = std::move(file);
    range->m_offset = offset;
    range->m_remaining = length;
    range->m_mapping = mapping;
    range->m_view = static_cast<const char*>(view);
    return range;
}

CFileRange::~CFileRange() {
    if (m_view) {
        UnmapViewOfFile(m_view);
    }
    if (m_mapping) {
        CloseHandle(m_mapping);
    }
}

int CFileRange::SendTo(SocketHandle s, int* error) {
    if (m_remaining <= 0) {
        return 0;
    }
    int count = static_cast<int>(m_remaining < kSendChunk ? m_remaining : kSendChunk);
    int n = SendSocket(s, m_view + m_offset, count, 0, error);
    if (n < 0) {
        return IsWouldBlockError(*error) ? kSocketWouldBlock : kSocketFailed;
    }
    m_offset += n;
    m_remaining -= n;
    return n;
}

}  // namespace qxlib::inet::socket
