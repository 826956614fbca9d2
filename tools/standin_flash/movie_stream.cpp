#include "tools/standin_flash/movie_stream.h"

#include <algorithm>

namespace standin_flash {
namespace {

// Chunks grow the buffer only as bytes arrive, so a length field that lies costs nothing.
constexpr std::uint32_t kReadChunk = 64 * 1024;

enum class Fill { kFull, kShort, kError };

// Reads exactly count bytes unless the source ends or fails first.
Fill ReadFully(IMovieByteSource* source, char* out, std::uint32_t count) {
    std::uint32_t have = 0;
    while (have < count) {
        std::uint32_t got = 0;
        if (!source->Read(out + have, count - have, &got)) {
            return Fill::kError;
        }
        if (got == 0) {
            return Fill::kShort;
        }
        have += std::min(got, count - have);
    }
    return Fill::kFull;
}

std::uint32_t LittleEndian32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

bool Fail(Fill fill, std::string* reason) {
    *reason = fill == Fill::kError ? "read-error" : "short-stream";
    return false;
}

}  // namespace

bool ReadMovieStream(IMovieByteSource* source, std::string* movie, std::string* reason) {
    movie->clear();
    char word[4];
    Fill fill = ReadFully(source, word, sizeof word);
    if (fill != Fill::kFull) {
        return Fail(fill, reason);
    }
    if (LittleEndian32(word) != kMovieStreamSignature) {
        *reason = "bad-signature";
        return false;
    }
    fill = ReadFully(source, word, sizeof word);
    if (fill != Fill::kFull) {
        return Fail(fill, reason);
    }
    std::uint32_t length = LittleEndian32(word);
    if (length > kMaxMovieBytes) {
        *reason = "too-large";
        return false;
    }
    while (movie->size() < length) {
        std::size_t at = movie->size();
        std::uint32_t chunk =
            std::min<std::uint32_t>(kReadChunk, length - static_cast<std::uint32_t>(at));
        movie->resize(at + chunk);
        fill = ReadFully(source, &(*movie)[at], chunk);
        if (fill != Fill::kFull) {
            movie->clear();
            return Fail(fill, reason);
        }
    }
    return true;
}

}  // namespace standin_flash
