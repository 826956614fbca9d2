/*
 * Lays out one page as a single column of blocks, paints it, and turns mouse, scroll and test
 * messages into calls on the owner. RegisterClasses() has to run before Create(), which hands the
 * view's address to WindowProc so that later messages reach Handle(). Measure() turns the page
 * into rectangles in page coordinates; Relayout() keeps them in layout_, and painting, hit testing
 * and frame placement read them there, shifted by scroll_. PaintInto() measures afresh for the
 * caller's device context instead, so it needs no window. The popup menu is a second window class
 * with its own procedure, tied back to the view by a stored pointer.
 */
#include "tools/standin_browser/page_view.h"

#include <windowsx.h>

#include <algorithm>

#include "tools/standin_browser/text_win32.h"

namespace standin {

namespace {

// Set by RegisterClasses() and read when the page and menu windows are created; it has to be the
// instance the classes were registered under.
HINSTANCE g_instance = nullptr;

constexpr int kMargin = 8;
constexpr int kGap = 6;
constexpr int kLineStep = 20;
constexpr int kWheelStep = 40;
constexpr COLORREF kPaper = RGB(255, 255, 255);
constexpr COLORREF kInk = RGB(0, 0, 0);
constexpr COLORREF kLinkInk = RGB(0, 0, 238);
constexpr COLORREF kFrameEdge = RGB(160, 160, 160);

// The own context menu: its items, top to bottom.
constexpr const wchar_t* kMenuItems[] = {L"Reload", L"Close"};
constexpr int kMenuReload = 0;
constexpr int kMenuItemHeight = 22;
constexpr int kMenuWidth = 120;

// Measuring and drawing must use the same flags, or text would wrap differently from the box
// reserved for it. DT_NOPREFIX keeps an ampersand in page text from turning into an underline.
constexpr UINT kTextFormat = DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX;
// A link stays on one line and ends in an ellipsis when too wide, so its box is one line high.
constexpr UINT kLinkFormat = DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;

// Takes the face and character set from the stock GUI font and changes only size, weight and
// underline. A negative height asks for the character height rather than the cell height. The
// caller owns the returned font.
HFONT MakeFont(int height, int weight, bool underline) {
    LOGFONTW lf{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    lf.lfHeight = height;
    lf.lfWidth = 0;
    lf.lfWeight = weight;
    lf.lfUnderline = underline ? TRUE : FALSE;
    return CreateFontIndirectW(&lf);
}

// The height of text drawn with format in the given width.
RECT MeasureText(HDC dc, const std::wstring& text, int left, int top, int width, UINT format) {
    // The box starts with no height; DT_CALCRECT draws nothing and moves the bottom edge down to
    // fit the text.
    RECT r{left, top, left + width, top};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
    // DT_CALCRECT can widen the box for an unbroken word or a long link. With left 8 and width 284
    // the right edge is held at 292, while a shorter link keeps its narrower box, which is also
    // its click area.
    r.right = std::min<LONG>(r.right, left + width);
    return r;
}

}  // namespace

// A class that already exists counts as success, so a repeated call in the same process still
// returns true.
bool PageView::RegisterClasses(HINSTANCE instance) {
    g_instance = instance;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // A new width wraps the text differently, so a resize has to repaint the whole client area,
    // not just the uncovered strip.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &PageView::WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    // The same structure is reused for the menu class; size, instance and cursor carry over.
    wc.style = CS_DROPSHADOW;
    wc.lpfnWndProc = &PageView::MenuProc;
    wc.lpszClassName = kMenuClassName;
    return RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Windows refuses to unregister a class that still has windows, so the views must be destroyed
// first.
void PageView::UnregisterClasses(HINSTANCE instance) {
    UnregisterClassW(kClassName, instance);
    UnregisterClassW(kMenuClassName, instance);
}

// When the window already exists this returns true and ignores the arguments. Border, scroll bar
// and title come from earlier SetChrome() and SetPage() calls, which work without a window.
bool PageView::Create(HWND parent, const RECT& rect, bool visible) {
    if (hwnd_)
        return true;
    DWORD style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    if (visible)
        style |= WS_VISIBLE;
    if (scrollBars_)
        style |= WS_VSCROLL;
    // The result is not needed: WindowProc stores hwnd_ during WM_NCCREATE and clears it on
    // WM_NCDESTROY, so hwnd_ is null afterwards if creation failed.
    CreateWindowExW(border_ ? WS_EX_CLIENTEDGE : 0, kClassName, title_.c_str(), style, rect.left,
                    rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                    g_instance, this);
    if (!hwnd_)
        return false;
    Relayout();
    return true;
}

// The menu goes first because its window holds a pointer to this view. DestroyWindow() clears
// hwnd_ by way of WM_NCDESTROY, so a second call finds nothing left to do.
void PageView::Destroy() {
    CloseMenu();
    if (hwnd_)
        DestroyWindow(hwnd_);
    FreeFonts();
}

// Keeps the pointer, not a copy. With a window, layout_ points at the old page's blocks until
// Relayout() replaces it. The new page starts at the top.
void PageView::SetPage(const ScannedPage* page, const std::wstring& title) {
    CloseMenu();
    page_ = page;
    title_ = title;
    heading_ = page ? Wide(page->title) : std::wstring();
    scroll_ = 0;
    if (!hwnd_)
        return;
    SetWindowTextW(hwnd_, title_.c_str());
    Relayout();
}

void PageView::SetChrome(bool border, bool scrollBars) {
    border_ = border;
    scrollBars_ = scrollBars;
    // Without a scroll bar ScrollTo() does nothing, so an old offset would leave the top of the
    // page out of reach.
    if (!scrollBars_)
        scroll_ = 0;
    if (!hwnd_)
        return;
    LONG_PTR ex = GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
    ex = border_ ? (ex | WS_EX_CLIENTEDGE) : (ex & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE));
    SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, ex);
    ShowScrollBar(hwnd_, SB_VERT, scrollBars_ ? TRUE : FALSE);
    // Windows caches the frame, so SWP_FRAMECHANGED is needed for the new border style to show.
    // The client area may change size with it, hence the new layout below.
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Relayout();
}

// The three fonts are made and freed together, so textFont_ alone tells whether they exist.
void PageView::MakeFonts() {
    if (textFont_)
        return;
    textFont_ = MakeFont(-14, FW_NORMAL, false);
    titleFont_ = MakeFont(-20, FW_BOLD, false);
    linkFont_ = MakeFont(-14, FW_NORMAL, true);
}

void PageView::FreeFonts() {
    for (HFONT* f : {&textFont_, &titleFont_, &linkFont_}) {
        if (*f)
            DeleteObject(*f);
        *f = nullptr;
    }
}

// Stacks the heading and blocks downwards from the margin. For width 300, no heading and one
// frame, the inner width is 284, the frame spans y 8 to 168, the next y is 174 and the height 182.
// Changes no member, so it can serve a foreign device context; MakeFonts() must have run.
PageView::Layout PageView::Measure(HDC dc, int width) const {
    Layout out;
    int inner = std::max(width - 2 * kMargin, 1);
    int y = kMargin;
    HGDIOBJ old = SelectObject(dc, titleFont_);
    if (!heading_.empty()) {
        out.title = MeasureText(dc, heading_, kMargin, y, inner, kTextFormat);
        y = out.title.bottom + kGap * 2;
    }
    if (page_) {
        for (const PageBlock& block : page_->blocks) {
            // This is a frame's fixed box; text and links replace it with their measured one.
            RECT r{kMargin, y, kMargin + inner, y + kFrameHeight};
            if (block.kind == PageBlock::kText) {
                SelectObject(dc, textFont_);
                r = MeasureText(dc, Wide(block.text), kMargin, y, inner, kTextFormat);
            } else if (block.kind == PageBlock::kLink) {
                SelectObject(dc, linkFont_);
                r = MeasureText(dc, Wide(page_->links[block.index].text), kMargin, y, inner,
                                kLinkFormat);
            }
            // Stores the address of the block inside the page, so the page's block list must not
            // change while this layout is in use.
            out.placed.push_back(Placed{&block, r});
            y = r.bottom + kGap;
        }
    }
    SelectObject(dc, old);
    out.height = y + kMargin;
    return out;
}

// The order matters: the scroll bar update clamps scroll_ to the new height, and the frames are
// then placed by that clamped offset.
void PageView::Relayout() {
    if (!hwnd_)
        return;
    MakeFonts();
    RECT client{};
    GetClientRect(hwnd_, &client);
    HDC dc = GetDC(hwnd_);
    layout_ = Measure(dc, client.right);
    ReleaseDC(hwnd_, dc);
    UpdateScrollBar();
    PlaceFrames();
    InvalidateRect(hwnd_, nullptr, TRUE);
}

// Expects a layout measured from the current page_, since link text is looked up there by index. A
// box at y 174 with scroll 60 is drawn at 114.
void PageView::Draw(HDC dc, const Layout& layout, int scroll) const {
    HGDIOBJ old = SelectObject(dc, titleFont_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kInk);
    auto shifted = [scroll](RECT r) {
        OffsetRect(&r, 0, -scroll);
        return r;
    };
    if (!heading_.empty()) {
        RECT r = shifted(layout.title);
        DrawTextW(dc, heading_.c_str(), static_cast<int>(heading_.size()), &r, kTextFormat);
    }
    for (const Placed& p : layout.placed) {
        RECT r = shifted(p.rect);
        if (p.block->kind == PageBlock::kText) {
            SelectObject(dc, textFont_);
            SetTextColor(dc, kInk);
            std::wstring text = Wide(p.block->text);
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, kTextFormat);
        } else if (p.block->kind == PageBlock::kLink) {
            SelectObject(dc, linkFont_);
            SetTextColor(dc, kLinkInk);
            std::wstring text = Wide(page_->links[p.block->index].text);
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, kLinkFormat);
        } else {
            // The frame's own window covers this box once it has one.
            HBRUSH edge = CreateSolidBrush(kFrameEdge);
            FrameRect(dc, &r, edge);
            DeleteObject(edge);
        }
    }
    SelectObject(dc, old);
}

