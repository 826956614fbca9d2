/*
 * Loads User32, looks the function up by name and forwards the arguments unchanged, afresh on
 * every call, so no function pointer is kept between calls.
 */
#include "skin/layered_api.h"

#include "win/scoped_handle.h"

namespace skin {
namespace {

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
    // A module that failed to load gives a null function pointer, just as a missing name does, so
    // callers have one test to make before the call.
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                  : nullptr;
}

}  // namespace

bool SetLayeredAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
    using Fn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
    win::ScopedLibrary user32(LoadLibraryW(L"User32.DLL"));
    Fn fn = Lookup<Fn>(user32.Get(), "SetLayeredWindowAttributes");
    return fn && fn(hwnd, key, alpha, flags);
}

bool UpdateLayered(HWND hwnd, HDC screen, POINT* position, SIZE* size, HDC source,
                   POINT* sourcePoint, COLORREF key, BLENDFUNCTION* blend, DWORD flags) {
    using Fn =
        BOOL(WINAPI*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD);
    win::ScopedLibrary user32(LoadLibraryW(L"User32.DLL"));
    Fn fn = Lookup<Fn>(user32.Get(), "UpdateLayeredWindow");
    return fn && fn(hwnd, screen, position, size, source, sourcePoint, key, blend, flags);
}

}  // namespace skin
