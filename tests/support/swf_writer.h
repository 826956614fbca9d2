#pragma once
// Makes small but well-formed SWF movies (plain FWS or zlib-compressed CWS) of a chosen
// frame size, rate and frame count, for the loader and stand-in tests and the demo.
#include <cstdint>
#include <string>

namespace testsupport {

struct SwfMovie {
    bool compressed = false;  // CWS (zlib after the first 8 bytes) instead of FWS
    int version = 10;
    int widthPx = 550;
    int heightPx = 400;
    double frameRate = 24.0;              // stored as 8.8 fixed point
    int frameCount = 1;                   // one ShowFrame tag each
    std::uint32_t background = 0x203048;  // SetBackgroundColor, 0xRRGGBB
    // Bytes of a DefineBinaryData tag (pseudo-random, so that CWS stays about this big).
    std::size_t payloadBytes = 0;
};

// The whole file: header, frame RECT in twips, rate, count, tags, End.
std::string WriteSwf(const SwfMovie& movie);

// The "fUfU" stream that a host hands to the control: signature, length, movie.
std::string MovieStream(const std::string& movie);

}  // namespace testsupport
