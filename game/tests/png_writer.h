/*
 * Builds a complete PNG in memory from a callback that is asked for each pixel, row by row from
 * the top. EncodePng packs the rows and passes header, pixels and end mark through PngChunk; no
 * state is kept between calls.
 */
#pragma once
// A minimal PNG encoder for test skins: 8-bit RGBA, one IDAT compressed with zlib.
// Pixels are given as 0xAARRGGBB.
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>

namespace gametest {

inline std::string PngChunk(const char* type, const std::string& data) {
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // The CRC covers type and data, but the length written before them counts data alone: an empty
    // IEND has length 0 and still a CRC. type must hold at least four characters.
    std::string body = std::string(type, 4) + data;
    uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
}

inline std::string EncodePng(int width, int height, const std::function<uint32_t(int, int)>& argb) {
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // filter: none
        for (int x = 0; x < width; ++x) {
            uint32_t p = argb(x, y);
            // Alpha moves from first to last: 0x80FF0010 is stored as FF 00 10 80.
            raw += static_cast<char>((p >> 16) & 0xFF);
            raw += static_cast<char>((p >> 8) & 0xFF);
            raw += static_cast<char>(p & 0xFF);
            raw += static_cast<char>(p >> 24);
        }
    }
    // Worst-case size for the buffer; compress overwrites it with the real length, and the resize
    // then cuts the unused tail.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
             reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    packed.resize(size);
    std::string header = be32(static_cast<uint32_t>(width)) + be32(static_cast<uint32_t>(height)) +
                         std::string{8, 6, 0, 0, 0};  // 8 bits, RGBA
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) +
           PngChunk("IDAT", packed) + PngChunk("IEND", "");
}

}  // namespace gametest
