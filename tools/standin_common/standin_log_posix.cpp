/*
 * Appends bytes to the log file named by the environment through C stdio.
 */
#include <cstdio>
#include <cstdlib>

#include "tools/standin_common/standin_log.h"

namespace standin {

bool AppendToLogFile(const std::string& bytes) {
    const char* path = std::getenv(kLogVariable);
    if (!path || !*path) {
        return false;
    }
    FILE* file = std::fopen(path, "ab");
    if (!file) {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first, so the file is closed even after a short write.
    return std::fclose(file) == 0 && ok;
}

}  // namespace standin
