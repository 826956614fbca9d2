#include "skin/layered_api.h"

namespace skin {
namespace {

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                  : nullptr;
}

}  // namespace

bool SetLayeredAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
    using Fn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
    HMODULE user32 = LoadLibraryW(L"User32.DLL");
    Fn fn = Lookup<Fn>(user32, "SetLayeredWindowAttributes");
    bool ok = fn && fn(hwnd, key, alpha, flags);
    if (user32) {
        FreeLibrary(user32);
    }
    return ok;
}

bool UpdateLayered(HWND hwnd, HDC screen, POINT* position, SIZE* size, HDC source,
                   POINT* sourcePoint, COLORREF key, BLENDFUNCTION* blend, DWORD flags) {
    using Fn =
        BOOL(WINAPI*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD);
    HMODULE user32 = LoadLibraryW(L"User32.DLL");
    Fn fn = Lookup<Fn>(user32, "UpdateLayeredWindow");
    bool ok = fn && fn(hwnd, screen, position, size, source, sourcePoint, key, blend, flags);
    if (user32) {
        FreeLibrary(user32);
    }
    return ok;
}

}  // namespace skin
