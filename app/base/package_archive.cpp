#include "app/base/package_archive.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "app/base/codepage.h"
#include "app/base/shared_helpers.h"
#include "app/base/zip_memory_source.h"

namespace app {

namespace {

void StartupBox(const char16_t* text) {
    Services().messageBox->Show(nullptr, text, package_text::kStartupCaption, kMbOk);
}

uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

}  // namespace

PackageArchive::PackageArchive() = default;

PackageArchive::~PackageArchive() {
    if (archive_ != nullptr) {
        unzClose(static_cast<unzFile>(archive_));
    }
}

uint64_t PackageArchive::FindArchiveStart(const unsigned char* view, uint64_t size) {
    if (view == nullptr || size < 0x40) {
        return 0;
    }
    uint64_t pe = Le32(view + 0x3C);
    if (pe + 24 > size) {
        return 0;
    }
    uint16_t sections = Le16(view + pe + 6);
    // The optional header's own size: 224 for 32-bit images, 240 for 64-bit ones.
    uint16_t optionalSize = Le16(view + pe + 20);
    if (sections == 0) {
        return 0;
    }
    uint64_t last = pe + 24 + optionalSize + 40ull * (sections - 1);
    if (last + 40 > size) {
        return 0;
    }
    uint64_t rawSize = Le32(view + last + 16);
    uint64_t rawOffset = Le32(view + last + 20);
    return rawOffset + rawSize;
}

uint64_t PackageArchive::FindArchiveEnd(const unsigned char* view, uint64_t size, uint64_t start) {
    // The optional header's magic picks where its data directories begin; the security
    // directory is the fifth, and its address is a file offset, not an RVA.
    constexpr uint16_t kPe32Magic = 0x10B, kPe32PlusMagic = 0x20B;
    constexpr uint64_t kPe32Directories = 96, kPe32PlusDirectories = 112;
    constexpr uint64_t kSecurityDirectory = 4, kDirectoryBytes = 8;
    if (FindArchiveStart(view, size) == 0) {
        return size;
    }
    uint64_t optional = Le32(view + 0x3C) + 24;
    uint16_t optionalSize = Le16(view + optional - 4);
    uint16_t magic = optional + 2 <= size ? Le16(view + optional) : 0;
    uint64_t directories = magic == kPe32Magic       ? kPe32Directories
                           : magic == kPe32PlusMagic ? kPe32PlusDirectories
                                                     : 0;
    uint64_t entry = directories + kSecurityDirectory * kDirectoryBytes;
    if (directories == 0 || entry + kDirectoryBytes > optionalSize ||
        optional + entry + kDirectoryBytes > size ||
        Le32(view + optional + directories - 4) <= kSecurityDirectory) {
        return size;
    }
    uint64_t table = Le32(view + optional + entry);
    uint64_t tableSize = Le32(view + optional + entry + 4);
    if (tableSize == 0 || table <= start || table + tableSize > size) {
        return size;
    }
    return table;
}

bool PackageArchive::Open() {
    return OpenFile(Services().moduleInfo->ModuleFileName());
}

bool PackageArchive::OpenFile(const std::u16string& path) {
    MappedView view;
    switch (Services().fileMapper->MapReadOnly(path, view)) {
        case MapResult::Ok:
            break;
        case MapResult::MappingFailed:
            StartupBox(package_text::kMappingFailed);
            return false;
        default:
            return false;
    }
    uint64_t start = FindArchiveStart(view.data, view.size);
    if (start == 0 || start >= view.size) {
        StartupBox(package_text::kNothingAppended);
        return false;
    }
    // minizip reads the archive straight from the mapped view; a signature after it is
    // not part of it.
    auto cursor = std::make_unique<ZipMemorySource>();
    cursor->data = view.data + start;
    cursor->size = FindArchiveEnd(view.data, view.size, start) - start;
    zlib_filefunc64_def functions = ZipMemoryFunctions(cursor.get());
    unzFile zip = unzOpen2_64("package", &functions);
    if (zip == nullptr) {
        StartupBox(package_text::kOpenZipFailed);
        return false;
    }
    if (archive_ != nullptr) {
        unzClose(static_cast<unzFile>(archive_));
    }
    archive_ = zip;
    view_ = view;
    source_ = std::move(cursor);
    return true;
}

namespace {
constexpr uint64_t kMaxInflateRatio = 1032;
}  // namespace

bool PackageArchive::ReadItem(const char* name, PackageItem& item, ItemReader reader) {
    const char16_t* missing = reader == ItemReader::Configuration ? package_text::kConfigMissing
                                                                  : package_text::kImageMissing;
    auto zip = static_cast<unzFile>(archive_);
    // Entry names are compared byte for byte in the system's ANSI code page.
    std::string stored = Utf16ToAnsi(Utf8ToUtf16(name != nullptr ? name : ""));
    unz_file_info64 info{};
    // The buffer takes the size the entry declares: no more than its compressed bytes in
    // the package could inflate to (deflate packs at most 1032:1), so a lying header
    // cannot make it huge.
    if (zip == nullptr || unzLocateFile(zip, stored.c_str(), 1) != UNZ_OK ||
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.compressed_size > source_->size ||
        info.uncompressed_size > (info.compressed_size + 1) * kMaxInflateRatio) {
        StartupBox(missing);
        return false;
    }
    size_t size = static_cast<size_t>(info.uncompressed_size);
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size == 0 ? 1 : size]);
    if (!data || unzOpenCurrentFile(zip) != UNZ_OK) {
        StartupBox(missing);
        return false;
    }
    size_t done = 0;
    while (done < size) {
        unsigned chunk = static_cast<unsigned>(std::min<size_t>(size - done, 1u << 30));
        int n = unzReadCurrentFile(zip, data.get() + done, chunk);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    // A damaged entry (short, or failing its CRC) is reported like a missing one rather
    // than handed on as if it were whole.
    int closed = unzCloseCurrentFile(zip);
    if (done != size || closed != UNZ_OK) {
        StartupBox(missing);
        return false;
    }
    item.data = std::move(data);
    item.size = size;
    return true;
}

}  // namespace app
