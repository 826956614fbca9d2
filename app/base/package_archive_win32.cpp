#include "app/base/package_archive.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstring>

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
    bitmap = Gdiplus::Bitmap::FromStream(stream.Get(), FALSE);
    return true;
}

}  // namespace app
