/*
 * Walks a directory tree and records a checksum for each regular file not named in skip. The
 * entries are cleared first, and the walk ends at the first file that cannot be checksummed,
 * leaving those gathered so far. Callers must therefore drop entries when the result is false.
 */
#include "update/resource_dictionary_build.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "qxlib/string/strings.h"
#include "update/resource_checksum.h"

namespace update {

namespace fs = std::filesystem;

bool BuildResourceDictionary(const std::string& root, const std::vector<std::string>& skip,
                             ResourceChecksumMap* entries, std::string* error) {
    entries->clear();
    std::error_code ec;
    fs::path base = fs::u8path(root);
    if (!fs::is_directory(base, ec)) {
        *error = "not a directory: " + root;
        return false;
    }
    fs::recursive_directory_iterator it(base, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) {
            continue;
        }
        // With root "res", the file "res/ui/a.swf" gets the name "ui/a.swf"; skip entries must
        // have that same form to match.
        std::string name = it->path().lexically_relative(base).generic_u8string();
        if (std::find(skip.begin(), skip.end(), name) != skip.end()) {
            continue;
        }
        std::u16string path = qxlib::string::Utf8ToUtf16(it->path().u8string());
        uint32_t checksum = 0;
        if (!TryResourceChecksum(path.c_str(), false, &checksum)) {
            *error = "cannot read " + name + " (it must be readable and writable)";
            return false;
        }
        (*entries)[name] = checksum;
    }
    if (ec) {
        *error = "cannot list " + root + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace update
