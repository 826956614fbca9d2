#pragma once
// A decoded image as a 32-bit top-down DIB section with its alpha channel kept as
// decoded (not premultiplied), the way the skin code expects a loaded PNG.
#include <windows.h>
#include <objidl.h>

#include <memory>

#include "win/scoped_gdi.h"

namespace app {

// A new 32-bit top-down DIB section of width x height; bits receives its pixels
// (BGRA rows, top first). Null on failure.
HBITMAP CreateTopDownDib(int width, int height, void** bits);

// A copy of the rectangle (x, y, width, height) of source as a new bitmap (caller owns).
HBITMAP CropBitmap(HBITMAP source, int x, int y, int width, int height);

// A PNG stream as non-premultiplied BGRA through WIC's PNG decoder, which GDI+ reaches
// only after looking through every codec it knows (under Wine, some 55 ms on a process's
// first image, most of a start's image time). Null for another format, a damaged PNG or
// no COM on this thread; the stream is then back at its start for GDI+.
class PngPixels {
public:
    static std::unique_ptr<PngPixels> Open(IStream* stream);
    virtual ~PngPixels() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Fills height rows of width * 4 bytes, stride bytes apart; false on failure.
    virtual bool CopyTo(unsigned char* bits, int stride) = 0;
};

class CImage {
public:
    CImage() = default;
    ~CImage() { Destroy(); }
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Decodes PNG, BMP, JPEG or GIF from the stream; S_OK on success, a failure code
    // otherwise. GDI+ must be started.
    HRESULT Load(IStream* stream);
    void Destroy();

    bool IsNull() const { return !bitmap_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    HBITMAP GetBitmap() const { return bitmap_.Get(); }
    // Row-major BGRA pixels, top row first.
    const unsigned char* GetBits() const { return bits_; }

private:
    win::ScopedBitmap bitmap_;
    unsigned char* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace app
