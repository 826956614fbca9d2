#include "game/flash_loader.h"

#include <new>

#include "qxlib/stream/stream.h"

namespace game {

bool ReadMovieFile(const char16_t* path, MovieBytes& movie) {
    using namespace qxlib::stream;
    CFileStream file(path, kModeRead | kShareRead);
    if (!file.IsValid()) {
        return false;
    }
    int64_t size = file.GetSize();
    // The stream tells the control the length in 32 bits; a larger file would arrive cut.
    if (size <= 0 || size > int64_t{UINT32_MAX}) {
        return false;
    }
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size]);
    if (!data) {
        return false;
    }
    int64_t done = 0;
    while (done < size) {
        int64_t n = file.Read(data.get() + done, size - done);
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    movie.data = std::move(data);
    movie.size = static_cast<uint32_t>(size);
    return true;
}

}  // namespace game
