#pragma once
// The session's view of the resource cache: whether a cached file is current (its
// resource checksum against the dictionary) and the head scramble of served bytes.
// CChecksumMemo remembers verified checksums by (path, size, modification time) so an
// unchanged hot file is read once per answer instead of twice; it still opens the file
// as the checksum would, since a busy file is a miss. Work thread only.
#include <cstdint>
#include <string>
#include <unordered_map>

namespace resserver {

// Size and modification time of a file; false when it does not exist or is no file.
bool QueryFileStamp(const std::u16string& path, std::int64_t* size, std::int64_t* modified);

// The expected checksum of a resource name (0 when unknown).
std::int32_t ExpectedChecksum(const char* name);
// ResourceScramble over the first min(length, 256) bytes.
void ScrambleHead(unsigned char* data, int length);

class CChecksumMemo {
public:
    // ResourceChecksum(path, scramble = true) of an existing file, from the memo when the
    // file's size and modification time are unchanged since it was computed. False when
    // the file does not exist (or is no regular file).
    bool Checksum(const std::u16string& path, std::uint32_t* checksum);
    void SetEnabled(bool on) {
        m_enabled = on;
        m_entries.clear();
    }
    // Counts of real checksum computations (for tests and the benchmark).
    int Computations() const { return m_computations; }

    static constexpr std::size_t kMaxEntries = 4096;

private:
    struct Entry {
        std::int64_t size;
        std::int64_t modified;
        std::uint32_t checksum;
    };
    std::unordered_map<std::u16string, Entry> m_entries;
    bool m_enabled = true;
    int m_computations = 0;
};

}  // namespace resserver
