// The stand-in's SWF header reader against movies from the SWF writer and damaged ones.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/swf_writer.h"
#include "tools/standin_flash/swf_header.h"

namespace {

using standin_flash::ParseSwfHeader;
using standin_flash::SwfFacts;
using standin_flash::SwfStatus;
using testsupport::SwfMovie;
using testsupport::WriteSwf;

// Passes the size along with the pointer, so zero bytes inside a movie count as data and do not
// end it.
SwfFacts Parse(const std::string& bytes) {
    return ParseSwfHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// A plain header with a hand-made RECT: field width nbits, the four values, rate, count.
std::string HandMadeHeader(int nbits, const std::int64_t (&rect)[4]) {
    // Collects the RECT as a text of '0' and '1' first, because its fields ignore byte borders.
    // The field width takes five bits, highest first, so nbits can be at most 31.
    std::string bits;
    for (int i = 4; i >= 0; --i) {
        bits.push_back(static_cast<char>('0' + ((nbits >> i) & 1)));
    }
    // Writes the low nbits of each value in two's complement, highest bit first; the cast to
    // unsigned keeps the shift well defined for negative values. With 16 bits, -50 goes out as
    // 0xFFCE.
    for (std::int64_t v : rect) {
        for (int i = nbits - 1; i >= 0; --i) {
            bits.push_back(static_cast<char>('0' + ((static_cast<std::uint64_t>(v) >> i) & 1)));
        }
    }
    // Rounds up to whole bytes, leaving the padding bits zero: 16-bit fields give 5 + 64 = 69
    // bits, so 9 bytes.
    std::string body((bits.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < bits.size(); ++i) {
        // Bit 0 lands in the top bit of byte 0, and bit 9 in 0x40 of byte 1.
        if (bits[i] == '1') {
            body[i / 8] = static_cast<char>(body[i / 8] | (0x80 >> (i % 8)));
        }
    }
    // The explicit length 4 is needed because the literal begins with a zero byte. The rate is
    // little-endian 8.8 fixed point: 0x1800 / 256 = 24.
    body += std::string("\x00\x18\x05\x00", 4);  // 24 fps, 5 frames
    std::string out = "FWS";
    out.push_back(9);
    // The declared length covers the whole file, including the 8 bytes before the body, and is
    // stored low byte first.
    std::uint32_t length = static_cast<std::uint32_t>(8 + body.size());
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    }
    return out + body;
}

// One movie to write and, at the same time, the facts the reader must give back for it.
struct MovieCase {
    bool compressed;
    int version, width, height;
    double rate;
    int frames;
    std::size_t payload;
};

TEST(SwfHeader, ReadsTheFactsOfWrittenMovies) {
    // The fractional rates are exact in 8.8 fixed point (0.25 is 64 / 256), so they survive the
    // round trip. 65535 is the largest count a 16-bit field can hold.
    const MovieCase cases[] = {
        {false, 10, 550, 400, 24.0, 1, 0},   {true, 10, 550, 400, 24.0, 1, 0},
        {false, 6, 1, 1, 12.5, 3, 0},        {true, 32, 1920, 1080, 60.0, 300, 5000},
        {false, 15, 8191, 8191, 0.25, 0, 0}, {true, 8, 800, 600, 30.0, 65535, 0},
        {false, 11, 0, 0, 1.0, 2, 70000},
    };
    for (const MovieCase& c : cases) {
        SwfMovie movie;
        movie.compressed = c.compressed;
        movie.version = c.version;
        movie.widthPx = c.width;
        movie.heightPx = c.height;
        movie.frameRate = c.rate;
        movie.frameCount = c.frames;
        movie.payloadBytes = c.payload;
        std::string bytes = WriteSwf(movie);
        SCOPED_TRACE(testing::Message() << (c.compressed ? "CWS " : "FWS ") << c.width << "x"
                                        << c.height << " " << c.frames << " frames");
        SwfFacts f = Parse(bytes);
        EXPECT_EQ(SwfStatus::kOk, f.status);
        EXPECT_EQ(c.compressed ? "CWS" : "FWS", f.signature);
        EXPECT_EQ(c.version, f.version);
        EXPECT_EQ(c.width, f.widthPx);
        EXPECT_EQ(c.height, f.heightPx);
        EXPECT_DOUBLE_EQ(c.rate, f.FrameRate());
        EXPECT_EQ(c.frames, f.frameCount);
        if (!c.compressed) {
            EXPECT_EQ(bytes.size(), f.fileLength);
        } else {
            // The size of a packed file says nothing about its plain length, so only a lower bound
            // is checked: the RECT, rate and count come on top of the 8 bytes and the payload.
            EXPECT_GT(f.fileLength, 8u + c.payload);
        }
    }
}

TEST(SwfHeader, CompressedMovieDeclaresItsPlainLength) {
    SwfMovie movie;
    movie.frameCount = 40;
    std::string plain = WriteSwf(movie);
    movie.compressed = true;
    std::string packed = WriteSwf(movie);
    // The packed file must really be smaller, or the next check could not tell the declared length
    // from the size of the file itself.
    EXPECT_LT(packed.size(), plain.size());
    EXPECT_EQ(plain.size(), Parse(packed).fileLength);
}

TEST(SwfHeader, LzmaMovieIsRecognisedButNotUnpacked) {
    std::string bytes = WriteSwf(SwfMovie());
    // Only the first letter changes. Version and length are still read from the first 8 bytes,
    // while the facts behind them stay zero.
    bytes[0] = 'Z';
    SwfFacts f = Parse(bytes);
    EXPECT_EQ(SwfStatus::kUnsupportedCompression, f.status);
    EXPECT_EQ("ZWS", f.signature);
    EXPECT_EQ(10, f.version);
    EXPECT_EQ(bytes.size(), f.fileLength);
    EXPECT_EQ(0, f.widthPx);
    EXPECT_EQ(0, f.frameCount);
}

TEST(SwfHeader, BytesWithoutSignatureAreNoSwf) {
    // Covers input shorter than a signature, a foreign one, one in lower case and plain zeros. The
    // strings with zero bytes carry their length, or they would be cut at the first zero.
    for (const std::string& bytes :
         {std::string(), std::string("F"), std::string("FW"), std::string("GIF89a..."),
          std::string("fws\x0a\x10\0\0\0", 8), std::string(100, '\0')}) {
        SwfFacts f = Parse(bytes);
        EXPECT_EQ(SwfStatus::kNotSwf, f.status) << bytes;
        EXPECT_EQ("none", f.signature);
        EXPECT_EQ(0, f.version);
    }
}

TEST(SwfHeader, EveryTruncationOfTheHeaderIsReportedAsSuch) {
    for (bool compressed : {false, true}) {
        SwfMovie movie;
        movie.compressed = compressed;
        movie.widthPx = 1024;  // a RECT of several bytes
        std::string bytes = WriteSwf(movie);
        // Plain: 8 + 9 RECT bytes + 4; compressed: the zlib stream must deliver them.
        std::size_t complete = 0;
        // Starts at 3 because shorter input has no signature and counts as kNotSwf. The first
        // length that parses ends the search, so each shorter one has been seen to report
        // truncation.
        for (std::size_t n = 3; n <= bytes.size(); ++n) {
            SwfFacts f = Parse(bytes.substr(0, n));
            if (f.status == SwfStatus::kOk) {
                complete = n;
                break;
            }
            EXPECT_EQ(SwfStatus::kTruncated, f.status) << n << " bytes, compressed " << compressed;
        }
        // Stops here if no prefix parsed, since complete is then still 0.
        ASSERT_GT(complete, 8u);
        EXPECT_EQ(1024, Parse(bytes.substr(0, complete)).widthPx);
    }
}

TEST(SwfHeader, RectFieldWidthBeyondTheDataIsTruncated) {
    // 31 bits per field needs 17 bytes; only 2 follow.
    std::string bytes = std::string("FWS\x0a\x20\0\0\0", 8) + std::string("\xF8\xFF", 2);
    EXPECT_EQ(SwfStatus::kTruncated, Parse(bytes).status);
}

TEST(SwfHeader, WidestRectFieldsReadWithoutOverflow) {
    // The fields run from -2^30 to 2^30 - 1, so each side spans 2147483647 twips, the largest
    // signed 32-bit value. Divided by 20 that is 107374182.35, hence the 107374182 pixels below.
    const std::int64_t big = (std::int64_t{1} << 30) - 1;  // largest 31-bit value
    SwfFacts f = Parse(HandMadeHeader(31, {-big - 1, big, -big - 1, big}));
    ASSERT_EQ(SwfStatus::kOk, f.status);
    EXPECT_EQ(-big - 1, f.xMin);
    EXPECT_EQ(big, f.xMax);
    EXPECT_EQ(standin_flash::TwipsToPixels(2 * big + 1), f.widthPx);
    EXPECT_EQ(107374182, f.heightPx);
    EXPECT_EQ(5, f.frameCount);
}

TEST(SwfHeader, RectWithMaximumBelowMinimumIsRefused) {
    // The values are x minimum, x maximum, y minimum, y maximum. Each line reverses one axis and
    // keeps the other valid, so both checks are exercised separately.
    EXPECT_EQ(SwfStatus::kBadFrameRect, Parse(HandMadeHeader(16, {2000, 100, 0, 100})).status);
    EXPECT_EQ(SwfStatus::kBadFrameRect, Parse(HandMadeHeader(16, {0, 100, 50, -50})).status);
}

TEST(SwfHeader, ZeroWidthRectIsAnEmptyStage) {
    // With width 0 the RECT is just five zero bits padded to one byte. Reading 24 fps afterwards
    // shows that the reader skips the padding.
    SwfFacts f = Parse(HandMadeHeader(0, {0, 0, 0, 0}));
    EXPECT_EQ(SwfStatus::kOk, f.status);
    EXPECT_EQ(0, f.widthPx);
    EXPECT_EQ(24.0, f.FrameRate());
}

TEST(SwfHeader, DamagedZlibStreamIsReported) {
    // 0x7f cannot open a zlib stream, as its low four bits must be 8 for deflate. The file is also
    // shorter than the 64 bytes it declares, yet the damage is what must be reported.
    std::string bytes = std::string("CWS\x0a\x40\0\0\0", 8) + std::string(32, '\x7f');
    EXPECT_EQ(SwfStatus::kInflateFailed, Parse(bytes).status);
}

TEST(SwfHeader, TwipsRoundToTheNearestPixel) {
    // A pixel is 20 twips and halves round up: 29 is 1.45 pixels and gives 1, 30 is 1.5 and gives
    // 2.
    const struct {
        std::int64_t twips;
        int pixels;
    } cases[] = {{0, 0}, {9, 0}, {10, 1}, {20, 1}, {29, 1}, {30, 2}, {11000, 550}, {10001, 500}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.pixels, standin_flash::TwipsToPixels(c.twips)) << c.twips;
    }
}

}  // namespace
