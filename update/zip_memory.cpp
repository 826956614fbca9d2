/*
 * Reads a ZIP held in memory through minizip's file callbacks and inflates one entry into a local
 * string. The caller's string is replaced only after every byte was read and the CRC matched, so a
 * failure leaves *out as it was.
 */
#include "update/zip_memory.h"

#include <minizip/unzip.h>

#include "app/base/zip_memory_source.h"

namespace update {

bool ReadZipEntry(const void* data, size_t size, const char* name, size_t cap, std::string* out) {
    if (data == nullptr || name == nullptr || out == nullptr)
        return false;
    app::ZipMemorySource source{static_cast<const unsigned char*>(data), size, 0};
    zlib_filefunc64_def functions = app::ZipMemoryFunctions(&source);
    unzFile zip = unzOpen2_64("memory", &functions);
    if (zip == nullptr)
        return false;
    bool ok = false;
    unz_file_info64 info{};
    // The 1 makes the name match case-sensitive. The declared size is held against cap before
    // anything is allocated for it.
    if (unzLocateFile(zip, name, 1) == UNZ_OK &&
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        info.uncompressed_size <= cap && unzOpenCurrentFile(zip) == UNZ_OK) {
        std::string bytes(static_cast<size_t>(info.uncompressed_size), '\0');
        size_t done = 0;
        ok = true;
        while (done < bytes.size()) {
            size_t want = bytes.size() - done;
            // For 2,500,000 bytes the requests are 1,048,576 twice, then 402,848.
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
