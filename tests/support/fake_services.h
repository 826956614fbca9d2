#pragma once
// Recording stand-ins for the system services, swapped in for the life of a test. Every
// fake appends what it was asked to one shared journal, so a test can check the order
// of calls across services as well as their results.
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/base/system_services.h"

namespace testsupport {

// One line per call, UTF-8, such as "registry set-dword Launcher.exe 9000".
using Journal = std::vector<std::string>;

struct ShownBox {
    std::string text;     // UTF-8
    std::string caption;  // UTF-8
    unsigned flags;
    void* owner;
};

class RecordingMessageBox : public app::IMessageBox {
public:
    int Show(void* owner, const char16_t* text, const char16_t* caption, unsigned flags) override;
    std::vector<ShownBox> shown;
    int answer = app::kIdOk;
    Journal* journal = nullptr;
};

// The module path, current directory and command line of a pretend process; the real
// module path while path is empty (the package tests read the test executable).
class FakeModuleInfo : public app::IModuleInfo {
public:
    // Runs onModuleFileName first, when set (a test's hook into a flow).
    std::u16string ModuleFileName() override;
    std::u16string CurrentDirectory() override { return currentDirectory; }
    std::vector<std::u16string> CommandLineArguments() override { return arguments; }
    std::u16string path;
    std::u16string currentDirectory;
    std::vector<std::u16string> arguments;
    std::function<void()> onModuleFileName;
    app::IModuleInfo* real = nullptr;
};

// Keys hold string and DWORD values; keys named in the fail sets refuse the operation.
class FakeRegistry : public app::IRegistry {
public:
    struct Value {
        bool isDword = false;
        uint32_t dword = 0;
        std::u16string text;
    };
    using KeyName = std::pair<app::RegistryRoot, std::u16string>;

    app::RegistryKey OpenKey(app::RegistryRoot root, const std::u16string& path,
                             bool allAccess) override;
    app::RegistryKey CreateKey(app::RegistryRoot root, const std::u16string& path) override;
    bool QueryString(app::RegistryKey key, const std::u16string& name, size_t maxBytes,
                     std::u16string& value) override;
    bool SetDword(app::RegistryKey key, const std::u16string& name, uint32_t value) override;
    bool SetString(app::RegistryKey key, const std::u16string& name,
                   const std::u16string& value) override;
    bool DeleteValue(app::RegistryKey key, const std::u16string& name) override;
    void CloseKey(app::RegistryKey key) override;

    // The value, or null when the key or value does not exist.
    const Value* Find(app::RegistryRoot root, const std::u16string& path,
                      const std::u16string& name) const;
    void PutString(app::RegistryRoot root, const std::u16string& path, const std::u16string& name,
                   const std::u16string& text);

    std::map<KeyName, std::map<std::u16string, Value>> keys;
    std::set<std::u16string> failOpen, failCreate, failWrite;  // by key path
    int openKeys = 0;                                          // opened and not yet closed
    Journal* journal = nullptr;

private:
    std::vector<KeyName> handles_;  // handle n is handles_[n - 1]
    app::RegistryKey Handle(const KeyName& key);
    std::map<std::u16string, Value>* Values(app::RegistryKey key);
    void Note(const std::string& line);
};

class FakeShell : public app::IShell {
public:
    std::u16string DesktopFolder() override { return desktop; }
    std::u16string LocalAppDataFolder() override { return localAppData; }
    void CreateShortcut(const std::u16string& target, const std::u16string& linkPath,
                        int iconIndex) override;
    bool ReadShortcutTarget(const std::u16string& linkPath, std::u16string& target) override;

    std::u16string desktop;
    std::u16string localAppData;
    std::map<std::u16string, std::u16string> links;  // link path -> target
    std::vector<std::u16string> created;             // link paths, in order
    std::vector<std::u16string> read;                // link paths looked at, in order
    Journal* journal = nullptr;
};

class FakeProfileFile : public app::IProfileFile {
public:
    int ReadInt(const std::u16string& file, const char16_t* section, const char16_t* key,
                int def) override;
    bool WriteString(const std::u16string& file, const char16_t* section, const char16_t* key,
                     const char16_t* value) override;
    // file -> "section/key" -> value
    std::map<std::u16string, std::map<std::u16string, std::u16string>> files;
    Journal* journal = nullptr;
};

class RecordingProcessControl : public app::IProcessControl {
public:
    bool RunBatchHidden(const std::u16string& folder, const std::u16string& fileName) override;
    // Holds the real file open for reading; its reads and deletion go through that.
    bool HoldOpenUntilExit(const std::u16string& path) override;
    int64_t ReadHeld(const std::u16string& path, uint64_t offset, void* buffer,
                     size_t size) override;
    bool DeleteHeld(const std::u16string& path) override;
    bool StartSelf(const std::u16string& argument) override;
    void ExitNow(int code) override;
    ~RecordingProcessControl() override;
    std::vector<std::u16string> batches;     // folder + file name
    std::vector<std::u16string> held;        // paths held open, in order
    std::vector<std::u16string> selfStarts;  // the argument of each
    std::vector<int> exitCodes;
    bool startFails = false;
    Journal* journal = nullptr;

private:
    std::map<std::u16string, std::FILE*> open_;
};

// Installs the recording fakes (the platform's file mapper stays); the previous set
// comes back when it goes.
class ScopedFakeServices {
public:
    ScopedFakeServices();
    ~ScopedFakeServices();
    ScopedFakeServices(const ScopedFakeServices&) = delete;
    ScopedFakeServices& operator=(const ScopedFakeServices&) = delete;

    Journal journal;
    RecordingMessageBox box;
    FakeModuleInfo module;
    FakeRegistry registry;
    FakeShell shell;
    FakeProfileFile profile;
    RecordingProcessControl process;

private:
    app::SystemServices saved_;
};

}  // namespace testsupport
