#pragma once
// Decodes a PNG into 8-bit RGBA rows, so that the edition check can look at the pixels
// the windows will draw. Portable (zlib only); 8-bit, non-interlaced images of every
// colour type, with tRNS transparency: what image editors write for skins.
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct PngPixels {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4, rows top down

    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// False for bytes that are not such a PNG (other bit depths, interlaced, damaged).
bool DecodePng(const std::string& bytes, PngPixels& out);

}  // namespace tools
