/*
 * Paints an owner-drawn button from one bitmap per state and keeps its own check, hover and press
 * flags on top of the native button. PreSubclassWindow reads the kind from the style, and SetSkin
 * supplies the bitmaps and the window shape. Mouse and key handlers change the flags and ask for a
 * repaint or pass the message on; DrawItem then picks the bitmap from the flags and the item
 * state. Checking goes through BM_SETCHECK to SetChecked, and a radio button that becomes checked
 * posts kUncheckMessage to the others of its group.
 */
#include "skin/skin_button.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include <commctrl.h>
#include <shellapi.h>

namespace skin {
namespace {

HBITMAP CopyBitmap(HBITMAP source) {
    // Null stays null, so a state without a bitmap remains recognisable in DrawItem.
    return source ? static_cast<HBITMAP>(CopyImage(source, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))
                  : nullptr;
}

SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    if (!bitmap || !GetObjectW(bitmap, sizeof info, &info)) {
        // A size of 0 by 0 stands for a null or unreadable bitmap; callers test for it before they
        // loop or scale.
        return SIZE{0, 0};
    }
    return SIZE{info.bmWidth, info.bmHeight};
}

HBITMAP LoadResourceBitmap(UINT id) {
    return id ? static_cast<HBITMAP>(LoadImageW(ui::ResourceInstance(), MAKEINTRESOURCEW(id),
                                                IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))
              : nullptr;
}

}  // namespace

CxSkinButton::CxSkinButton() : captionColor_(GetSysColor(COLOR_BTNTEXT)) {}

CxSkinButton::~CxSkinButton() {
    if (hWnd_ && IsWindow(hWnd_)) {
        ::DestroyWindow(hWnd_);
    }
}

void CxSkinButton::DeleteBitmaps() {
    for (win::ScopedBitmap* b : {&normal_, &down_, &disabled_, &mask_, &over_, &focus_}) {
        b->Reset();
    }
}

