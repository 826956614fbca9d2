#pragma once
// Helpers of the skin tests: GDI+ started for the test program, bitmaps built in
// memory, a coloured backdrop window and screen pixel checks.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <functional>

#include "app/base/image.h"
#include "tools/testdriver.h"
#include "ui/wnd.h"

namespace skintest {

class GdiplusSession {
public:
    GdiplusSession() {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token_, &input, nullptr);
    }
    ~GdiplusSession() { Gdiplus::GdiplusShutdown(token_); }

private:
    ULONG_PTR token_ = 0;
};

// A 32-bit top-down DIB painted pixel by pixel (COLORREF values).
inline HBITMAP MakeBitmap(int width, int height, const std::function<COLORREF(int, int)>& color) {
    void* bits = nullptr;
    HBITMAP bitmap = app::CreateTopDownDib(width, height, &bits);
    auto* p = static_cast<DWORD*>(bits);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            COLORREF c = color(x, y);
            p[y * width + x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        }
    }
    return bitmap;
}

inline HBITMAP MakeSolid(int width, int height, COLORREF c) {
    return MakeBitmap(width, height, [c](int, int) { return c; });
}

// A GDI+ image with straight (not premultiplied) ARGB pixels.
inline Gdiplus::Bitmap* MakeImage(int width, int height,
                                  const std::function<Gdiplus::ARGB(int, int)>& argb) {
    auto* image = new Gdiplus::Bitmap(width, height, PixelFormat32bppARGB);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image->SetPixel(x, y, Gdiplus::Color(argb(x, y)));
        }
    }
    return image;
}

// A plain popup filled with one colour, for what shows through transparent pixels.
class Backdrop : public ui::CWnd {
public:
    explicit Backdrop(COLORREF color) : color_(color) {}
    bool Show(const RECT& rect) {
        if (!CreateEx(0, nullptr, L"backdrop", WS_POPUP | WS_VISIBLE, rect, nullptr, 0)) {
            return false;
        }
        Invalidate();
        UpdateWindow();
        return true;
    }

protected:
    BOOL OnEraseBkgnd(HDC dc) override {
        RECT r = GetClientRect();
        HBRUSH brush = CreateSolidBrush(color_);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        return TRUE;
    }

private:
    COLORREF color_;
};

// Waits until the screen pixel is near want; on failure the last colour for the message.
inline ::testing::AssertionResult PixelBecomes(int x, int y, COLORREF want, int tolerance = 8,
                                               int timeoutMs = testdriver::kWaitMs) {
    COLORREF last = 0;
    if (testdriver::WaitForPixel(
            x, y, [&](COLORREF c) { return testdriver::ColorNear(c, want, tolerance); }, timeoutMs,
            &last)) {
        return ::testing::AssertionSuccess();
    }
    char text[128];
    snprintf(text, sizeof text, "pixel (%d,%d) is %06lx, want %06lx (COLORREF)", x, y, last, want);
    return ::testing::AssertionFailure() << text;
}

}  // namespace skintest
