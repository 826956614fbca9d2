/*
 * Takes size and modification time from the open descriptor rather than a path, so both describe
 * the file the caller holds; the time is in nanoseconds.
 */
#include <sys/stat.h>

#include "resserver/resource_cache.h"

namespace resserver {

bool QueryFileStamp(const qxlib::stream::CFileStream& file, std::int64_t* size,
                    std::int64_t* modified) {
    struct stat st;
    if (!file.IsValid() || ::fstat(static_cast<int>(file.Handle()), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
        return false;
    }
    *size = st.st_size;
    *modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

}  // namespace resserver
