#pragma once
// The byte logic of FlashMemoryStream, the read-only stream through which a movie reaches
// the Flash control's IPersistStreamInit::Load: an 8-byte header (the signature "fUfU",
// then the movie's length as 32-bit little-endian) followed by the movie bytes, read
// forward from position 0 over a block that the caller owns and keeps alive. Portable;
// the IStream face is flash_memory_stream_win32.h. One thread at a time.
#include <cstdint>

namespace game {

constexpr unsigned char kFlashStreamSignature[4] = {0x66, 0x55, 0x66, 0x55};  // "fUfU"
constexpr uint32_t kFlashStreamHeaderSize = 8;

// Read results, numbered as IStream::Read answers them.
constexpr int32_t kStreamOk = 0;                                         // S_OK
constexpr int32_t kStreamEnd = 1;                                        // S_FALSE
constexpr int32_t kStreamBadPointer = static_cast<int32_t>(0x80030009);  // STG_E_INVALIDPOINTER

class FlashStreamReader {
public:
    FlashStreamReader(const unsigned char* movie, uint32_t length)
        : movie_(movie), length_(length) {}

    // Copies up to count bytes from the position and moves past them: kStreamOk when at
    // least one byte was delivered, kStreamEnd when nothing was left. *read (when given)
    // receives the number delivered. A null buffer with a non-zero count delivers nothing.
    int32_t Read(void* buffer, uint32_t count, uint32_t* read);

    // The whole stream: the header and the movie (more than 32 bits for the largest movies).
    uint64_t Size() const { return uint64_t{length_} + kFlashStreamHeaderSize; }
    uint64_t Position() const { return position_; }

private:
    const unsigned char* movie_;
    uint32_t length_;
    uint64_t position_ = 0;
};

}  // namespace game
