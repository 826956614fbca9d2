/*
 * Builds small PE files as byte strings, with Put writing the little-endian fields. MakePeImage
 * lays out headers and section data; WithCertificateTable finds the optional header of such a file
 * again from its bytes and appends a table.
 */
#include "tests/support/pe_image.h"

namespace testsupport {

namespace {
void Put(std::string& s, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}
}  // namespace

std::string MakePeImage(const PeLayout& layout) {
    const uint32_t pe = 0x80;
    const uint32_t optionalSize = layout.pe32plus ? 240 : 224;
    const uint32_t table = pe + 24 + optionalSize;
    // Rounds the headers up to a 512-byte boundary. With the defaults the table starts at 128 + 24
    // + 240 = 392, its two entries end at 472 and the raw data starts at 512.
    const uint32_t headersEnd = (table + 40 * layout.sections + 0x1FF) & ~0x1FFu;
    std::string image(headersEnd + layout.rawSize * layout.sections, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    Put(image, 0x3C, pe, 4);
    image.replace(pe, 4, std::string("PE\0\0", 4));
    Put(image, pe + 4, layout.pe32plus ? 0x8664 : 0x14C, 2);
    Put(image, pe + 6,
        static_cast<uint32_t>(layout.declaredSections >= 0 ? layout.declaredSections
                                                           : layout.sections),
        2);
    Put(image, pe + 20, optionalSize, 2);
    Put(image, pe + 24, layout.pe32plus ? 0x20B : 0x10B, 2);
    for (int i = 0; i < layout.sections; ++i) {
        size_t h = table + 40u * static_cast<uint32_t>(i);
        // The name has five characters for indexes 0 to 9, so the replacement keeps the image's
        // length and later offsets stay right.
        image.replace(h, 5, ".sec" + std::to_string(i));
        Put(image, h + 16, layout.rawSize, 4);
        Put(image, h + 20, headersEnd + layout.rawSize * static_cast<uint32_t>(i), 4);
    }
    return image;
}

std::string WithCertificateTable(std::string file, const std::string& table) {
    auto le = [&](size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            v = v << 8 | static_cast<unsigned char>(file[at + i]);
        }
        return v;
    };
    const size_t optional = le(0x3C, 4) + 24;
    const size_t directories = optional + (le(optional, 2) == 0x20B ? 112 : 96);
    Put(file, directories - 4, 16, 4);  // NumberOfRvaAndSizes
    file.resize((file.size() + 7) / 8 * 8, '\0');
    // The security directory holds a file offset, so the padded size is taken before the table is
    // appended.
    Put(file, directories + 4 * 8, static_cast<uint32_t>(file.size()), 4);
    Put(file, directories + 4 * 8 + 4, static_cast<uint32_t>(table.size()), 4);
    return file + table;
}

}  // namespace testsupport
