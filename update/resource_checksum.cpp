#include "update/resource_checksum.h"

#include <zlib.h>

#include <memory>
#include <string>

#include "qxlib/stream/stream.h"
#include "update/resource_scramble.h"

namespace update {
namespace {

// Written once at start-up, before the threads that read it exist.
std::u16string g_extensions = kDefaultExtensionList;

// Large blocks keep the read cost small against the CRC; the head rule still holds.
const int kChecksumBlock = 64 * 1024;

// The extension of the file name (after its last '.'), or null when the name has none.
// Only the last path component counts: a '.' in a directory name (an edition folder
// such as "game.cn") must not make the result depend on where the cache lives.
const char16_t* FindExtension(const char16_t* path) {
    const char16_t* dot = nullptr;
    for (const char16_t* p = path; *p; ++p) {
        if (*p == u'/' || *p == u'\\') {
            dot = nullptr;
        } else if (*p == u'.') {
            dot = p;
        }
    }
    return dot ? dot + 1 : nullptr;
}

}  // namespace

void SetExtensionList(const char16_t* list) {
    g_extensions = list ? list : u"";
}

const char16_t* ExtensionList() {
    return g_extensions.c_str();
}

bool IsListedExtension(const char16_t* ext) {
    return g_extensions.find(ext ? ext : u"") != std::u16string::npos;
}

bool TryResourceChecksumBlocks(const char16_t* path, bool scramble, int blockSize,
                               uint32_t* checksum) {
    *checksum = kResourceChecksumFailed;
    const char16_t* ext = path ? FindExtension(path) : nullptr;
    if (!ext) {
        *checksum = 0;
        return true;
    }
    qxlib::stream::CFileStream file(path, kResourceChecksumOpenMode);
    if (!IsListedExtension(ext)) {
        int64_t size = file.GetSize();  // -1 when the file did not open
        if (size < 0) {
            return false;
        }
        *checksum = static_cast<uint32_t>(size);
        return true;
    }
    if (!file.IsValid()) {
        return false;
    }
    if (blockSize < kResourceScrambleHead) {
        blockSize = kResourceScrambleHead;
    }
    std::unique_ptr<unsigned char[]> block(new unsigned char[static_cast<size_t>(blockSize)]);
    uLong crc = crc32(0L, Z_NULL, 0);
    // The first block holds the whole scrambled head even if a read comes back short.
    int64_t got = 0;
    while (got < kResourceScrambleHead) {
        int64_t n = file.Read(block.get() + got, blockSize - got);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    if (scramble) {
        ResourceScramble(block.get(), static_cast<int>(got));
    }
    crc = crc32(crc, block.get(), static_cast<uInt>(got));
    for (;;) {
        int64_t n = file.Read(block.get(), blockSize);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        crc = crc32(crc, block.get(), static_cast<uInt>(n));
    }
    *checksum = static_cast<uint32_t>(crc);
    return true;
}

bool TryResourceChecksum(const char16_t* path, bool scramble, uint32_t* checksum) {
    return TryResourceChecksumBlocks(path, scramble, kChecksumBlock, checksum);
}

uint32_t ResourceChecksum(const char16_t* path, bool scramble) {
    uint32_t checksum;
    TryResourceChecksum(path, scramble, &checksum);
    return checksum;
}

}  // namespace update
