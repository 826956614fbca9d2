#pragma once
// GDI objects and device contexts that free themselves: a bitmap, brush, font, pen or
// region deleted when its holder goes, a memory DC deleted, a window's DC released, and a
// selection into a DC undone. Declare them in the order of use (DC, object, selection), so
// that the selection is undone before the object and its DC go. UI thread, like the
// windows that draw with them.
#include <windows.h>

#include "win/scoped_handle.h"

namespace win {

// Deletes one GDI object (HBITMAP, HBRUSH, HFONT, HPEN, HRGN).
template <typename Object>
struct GdiObjectTraits {
    using Handle = Object;
    static bool IsNone(Object h) { return h == nullptr; }
    static void Close(Object h) {
        (void)DeleteObject(h);  // fails only for an object still selected somewhere
    }
};

template <typename Object>
using ScopedGdiObject = ScopedResource<GdiObjectTraits<Object>>;

using ScopedBitmap = ScopedGdiObject<HBITMAP>;
using ScopedBrush = ScopedGdiObject<HBRUSH>;
using ScopedFont = ScopedGdiObject<HFONT>;
using ScopedPen = ScopedGdiObject<HPEN>;
using ScopedRegion = ScopedGdiObject<HRGN>;

// A memory DC compatible with another (or with the screen, for null), deleted when it goes.
class ScopedMemoryDC {
public:
    explicit ScopedMemoryDC(HDC compatibleWith) : dc_(CreateCompatibleDC(compatibleWith)) {}
    ScopedMemoryDC(const ScopedMemoryDC&) = delete;
    ScopedMemoryDC& operator=(const ScopedMemoryDC&) = delete;
    ~ScopedMemoryDC() {
        if (dc_) {
            (void)DeleteDC(dc_);
        }
    }
    HDC Get() const { return dc_; }
    operator HDC() const { return dc_; }

private:
    HDC dc_;
};

// A window's DC (the screen's for a null window), released when it goes.
class ScopedWindowDC {
public:
    explicit ScopedWindowDC(HWND window) : window_(window), dc_(GetDC(window)) {}
    ScopedWindowDC(const ScopedWindowDC&) = delete;
    ScopedWindowDC& operator=(const ScopedWindowDC&) = delete;
    ~ScopedWindowDC() {
        if (dc_) {
            (void)ReleaseDC(window_, dc_);
        }
    }
    HDC Get() const { return dc_; }
    operator HDC() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// BeginPaint and, when it goes, EndPaint: declared first, it outlives the drawing objects.
class ScopedPaint {
public:
    explicit ScopedPaint(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
    ScopedPaint(const ScopedPaint&) = delete;
    ScopedPaint& operator=(const ScopedPaint&) = delete;
    ~ScopedPaint() { (void)EndPaint(window_, &paint_); }
    HDC Get() const { return dc_; }
    operator HDC() const { return dc_; }
    const PAINTSTRUCT& Info() const { return paint_; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

// Selects an object into a DC and puts the one it replaced back when it goes. A null
// object selects nothing (the DC keeps its own).
class ScopedSelect {
public:
    ScopedSelect(HDC dc, HGDIOBJ object)
        : dc_(dc), old_(dc && object ? SelectObject(dc, object) : nullptr) {}
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;
    ~ScopedSelect() {
        if (old_) {
            (void)SelectObject(dc_, old_);
        }
    }

private:
    HDC dc_;
    HGDIOBJ old_;
};

// A menu destroyed when it goes (one that was never attached to a window).
class ScopedMenu {
public:
    explicit ScopedMenu(HMENU menu) : menu_(menu) {}
    ScopedMenu(const ScopedMenu&) = delete;
    ScopedMenu& operator=(const ScopedMenu&) = delete;
    ~ScopedMenu() {
        if (menu_) {
            (void)DestroyMenu(menu_);
        }
    }
    HMENU Get() const { return menu_; }
    operator HMENU() const { return menu_; }

private:
    HMENU menu_;
};

}  // namespace win
