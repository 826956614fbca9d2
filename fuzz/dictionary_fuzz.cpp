// libFuzzer target over the dictionary refresh's inputs: the zipped dictionary (minizip
// from memory), the dictionary text and the hashkey document. The same bytes go to all
// three. A parsed text whose names the format can carry (no CR or LF: a line ends there)
// must survive formatting and parsing again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "update/resource_dictionary.h"
#include "update/zip_memory.h"

using update::FormatResourceDictionary;
using update::ParseHashKey;
using update::ParseResourceDictionary;
using update::ResourceChecksumMap;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string unzipped;
    (void)update::ReadZipEntry(data, size, "hashdict.txt", 1 << 20, &unzipped);
    ResourceChecksumMap entries;
    std::string error;
    bool carried = text.find('\r') == std::string::npos;
    if (ParseResourceDictionary(text, &entries, &error) && carried) {
        ResourceChecksumMap again;
        if (!ParseResourceDictionary(FormatResourceDictionary(entries), &again, &error) ||
            again != entries) {
            std::abort();
        }
    }
    std::uint32_t movie = 0, dictionary = 0;
    (void)ParseHashKey(text, &movie, &dictionary);
    return 0;
}
