/*
 * Extracts package items into memory and turns them into Windows images. Both loaders share one
 * step that copies the item's bytes into a COM stream, and a ComPtr then takes over the stream's
 * one reference, so every return path releases it. When an item cannot be read, its message box
 * has already been shown by the time the loader returns false.
 */
#include "app/base/package_archive.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstring>
#include <memory>

#include "app/base/image.h"
#include "win/com_ptr.h"

namespace app {

// The item's bytes in a movable global block, owned by a new stream.
bool PackageArchive::ReadIntoGlobal(const char* name, void*& streamOut) {
    streamOut = nullptr;
    PackageItem item;
    if (!ReadItem(name, item, ItemReader::Image)) {
        return false;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, item.size);
    // True with a null stream means that the item was read but no stream could be made, so callers
    // test both.
    if (block == nullptr) {
        return true;
    }
    if (void* p = GlobalLock(block)) {
        if (item.size > 0) {
            std::memcpy(p, item.data.get(), item.size);
        }
        GlobalUnlock(block);
    }
    IStream* stream = nullptr;
    // TRUE makes the stream free the block on its last release; if creation fails, the block still
    // belongs to this function.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
        GlobalFree(block);
        return true;
    }
    streamOut = stream;
    return true;
}

bool PackageArchive::LoadImage(const char* name, CImage& image) {
    void* raw = nullptr;
    if (!ReadIntoGlobal(name, raw) || raw == nullptr) {
        return false;
    }
    win::ComPtr<IStream> stream;
    stream.Attach(static_cast<IStream*>(raw));
    return SUCCEEDED(image.Load(stream.Get()));
}

bool PackageArchive::LoadBitmap(const char* name, Gdiplus::Bitmap*& bitmap) {
    bitmap = nullptr;
    void* raw = nullptr;
    if (!ReadIntoGlobal(name, raw) || raw == nullptr) {
        return false;
    }
    // The bitmap holds its own reference while it needs the bytes.
    win::ComPtr<IStream> stream;
    stream.Attach(static_cast<IStream*>(raw));
    if (std::unique_ptr<PngPixels> png = PngPixels::Open(stream.Get())) {
        auto decoded =
            std::make_unique<Gdiplus::Bitmap>(png->Width(), png->Height(), PixelFormat32bppARGB);
        Gdiplus::Rect all(0, 0, png->Width(), png->Height());
        Gdiplus::BitmapData data{};
        if (decoded->GetLastStatus() == Gdiplus::Ok &&
            decoded->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) ==
                Gdiplus::Ok) {
            bool copied = png->CopyTo(static_cast<unsigned char*>(data.Scan0), data.Stride);
            decoded->UnlockBits(&data);
            // If the copy fails, decoded destroys the half-filled bitmap, and GDI+ gets its turn
            // on the stream, rewound to its start.
            if (copied) {
                bitmap = decoded.release();
                return true;
            }
        }
        (void)stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    }
    bitmap = Gdiplus::Bitmap::FromStream(stream.Get(), FALSE);
    return true;
}

}  // namespace app