// Draws from the top of the page whatever the window's scroll offset, and leaves layout_
// untouched. Frames appear as outlines here, because their windows are not drawn.
void PageView::PaintInto(HDC dc, const RECT& bounds) {
    MakeFonts();
    int width = bounds.right - bounds.left;
    Layout layout = Measure(dc, width);
    int saved = SaveDC(dc);
    // Clipping and filling use bounds in the caller's coordinates, so both come before the origin
    // moves. RestoreDC() then undoes the clip, the origin and the text settings together.
    IntersectClipRect(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    HBRUSH paper = CreateSolidBrush(kPaper);
    FillRect(dc, &bounds, paper);
    DeleteObject(paper);
    POINT origin{};
    OffsetViewportOrgEx(dc, bounds.left, bounds.top, &origin);
    Draw(dc, layout, 0);
    RestoreDC(dc, saved);
}

// Child windows do not move with painted content, so this runs after each layout and scroll
// change. A frame without a window keeps its painted outline.
void PageView::PlaceFrames() {
    for (const Placed& p : layout_.placed) {
        if (p.block->kind != PageBlock::kFrame)
            continue;
        HWND frame = owner_.FrameWindow(p.block->index);
        if (!frame)
            continue;
        SetWindowPos(frame, nullptr, p.rect.left, p.rect.top - scroll_, p.rect.right - p.rect.left,
                     p.rect.bottom - p.rect.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
}

void PageView::UpdateScrollBar() {
    if (!scrollBars_) {
        scroll_ = 0;
        return;
    }
    RECT client{};
    GetClientRect(hwnd_, &client);
    int maxScroll = std::max(0, layout_.height - static_cast<int>(client.bottom));
    // A page that became shorter, or a window that became taller, can leave the old offset past
    // the end.
    scroll_ = std::min(scroll_, maxScroll);
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    // Shown even when the page fits, as the browser does, so the look is steady.
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    // The range is inclusive and the bar stops at nMax - nPage + 1. For height 500 and client
    // height 200 that is 499 - 200 + 1 = 300, the same as maxScroll.
    si.nMax = std::max(layout_.height - 1, 0);
    si.nPage = static_cast<UINT>(client.bottom);
    si.nPos = scroll_;
    SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
}

// Clamps the position, so callers may overshoot: with height 500 and client height 200, a request
// for 500 becomes 300. An unchanged position returns early without a repaint.
void PageView::ScrollTo(int pos) {
    if (!scrollBars_)
        return;
    RECT client{};
    GetClientRect(hwnd_, &client);
    int maxScroll = std::max(0, layout_.height - static_cast<int>(client.bottom));
    pos = std::max(0, std::min(pos, maxScroll));
    if (pos == scroll_)
        return;
    scroll_ = pos;
    UpdateScrollBar();
    PlaceFrames();
    InvalidateRect(hwnd_, nullptr, TRUE);
}

// Adds the scroll offset to get page coordinates and returns an index into the page's links, or -1
// when the point is on none.
int PageView::LinkAt(POINT client) const {
    POINT p{client.x, client.y + scroll_};
    for (const Placed& placed : layout_.placed)
        if (placed.block->kind == PageBlock::kLink && PtInRect(&placed.rect, p))
            return static_cast<int>(placed.block->index);
    return -1;
}

void PageView::ShowOwnMenu(POINT screen) {
    CloseMenu();
    if (!hwnd_)
        return;
    // Two items of 22 pixels make 44; the 2 added below leaves room for the thin border.
    int height = kMenuItemHeight * static_cast<int>(sizeof(kMenuItems) / sizeof(kMenuItems[0]));
    // Owned by the top-level window, so it stays above it and is destroyed along with it.
    menu_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kMenuClassName, L"",
                            WS_POPUP | WS_BORDER, screen.x, screen.y, kMenuWidth, height + 2,
                            GetAncestor(hwnd_, GA_ROOT), nullptr, g_instance, this);
    if (menu_)
        ShowWindow(menu_, SW_SHOW);
}

void PageView::CloseMenu() {
    if (menu_)
        DestroyWindow(menu_);
    menu_ = nullptr;
}

LRESULT CALLBACK PageView::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<PageView*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_ = hwnd;
    }
    // Messages that arrive before WM_NCCREATE or after WM_NCDESTROY find no view and get the
    // default handling.
    auto* self = reinterpret_cast<PageView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(hwnd, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        // Also covers a window destroyed from outside, for instance with its parent; Create() can
        // then make a new one.
        self->hwnd_ = nullptr;
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    return self->Handle(msg, wp, lp);
}

// Handlers that call the owner return right after: the owner may destroy this view.
LRESULT PageView::Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        // WM_PAINT fills the whole client area itself; claiming the erase as done avoids flicker.
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd_, &ps);
            RECT client{};
            GetClientRect(hwnd_, &client);
            HBRUSH paper = CreateSolidBrush(kPaper);
            FillRect(dc, &client, paper);
            DeleteObject(paper);
            Draw(dc, layout_, scroll_);
            EndPaint(hwnd_, &ps);
            return 0;
        }
        case WM_SIZE:
            Relayout();
            return 0;
        case WM_VSCROLL: {
            SCROLLINFO si{};
            si.cbSize = sizeof(si);
            si.fMask = SIF_ALL;
            GetScrollInfo(hwnd_, SB_VERT, &si);
            int pos = scroll_;
            switch (LOWORD(wp)) {
                case SB_LINEUP:
                    pos -= kLineStep;
                    break;
                case SB_LINEDOWN:
                    pos += kLineStep;
                    break;
                case SB_PAGEUP:
                    pos -= static_cast<int>(si.nPage);
                    break;
                case SB_PAGEDOWN:
                    pos += static_cast<int>(si.nPage);
                    break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION:
                    // The position packed into wParam has only 16 bits; nTrackPos holds the full
                    // value for tall pages.
                    pos = si.nTrackPos;
                    break;
                case SB_TOP:
                    pos = 0;
                    break;
                case SB_BOTTOM:
                    pos = layout_.height;
                    break;
                default:
                    break;
            }
            ScrollTo(pos);
            return 0;
        }
        case WM_MOUSEWHEEL:
            // Turning the wheel away from the user gives a positive delta, so one notch of 120
            // moves the page 40 pixels towards its top.
            ScrollTo(scroll_ - GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA * kWheelStep);
            return 0;
        case WM_SETCURSOR:
            // The message carries no position, so the cursor is asked for. Returning TRUE keeps
            // the class arrow from replacing the hand; the scroll bar and border take the default
            // path.
            if (LOWORD(lp) == HTCLIENT) {
                POINT p;
                GetCursorPos(&p);
                ScreenToClient(hwnd_, &p);
                SetCursor(LoadCursorW(nullptr, LinkAt(p) >= 0 ? IDC_HAND : IDC_ARROW));
                return TRUE;
            }
            break;
        case WM_LBUTTONUP: {
            // Has to come before the owner is called, since the view may be gone afterwards.
            CloseMenu();
            int link = LinkAt(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            if (link >= 0)
                owner_.OnLinkClick(static_cast<size_t>(link));
            return 0;
        }
        case WM_RBUTTONUP: {
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            ClientToScreen(hwnd_, &p);
            owner_.OnRightClick(p);
            return 0;
        }
        // The default handling would pass this on to the parent window, which could then open a
        // menu of its own.
        case WM_CONTEXTMENU:
            return 0;
        case WM_COPYDATA: {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
            if (!data || data->dwData != 0)
                return FALSE;
            // The sender's buffer is valid only during this message and is not necessarily
            // null-terminated, so cbData bytes are copied. A null pointer gives an empty command.
            std::string command(static_cast<const char*>(data->lpData),
                                data->lpData ? data->cbData : 0);
            return owner_.OnTestCommand(command) ? TRUE : FALSE;
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

// Works on the menu window's own handle; the stored view is needed just for the Reload call and
// for clearing menu_.
LRESULT CALLBACK PageView::MenuProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* view = static_cast<PageView*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    }
    auto* view = reinterpret_cast<PageView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client{};
            GetClientRect(hwnd, &client);
            FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
            HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_MENUTEXT));
            int y = 0;
            for (const wchar_t* item : kMenuItems) {
                RECT r{8, y, client.right, y + kMenuItemHeight};
                DrawTextW(dc, item, -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
                y += kMenuItemHeight;
            }
            SelectObject(dc, old);
            EndPaint(hwnd, &ps);
            return 0;
        }
        // The close is posted, not done at once, because deactivation can arrive while the window
        // is already being destroyed.
        case WM_ACTIVATE:
            // Like a menu, it goes away when the player turns elsewhere.
            if (LOWORD(wp) == WA_INACTIVE)
                PostMessageW(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_KEYDOWN:
            if (wp == VK_ESCAPE)
                DestroyWindow(hwnd);
            return 0;
        case WM_LBUTTONUP: {
            // Rows match those drawn in WM_PAINT: y 10 gives item 0, Reload, and y 30 gives item
            // 1, Close, which needs nothing beyond the destruction below.
            int item = GET_Y_LPARAM(lp) / kMenuItemHeight;
            // The menu is closed before the owner hears of the choice, as the owner may destroy
            // the view; the local pointer still serves for that one call.
            DestroyWindow(hwnd);
            if (item == kMenuReload && view)
                view->owner_.OnMenuReload();
            return 0;
        }
        case WM_NCDESTROY:
            // The comparison keeps an old menu window from clearing the handle of another one.
            if (view && view->menu_ == hwnd)
                view->menu_ = nullptr;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace standin
