#include "app/base/image.h"

#include <gdiplus.h>

#include <cstring>
#include <memory>
#include <utility>

#include "win/scoped_gdi.h"

namespace app {

HBITMAP CreateTopDownDib(int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    *bits = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

HRESULT CImage::Load(IStream* stream) {
    Destroy();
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

void CImage::Destroy() {
    bitmap_.Reset();
    bits_ = nullptr;
    width_ = height_ = 0;
}

HBITMAP CropBitmap(HBITMAP source, int x, int y, int width, int height) {
    win::ScopedMemoryDC from(nullptr);
    win::ScopedSelect selectFrom(from, source);
    win::ScopedMemoryDC to(nullptr);
    HBITMAP result = CreateCompatibleBitmap(from, width, height);
    {
        win::ScopedSelect selectTo(to, result);
        BitBlt(to, 0, 0, width, height, from, x, y, SRCCOPY);
    }
    return result;
}

}  // namespace app
