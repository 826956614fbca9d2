/*
 * Takes size and last write time from the open handle and joins their 32-bit halves: high 1 and
 * low 5 give 4294967301. On false, for instance for a directory, the outputs stay untouched.
 */
#include <windows.h>

#include "resserver/resource_cache.h"

namespace resserver {

bool QueryFileStamp(const qxlib::stream::CFileStream& file, std::int64_t* size,
                    std::int64_t* modified) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.IsValid() ||
        !GetFileInformationByHandle(reinterpret_cast<HANDLE>(file.Handle()), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    *size = static_cast<std::int64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    *modified = static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                info.ftLastWriteTime.dwLowDateTime;
    return true;
}

}  // namespace resserver
