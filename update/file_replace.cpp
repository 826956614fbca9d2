#include "update/file_replace.h"

#include "qxlib/stream/stream.h"

namespace update {

std::u16string ReplacementName(const char16_t* path) {
    return std::u16string(path ? path : u"") + u".writing";
}

bool ReplaceFileContents(const char16_t* path, const void* data, int64_t length) {
    if (!path || !*path || length < 0) {
        return false;
    }
    std::u16string temp = ReplacementName(path);
    bool written;
    {
        qxlib::stream::CFileStream file(temp.c_str(), qxlib::stream::kModeCreate);
        if (!file.IsValid()) {
            return false;
        }
        // On the disk before the rename: a cut in the power must not leave a cache file
        // whose name is new but whose bytes never arrived (it could pass as current).
        written = (length == 0 || file.Write(data, length) == length) && file.FlushToDisk();
    }
    if (!written || !MoveFileOver(temp.c_str(), path)) {
        (void)DeleteFilePath(temp.c_str());  // best effort: the next write truncates it anyway
        return false;
    }
    return true;
}

}  // namespace update
