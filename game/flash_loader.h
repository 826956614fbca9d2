#pragma once
// Movie loading, the part both flavours share: reading a movie file whole into memory
// the way the game loader does before it hands the bytes to the Flash control.
// Portable; the loaders that drive the control are flash_loader_win32.h.
#include <cstdint>
#include <memory>

namespace game {

struct MovieBytes {
    std::unique_ptr<unsigned char[]> data;
    uint32_t size = 0;
};

// Reads the whole file (UTF-16 path) as raw bytes. False when it cannot be opened, is
// empty, is too large for the stream's 32-bit length field, or gives fewer bytes than
// its size.
bool ReadMovieFile(const char16_t* path, MovieBytes& movie);

}  // namespace game
