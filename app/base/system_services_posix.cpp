/*
 * Backs the service interfaces on POSIX systems: files are mapped with mmap, process paths come
 * from the kernel, and held files live in a map from path to open descriptor. Reading or deleting
 * a held file works only after a successful hold of the same path string. The registry, shell and
 * profile classes are stubs that report failure, an empty string or the caller's default, so
 * portable code links and runs without those facilities.
 */
#include "app/base/system_services.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "app/base/codepage.h"

namespace app {

namespace {

// No desktop here: the box becomes a line on stderr and answers OK.
class StderrMessageBox : public IMessageBox {
public:
    // Owner and flags are ignored, so even a question whose default button is Cancel is answered
    // with kIdOk.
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
        // mmap refuses a length of zero, so an empty file is turned away here, with the same
        // result that Windows gives when it cannot create a mapping for one.
        if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
            ::close(fd);
            return MapResult::MappingFailed;
        }
        // The mapping keeps its own reference to the file, so the descriptor can be closed right
        // away whether or not mmap succeeded.
        void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (p == MAP_FAILED) {
            return MapResult::ViewFailed;
        }
        // The view is written only on success; after any other result it still holds what the
        // caller put there.
        view.data = static_cast<const unsigned char*>(p);
        view.size = static_cast<uint64_t>(st.st_size);
        return MapResult::Ok;
    }
};

class ProcModuleInfo : public IModuleInfo {
public:
    std::u16string ModuleFileName() override {
        char buf[PATH_MAX];
        // readlink adds no terminator, so the string is built from the returned count.
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        return n > 0 ? Utf8ToUtf16(std::string(buf, static_cast<size_t>(n))) : std::u16string();
    }
    std::u16string CurrentDirectory() override {
        char buf[PATH_MAX];
        // getcwd returns null when the path does not fit the buffer, and the caller then gets an
        // empty string.
        return ::getcwd(buf, sizeof buf) != nullptr ? Utf8ToUtf16(buf) : std::u16string();
    }
    // Only the launcher, a Windows program, reads its command line through this.
    std::vector<std::u16string> CommandLineArguments() override { return {}; }
};

// There is no registry, shell link, profile file or command interpreter for the
// launcher here: every call fails and changes nothing. Native tests use the fakes.
class NoRegistry : public IRegistry {
public:
    RegistryKey OpenKey(RegistryRoot, const std::u16string&, bool) override { return 0; }
    RegistryKey CreateKey(RegistryRoot, const std::u16string&) override { return 0; }
    bool QueryString(RegistryKey, const std::u16string&, size_t, std::u16string&) override {
        return false;
    }
    bool SetDword(RegistryKey, const std::u16string&, uint32_t) override { return false; }
    bool SetString(RegistryKey, const std::u16string&, const std::u16string&) override {
        return false;
    }
    bool DeleteValue(RegistryKey, const std::u16string&) override { return false; }
    void CloseKey(RegistryKey) override {}
};

class NoShell : public IShell {
public:
    std::u16string DesktopFolder() override { return std::u16string(); }
    std::u16string LocalAppDataFolder() override { return std::u16string(); }
    void CreateShortcut(const std::u16string&, const std::u16string&, int) override {}
    bool ReadShortcutTarget(const std::u16string&, std::u16string&) override { return false; }
};

class NoProfileFile : public IProfileFile {
public:
    int ReadInt(const std::u16string&, const char16_t*, const char16_t*, int def) override {
        return def;
    }
    bool WriteString(const std::u16string&, const char16_t*, const char16_t*,
                     const char16_t*) override {
        return false;
    }
};

class PosixProcessControl : public IProcessControl {
public:
    bool RunBatchHidden(const std::u16string&, const std::u16string&) override { return false; }
    // POSIX has no sharing modes: the descriptor is kept, nothing is denied to others.
    bool HoldOpenUntilExit(const std::u16string& path) override {
        int fd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        // The new descriptor is already open when the old one is closed, so a failed second hold
        // leaves the first in place.
        auto it = held_.find(path);
        if (it != held_.end()) {
            close(it->second);
        }
        held_[path] = fd;
        return true;
    }
    int64_t ReadHeld(const std::u16string& path, uint64_t offset, void* buffer,
                     size_t size) override {
        auto it = held_.find(path);
        if (it == held_.end()) {
            return -1;
        }
        // pread takes the position as an argument and leaves the descriptor's own offset alone, so
        // reads need no particular order. It may return fewer bytes than asked for before the end;
        // only 0 means the end.
        ssize_t got = pread(it->second, buffer, size, static_cast<off_t>(offset));
        return got < 0 ? -1 : static_cast<int64_t>(got);
    }
    bool DeleteHeld(const std::u16string& path) override {
        auto it = held_.find(path);
        if (it == held_.end()) {
            return false;
        }
        // The descriptor is closed and the entry dropped even when unlink fails, so after either
        // result the path is no longer held.
        bool deleted = unlink(NativePath(path).c_str()) == 0;
        close(it->second);
        held_.erase(it);
        return deleted;
    }
    bool StartSelf(const std::u16string&) override { return false; }
    // _Exit skips atexit handlers and static destructors.
    void ExitNow(int code) override { std::_Exit(code); }

private:
    // Keyed by the path exactly as passed: two spellings of one file are separate entries.
    std::map<std::u16string, int> held_;
};

}  // namespace

SystemServices PlatformServices() {
    // The statics outlive the returned struct, which holds bare pointers to them; each call hands
    // out the same objects.
    static StderrMessageBox box;
    static MmapFileMapper mapper;
    static ProcModuleInfo module;
    static NoRegistry registry;
    static NoShell shell;
    static NoProfileFile profile;
    static PosixProcessControl process;
    return SystemServices{&box, &mapper, &module, &registry, &shell, &profile, &process};
}

}  // namespace app
