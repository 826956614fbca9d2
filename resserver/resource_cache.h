#pragma once
// The session's view of the resource cache: whether a cached file is current (its
// resource checksum against the dictionary) and the head scramble of served bytes.
// CChecksumMemo remembers verified checksums by (path, size, modification time) so an
// unchanged hot file is opened once and read once per answer; the open is the checksum's
// own open test, since a busy file is a miss. Work thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "qxlib/stream/stream.h"

namespace resserver {

// Size and modification time of an open file; false when it is no regular file.
bool QueryFileStamp(const qxlib::stream::CFileStream& file, std::int64_t* size,
                    std::int64_t* modified);

// The expected checksum of a resource name (0 when unknown).
std::int32_t ExpectedChecksum(const char* name);
// ResourceScramble over the first min(length, 256) bytes.
void ScrambleHead(unsigned char* data, int length);

class CChecksumMemo {
public:
    // Opens the file as the checksum does and gives ResourceChecksum(path, scramble =
    // true), from the memo when the file's size and modification time are unchanged since
    // it was computed. The open file comes back in *file with its size, so that an answer
    // sends exactly the file that was checked. False when the file does not open
    // (missing, no regular file, read-only, or held by another writer): never current.
    bool Checksum(const std::u16string& path, std::uint32_t* checksum,
                  std::unique_ptr<qxlib::stream::CFileStream>* file, std::int64_t* size);
    void SetEnabled(bool on) {
        enabled_ = on;
        entries_.clear();
    }

    static constexpr std::size_t kMaxEntries = 4096;

private:
    struct Entry {
        std::int64_t size;
        std::int64_t modified;
        std::uint32_t checksum;
    };
    std::unordered_map<std::u16string, Entry> entries_;
    bool enabled_ = true;
};

}  // namespace resserver
