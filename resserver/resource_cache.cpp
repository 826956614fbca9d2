#include "resserver/resource_cache.h"

#include "qxlib/stream/stream.h"
#include "update/resource_checksum.h"
#include "update/resource_dictionary.h"
#include "update/resource_scramble.h"

namespace resserver {

std::int32_t ExpectedChecksum(const char* name) {
    return ResourceDictionary::Lookup(name);
}

void ScrambleHead(unsigned char* data, int length) {
    ResourceScramble(data, length < 256 ? length : 256);
}

bool CChecksumMemo::Checksum(const std::u16string& path, std::uint32_t* checksum) {
    std::int64_t size = 0;
    std::int64_t modified = 0;
    if (!QueryFileStamp(path, &size, &modified)) {
        return false;
    }
    if (m_enabled) {
        auto it = m_entries.find(path);
        if (it != m_entries.end() && it->second.size == size && it->second.modified == modified) {
            // The stamp does not tell whether another writer holds the file: a file that
            // the checksum could not open is never current.
            qxlib::stream::CFileStream file(path.c_str(), kResourceChecksumOpenMode);
            *checksum = file.IsValid() ? it->second.checksum : kResourceChecksumFailed;
            return true;
        }
    }
    ++m_computations;
    std::uint32_t sum = ResourceChecksum(path.c_str(), true);
    *checksum = sum;
    // The stamp is taken again: a file rewritten while it was read is not remembered.
    std::int64_t size2 = 0;
    std::int64_t modified2 = 0;
    if (m_enabled && QueryFileStamp(path, &size2, &modified2) && size2 == size &&
        modified2 == modified) {
        if (m_entries.size() >= kMaxEntries) {
            m_entries.clear();
        }
        m_entries[path] = Entry{size, modified, sum};
    }
    return true;
}

}  // namespace resserver
