#include <windows.h>

#include "update/file_replace.h"
#include "app/base/shared_helpers.h"

namespace update {

bool MoveFileOver(const char16_t* from, const char16_t* to) {
    // Fails while another process holds the old file without delete sharing: the old
    // copy then stays, and a later check fetches the file again.
    return MoveFileExW(app::WinText(from), app::WinText(to),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool DeleteFilePath(const char16_t* path) {
    return DeleteFileW(app::WinText(path)) != FALSE;
}

}  // namespace update
