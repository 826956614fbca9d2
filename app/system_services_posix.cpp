/*
 * Provides the POSIX message box, file mapper and module information that PlatformServices hands
 * out as one set. The three objects keep no state of their own, and callers reach them only
 * through the interface pointers.
 */
#include "app/system_services.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "app/codepage.h"

namespace app {

namespace {

// No desktop here: the box becomes a line on stderr and answers OK.
class StderrMessageBox : public IMessageBox {
public:
    int Show(void*, const char16_t* text, const char16_t* caption, unsigned) override {
        std::fprintf(stderr, "[%s] %s\n", Utf16ToUtf8(caption).c_str(), Utf16ToUtf8(text).c_str());
        return kIdOk;
    }
};

class MmapFileMapper : public IFileMapper {
public:
    MapResult MapReadOnly(const std::u16string& path, MappedView& view) override {
        int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return MapResult::OpenFailed;
        }
        struct stat st;
        // mmap rejects a length of 0, so an empty file is reported as MappingFailed here.
        if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
            ::close(fd);
            return MapResult::MappingFailed;
        }
        // The mapping stays valid after the descriptor is closed, so the descriptor is released on
        // success and failure alike.
        void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (p == MAP_FAILED) {
            return MapResult::ViewFailed;
        }
        view.data = static_cast<const unsigned char*>(p);
        view.size = static_cast<uint64_t>(st.st_size);
        return MapResult::Ok;
    }
};

class ProcModuleInfo : public IModuleInfo {
public:
    std::u16string ModuleFileName() override {
        char buf[PATH_MAX];
        // readlink adds no terminator, so its count n sets the length of the text; a failure gives
        // an empty path.
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        return n > 0 ? Utf8ToUtf16(std::string(buf, static_cast<size_t>(n))) : std::u16string();
    }
};

}  // namespace

// The statics keep the returned pointers valid until exit, and repeated calls return the same
// three objects.
SystemServices PlatformServices() {
    static StderrMessageBox box;
    static MmapFileMapper mapper;
    static ProcModuleInfo module;
    return SystemServices{&box, &mapper, &module};
}

}  // namespace app
