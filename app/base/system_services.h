#pragma once
// The few system services that the portable core needs, behind narrow interfaces. The
// platform's own implementations are installed by default; native tests swap in the
// recording fakes of tests/support.
#include <cstdint>
#include <string>
#include <vector>

namespace app {

// Message box flags and results as Windows numbers them.
constexpr unsigned kMbOk = 0x0;
constexpr unsigned kMbOkCancelQuestion = 0x3101;  // OK/Cancel, question, Cancel default
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    // owner is a window handle or null; returns the pressed button (kIdOk, kIdCancel).
    virtual int Show(void* owner, const char16_t* text, const char16_t* caption,
                     unsigned flags) = 0;
};

struct MappedView {
    const unsigned char* data = nullptr;
    uint64_t size = 0;
};

enum class MapResult { Ok, OpenFailed, MappingFailed, ViewFailed };

class IFileMapper {
public:
    virtual ~IFileMapper() = default;
    // Maps the whole file read-only, sharing read access. The view stays mapped for the
    // life of the process: the package is read from it until exit.
    virtual MapResult MapReadOnly(const std::u16string& path, MappedView& view) = 0;
};

class IModuleInfo {
public:
    virtual ~IModuleInfo() = default;
    // Full path of the running executable.
    virtual std::u16string ModuleFileName() = 0;
    // The process's current directory, without a trailing separator (unless a root).
    virtual std::u16string CurrentDirectory() = 0;
    // The command line split the way CommandLineToArgvW splits it; the program first.
    virtual std::vector<std::u16string> CommandLineArguments() = 0;
};

enum class RegistryRoot { LocalMachine, CurrentUser };
using RegistryKey = uintptr_t;  // 0 is no key

class IRegistry {
public:
    virtual ~IRegistry() = default;
    // Opens an existing key, with all access rights when asked; 0 on failure.
    virtual RegistryKey OpenKey(RegistryRoot root, const std::u16string& path, bool allAccess) = 0;
    // Opens the key, creating it (and its parents) when missing; 0 on failure.
    virtual RegistryKey CreateKey(RegistryRoot root, const std::u16string& path) = 0;
    // A string value of at most maxBytes bytes, terminator included; false when missing,
    // not a string or longer.
    virtual bool QueryString(RegistryKey key, const std::u16string& name, size_t maxBytes,
                             std::u16string& value) = 0;
    virtual bool SetDword(RegistryKey key, const std::u16string& name, uint32_t value) = 0;
    // REG_SZ, stored with its terminator.
    virtual bool SetString(RegistryKey key, const std::u16string& name,
                           const std::u16string& value) = 0;
    virtual bool DeleteValue(RegistryKey key, const std::u16string& name) = 0;
    virtual void CloseKey(RegistryKey key) = 0;
};

// The desktop folder and shell links.
class IShell {
public:
    virtual ~IShell() = default;
    // The user's desktop folder (CSIDL_DESKTOPDIRECTORY) without a trailing separator;
    // empty when unknown.
    virtual std::u16string DesktopFolder() = 0;
    // The user's local application data folder (CSIDL_LOCAL_APPDATA) without a trailing
    // separator; empty when unknown.
    virtual std::u16string LocalAppDataFolder() = 0;
    // Writes a shell link to target at linkPath; an icon index of 0 sets no icon
    // location. Failures are not reported.
    virtual void CreateShortcut(const std::u16string& target, const std::u16string& linkPath,
                                int iconIndex) = 0;
    // The target of the link file (at most 260 units); false when it cannot be loaded.
    virtual bool ReadShortcutTarget(const std::u16string& linkPath, std::u16string& target) = 0;
};

// Private profile files ("config.ini").
class IProfileFile {
public:
    virtual ~IProfileFile() = default;
    virtual int ReadInt(const std::u16string& file, const char16_t* section, const char16_t* key,
                        int def) = 0;
    virtual bool WriteString(const std::u16string& file, const char16_t* section,
                             const char16_t* key, const char16_t* value) = 0;
};

class IProcessControl {
public:
    virtual ~IProcessControl() = default;
    // Starts the batch file fileName of folder through the command interpreter, with
    // folder as its current directory, hidden, at normal priority (what it starts
    // inherits that), without waiting for it; false when it could not be started.
    // fileName must be a plain name.
    virtual bool RunBatchHidden(const std::u16string& folder, const std::u16string& fileName) = 0;
    // Opens the file for reading (and for deletion through this handle), sharing reading
    // only, and keeps it open until the process ends or DeleteHeld: meanwhile no other
    // process can write, move or delete it. False when it cannot be opened.
    virtual bool HoldOpenUntilExit(const std::u16string& path) = 0;
    // Reads a held file through its handle from offset: the byte count, 0 at its end, -1
    // when the file is not held or the read fails.
    virtual int64_t ReadHeld(const std::u16string& path, uint64_t offset, void* buffer,
                             size_t size) = 0;
    // Deletes a held file through its handle and lets it go; false when it is not held or
    // cannot be deleted.
    virtual bool DeleteHeld(const std::u16string& path) = 0;
    // Starts the running executable again, from its folder, with one argument, without
    // waiting for it; false when it could not be started.
    virtual bool StartSelf(const std::u16string& argument) = 0;
    // Ends the process at once with the exit code (no clean-up runs).
    virtual void ExitNow(int code) = 0;
};

struct SystemServices {
    IMessageBox* messageBox;
    IFileMapper* fileMapper;
    IModuleInfo* moduleInfo;
    IRegistry* registry;
    IShell* shell;
    IProfileFile* profile;
    IProcessControl* process;
};

// The process-wide set; starts with the platform implementations.
SystemServices& Services();
// The platform implementations (system_services_win32/posix.cpp).
SystemServices PlatformServices();

}  // namespace app
