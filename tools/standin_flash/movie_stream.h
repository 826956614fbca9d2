#pragma once
// Reads the "fUfU" movie stream the way the Flash control does: a 4-byte read of the
// signature at offset 0, a 4-byte read of the movie's length at offset 4, then the movie.
// The stand-in's IPersistStreamInit::Load drives it over an IStream; portable so that
// the stream rules are tested natively.
#include <cstdint>
#include <string>

namespace standin_flash {

constexpr std::uint32_t kMovieStreamSignature = 0x55665566;  // the bytes "fUfU"
// A movie above this size is refused rather than read into memory.
constexpr std::uint32_t kMaxMovieBytes = 256u * 1024 * 1024;

// What Load reads from: IStream::Read semantics (fewer bytes, or 0 at the end, is not
// an error; false is).
class IMovieByteSource {
public:
    virtual ~IMovieByteSource() = default;
    virtual bool Read(void* buffer, std::uint32_t count, std::uint32_t* got) = 0;
};

// The movie bytes, or false with a reason for the log: "bad-signature", "short-stream"
// (the header or the movie ends early), "read-error", "too-large".
bool ReadMovieStream(IMovieByteSource* source, std::string* movie, std::string* reason);

}  // namespace standin_flash
