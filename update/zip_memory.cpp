#include "update/zip_memory.h"

#include <minizip/unzip.h>

#include <cstdint>
#include <cstring>

namespace update {
namespace {

struct Cursor {
    const unsigned char* data;
    uint64_t size;
    uint64_t pos;
};

voidpf Open(voidpf opaque, const void*, int) {
    return opaque;
}

uLong Read(voidpf, voidpf stream, void* buf, uLong size) {
    auto* c = static_cast<Cursor*>(stream);
    uint64_t left = c->pos < c->size ? c->size - c->pos : 0;
    uLong n = left < size ? static_cast<uLong>(left) : size;
    if (n > 0)
        std::memcpy(buf, c->data + c->pos, n);
    c->pos += n;
    return n;
}

uLong Write(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T Tell(voidpf, voidpf stream) {
    return static_cast<Cursor*>(stream)->pos;
}

long Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* c = static_cast<Cursor*>(stream);
    uint64_t base;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = c->pos;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = c->size;
            break;
        default:
            return -1;
    }
    if (base > c->size || offset > c->size - base)
        return -1;
    c->pos = base + offset;
    return 0;
}

int Close(voidpf, voidpf) {
    return 0;
}

int Error(voidpf, voidpf) {
    return 0;
}

}  // namespace

bool ReadZipEntry(const void* data, size_t size, const char* name, size_t cap, std::string* out) {
    if (data == nullptr || name == nullptr || out == nullptr)
        return false;
    Cursor cursor{static_cast<const unsigned char*>(data), size, 0};
    zlib_filefunc64_def functions{};
    functions.zopen64_file = Open;
    functions.zread_file = Read;
    functions.zwrite_file = Write;
    functions.ztell64_file = Tell;
    functions.zseek64_file = Seek;
    functions.zclose_file = Close;
    functions.zerror_file = Error;
    functions.opaque = &cursor;
    unzFile zip = unzOpen2_64("memory", &functions);
    if (zip == nullptr)
        return false;
    bool ok = false;
    unz_file_info64 info{};
    if (unzLocateFile(zip, name, 1) == UNZ_OK &&
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        info.uncompressed_size <= cap && unzOpenCurrentFile(zip) == UNZ_OK) {
        std::string bytes(static_cast<size_t>(info.uncompressed_size), '\0');
        size_t done = 0;
        ok = true;
        while (done < bytes.size()) {
            size_t want = bytes.size() - done;
            unsigned chunk = want > (1u << 20) ? (1u << 20) : static_cast<unsigned>(want);
            int n = unzReadCurrentFile(zip, &bytes[done], chunk);
            if (n <= 0) {
                ok = false;
                break;
            }
            done += static_cast<size_t>(n);
        }
        // Closing checks the CRC once everything was read.
        if (unzCloseCurrentFile(zip) != UNZ_OK)
            ok = false;
        if (ok)
            *out = std::move(bytes);
    }
    unzClose(zip);
    return ok;
}

}  // namespace update