void CxSkinButton::SetSkin(HBITMAP normal, HBITMAP down, HBITMAP over, HBITMAP disabled,
                           HBITMAP focus, HBITMAP mask, short drawMode, short border,
                           short focusMargin) {
    DeleteBitmaps();
    normal_.Reset(CopyBitmap(normal));
    down_.Reset(CopyBitmap(down));
    over_.Reset(CopyBitmap(over));
    focus_.Reset(CopyBitmap(focus));
    // The fallback is a second copy of the normal bitmap, not the same handle, so that normal_ and
    // disabled_ each own what they delete.
    disabled_.Reset(CopyBitmap(disabled ? disabled : normal));
    // Mode 0 copies unscaled, 1 stretches and 2 tiles; other values go to the nearest of these, so
    // 5 becomes 2.
    drawMode_ = std::clamp<short>(drawMode, 0, 2);
    border_ = border;
    focusMargin_ = std::max<short>(focusMargin, 0);
    if (mask) {
        mask_.Reset(CopyBitmap(mask));
        // Pure magenta pixels of the mask fall outside the window's shape.
        win::ScopedRegion region(CreateRgnFromBitmap(mask_.Get(), RGB(255, 0, 255)));
        // The system owns a region once the window has it.
        if (hWnd_ && SetWindowRgn(hWnd_, region.Get(), TRUE)) {
            // From here region_ only tells DrawItem that a shape is set; the shape itself is read
            // back from the window.
            region_ = region.Release();
        }
        // Unscaled drawing does not adapt to the window, so the window takes the mask's size
        // instead. Modes 1 and 2 fill whatever size the window has.
        if (drawMode_ == 0 && hWnd_) {
            SIZE size = BitmapSize(mask_.Get());
            SetWindowPos(nullptr, 0, 0, size.cx, size.cy,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if (hWnd_) {
        Invalidate();
    }
}

void CxSkinButton::SetSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT focus, UINT mask,
                           short drawMode, short border, short focusMargin) {
    // SetSkin keeps copies; these go when they leave.
    win::ScopedBitmap b[6] = {win::ScopedBitmap(LoadResourceBitmap(normal)),
                              win::ScopedBitmap(LoadResourceBitmap(down)),
                              win::ScopedBitmap(LoadResourceBitmap(over)),
                              win::ScopedBitmap(LoadResourceBitmap(disabled)),
                              win::ScopedBitmap(LoadResourceBitmap(focus)),
                              win::ScopedBitmap(LoadResourceBitmap(mask))};
    SetSkin(b[0].Get(), b[1].Get(), b[2].Get(), b[3].Get(), b[4].Get(), b[5].Get(), drawMode,
            border, focusMargin);
}

HRGN CxSkinButton::CreateRgnFromBitmap(HBITMAP bitmap, COLORREF key) {
    // The empty region is the start value of the union and also the result for an unreadable
    // bitmap. The caller owns it.
    HRGN result = CreateRectRgn(0, 0, 0, 0);
    SIZE size = BitmapSize(bitmap);
    if (!size.cx || !size.cy) {
        return result;
    }
    std::vector<RECT> runs;
    {
        win::ScopedMemoryDC dc(nullptr);
        win::ScopedSelect select(dc, bitmap);
        for (int y = size.cy - 1; y >= 0; --y) {
            int x = 0;
            while (x < size.cx) {
                // Each pass skips key pixels, then measures the run that follows. A row of key, A,
                // A, key, B gives the runs 1 to 3 and 4 to 5, with the right edge exclusive.
                while (x < size.cx && GetPixel(dc, x, y) == key) {
                    ++x;
                }
                int start = x;
                while (x < size.cx && GetPixel(dc, x, y) != key) {
                    ++x;
                }
                // A row that ends in key pixels leaves start at the row's width, and no empty run
                // is added.
                if (x > start) {
                    runs.push_back(RECT{start, y, x, y + 1});
                }
            }
        }
    }
    for (const RECT& r : runs) {
        CombineRgn(result, result, win::ScopedRegion(CreateRectRgnIndirect(&r)).Get(), RGN_OR);
    }
    return result;
}

void CxSkinButton::SetToolTipText(const wchar_t* text) {
    // Set even for a null or empty text. Until the tooltip window exists the text only waits here,
    // and RelayToTooltip hands it over on creation.
    tipWanted_ = true;
    tipText_ = text ? text : L"";
    if (tooltip_.hWnd_) {
        tooltip_.UpdateTipText(tipText_.c_str(), this);
    }
}

std::wstring CxSkinButton::GetToolTipText() {
    return tooltip_.hWnd_ ? tooltip_.GetText(this) : tipText_;
}

COLORREF CxSkinButton::SetTextColor(COLORREF color) {
    COLORREF previous = captionColor_;
    // No repaint is requested, so the new colour shows with the next paint.
    captionColor_ = color;
    return previous;
}

void CxSkinButton::SetURL(const wchar_t* url) {
    url_ = url ? url : L"";
    std::replace(url_.begin(), url_.end(), L';', L'&');
}

bool CxSkinButton::IsWebAddress(const std::wstring& url) {
    auto startsWith = [&](const wchar_t* prefix) {
        size_t n = wcslen(prefix);
        if (url.size() <= n) {
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            if (std::towlower(url[i]) != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    return startsWith(L"http://") || startsWith(L"https://");
}

void CxSkinButton::ShellOpen(const std::wstring& url) {
    ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CxSkinButton::SetBlink(bool on) {
    // Runs even when blinking is being switched on again: the window text may be blank at this
    // moment, and the real caption must be back before it is saved below.
    if (blinking_) {
        SetWindowText(savedCaption_.c_str());
        KillTimer(kBlinkTimer);
        blinking_ = 0;
    }
    if (on) {
        savedCaption_ = GetWindowText();
        blinkPhase_ = 0;
        blinking_ = 1;
        SetTimer(kBlinkTimer, 500);
    }
}

void CxSkinButton::OnTimer(UINT_PTR id) {
    if (id != kBlinkTimer) {
        Default();
        return;
    }
    // The first tick, after 500 ms, blanks the caption and the second restores it. A caption set
    // elsewhere while blinking is therefore overwritten at the next tick.
    blinkPhase_ ^= 1;
    SetWindowText(blinkPhase_ ? L"" : savedCaption_.c_str());
}

void CxSkinButton::PreSubclassWindow() {
    // The kind must be read before BS_OWNERDRAW is added: its value 0xB contains the bits of
    // BS_AUTOCHECKBOX (0x3), so afterwards each button would read as a check box.
    DWORD style = GetStyle() & 0xFFFF;
    // Template styles whose bits hold an auto check box or an auto radio button.
    if ((style & BS_AUTOCHECKBOX) == BS_AUTOCHECKBOX) {
        kind_ = kCheckBox;
    } else if ((style & BS_AUTORADIOBUTTON) == BS_AUTORADIOBUTTON) {
        kind_ = kRadio;
    } else {
        kind_ = kPush;
    }
    CButton::PreSubclassWindow();
    // Adding 0xB to the type values 0, 1, 3 or 9 gives 0xB each time, so no old bits need
    // clearing.
    ModifyStyle(0, BS_OWNERDRAW);
}

HFONT CxSkinButton::MenuFont() {
    // Made on first use and then kept. A failure leaves it null, so the next call tries again and
    // DrawItem uses the stock font meanwhile.
    if (!menuFont_) {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = 500;  // the layout without iPaddedBorderWidth
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 500, &metrics, 0)) {
            menuFont_.Reset(CreateFontIndirectW(&metrics.lfMenuFont));
        }
    }
    return menuFont_.Get();
}

void CxSkinButton::DrawBitmap(HDC dc, HBITMAP bitmap, const RECT& rect, int mode) {
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    SIZE size = BitmapSize(bitmap);
    // A size of 0 must not get further, since the tiling loops below advance by it.
    if (!size.cx || width <= 0 || height <= 0) {
        return;
    }
    win::ScopedMemoryDC source(dc);
    win::ScopedSelect selectSource(source, bitmap);
    // Tiling takes no notice of the mask; tiles at the right and bottom edges are cut to the
    // rectangle.
    if (mode == 2) {
        for (int y = rect.top; y < rect.bottom; y += size.cy) {
            for (int x = rect.left; x < rect.right; x += size.cx) {
                BitBlt(dc, x, y, std::min<int>(size.cx, rect.right - x),
                       std::min<int>(size.cy, rect.bottom - y), source, 0, 0, SRCCOPY);
            }
        }
    } else if (mask_) {
        // Where the mask is white the old content stays, where it is black the state
        // bitmap shows: XOR, AND with the mask, XOR again.
        win::ScopedMemoryDC scratch(dc);
        win::ScopedBitmap scratchBitmap(CreateCompatibleBitmap(dc, width, height));
        win::ScopedSelect selectScratch(scratch, scratchBitmap.Get());
        // The passes start from what dc already shows and are combined off screen, so that no
        // half-finished step becomes visible.
        BitBlt(scratch, 0, 0, width, height, dc, rect.left, rect.top, SRCCOPY);
        win::ScopedMemoryDC maskDc(dc);
        SIZE maskSize = BitmapSize(mask_.Get());
        win::ScopedSelect selectMask(maskDc, mask_.Get());
        auto blit = [&](HDC from, SIZE fromSize, DWORD rop) {
            // Each bitmap is scaled from its own size, so in this mode the mask and the state
            // bitmap may differ in size.
            if (mode == 1) {
                StretchBlt(scratch, 0, 0, width, height, from, 0, 0, fromSize.cx, fromSize.cy, rop);
            } else {
                BitBlt(scratch, 0, 0, width, height, from, 0, 0, rop);
            }
        };
        // For an old pixel D and a bitmap pixel S this gives D^S. A white mask pixel keeps that
        // and the second XOR brings back D; a black one makes it 0 and the second XOR gives S.
        // Both XOR passes must therefore draw the same source in the same way.
        blit(source, size, SRCINVERT);
        blit(maskDc, maskSize, SRCAND);
        blit(source, size, SRCINVERT);
        BitBlt(dc, rect.left, rect.top, width, height, scratch, 0, 0, SRCCOPY);
    } else if (mode == 1) {
        StretchBlt(dc, rect.left, rect.top, width, height, source, 0, 0, size.cx, size.cy, SRCCOPY);
    } else {
        BitBlt(dc, rect.left, rect.top, width, height, source, 0, 0, SRCCOPY);
    }
}

void CxSkinButton::DrawItem(DRAWITEMSTRUCT* item) {
    HDC dc = item->hDC;
    // Keep the drawing inside the mask's region even where the system does not clip
    // a child's painting to its window region (wine does not).
    int savedDc = SaveDC(dc);
    if (region_) {
        // GetWindowRgn copies the shape into a region that must already exist. The DC takes a copy
        // too, so this one can go at once.
        win::ScopedRegion clip(CreateRectRgn(0, 0, 0, 0));
        if (GetWindowRgn(hWnd_, clip.Get()) != ERROR) {
            ExtSelectClipRgn(dc, clip.Get(), RGN_AND);
        }
    }
    HGDIOBJ oldFont = SelectObject(
        dc, MenuFont() ? static_cast<HGDIOBJ>(MenuFont()) : GetStockObject(DEFAULT_GUI_FONT));
    // While the button is held, its pushed state follows the cursor. If the two disagree the state
    // is corrected and this pass is given up; RestoreDC must still run to undo the clipping and
    // the font.
    if (pressed_ && GetCapture() == hWnd_) {
        POINT cursor{};
        GetCursorPos(&cursor);
        bool over = WindowFromPoint(cursor) == hWnd_;
        bool pushed = (GetState() & BST_PUSHED) != 0;
        if (over && !pushed) {
            SetState(TRUE);
            RestoreDC(dc, savedDc);
            return;
        }
        if (!over && pushed) {
            SetState(FALSE);
            RestoreDC(dc, savedDc);
            return;
        }
    }
    std::wstring caption = GetWindowText();
    RECT itemRect = item->rcItem;
    RECT captionRect = itemRect;
    // Only the sides move in, past the focus rectangle and 2 pixels more: a margin of 3 takes 5
    // from each side.
    InflateRect(&captionRect, -(focusMargin_ + 2), 0);
    SetBkMode(dc, TRANSPARENT);
    bool focused = (item->itemState & ODS_FOCUS) != 0;
    if (item->itemState & ODS_DISABLED) {
        if (disabled_) {
            DrawBitmap(dc, disabled_.Get(), itemRect, drawMode_);
        } else {
            FillRect(dc, &itemRect, GetSysColorBrush(COLOR_BTNFACE));
        }
        if (border_) {
            DrawEdge(dc, &itemRect, EDGE_RAISED, BF_RECT);
        }
        // Embossed: a light copy below right of the grey caption.
        ::SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextW(dc, caption.c_str(), -1, &captionRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // The light copy is already drawn; the grey one comes from the DrawTextW that both
        // branches share at the end.
        OffsetRect(&captionRect, -1, -1);
        ::SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    } else {
        // ODS_SELECTED lasts as long as the press, while checked_ keeps a check box or radio
        // button looking pressed. Hover and focus bitmaps are not used in this state.
        if ((item->itemState & ODS_SELECTED) || checked_) {
            if (down_) {
                DrawBitmap(dc, down_.Get(), itemRect, drawMode_);
            } else {
                FillRect(dc, &itemRect, GetSysColorBrush(COLOR_BTNFACE));
            }
            OffsetRect(&captionRect, 1, 1);
            if (border_) {
                DrawEdge(dc, &itemRect, EDGE_SUNKEN, BF_RECT);
            }
        } else {
            // Hover goes before focus, and focus before normal. Without a normal bitmap the face
            // stays plain, even if the other two are set.
            if (!normal_) {
                FillRect(dc, &itemRect, GetSysColorBrush(COLOR_BTNFACE));
            } else if (hover_ && over_) {
                DrawBitmap(dc, over_.Get(), itemRect, drawMode_);
            } else if (focused && focus_) {
                DrawBitmap(dc, focus_.Get(), itemRect, drawMode_);
            } else {
                DrawBitmap(dc, normal_.Get(), itemRect, drawMode_);
            }
            if (border_) {
                DrawEdge(dc, &itemRect, EDGE_RAISED, BF_RECT);
            }
        }
        ::SetTextColor(dc, captionColor_);
        if (focused && focusMargin_ > 0) {
            RECT focusRect = itemRect;
            InflateRect(&focusRect, -focusMargin_, -focusMargin_);
            DrawFocusRect(dc, &focusRect);
        }
    }
    DrawTextW(dc, caption.c_str(), -1, &captionRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The old font goes back in because menuFont_ outlives this DC and is deleted by its owner.
    SelectObject(dc, oldFont);
    RestoreDC(dc, savedDc);
}

void CxSkinButton::RelayToTooltip(UINT msg, WPARAM wp, LPARAM lp) {
    // Creation is tried at each relayed message until it succeeds, but only after SetToolTipText
    // has been called.
    if (!tooltip_.hWnd_ && tipWanted_ && tooltip_.Create(this)) {
        tooltip_.AddTool(this, tipText_.c_str());
        tooltip_.Activate(TRUE);
    }
    if (!tooltip_.hWnd_) {
        return;
    }
    // The casts to short restore negative coordinates, which occur while the mouse is captured: an
    // x of -5 is packed as 65531 and comes back as -5.
    MSG relay{hWnd_, msg, wp,
              lp,    0,   POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))}};
    tooltip_.RelayEvent(&relay);
}

BOOL CxSkinButton::OnEraseBkgnd(HDC) {
    // Reports the background as erased, so that it does not flash before DrawItem paints over it.
    return TRUE;
}

void CxSkinButton::OnMouseMove(UINT flags, POINT pt) {
    RelayToTooltip(WM_MOUSEMOVE, flags, MAKELPARAM(pt.x, pt.y));
    if (pressed_ && GetCapture() == hWnd_) {
        POINT screen = pt;
        ClientToScreen(hWnd_, &screen);
        bool over = WindowFromPoint(screen) == hWnd_;
        // The state changes only when the cursor crosses the button's edge, so moves on one side
        // cause no repaint.
        if (over != ((GetState() & BST_PUSHED) != 0)) {
            SetState(over);
            Invalidate();
        }
    } else if (!hover_) {
        // Tracking ends with a single leave message, so it is started again only while hover_ is
        // 0. If it cannot start, hover_ stays 0, because nothing would come to clear it.
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hWnd_, 0};
        if (TrackMouseEvent(&track)) {
            hover_ = 1;
            Invalidate();
        }
    }
    Default();
}

void CxSkinButton::OnMouseLeave() {
    hover_ = 0;
    Invalidate();
}

void CxSkinButton::OnLButtonDown(UINT flags, POINT pt) {
    RelayToTooltip(WM_LBUTTONDOWN, flags, MAKELPARAM(pt.x, pt.y));
    if (hover_) {
        // The press ends the hover state together with its leave message; the first move after the
        // capture ends starts it again.
        TRACKMOUSEEVENT track{sizeof track, TME_CANCEL | TME_LEAVE, hWnd_, 0};
        if (TrackMouseEvent(&track)) {
            hover_ = 0;
        }
    }
    DefWindowProc(WM_LBUTTONDOWN, flags, MAKELPARAM(pt.x, pt.y));
    // Set only after the native handling of the press, so a paint during that call skips
    // DrawItem's cursor test.
    pressed_ = 1;
    // The address opens on the press, not on the release; one that is not a web address is
    // ignored.
    if (!url_.empty() && IsWebAddress(url_)) {
        ShellOpen(url_);
    }
}

void CxSkinButton::ToggleFromPoint(POINT pt) {
    if (kind_ == kPush) {
        return;
    }
    RECT client = GetClientRect();
    // Releasing the mouse outside the button leaves the check state as it was.
    if (!PtInRect(&client, pt)) {
        return;
    }
    // A check box flips, while a radio button can only be switched on here; it goes off when
    // another of its group is checked. Both use BM_SETCHECK, the same path as a request from
    // outside.
    if (kind_ == kCheckBox) {
        SendMessage(BM_SETCHECK, checked_ ? BST_UNCHECKED : BST_CHECKED);
    } else {
        SendMessage(BM_SETCHECK, BST_CHECKED);
    }
}

void CxSkinButton::OnLButtonUp(UINT flags, POINT pt) {
    // Must come before Default, which makes the native button notify its parent of the click; the
    // parent's handler can then read the new state with BM_GETCHECK.
    ToggleFromPoint(pt);
    RelayToTooltip(WM_LBUTTONUP, flags, MAKELPARAM(pt.x, pt.y));
    pressed_ = 0;
    Default();
}

void CxSkinButton::OnKeyDown(UINT key, UINT, UINT) {
    if (key == VK_SPACE) {
        RECT client = GetClientRect();
        // PtInRect counts the left and top edges as inside, so this corner passes the test in
        // ToggleFromPoint whenever the client area is not empty.
        ToggleFromPoint(POINT{client.left, client.top});
    }
    Default();
}

void CxSkinButton::OnKillFocus(HWND) {
    // Losing the focus during a press ends it, so that no later mouse move is taken for a drag of
    // the held button.
    if (GetCapture() == hWnd_) {
        ReleaseCapture();
        pressed_ = 0;
    }
    Default();
}

void CxSkinButton::SetChecked(bool checked) {
    // A push button never becomes checked, whatever BM_SETCHECK asks for.
    checked_ = (checked && kind_ != kPush) ? 1 : 0;
    if (kind_ == kRadio && checked_) {
        HWND parent = GetParent();
        HWND next = parent ? GetNextDlgGroupItem(parent, hWnd_, FALSE) : nullptr;
        // GetNextDlgGroupItem goes round the group in a circle, so the walk normally ends back at
        // this button; the guard stops one that never returns here.
        for (int guard = 0; next && next != hWnd_ && guard < 1024; ++guard) {
            // Only our own buttons know the message; other controls of the group could
            // read the number as one of theirs.
            if (dynamic_cast<CxSkinButton*>(FromHandlePermanent(next))) {
                ::PostMessageW(next, kUncheckMessage, 0, 0);
            }
            next = GetNextDlgGroupItem(parent, next, FALSE);
        }
    }
    Invalidate();
}

LRESULT CxSkinButton::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case BM_SETCHECK:
            // Any nonzero value counts as checked, BST_INDETERMINATE included.
            SetChecked(wp != 0);
            return 0;
        case BM_GETCHECK:
            return checked_;
        case kUncheckMessage:
            // Clears the flag directly and notifies no one, so unchecking does not spread through
            // the group.
            if (checked_) {
                checked_ = 0;
                Invalidate();
            }
            return 0;
        // Windows sends this in place of the second button-down of a fast pair; passing it on as a
        // press makes OnLButtonDown set pressed_ for that one too.
        case WM_LBUTTONDBLCLK:
            // A second press, with the same flags and position.
            return Dispatch(WM_LBUTTONDOWN, wp, lp);
        default:
            return CButton::WindowProc(msg, wp, lp);
    }
}

}  // namespace skin
