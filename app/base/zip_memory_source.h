#pragma once
// A ZIP held in memory (the mapped executable's appended edition, a downloaded archive)
// read by minizip straight from its bytes, with nothing copied.
#include <minizip/ioapi.h>

#include <cstdint>

namespace app {

struct ZipMemorySource {
    const unsigned char* data = nullptr;
    uint64_t size = 0;
    uint64_t pos = 0;
};

// minizip's file functions over source, for unzOpen2_64; source must outlive the archive.
zlib_filefunc64_def ZipMemoryFunctions(ZipMemorySource* source);

}  // namespace app
