#pragma once
// Reads the facts of an SWF file's header (signature, version, file length, frame size,
// frame rate, frame count) the way a player does before it plays: FWS plain, CWS through
// zlib, ZWS (LZMA) recognised but not unpacked. The stand-in movie player shows and logs
// these facts. Portable; any thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace standin_flash {

enum class SwfStatus {
    kOk,
    kNotSwf,                  // no FWS/CWS/ZWS signature: an unknown movie
    kUnsupportedCompression,  // ZWS: version and length known, the rest is LZMA
    kTruncated,               // the header ends early (or its zlib stream does)
    kBadFrameRect,            // a RECT whose maximum lies below its minimum
    kInflateFailed,           // CWS whose zlib stream is damaged
};

struct SwfFacts {
    SwfStatus status = SwfStatus::kNotSwf;
    std::string signature = "none";  // "FWS", "CWS", "ZWS" or "none"
    int version = 0;
    std::uint32_t fileLength = 0;  // as the header declares it (uncompressed size)
    // Frame RECT in twips, and its size in pixels (20 twips each, rounded).
    std::int64_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int widthPx = 0;
    int heightPx = 0;
    std::uint16_t frameRate88 = 0;  // 8.8 fixed point frames per second
    std::uint16_t frameCount = 0;

    double FrameRate() const { return frameRate88 / 256.0; }
};

// Parses the header at the start of data; facts read before a failure are kept.
SwfFacts ParseSwfHeader(const std::uint8_t* data, std::size_t length);

// Pixels of a twips extent, rounded to the nearest pixel.
int TwipsToPixels(std::int64_t twips);

// A short name of a status for logs and the screen ("ok", "truncated", ...).
const char* SwfStatusName(SwfStatus status);

}  // namespace standin_flash
