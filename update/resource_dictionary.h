#pragma once
// The table of expected resource checksums: per resource name, exactly as the game
// client sends it, the ResourceChecksum of the current plain content. The update flow
// loads it from the dictionary text; the local server's work thread looks names up.
// No lock: it is filled before the server's work thread reads it.
#include <cstdint>
#include <map>
#include <string>

namespace update {

// The process-wide dictionary, created empty on first use.
class ResourceDictionary {
public:
    // The stored value for name (whole-string, byte-exact match), or 0 when absent.
    static int32_t Lookup(const char* name);
    static int32_t Lookup(const std::string& name);

    // Replaces all entries with those of a dictionary text (docs/cache-format.md).
    // A malformed text leaves the entries as they were and returns false.
    static bool LoadText(const std::string& text, std::string* error = nullptr);
    // The same from a file (UTF-16 path).
    static bool Load(const char16_t* path, std::string* error = nullptr);

    static size_t Count();
    // Frees the entries (shutdown); the next use starts empty.
    static void Destroy();
};

// Byte-wise ordered, as the dictionary's keys are: a proper prefix sorts first.
typedef std::map<std::string, uint32_t> ResourceChecksumMap;

// Parses a dictionary text into entries. Entries holding kResourceChecksumFailed are
// left out, so a failed checksum can never look current.
bool ParseResourceDictionary(const std::string& text, ResourceChecksumMap* entries,
                             std::string* error);
// The dictionary text for entries, sorted by name.
std::string FormatResourceDictionary(const ResourceChecksumMap& entries);

// The hashkey document: the expected checksums (scramble off) of the game movie and of
// the dictionary text, as two decimal numbers separated by one or more spaces.
bool ParseHashKey(const std::string& text, uint32_t* movie, uint32_t* dictionary);
std::string FormatHashKey(uint32_t movie, uint32_t dictionary);

}  // namespace update
