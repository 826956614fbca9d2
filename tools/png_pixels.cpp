/*
 * Turns the bytes of a PNG into RGBA pixels in four steps: it gathers the chunks, inflates the
 * joined image data, undoes the row filters in place and widens each pixel to four bytes. Each
 * step relies on the limits checked before it, so the size and format tests must stay ahead of the
 * buffers computed from them. The output is first touched after inflating and unfiltering succeed,
 * but a bad palette index can still fail later, so callers must use it only when the result is
 * true.
 */
#include "tools/png_pixels.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace tools {

namespace {

// Reads four bytes, highest first: 00 00 01 02 gives 258. The caller must make sure that at + 4
// lies within s. The unsigned pointer keeps bytes from 0x80 up from turning negative.
uint32_t Be32(const std::string& s, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Picks whichever of a (left), b (above) and c (above left) is nearest to a + b - c, with ties
// going to a, then b. For a=10, b=20, c=10 the estimate is 20, so b is returned.
int Paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Samples per pixel of each colour type (0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA).
int Channels(int colourType) {
    switch (colourType) {
        case 0:
        case 3:
            return 1;
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            // Zero marks an unknown type, which includes the -1 that remains when no header was
            // found; DecodePng rejects it.
            return 0;
    }
}

}  // namespace

bool DecodePng(const std::string& bytes, PngPixels& out) {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 8 || bytes.compare(0, 8, kSignature, 8) != 0) {
        return false;
    }
    uint32_t width = 0, height = 0;
    int depth = 0, colourType = -1, interlace = 0;
    std::string packed, palette, trns;
    // A chunk has 12 bytes besides its data: length, type and checksum, four each. Fewer than 12
    // left ends the walk.
    for (size_t at = 8; at + 12 <= bytes.size();) {
        uint32_t length = Be32(bytes, at);
        // The loop condition guarantees that the subtraction cannot wrap. In 40 bytes with at = 8,
        // a chunk may hold at most 20.
        if (length > bytes.size() - at - 12) {
            return false;
        }
        std::string type = bytes.substr(at + 4, 4);
        std::string data = bytes.substr(at + 8, length);
        at += 12 + size_t(length);
        if (type == "IHDR" && length >= 13) {
            width = Be32(data, 0);
            height = Be32(data, 4);
            depth = static_cast<unsigned char>(data[8]);
            colourType = static_cast<unsigned char>(data[9]);
            interlace = static_cast<unsigned char>(data[12]);
        } else if (type == "PLTE") {
            palette = data;
        } else if (type == "tRNS") {
            trns = data;
        } else if (type == "IDAT") {
            // The image data may be split over several chunks that form one zlib stream, so they
            // are joined before inflating.
            packed += data;
        } else if (type == "IEND") {
            break;
        }
    }
    int channels = Channels(colourType);
    // Skins are small; the limit keeps a damaged header from asking for gigabytes.
    if (depth != 8 || interlace != 0 || channels == 0 || width == 0 || height == 0 ||
        uint64_t(width) * height > (uint64_t(1) << 26)) {
        // An image of 8192 x 8192 is exactly at the limit and still passes.
        return false;
    }
    size_t stride = size_t(width) * channels;
    // Each row is preceded by one filter byte: 10 x 4 RGBA pixels need (40 + 1) * 4 = 164 bytes.
    std::string raw((stride + 1) * height, '\0');
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (uncompress(reinterpret_cast<Bytef*>(&raw[0]), &rawSize,
                   reinterpret_cast<const Bytef*>(packed.data()),
                   static_cast<uLong>(packed.size())) != Z_OK ||
        rawSize != raw.size()) {
        // rawSize goes in as the capacity and comes back as the bytes produced. Fewer than
        // expected means missing rows, which would otherwise pass as zeros.
        return false;
    }
    // Undo the row filters in place.
    auto* r = reinterpret_cast<unsigned char*>(&raw[0]);
    // Rows go top down and bytes left to right, because the filters refer to neighbours that are
    // already restored.
    for (uint32_t y = 0; y < height; ++y) {
        unsigned char* row = r + y * (stride + 1);
        unsigned char filter = row[0];
        unsigned char* cur = row + 1;
        const unsigned char* prev = y > 0 ? cur - (stride + 1) : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            // The same channel one pixel to the left, hence the step of channels bytes; neighbours
            // outside the image count as zero.
            int a = i >= size_t(channels) ? cur[i - channels] : 0;
            int b = prev ? prev[i] : 0;
            int c = prev && i >= size_t(channels) ? prev[i - channels] : 0;
            int add = 0;
            switch (filter) {
                case 0:
                    break;
                case 1:
                    add = a;
                    break;
                case 2:
                    add = b;
                    break;
                case 3:
                    // Added as int, so the sum does not wrap: 200 and 100 average to 150.
                    add = (a + b) / 2;
                    break;
                case 4:
                    add = Paeth(a, b, c);
                    break;
                default:
                    return false;
            }
            // The cast keeps the sum modulo 256, as the filters require: 200 + 100 becomes 44.
            cur[i] = static_cast<unsigned char>(cur[i] + add);
        }
    }
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.rgba.assign(size_t(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; ++y) {
        const unsigned char* s = r + y * (stride + 1) + 1;
        for (uint32_t x = 0; x < width; ++x, s += channels) {
            uint8_t* d = &out.rgba[(size_t(y) * width + x) * 4];
            uint8_t alpha = 255;
            switch (colourType) {
                case 0:
                    d[0] = d[1] = d[2] = s[0];
                    // Transparent samples are stored as two bytes each; at depth 8 the value is in
                    // the second, hence index 1 here and 1, 3, 5 for RGB.
                    alpha =
                        trns.size() >= 2 && static_cast<unsigned char>(trns[1]) == s[0] ? 0 : 255;
                    break;
                case 2:
                    std::memcpy(d, s, 3);
                    if (trns.size() >= 6 && static_cast<unsigned char>(trns[1]) == s[0] &&
                        static_cast<unsigned char>(trns[3]) == s[1] &&
                        static_cast<unsigned char>(trns[5]) == s[2]) {
                        alpha = 0;
                    }
                    break;
                case 3:
                    // The whole three-byte entry must exist: index 2 needs a palette of at least 9
                    // bytes.
                    if (size_t(s[0]) * 3 + 3 > palette.size()) {
                        return false;
                    }
                    std::memcpy(d, palette.data() + s[0] * 3, 3);
                    // The transparency table may be shorter than the palette; the remaining
                    // entries stay opaque.
                    if (s[0] < trns.size()) {
                        alpha = static_cast<unsigned char>(trns[s[0]]);
                    }
                    break;
                case 4:
                    d[0] = d[1] = d[2] = s[0];
                    alpha = s[1];
                    break;
                default:
                    // Only RGBA gets here, since the other types have a case or were rejected
                    // above.
                    std::memcpy(d, s, 3);
                    alpha = s[3];
                    break;
            }
            d[3] = alpha;
        }
    }
    return true;
}

}  // namespace tools
