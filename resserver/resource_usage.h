#pragma once
// The resources a session asked for, kept per edition in its local resource directory
// ("used_resources.txt"), so that the next start can fetch the changed ones before the game
// asks (resource_prefetch.h). The work thread notes each cacheable name a game connection
// requests; the list is written whole through a temporary file (never half-written) a
// moment after the last new name, and at shutdown. Bounded: the first kMaxUsedResources
// names of a session.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace resserver {

constexpr const char16_t* kUsedResourcesFile = u"used_resources.txt";
constexpr std::size_t kMaxUsedResources = 256;
// A new name is written this long after it came, with the names that follow it.
constexpr std::uint64_t kUsedResourcesDelayMs = 500;

// "# used resources 1", then one name per line (LF). Names holding a line break are left
// out.
std::string FormatUsedResources(const std::vector<std::string>& names);
// The names of a list text: blank and '#' lines skipped, CR before LF accepted, repeated
// names once, at most kMaxUsedResources.
std::vector<std::string> ParseUsedResources(const std::string& text);
// The list in directory (which ends with the separator); empty when there is none.
std::vector<std::string> ReadUsedResources(const std::u16string& directory);

class CResourceUsage {
public:
    // Work thread: a name the game asked for, in the cache directory of its connection.
    void Note(const std::u16string& directory, const char* name, std::uint64_t nowMs);
    // Work thread, each step: writes the list when a new name has waited kUsedResourcesDelayMs.
    void FlushIfDue(std::uint64_t nowMs);
    // Writes what is not written yet (shutdown, and a change of directory).
    void Flush();
    // Forgets the session (tests, and a new server).
    void Reset();

private:
    void FlushLocked();

    std::mutex mutex_;
    std::u16string directory_;
    std::vector<std::string> names_;
    std::unordered_set<std::string> seen_;
    bool dirty_ = false;
    std::uint64_t dirtySince_ = 0;
};

// The process's record, fed by the game connections.
CResourceUsage& SessionResourceUsage();

}  // namespace resserver
