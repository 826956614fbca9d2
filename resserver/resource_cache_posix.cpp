#include <sys/stat.h>

#include "qxlib/string/strings.h"
#include "resserver/resource_cache.h"

namespace resserver {

bool QueryFileStamp(const std::u16string& path, std::int64_t* size, std::int64_t* modified) {
    struct stat st;
    std::string native = qxlib::string::Utf16ToUtf8(path.c_str(), path.size());
    if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    *size = st.st_size;
    *modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

}  // namespace resserver
