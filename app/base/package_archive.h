#pragma once
// The edition package: a ZIP appended to the running executable, read in place from a
// read-only mapping of the file. Opened once at start-up; every skin image, movie and
// the configuration document come out of it. User-interface thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/base/user_texts.h"
#include "app/base/system_services.h"

#ifdef _WIN32
// LoadImage and LoadBitmap are also Win32 macro names: every user of this header must see
// them expanded alike, so windows.h comes first here.
#include <windows.h>
namespace Gdiplus {
class Bitmap;
}
#endif

namespace app {

#ifdef _WIN32
class CImage;
#endif

struct ZipMemorySource;

// Which message box a missing item shows: each reader has its own.
enum class ItemReader { Configuration, Image };

struct PackageItem {
    std::unique_ptr<unsigned char[]> data;
    size_t size = 0;
};

class PackageArchive {
public:
    PackageArchive();
    ~PackageArchive();
    PackageArchive(const PackageArchive&) = delete;
    PackageArchive& operator=(const PackageArchive&) = delete;

    // Opens the package of the running executable; shows its own message on failure.
    bool Open();
    // The same for a given executable file.
    bool OpenFile(const std::u16string& path);
    bool IsOpen() const { return archive_ != nullptr; }

    // Extracts the item into a buffer of exactly its uncompressed size. A missing item
    // shows the reader's message box.
    bool ReadItem(const char* name, PackageItem& item, ItemReader reader = ItemReader::Image);

#ifdef _WIN32
    // Image decoding, Windows only (app/base/image.h has the image type and CropBitmap).
    // Decodes a PNG (with alpha) into image; true when decoding succeeded.
    bool LoadImage(const char* name, CImage& image);
    // A new GDI+ bitmap over the item's bytes (caller owns it); true when the stream
    // could be made, whatever the decoding gave.
    bool LoadBitmap(const char* name, Gdiplus::Bitmap*& bitmap);
#endif

    // Offset where the appended data starts: right after the raw data of the last
    // section in the section table. 0 when the headers do not describe a section that
    // lies inside the file.
    static uint64_t FindArchiveStart(const unsigned char* view, uint64_t size);
    // Offset where the appended data ends: the start of an Authenticode signature's
    // certificate table when the image's security directory names one that lies after
    // start and inside the file (a signing tool appends it after the package), else size.
    static uint64_t FindArchiveEnd(const unsigned char* view, uint64_t size, uint64_t start);

private:
    bool ReadIntoGlobal(const char* name, void*& stream);

    void* archive_ = nullptr;  // unzFile
    MappedView view_;
    std::unique_ptr<ZipMemorySource> source_;
};

}  // namespace app
