#pragma once
// Builds the dictionary entries for a directory of resources: every regular file below
// it, named by its path relative to the directory with '/' separators (as the game
// client asks for it), with the ResourceChecksum of its plain content under the
// extension list in force. Run by the dictionary tool and the tests, on one thread.
#include <string>
#include <vector>

#include "update/resource_dictionary.h"

namespace update {

// root is a UTF-8 path. Files whose relative names appear in skip are left out (the
// tool's own outputs). False with a message when a file cannot be checksummed.
bool BuildResourceDictionary(const std::string& root, const std::vector<std::string>& skip,
                             ResourceChecksumMap* entries, std::string* error);

}  // namespace update
