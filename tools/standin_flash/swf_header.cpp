#include "tools/standin_flash/swf_header.h"

#include <zlib.h>

#include <cstring>

namespace standin_flash {
namespace {

constexpr std::size_t kFixedHeader = 8;  // signature (3), version (1), file length (4)
// RECT (at most 5 + 4 * 31 bits = 17 bytes), frame rate (2), frame count (2).
constexpr std::size_t kMaxVariableHeader = 17 + 2 + 2;
constexpr int kRectFieldWidthBits = 5;
constexpr int kTwipsPerPixel = 20;

// MSB-first bit reader over a byte range that reports running off its end.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}

    bool Unsigned(int count, std::uint32_t* out) {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            if (bit_ >= length_ * 8) {
                return false;
            }
            v = (v << 1) | ((data_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
            ++bit_;
        }
        *out = v;
        return true;
    }

    bool Signed(int count, std::int64_t* out) {
        std::uint32_t v = 0;
        if (!Unsigned(count, &v)) {
            return false;
        }
        std::int64_t value = v;
        if (count > 0 && (v >> (count - 1)) & 1u) {
            value -= std::int64_t{1} << count;
        }
        *out = value;
        return true;
    }

    std::size_t BytesUsed() const { return (bit_ + 7) / 8; }

private:
    const std::uint8_t* data_;
    std::size_t length_;
    std::size_t bit_ = 0;
};

std::uint32_t LittleEndian(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Inflates up to capacity bytes of the zlib stream; kTruncated when it ends first.
SwfStatus InflateHead(const std::uint8_t* data, std::size_t length, std::uint8_t* out,
                      std::size_t capacity, std::size_t* produced) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) {
        return SwfStatus::kInflateFailed;
    }
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(capacity);
    int rc = inflate(&z, Z_SYNC_FLUSH);
    *produced = capacity - z.avail_out;
    inflateEnd(&z);
    if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR || rc == Z_NEED_DICT) {
        return SwfStatus::kInflateFailed;
    }
    return SwfStatus::kOk;
}

}  // namespace

int TwipsToPixels(std::int64_t twips) {
    return static_cast<int>((twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

SwfFacts ParseSwfHeader(const std::uint8_t* data, std::size_t length) {
    SwfFacts facts;
    if (length < 3) {
        return facts;
    }
    bool plain = !std::memcmp(data, "FWS", 3);
    bool zlib = !std::memcmp(data, "CWS", 3);
    bool lzma = !std::memcmp(data, "ZWS", 3);
    if (!plain && !zlib && !lzma) {
        return facts;
    }
    facts.signature.assign(reinterpret_cast<const char*>(data), 3);
    if (length < kFixedHeader) {
        facts.status = SwfStatus::kTruncated;
        if (length > 3) {
            facts.version = data[3];
        }
        return facts;
    }
    facts.version = data[3];
    facts.fileLength = LittleEndian(data + 4, 4);
    if (lzma) {
        facts.status = SwfStatus::kUnsupportedCompression;
        return facts;
    }

    std::uint8_t unpacked[kMaxVariableHeader];
    const std::uint8_t* rest = data + kFixedHeader;
    std::size_t restLength = length - kFixedHeader;
    if (zlib) {
        SwfStatus inflated = InflateHead(rest, restLength, unpacked, sizeof unpacked, &restLength);
        if (inflated != SwfStatus::kOk) {
            facts.status = inflated;
            return facts;
        }
        rest = unpacked;
    }

    BitReader bits(rest, restLength);
    std::uint32_t nbits = 0;
    if (!bits.Unsigned(kRectFieldWidthBits, &nbits)) {
        facts.status = SwfStatus::kTruncated;
        return facts;
    }
    int width = static_cast<int>(nbits);
    if (!bits.Signed(width, &facts.xMin) || !bits.Signed(width, &facts.xMax) ||
        !bits.Signed(width, &facts.yMin) || !bits.Signed(width, &facts.yMax)) {
        facts.status = SwfStatus::kTruncated;
        return facts;
    }
    if (facts.xMax < facts.xMin || facts.yMax < facts.yMin) {
        facts.status = SwfStatus::kBadFrameRect;
        return facts;
    }
    facts.widthPx = TwipsToPixels(facts.xMax - facts.xMin);
    facts.heightPx = TwipsToPixels(facts.yMax - facts.yMin);
    std::size_t at = bits.BytesUsed();
    if (restLength < at + 4) {
        facts.status = SwfStatus::kTruncated;
        return facts;
    }
    facts.frameRate88 = static_cast<std::uint16_t>(LittleEndian(rest + at, 2));
    facts.frameCount = static_cast<std::uint16_t>(LittleEndian(rest + at + 2, 2));
    facts.status = SwfStatus::kOk;
    return facts;
}

const char* SwfStatusName(SwfStatus status) {
    switch (status) {
        case SwfStatus::kOk:
            return "ok";
        case SwfStatus::kNotSwf:
            return "not-swf";
        case SwfStatus::kUnsupportedCompression:
            return "unsupported-compression";
        case SwfStatus::kTruncated:
            return "truncated";
        case SwfStatus::kBadFrameRect:
            return "bad-frame-rect";
        case SwfStatus::kInflateFailed:
            return "inflate-failed";
    }
    return "?";
}

}  // namespace standin_flash
