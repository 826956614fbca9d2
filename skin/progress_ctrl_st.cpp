/*
 * Paints a progress bar by tiling a bitmap over its filled part, and leaves painting to the native
 * control while no bitmap is set. Range, step and position live in members and are passed on to
 * the native control only when a window exists, so the setters also work without one. OnPaint
 * works from these members through Percent, never from the native control's own position.
 */
#include "skin/progress_ctrl_st.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <commctrl.h>

namespace skin {

CProgressCtrlST::~CProgressCtrlST() {
    if (hWnd_ && IsWindow(hWnd_)) {
        ::DestroyWindow(hWnd_);
    }
}

int CProgressCtrlST::SetBitmap(HBITMAP bitmap, bool repaint) {
    bitmap_.Reset();
    BITMAP info{};
    if (!bitmap || !GetObjectW(bitmap, sizeof info, &info)) {
        // With bitmap_ empty, OnPaint hands the bar back to the native control.
        bitmapWidth_ = bitmapHeight_ = 0;
        if (repaint && hWnd_) {
            Invalidate();
        }
        return 1;
    }
    bitmap_.Reset(bitmap);
    // OnPaint steps its tiling loops by these sizes, so they must change together with bitmap_.
    bitmapWidth_ = info.bmWidth;
    bitmapHeight_ = info.bmHeight;
    if (repaint && hWnd_) {
        Invalidate();
    }
    return 0;
}

int CProgressCtrlST::SetBitmap(UINT resourceId, bool repaint) {
    auto bitmap = static_cast<HBITMAP>(LoadImageW(
        ui::ResourceInstance(), MAKEINTRESOURCEW(resourceId), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    // A failed load arrives as null, which clears the current bitmap and returns 1.
    return SetBitmap(bitmap, repaint);
}

void CProgressCtrlST::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    // Subtracted in 64 bits because the distance between two ints can exceed an int. The result is
    // at least 1 since Percent divides by it: 0 to 100 and 100 to 0 both give 100, 5 to 5 gives 1.
    long long span = std::llabs(static_cast<long long>(upper) - lower);
    span_ = span == 0 ? 1 : static_cast<int>(std::min<long long>(span, 0x7FFFFFFF));
    if (hWnd_) {
        SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), static_cast<LPARAM>(upper));
    }
}

void CProgressCtrlST::SetStep(int step) {
    step_ = step;
    if (hWnd_) {
        SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step));
    }
}

void CProgressCtrlST::SetPos(int pos) {
    // The bounds may come in either order, but std::clamp needs the smaller first: with 100 to 0,
    // a pos of 150 becomes 100.
    position_ = std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
    if (hWnd_) {
        SendMessage(PBM_SETPOS, static_cast<WPARAM>(position_));
    }
}

void CProgressCtrlST::StepIt() {
    position_ += step_;
    // With 0 to 100 and a step of 10, 95 goes to 105 and wraps to 5; landing exactly on 100 stays
    // there.
    if (position_ > upper_) {
        position_ = position_ + lower_ - upper_;
    }
    // The native control wraps differently; it is told our position instead.
    if (hWnd_) {
        SendMessage(PBM_SETPOS, static_cast<WPARAM>(position_));
    }
}

void CProgressCtrlST::SetShowText(bool show) {
    showText_ = show ? 1 : 0;
    if (hWnd_) {
        Invalidate();
    }
}

COLORREF CProgressCtrlST::SetTextColor(COLORREF color) {
    COLORREF previous = textColor_;
    textColor_ = color;
    if (hWnd_) {
        Invalidate();
    }
    return previous;
}

void CProgressCtrlST::SetBkColor(COLORREF color) {
    bkColor_ = color;
    if (hWnd_) {
        SendMessage(PBM_SETBKCOLOR, 0, static_cast<LPARAM>(color));
    }
}

