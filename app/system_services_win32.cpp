/*
 * Implements the message box, file mapping and module path interfaces with Win32 calls.
 * PlatformServices hands out pointers to one object of each, and callers reach Windows through
 * those interfaces. Paths and texts arrive as char16_t and are viewed as wchar_t just for the
 * call.
 */
#include "app/system_services.h"

#include <windows.h>

namespace app {

namespace {

// Both types are 16-bit UTF-16 units on Windows, so the pointer is reinterpreted without a copy
// and stays valid only as long as s does.
const wchar_t* W(const char16_t* s) {
    return reinterpret_cast<const wchar_t*>(s);
}

class Win32MessageBox : public IMessageBox {
public:
    int Show(void* owner, const char16_t* text, const char16_t* caption, unsigned flags) override {
        return MessageBoxW(static_cast<HWND>(owner), W(text), W(caption), flags);
    }
};

class Win32FileMapper : public IFileMapper {
public:
    MapResult MapReadOnly(const std::u16string& path, MappedView& view) override {
        HANDLE file = CreateFileW(W(path.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return MapResult::OpenFailed;
        }
        DWORD size = GetFileSize(file, nullptr);
        // Zero maximum sizes mean the file's current length; an empty file cannot be mapped and
        // ends in MappingFailed.
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping == nullptr) {
            CloseHandle(file);
            return MapResult::MappingFailed;
        }
        void* p = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        if (p == nullptr) {
            CloseHandle(mapping);
            CloseHandle(file);
            return MapResult::ViewFailed;
        }
        // The file and mapping handles stay open with the view for the life of the process.
        view.data = static_cast<const unsigned char*>(p);
        view.size = size;
        return MapResult::Ok;
    }
};

class Win32ModuleInfo : public IModuleInfo {
public:
    std::u16string ModuleFileName() override {
        wchar_t buf[32768];
        DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
        // n leaves out the terminator and is 0 on failure, which yields an empty string.
        return std::u16string(reinterpret_cast<const char16_t*>(buf), n);
    }
};

}  // namespace

SystemServices PlatformServices() {
    // Static, so the returned pointers stay valid after the return; callers must not delete them.
    static Win32MessageBox box;
    static Win32FileMapper mapper;
    static Win32ModuleInfo module;
    return SystemServices{&box, &mapper, &module};
}

}  // namespace app
