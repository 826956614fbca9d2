/*
 * Decodes an image stream into a 32-bit top-down DIB section and cuts pieces out of bitmaps.
 * CImage::Load first offers the stream to PngPixels::Open, which goes through WIC; when that
 * declines, the rewound stream goes to GDI+. Both paths write straight into the DIB's own memory,
 * and the image takes the DIB over only once its pixels are complete.
 */
#include "app/base/image.h"

#include <gdiplus.h>
#include <wincodec.h>

#include <cstring>
#include <memory>
#include <utility>

#include "win/com_ptr.h"
#include "win/scoped_gdi.h"

namespace app {
namespace {

// Larger than any skin: width * height * 4 stays far inside an int.
constexpr UINT kMaxPngSide = 16384;

// Holds the end of the WIC chain; the pixels are produced when CopyTo asks for them, so the stream
// must not be moved between Open and CopyTo.
class WicPngPixels : public PngPixels {
public:
    WicPngPixels(win::ComPtr<IWICBitmapSource> source, UINT width, UINT height)
        : source_(std::move(source)), width_(width), height_(height) {}
    int Width() const override { return static_cast<int>(width_); }
    int Height() const override { return static_cast<int>(height_); }
    bool CopyTo(unsigned char* bits, int stride) override {
        WICRect all{0, 0, static_cast<INT>(width_), static_cast<INT>(height_)};
        // The buffer size WIC may fill: a 100 x 50 image with stride 400 gives 20000 bytes.
        UINT size = static_cast<UINT>(stride) * height_;
        return SUCCEEDED(source_->CopyPixels(&all, static_cast<UINT>(stride), size, bits));
    }

private:
    win::ComPtr<IWICBitmapSource> source_;
    UINT width_;
    UINT height_;
};

// Seeks to position 0, not to where the caller had left the stream, so an image has to begin at
// the stream's start.
bool Rewind(IStream* stream) {
    LARGE_INTEGER zero{};
    return SUCCEEDED(stream->Seek(zero, STREAM_SEEK_SET, nullptr));
}

}  // namespace

std::unique_ptr<PngPixels> PngPixels::Open(IStream* stream) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    unsigned char head[8] = {};
    ULONG got = 0;
    bool png = SUCCEEDED(stream->Read(head, sizeof head, &got)) && got == sizeof head &&
               std::memcmp(head, kSignature, sizeof head) == 0;
    // Rewind comes first in the condition so that it also runs for other formats, whose first 8
    // bytes have been consumed by the signature test.
    if (!Rewind(stream) || !png) {
        return nullptr;
    }
    win::ComPtr<IWICBitmapDecoder> decoder;
    win::ComPtr<IWICBitmapFrameDecode> frame;
    win::ComPtr<IWICImagingFactory> factory;
    win::ComPtr<IWICFormatConverter> converter;
    UINT width = 0;
    UINT height = 0;
    // Each step needs the one before it, and the chain stops at the first failure. The size is
    // checked before the converter is built, so an empty or oversized frame is declined here.
    bool ok = SUCCEEDED(CoCreateInstance(CLSID_WICPngDecoder, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_PPV_ARGS(decoder.Receive()))) &&
              SUCCEEDED(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand)) &&
              SUCCEEDED(decoder->GetFrame(0, frame.Receive())) &&
              SUCCEEDED(frame->GetSize(&width, &height)) && width > 0 && height > 0 &&
              width <= kMaxPngSide && height <= kMaxPngSide &&
              SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_PPV_ARGS(factory.Receive()))) &&
              SUCCEEDED(factory->CreateFormatConverter(converter.Receive())) &&
              SUCCEEDED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA,
                                              WICBitmapDitherTypeNone, nullptr, 0.0,
                                              WICBitmapPaletteTypeCustom));
    if (!ok) {
        (void)Rewind(stream);  // a failed seek leaves GDI+ to fail as well
        return nullptr;
    }
    return std::make_unique<WicPngPixels>(
        win::ComPtr<IWICBitmapSource>(static_cast<IWICBitmapSource*>(converter.Get())), width,
        height);
}

HBITMAP CreateTopDownDib(int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so the first byte of bits belongs to the top row.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    *bits = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

HRESULT CImage::Load(IStream* stream) {
    // The old image goes first, so a failed load leaves the object null rather than showing the
    // previous picture.
    Destroy();
    if (std::unique_ptr<PngPixels> png = PngPixels::Open(stream)) {
        void* bits = nullptr;
        win::ScopedBitmap dib(CreateTopDownDib(png->Width(), png->Height(), &bits));
        if (!dib) {
            return E_OUTOFMEMORY;
        }
        // 32-bit rows need no padding, so the stride is exactly width * 4. A failure here ends the
        // load without trying GDI+.
        if (!png->CopyTo(static_cast<unsigned char*>(bits), png->Width() * 4)) {
            return E_FAIL;
        }
        bitmap_ = std::move(dib);
        bits_ = static_cast<unsigned char*>(bits);
        width_ = png->Width();
        height_ = png->Height();
        return S_OK;
    }
    std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(stream, FALSE));
    if (!decoded || decoded->GetLastStatus() != Gdiplus::Ok) {
        return E_FAIL;
    }
    int w = static_cast<int>(decoded->GetWidth());
    int h = static_cast<int>(decoded->GetHeight());
    if (w <= 0 || h <= 0) {
        return E_FAIL;
    }
    void* bits = nullptr;
    win::ScopedBitmap dib(CreateTopDownDib(w, h, &bits));
    if (!dib) {
        return E_OUTOFMEMORY;
    }
    Gdiplus::Rect all(0, 0, w, h);
    Gdiplus::BitmapData data{};
    data.Width = static_cast<UINT>(w);
    data.Height = static_cast<UINT>(h);
    // Describes the DIB's memory as the target: with ImageLockModeUserInputBuf, LockBits converts
    // into Scan0 instead of a buffer of its own. For w = 100 the stride is 400, positive because
    // the rows run top first.
    data.Stride = w * 4;
    data.PixelFormat = PixelFormat32bppARGB;
    data.Scan0 = bits;
    if (decoded->LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                          PixelFormat32bppARGB, &data) != Gdiplus::Ok) {
        return E_FAIL;
    }
    decoded->UnlockBits(&data);
    bitmap_ = std::move(dib);
    bits_ = static_cast<unsigned char*>(bits);
    width_ = w;
    height_ = h;
    return S_OK;
}

// The pixels live in the DIB section, so bits_ dies with the bitmap; pointers from GetBits and
// handles from GetBitmap must not be used after this or after another Load.
void CImage::Destroy() {
    bitmap_.Reset();
    bits_ = nullptr;
    width_ = height_ = 0;
}

// GDI lets a bitmap be selected into one DC at a time, so source must not be selected elsewhere
// during the call.
HBITMAP CropBitmap(HBITMAP source, int x, int y, int width, int height) {
    win::ScopedMemoryDC from(nullptr);
    win::ScopedSelect selectFrom(from, source);
    win::ScopedMemoryDC to(nullptr);
    // Made compatible with the DC that already holds source, so the copy gets its colour format; a
    // fresh memory DC would give a monochrome bitmap.
    HBITMAP result = CreateCompatibleBitmap(from, width, height);
    {
        // The inner scope deselects result before it is returned, leaving the caller free to
        // select or delete it.
        win::ScopedSelect selectTo(to, result);
        BitBlt(to, 0, 0, width, height, from, x, y, SRCCOPY);
    }
    return result;
}

}  // namespace app
