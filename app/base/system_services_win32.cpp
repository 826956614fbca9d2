/*
 * Implements the service interfaces on the Win32 API, mostly as thin calls that turn Windows error
 * codes into the false, 0 or empty results the portable core expects. Text crosses the boundary
 * through WinText on the way in and U16 on the way out. Registry keys travel as integers and must
 * be closed by the caller, while files held open are owned by a map inside the process control
 * object, which its read and delete calls look up by path. Reading a shortcut needs COM already
 * initialised on the calling thread; writing one initialises it itself.
 */
#include "app/base/system_services.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <map>
#include <utility>

#include "qxlib/string/strings.h"
#include "win/com_ptr.h"
#include "win/scoped_handle.h"

namespace app {

namespace {

using qxlib::string::WinText;

class Win32MessageBox : public IMessageBox {
public:
    // Flags and result pass through unchanged because the header's constants use the Windows
    // numbering. MessageBoxW returns 0 when the box cannot be shown, which is neither kIdOk nor
    // kIdCancel, so test for the button you need.
    int Show(void* owner, const char16_t* text, const char16_t* caption, unsigned flags) override {
        return MessageBoxW(static_cast<HWND>(owner), WinText(text), WinText(caption), flags);
    }
};

class Win32FileMapper : public IFileMapper {
public:
    MapResult MapReadOnly(const std::u16string& path, MappedView& view) override {
        // Sharing only reading makes the open fail while another process has the file open for
        // writing, and keeps later writers out for as long as this handle is open.
        win::ScopedHandle file(CreateFileW(WinText(path.c_str()), GENERIC_READ, FILE_SHARE_READ,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return MapResult::OpenFailed;
        }
        DWORD size = GetFileSize(file.Get(), nullptr);
        // Zero for both size halves makes the mapping as large as the file. Windows refuses this
        // for an empty file, which therefore ends as MappingFailed.
        win::ScopedHandle mapping(
            CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
        if (!mapping) {
            return MapResult::MappingFailed;
        }
        // Offset zero and length zero map everything from the start to the end of the mapping.
        void* p = MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0);
        if (p == nullptr) {
            return MapResult::ViewFailed;
        }
        // The file and mapping handles stay open with the view for the life of the process.
        (void)file.Release();
        (void)mapping.Release();
        view.data = static_cast<const unsigned char*>(p);
        view.size = size;
        return MapResult::Ok;
    }
};

// wchar_t is 16 bits wide on Windows, so the units are copied as they are, without conversion. n
// counts units, not bytes, and leaves out the terminator.
std::u16string U16(const wchar_t* s, size_t n) {
    return std::u16string(reinterpret_cast<const char16_t*>(s), n);
}

std::u16string U16(const wchar_t* s) {
    return U16(s, wcslen(s));
}

// Long paths: the module and current directory may exceed MAX_PATH.
constexpr DWORD kLongPath = 32768;

// This process's executable; empty when it cannot be read.
std::wstring ExecutablePath() {
    std::wstring buf(kLongPath, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), kLongPath);
    // GetModuleFileNameW returns the buffer size when it had to cut the path, so reaching
    // kLongPath means truncation. Such a path is dropped, since StartSelf would otherwise try to
    // run a wrong name.
    if (n == 0 || n >= kLongPath) {
        return std::wstring();
    }
    // On success n excludes the terminator; without the resize the string would keep its padding
    // of null characters.
    buf.resize(n);
    return buf;
}

class Win32ModuleInfo : public IModuleInfo {
public:
    std::u16string ModuleFileName() override {
        std::wstring exe = ExecutablePath();
        return U16(exe.data(), exe.size());
    }
    std::u16string CurrentDirectory() override {
        std::wstring buf(kLongPath, L'\0');
        DWORD n = GetCurrentDirectoryW(kLongPath, buf.data());
        // When the buffer is too small the call returns the size it needs, which fails this test.
        // On failure n is 0 and U16 yields an empty string, so both cases look the same to the
        // caller.
        return n < kLongPath ? U16(buf.data(), n) : std::u16string();
    }
    std::vector<std::u16string> CommandLineArguments() override {
        std::vector<std::u16string> args;
        int count = 0;
        // The pointer array and the strings it points to share one allocation, so the arguments
        // are copied out before a single LocalFree releases everything.
        wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
        if (argv == nullptr) {
            return args;
        }
        for (int i = 0; i < count; ++i) {
            args.push_back(U16(argv[i]));
        }
        LocalFree(argv);
        return args;
    }
};

HKEY RootKey(RegistryRoot root) {
    return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// A RegistryKey is the HKEY itself carried as an integer, which keeps windows.h out of the shared
// header; 0 turns back into a null handle.
HKEY Key(RegistryKey key) {
    return reinterpret_cast<HKEY>(key);
}

class Win32Registry : public IRegistry {
public:
    RegistryKey OpenKey(RegistryRoot root, const std::u16string& path, bool allAccess) override {
        HKEY key = nullptr;
        // Even without allAccess the key is asked for reading and writing, so a key the user may
        // only read does not open. Full access to a LocalMachine key usually needs an elevated
        // process.
        REGSAM access = allAccess ? KEY_ALL_ACCESS : (KEY_READ | KEY_WRITE);
        if (RegOpenKeyExW(RootKey(root), WinText(path.c_str()), 0, access, &key) != ERROR_SUCCESS) {
            return 0;
        }
        return reinterpret_cast<RegistryKey>(key);
    }
    RegistryKey CreateKey(RegistryRoot root, const std::u16string& path) override {
        HKEY key = nullptr;
        // An existing key is simply opened. The disposition argument is null, so callers cannot
        // tell a new key from an old one; non-volatile keys survive a restart.
        if (RegCreateKeyExW(RootKey(root), WinText(path.c_str()), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS) {
            return 0;
        }
        return reinterpret_cast<RegistryKey>(key);
    }
    bool QueryString(RegistryKey key, const std::u16string& name, size_t maxBytes,
                     std::u16string& value) override {
        // Registry strings may be stored without a terminator, so the buffer has one zeroed unit
        // more than the query may fill. With maxBytes 8 it holds 5 units, of which at most 4 are
        // written. A longer value makes the query fail instead of being cut.
        std::vector<wchar_t> buf(maxBytes / sizeof(wchar_t) + 1, L'\0');
        DWORD type = 0;
        DWORD bytes = static_cast<DWORD>(maxBytes);
        if (RegQueryValueExW(Key(key), WinText(name.c_str()), nullptr, &type,
                             reinterpret_cast<BYTE*>(buf.data()), &bytes) != ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ)) {
            return false;
        }
        // Copying stops at the first null, so the stored terminator does not become part of the
        // value.
        value = U16(buf.data());
        return true;
    }
    bool SetDword(RegistryKey key, const std::u16string& name, uint32_t value) override {
        DWORD data = value;
        return RegSetValueExW(Key(key), WinText(name.c_str()), 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&data), sizeof(data)) == ERROR_SUCCESS;
    }
    bool SetString(RegistryKey key, const std::u16string& name,
                   const std::u16string& value) override {
        // The size is in bytes and includes the terminator: "abc" is stored as (3 + 1) * 2 = 8
        // bytes.
        DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(char16_t));
        return RegSetValueExW(Key(key), WinText(name.c_str()), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(value.c_str()), bytes) == ERROR_SUCCESS;
    }
    bool DeleteValue(RegistryKey key, const std::u16string& name) override {
        // A value that does not exist also gives false, so callers for whom absence is fine should
        // not treat that as an error.
        return RegDeleteValueW(Key(key), WinText(name.c_str())) == ERROR_SUCCESS;
    }
    void CloseKey(RegistryKey key) override {
        // Lets callers pass on the 0 of a failed OpenKey or CreateKey without checking it first.
        if (key != 0) {
            RegCloseKey(Key(key));
        }
    }
};

class Win32Shell : public IShell {
public:
    std::u16string DesktopFolder() override {
        wchar_t buf[MAX_PATH] = L"";
        // The last argument is FALSE: the desktop folder is looked up but not created.
        if (!SHGetSpecialFolderPathW(nullptr, buf, CSIDL_DESKTOPDIRECTORY, FALSE)) {
            return std::u16string();
        }
        return U16(buf);
    }
    std::u16string LocalAppDataFolder() override {
        wchar_t buf[MAX_PATH] = L"";
        // TRUE here, unlike for the desktop, asks Windows to create the folder when it is missing,
        // so the caller can write below the returned path.
        if (!SHGetSpecialFolderPathW(nullptr, buf, CSIDL_LOCAL_APPDATA, TRUE)) {
            return std::u16string();
        }
        return U16(buf);
    }
    void CreateShortcut(const std::u16string& target, const std::u16string& linkPath,
                        int iconIndex) override {
        // A thread that already has COM in the same mode gets S_FALSE, which counts as success and
        // is balanced by the CoUninitialize below. A thread initialised for the other threading
        // model fails here, and no link is written.
        if (FAILED(CoInitialize(nullptr))) {
            return;
        }
        {
            win::ComPtr<IShellLinkW> link;
            if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkW, link.ReceiveVoid()))) {
                link->SetPath(WinText(target.c_str()));
                // The icon is taken from the target file itself. With index 0 no location is set,
                // and the shell falls back to the target's default icon.
                if (iconIndex != 0) {
                    link->SetIconLocation(WinText(target.c_str()), iconIndex);
                }
                win::ComPtr<IPersistFile> file;
                // IPersistFile is a second interface of the same link object, so Save writes the
                // target and icon set above.
                if (SUCCEEDED(link.QueryInterface(IID_IPersistFile, file))) {
                    file->Save(WinText(linkPath.c_str()), FALSE);
                }
            }
        }  // released before COM goes
        CoUninitialize();
    }
    bool ReadShortcutTarget(const std::u16string& linkPath, std::u16string& target) override {
        // Relies on the OLE initialisation of start-up.
        win::ComPtr<IShellLinkW> link;
        if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    link.ReceiveVoid()))) {
            return false;
        }
        bool read = false;
        win::ComPtr<IPersistFile> file;
        if (SUCCEEDED(link.QueryInterface(IID_IPersistFile, file)) &&
            SUCCEEDED(file->Load(WinText(linkPath.c_str()), STGM_READ))) {
            wchar_t path[MAX_PATH] = L"";
            // The path is read as stored in the link; Resolve is not called, so Windows does not
            // search for a target that has moved.
            read = SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, 0));
            target = U16(path);
        }
        return read;
    }
};

