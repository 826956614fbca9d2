/*
 * Assembles an SWF file in memory. WriteSwf first builds everything behind the 8-byte file header
 * as one body: the frame rectangle, rate, count and tags. It then puts the header in front and,
 * for a compressed movie, deflates the body alone. MovieStream wraps a finished file in a
 * signature and a length.
 */
#include "tests/support/swf_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace testsupport {
namespace {

constexpr int kTwipsPerPixel = 20;
constexpr int kTagShowFrame = 1;
constexpr int kTagSetBackgroundColor = 9;
constexpr int kTagDefineBinaryData = 87;
constexpr int kShortTagMaxLength = 0x3E;  // 0x3F in the length bits means a long tag

void PutU16(std::string* out, std::uint32_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void PutU32(std::string* out, std::uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// The tag header packs the code above six length bits. A background tag with code 9 and 3 bytes
// gives 9 * 64 + 3 = 0x243; a body of 63 bytes or more puts 0x3F there and its real length in the
// next four bytes.
void PutTag(std::string* out, int code, const std::string& body) {
    if (body.size() <= kShortTagMaxLength) {
        PutU16(out,
               static_cast<std::uint32_t>(code << 6) | static_cast<std::uint32_t>(body.size()));
    } else {
        PutU16(out, static_cast<std::uint32_t>(code << 6) | 0x3F);
        PutU32(out, static_cast<std::uint32_t>(body.size()));
    }
    out->append(body);
}

// Bits that a signed value needs in the RECT's two's-complement fields.
int SignedBits(std::int32_t v) {
    // Starts at one bit, which is enough for 0 and -1. For 11000 it stops at 15, as 14 bits reach
    // 8191 and 15 reach 16383.
    int bits = 1;
    while (v < -(1 << (bits - 1)) || v > (1 << (bits - 1)) - 1) {
        ++bits;
    }
    return bits;
}

// The bit-packed RECT: 5 bits of field width, then Xmin, Xmax, Ymin, Ymax, MSB first.
std::string Rect(std::int32_t xMax, std::int32_t yMax) {
    // The four fields share one width, so the larger need wins. At 550 x 400 pixels the limits are
    // 11000 and 8000 twips, the width is 15 bits and the whole takes 5 + 4 * 15 = 65 bits, or 9
    // bytes.
    int nbits = std::max(SignedBits(xMax), SignedBits(yMax));
    std::vector<bool> bits;
    auto put = [&bits](std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            bits.push_back((value >> i) & 1u);
        }
    };
    put(static_cast<std::uint32_t>(nbits), 5);
    for (std::int32_t v : {0, xMax, 0, yMax}) {
        put(static_cast<std::uint32_t>(v), nbits);
    }
    std::string out((bits.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) {
            out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
        }
    }
    return out;
}

}  // namespace

std::string WriteSwf(const SwfMovie& movie) {
    std::string body = Rect(movie.widthPx * kTwipsPerPixel, movie.heightPx * kTwipsPerPixel);
    // 8.8 fixed point: 24.0 becomes 6144, or 0x1800.
    PutU16(&body, static_cast<std::uint32_t>(std::lround(movie.frameRate * 256.0)));
    PutU16(&body, static_cast<std::uint32_t>(movie.frameCount));
    std::string rgb;
    rgb.push_back(static_cast<char>((movie.background >> 16) & 0xFF));
    rgb.push_back(static_cast<char>((movie.background >> 8) & 0xFF));
    rgb.push_back(static_cast<char>(movie.background & 0xFF));
    PutTag(&body, kTagSetBackgroundColor, rgb);
    if (movie.payloadBytes) {
        std::string data;
        PutU16(&data, 1);  // character id
        PutU32(&data, 0);  // reserved
        // Seeding with the size makes the payload repeatable: equal settings give equal bytes.
        std::mt19937 rng(static_cast<unsigned>(movie.payloadBytes));
        for (std::size_t i = 0; i < movie.payloadBytes; ++i) {
            data.push_back(static_cast<char>(rng()));
        }
        PutTag(&body, kTagDefineBinaryData, data);
    }
    for (int i = 0; i < movie.frameCount; ++i) {
        PutTag(&body, kTagShowFrame, std::string());
    }
    PutU16(&body, 0);  // End

    std::string out = movie.compressed ? "CWS" : "FWS";
    out.push_back(static_cast<char>(movie.version));
    // The length field counts the uncompressed file, header included.
    PutU32(&out, static_cast<std::uint32_t>(8 + body.size()));
    if (!movie.compressed) {
        return out + body;
    }
    // packedSize goes into compress2 as the buffer's capacity and comes back as the bytes written,
    // hence the resize afterwards. A zlib failure yields an empty string.
    uLongf packedSize = compressBound(static_cast<uLong>(body.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize,
                  reinterpret_cast<const Bytef*>(body.data()), static_cast<uLong>(body.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return std::string();
    }
    packed.resize(packedSize);
    return out + packed;
}

std::string MovieStream(const std::string& movie) {
    std::string out = "fUfU";
    // Counts the movie alone, without these eight leading bytes.
    PutU32(&out, static_cast<std::uint32_t>(movie.size()));
    return out + movie;
}

}  // namespace testsupport
