/*
 * Serves minizip's file calls from a block of memory, with opaque, the stream and the caller's
 * ZipMemorySource all being the same object. Reading and seeking move its pos, so two archives
 * opened over one source would disturb each other's position. Writing reports 0 bytes, and closing
 * releases nothing, as the caller keeps the source.
 */
#include "app/base/zip_memory_source.h"

#include <cstring>

namespace app {
namespace {

ZipMemorySource* SourceOf(voidpf stream) {
    return static_cast<ZipMemorySource*>(stream);
}

voidpf Open(voidpf opaque, const void*, int) {
    return opaque;
}

uLong Read(voidpf, voidpf stream, void* buf, uLong size) {
    ZipMemorySource* c = SourceOf(stream);
    // A pos at or past the end leaves 0; subtracting there would wrap to a huge count.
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
    return SourceOf(stream)->pos;
}

long Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    ZipMemorySource* c = SourceOf(stream);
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
    // Subtracting avoids overflow in base + offset: with size 100 and pos 40, a relative offset of
    // 60 reaches the end, while 61 fails and leaves pos unchanged.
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

zlib_filefunc64_def ZipMemoryFunctions(ZipMemorySource* source) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = Open;
    functions.zread_file = Read;
    functions.zwrite_file = Write;
    functions.ztell64_file = Tell;
    functions.zseek64_file = Seek;
    functions.zclose_file = Close;
    functions.zerror_file = Error;
    functions.opaque = source;
    return functions;
}

}  // namespace app