class Win32ProfileFile : public IProfileFile {
public:
    int ReadInt(const std::u16string& file, const char16_t* section, const char16_t* key,
                int def) override {
        // The API returns an unsigned number, and the cast restores negative ones: a default of -1
        // comes back as 0xFFFFFFFF and becomes -1 again. Pass a full path, because Windows looks
        // for a bare file name in its own directory.
        return static_cast<int>(
            GetPrivateProfileIntW(WinText(section), WinText(key), def, WinText(file.c_str())));
    }
    bool WriteString(const std::u16string& file, const char16_t* section, const char16_t* key,
                     const char16_t* value) override {
        return WritePrivateProfileStringW(WinText(section), WinText(key), WinText(value),
                                          WinText(file.c_str())) != FALSE;
    }
};

class Win32ProcessControl : public IProcessControl {
public:
    bool RunBatchHidden(const std::u16string& folder, const std::u16string& fileName) override {
        // Only the plain file name crosses cmd's parser; the folder is the current
        // directory. Written on the command line, a blank in the folder would let
        // CreateProcess try "C:\Program" first, and cmd would expand a "%name%" in it.
        wchar_t system[MAX_PATH] = L"";
        // A result of MAX_PATH or more is the size needed, not a length written, so the buffer is
        // then unusable.
        UINT n = GetSystemDirectoryW(system, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) {
            return false;
        }
        // The full path goes to CreateProcessW as the application, so no search decides which
        // cmd.exe runs. The command line is a separate string because CreateProcessW may write
        // into that buffer. In it, /d skips AutoRun commands and /c ends the interpreter after the
        // script.
        std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
        // /v:off: a '!' in a name stays literal even where delayed expansion is the default.
        std::wstring line =
            L"cmd.exe /d /v:off /c " + std::wstring(fileName.begin(), fileName.end());
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        // Without this flag Windows ignores wShowWindow and the console window would appear.
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION pi{};
        // Normal priority, whatever this process runs at: the new launcher inherits the
        // script's class, and an idle one would leave it idle.
        if (!CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE,
                            NORMAL_PRIORITY_CLASS, nullptr, WinText(folder.c_str()), &si, &pi)) {
            return false;
        }
        // The script runs on without them.
        win::ScopedHandle thread(pi.hThread), process(pi.hProcess);
        return true;
    }
    bool HoldOpenUntilExit(const std::u16string& path) override {
        // Sharing reading only: nobody else may write, rename or delete it. Closed by the
        // system when the process ends, unless DeleteHeld lets it go first.
        win::ScopedHandle file(CreateFileW(WinText(path.c_str()), GENERIC_READ | DELETE,
                                           FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return false;
        }
        held_[path] = std::move(file);  // one held before for the same path is closed
        return true;
    }
    int64_t ReadHeld(const std::u16string& path, uint64_t offset, void* buffer,
                     size_t size) override {
        auto it = held_.find(path);
        if (it == held_.end()) {
            return -1;
        }
        // The handle is synchronous, so the structure serves only to give the position for this
        // read. The 64-bit offset is split in halves: 0x100000005 becomes Offset 5 and OffsetHigh
        // 1.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        // Larger requests are cut to 1 GiB, so a 3 GiB read takes at least three calls. Callers
        // must advance by the returned count and not assume the buffer was filled.
        DWORD want = size > kLargestRead ? kLargestRead : static_cast<DWORD>(size);
        if (!ReadFile(it->second.Get(), buffer, want, &got, &at)) {
            // A read with an explicit position at or past the end fails with ERROR_HANDLE_EOF; it
            // is mapped to 0 so that callers see an ordinary end of file.
            return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
        }
        return got;
    }
    bool DeleteHeld(const std::u16string& path) override {
        auto it = held_.find(path);
        if (it == held_.end()) {
            return false;
        }
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        // This only marks the file for deletion and works because HoldOpenUntilExit asked for
        // DELETE access. The entry is erased even if marking fails, so the path is no longer held
        // after either result.
        bool deleted = SetFileInformationByHandle(it->second.Get(), FileDispositionInfo,
                                                  &disposition, sizeof disposition) != FALSE;
        held_.erase(it);  // closing it deletes the file
        return deleted;
    }
    bool StartSelf(const std::u16string& argument) override {
        std::wstring exe = ExecutablePath();
        if (exe.empty()) {
            return false;
        }
        // The executable's folder becomes the new instance's current directory, whatever directory
        // this process is in: "C:\Games\app.exe" gives "C:\Games".
        std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
        // Named as the application, so a blank in its folder cannot start another program.
        std::wstring line = L"\"" + exe + L"\" " + WinText(argument.c_str());
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            folder.c_str(), &si, &pi)) {
            return false;
        }
        // The new instance runs on without them.
        win::ScopedHandle thread(pi.hThread), process(pi.hProcess);
        return true;
    }
    void ExitNow(int code) override { ExitProcess(static_cast<UINT>(code)); }

private:
    // ReadFile takes a 32-bit count.
    static constexpr DWORD kLargestRead = 1u << 30;
    // The map owns the handles, so erasing an entry closes its file. Lookups compare the exact
    // string, so read and delete with the same spelling and case used to hold the file.
    std::map<std::u16string, win::ScopedHandle> held_;
};

}  // namespace

// The objects are static because the returned struct only points to them; Win32ProcessControl must
// also keep its held files between calls.
SystemServices PlatformServices() {
    static Win32MessageBox box;
    static Win32FileMapper mapper;
    static Win32ModuleInfo module;
    static Win32Registry registry;
    static Win32Shell shell;
    static Win32ProfileFile profile;
    static Win32ProcessControl process;
    return SystemServices{&box, &mapper, &module, &registry, &shell, &profile, &process};
}

}  // namespace app
