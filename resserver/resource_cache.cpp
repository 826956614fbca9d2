/*
 * Gives the checksum a resource should have and the one its file on disk has, and scrambles the
 * head of resource data. The memo saves recomputing a file's checksum while its size and
 * modification stamp stay the same.
 */
#include "resserver/resource_cache.h"

#include "qxlib/stream/stream.h"
#include "update/resource_checksum.h"
#include "update/resource_dictionary.h"
#include "update/resource_scramble.h"

using update::kResourceChecksumFailed;
using update::kResourceChecksumOpenMode;
using update::ResourceChecksum;
using update::ResourceDictionary;
using update::ResourceScramble;

namespace resserver {

std::int32_t ExpectedChecksum(const char* name) {
    return ResourceDictionary::Lookup(name);
}

// A block of 5000 bytes has its first 256 passed on, one of 100 bytes all 100.
void ScrambleHead(unsigned char* data, int length) {
    ResourceScramble(data, length < 256 ? length : 256);
}

// True means *file is open and *size belongs to it, even when the checksum is
// kResourceChecksumFailed; false means the file could not be opened or stamped, and *file is
// empty.
bool CChecksumMemo::Checksum(const std::u16string& path, std::uint32_t* checksum,
                             std::unique_ptr<qxlib::stream::CFileStream>* file,
                             std::int64_t* size) {
    using qxlib::stream::CFileStream;
    auto open = [&](std::int64_t* openSize, std::int64_t* openModified) {
        *file = std::make_unique<CFileStream>(path.c_str(), kResourceChecksumOpenMode);
        return (*file)->IsValid() && QueryFileStamp(**file, openSize, openModified);
    };
    std::int64_t modified = 0;
    if (!open(size, &modified)) {
        file->reset();
        return false;
    }
    if (enabled_) {
        auto it = entries_.find(path);
        if (it != entries_.end() && it->second.size == *size && it->second.modified == modified) {
            *checksum = it->second.checksum;
            return true;
        }
    }
    // The checksum opens the file itself, which our own handle would refuse on Windows.
    file->reset();
    std::uint32_t sum = ResourceChecksum(path.c_str(), true);
    // Opened again, and the stamp taken again: a file rewritten meanwhile is a miss.
    std::int64_t size2 = 0;
    std::int64_t modified2 = 0;
    if (!open(&size2, &modified2)) {
        file->reset();
        return false;
    }
    // The sum may belong to neither content, so it is dropped and not remembered; the next call
    // computes anew.
    if (size2 != *size || modified2 != modified) {
        *size = size2;
        *checksum = kResourceChecksumFailed;
        return true;
    }
    *checksum = sum;
    if (enabled_) {
        // A full memo is emptied whole, which costs only recomputation and keeps it bounded.
        if (entries_.size() >= kMaxEntries) {
            entries_.clear();
        }
        entries_[path] = Entry{*size, modified, sum};
    }
    return true;
}

}  // namespace resserver
