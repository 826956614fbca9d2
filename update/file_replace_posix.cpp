#include <stdio.h>
#include <unistd.h>

#include "qxlib/string/strings.h"
#include "update/file_replace.h"

namespace update {

bool MoveFileOver(const char16_t* from, const char16_t* to) {
    // rename replaces the target in one step: a reader sees the old file or the new one.
    return rename(qxlib::string::Utf16ToUtf8(from).c_str(),
                  qxlib::string::Utf16ToUtf8(to).c_str()) == 0;
}

bool DeleteFilePath(const char16_t* path) {
    return unlink(qxlib::string::Utf16ToUtf8(path).c_str()) == 0;
}

}  // namespace update