int CProgressCtrlST::Percent() const {
    // Measured from the lower bound, so that ranges above 0 work too.
    long long done = static_cast<long long>(position_) - std::min(lower_, upper_);
    // With 50 to 150 and position 75 this is 25 * 100 / 100 = 25. The clamp matters because
    // SetRange does not move a position that a new range leaves outside.
    return static_cast<int>(std::clamp<long long>(done * 100 / span_, 0, 100));
}

void CProgressCtrlST::OnPaint() {
    if (!bitmap_) {
        Default();
        return;
    }
    win::ScopedPaint target(hWnd_);
    RECT client = GetClientRect();
    int width = client.right - client.left;
    int height = client.bottom - client.top;
    // Drawn off screen and copied once, so that the bar does not flicker.
    win::ScopedMemoryDC dc(target);
    // Made compatible with the target, not with dc: a fresh memory DC holds a monochrome bitmap,
    // and a buffer made from it would lose its colours.
    win::ScopedBitmap buffer(
        CreateCompatibleBitmap(target, std::max(width, 1), std::max(height, 1)));
    win::ScopedSelect selectBuffer(dc, buffer.Get());
    COLORREF back = (bkColor_ == CLR_INVALID || bkColor_ == CLR_DEFAULT)
                        ? GetSysColor(COLOR_BTNFACE)
                        : bkColor_;
    FillRect(dc, &client, win::ScopedBrush(CreateSolidBrush(back)).Get());

    RECT r = client;
    bool vertical = (GetStyle() & PBS_VERTICAL) != 0;
    if (GetStyle() & WS_BORDER) {
        FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        InflateRect(&r, -1, -1);
    }
    InflateRect(&r, -1, -1);
    int percent = Percent();
    int extent = vertical ? r.bottom - r.top : r.right - r.left;
    // A client 202 pixels wide without a border leaves an extent of 200, so 25 percent fills 50.
    // The max covers a client too small for the insets.
    int fill = std::max(0, extent) * percent / 100;
    RECT fillRect = r;
    if (vertical) {
        // The fill never exceeds a positive extent, so this case needs an r turned inside out by
        // the insets; the size test below then skips the drawing.
        if (r.bottom - fill < r.top) {
            fillRect.top = r.top + 1;
        } else {
            fillRect.top = r.bottom - fill;
        }
    } else {
        if (r.left + fill > r.right) {
            fillRect.right = r.right - 1;
        } else {
            fillRect.right = r.left + fill;
        }
    }
    int fillWidth = fillRect.right - fillRect.left;
    int fillHeight = fillRect.bottom - fillRect.top;
    if (fillWidth > 0 && fillHeight > 0) {
        win::ScopedMemoryDC tile(dc.Get());
        win::ScopedSelect selectTile(tile, bitmap_.Get());
        win::ScopedMemoryDC scratch(dc.Get());
        win::ScopedBitmap scratchBitmap(CreateCompatibleBitmap(dc, fillWidth, fillHeight));
        win::ScopedSelect selectScratch(scratch, scratchBitmap.Get());
        // Tiles start at the fill's top left corner, and the last row and column are cut to what
        // remains.
        for (int y = 0; y < fillHeight; y += bitmapHeight_) {
            for (int x = 0; x < fillWidth; x += bitmapWidth_) {
                BitBlt(scratch, x, y, std::min(bitmapWidth_, fillWidth - x),
                       std::min(bitmapHeight_, fillHeight - y), tile, 0, 0, SRCCOPY);
            }
        }
        BitBlt(dc, fillRect.left, fillRect.top, fillWidth, fillHeight, scratch, 0, 0, SRCCOPY);
    }
    if (showText_) {
        wchar_t text[16];
        swprintf(text, 16, L"%d%%", percent);
        // WM_GETFONT gives null for a control that was never given a font.
        auto font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT));
        win::ScopedSelect selectFont(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
        ::SetTextColor(dc, textColor_);
        SetBkMode(dc, TRANSPARENT);
        RECT textRect = client;
        DrawTextW(dc, text, -1, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
}

}  // namespace skin
