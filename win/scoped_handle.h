#pragma once
// Kernel handles, registry keys and loaded libraries that close themselves when their
// holder goes, so that no early return leaks one and no caller closes one twice. Each
// holder owns one handle: it can be moved, never copied. Any thread, like the handle.
#include <windows.h>

#include <utility>

namespace win {

// Owns one handle of the kind Traits describes: Traits::Close(h) frees it, and
// Traits::IsNone(h) tells the values that hold nothing, which are never closed.
template <typename Traits>
class ScopedResource {
public:
    using Handle = typename Traits::Handle;

    ScopedResource() = default;
    explicit ScopedResource(Handle handle) : handle_(Held(handle)) {}
    ScopedResource(ScopedResource&& other) noexcept : handle_(other.Release()) {}
    ScopedResource& operator=(ScopedResource&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    ScopedResource(const ScopedResource&) = delete;
    ScopedResource& operator=(const ScopedResource&) = delete;
    ~ScopedResource() { Reset(); }

    // Closes the handle held and takes handle (which may hold nothing) in its place.
    void Reset(Handle handle = Handle()) {
        Handle old = std::exchange(handle_, Held(handle));
        if (!Traits::IsNone(old)) {
            Traits::Close(old);
        }
    }
    // Gives the handle up without closing it.
    Handle Release() { return std::exchange(handle_, Handle()); }
    // The address for an out parameter (RegOpenKeyEx, BCryptCreateHash): whatever was held
    // is closed first.
    Handle* Receive() {
        Reset();
        return &handle_;
    }

    Handle Get() const { return handle_; }
    explicit operator bool() const { return !Traits::IsNone(handle_); }

private:
    // One value for "nothing", so that Get() never hands out a closed or failed handle.
    static Handle Held(Handle handle) { return Traits::IsNone(handle) ? Handle() : handle; }

    Handle handle_ = Handle();
};

struct KernelHandleTraits {
    using Handle = HANDLE;
    // CreateFile fails with INVALID_HANDLE_VALUE, most other calls with null. Neither is
    // closed, and a holder given either holds null.
    static bool IsNone(HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { (void)CloseHandle(h); }  // nothing to do if it fails
};

struct RegKeyTraits {
    using Handle = HKEY;
    static bool IsNone(HKEY h) { return h == nullptr; }
    static void Close(HKEY h) { (void)RegCloseKey(h); }  // nothing to do if it fails
};

struct LibraryTraits {
    using Handle = HMODULE;
    static bool IsNone(HMODULE h) { return h == nullptr; }
    static void Close(HMODULE h) { (void)FreeLibrary(h); }  // nothing to do if it fails
};

// A FindFirstFile search: it fails with INVALID_HANDLE_VALUE and ends with FindClose.
struct FindTraits {
    using Handle = HANDLE;
    static bool IsNone(HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { (void)FindClose(h); }  // nothing to do if it fails
};

using ScopedHandle = ScopedResource<KernelHandleTraits>;
using ScopedRegKey = ScopedResource<RegKeyTraits>;
using ScopedLibrary = ScopedResource<LibraryTraits>;
using ScopedFind = ScopedResource<FindTraits>;

}  // namespace win
