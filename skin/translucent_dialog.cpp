/*
 * Paints a background image, a logo and the registered items into one 32-bit bitmap and hands it
 * to a layered window. OnCreate sizes the window to the image and creates the companion dialog.
 * OnInitDialog then sets up the blending, lets the subclass register its items and draws the first
 * view. Later changes arrive through OnRenderEvent and redraw at once, or wait for EndBuffered
 * while buffering is on. The move, size and show handlers repeat what happens to this window on
 * the companion, so each of them first checks that it has a window.
 */
#include "skin/translucent_dialog.h"

#include <algorithm>

#include <objidl.h>
#include <gdiplus.h>

#include "skin/layered_api.h"
#include "win/scoped_gdi.h"

namespace skin {
namespace {

constexpr UINT kCompanionFlags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;

}  // namespace

CTranslucentDialog::CTranslucentDialog(UINT templateId, Gdiplus::Image* background,
                                       Gdiplus::Image* logo, ui::CWnd* parent)
    : CDialog(templateId, parent), background_(background), logo_(logo) {}

// The companion goes first and its pointer is cleared, so messages sent while this window is being
// destroyed find no companion to move or show.
CTranslucentDialog::~CTranslucentDialog() {
    if (companion_) {
        companion_->ReleaseChildren();
        if (companion_->hWnd_ && IsWindow(companion_->hWnd_)) {
            companion_->SendMessage(WM_CLOSE);
        }
        delete companion_;
        companion_ = nullptr;
    }
    if (hWnd_ && IsWindow(hWnd_)) {
        ::DestroyWindow(hWnd_);
    }
    // GDI+ must still be running here, because deleting an image calls into it.
    delete background_;
    delete logo_;
}

void CTranslucentDialog::SetLogoPlacement(int x, int y, int width, int height) {
    logoX_ = x;
    logoY_ = y;
    logoWidth_ = width;
    logoHeight_ = height;
}

// The list holds plain pointers and does not own them, so an item must stay alive while
// registered. Items are drawn in the order they were registered, and registering does not redraw.
void CTranslucentDialog::RegisterChild(CRenderItem* item) {
    if (!item) {
        return;
    }
    item->SetListener(this);
    items_.push_back(item);
}

void CTranslucentDialog::UnregisterChild(CRenderItem* item) {
    if (!item) {
        return;
    }
    item->SetListener(nullptr);
    items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
}

// Buffering does not nest: a second start first ends the running one with a redraw, and a single
// EndBuffered then ends the new one.
void CTranslucentDialog::StartBuffered() {
    if (buffered_) {
        EndBuffered();
    }
    buffered_ = 1;
}

void CTranslucentDialog::EndBuffered() {
    if (buffered_) {
        // The flag is still set during this redraw, so an item that reports a change from inside
        // Render does not start another UpdateView.
        UpdateView();
        buffered_ = 0;
    }
}

void CTranslucentDialog::OnRenderEvent(CRenderItem*) {
    if (!buffered_) {
        UpdateView();
    }
}

int CTranslucentDialog::OnCreate(CREATESTRUCTW* cs) {
    int x = cs->x;
    int y = cs->y;
    int width = background_ ? static_cast<int>(background_->GetWidth()) : cs->cx;
    int height = background_ ? static_cast<int>(background_->GetHeight()) : cs->cy;
    if (centerAligned_) {
        RECT frame{0, 0, width, height};
        // Centring uses the frame the creation style would give. If a 400x300 image had a 406x329
        // frame in a 1920x1040 work area at 0,0, x would be (1920-406)/2 = 757 and y (1040-329)/2
        // = 355.
        AdjustWindowRect(&frame, static_cast<DWORD>(cs->style), FALSE);
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        x = work.left + ((work.right - work.left) - (frame.right - frame.left)) / 2;
        y = work.top + ((work.bottom - work.top) - (frame.bottom - frame.top)) / 2;
    }
    if (CDialog::OnCreate(cs) == -1) {
        return -1;
    }
    // Created before the MoveWindow below, whose WM_MOVE and WM_SIZE then lay the companion over
    // this window.
    companion_ = CreateStandardDialog();
    if (companion_ && companion_->Create(this)) {
        // Shown with its owner, not before: see WindowProc.
        companion_->SetWindowPos(nullptr, 0, 0, 0, 0, kCompanionFlags | SWP_HIDEWINDOW);
    }
    // Caption gone, frame recomputed: the window is exactly the image.
    ModifyStyle(WS_CAPTION, WS_POPUP, SWP_FRAMECHANGED);
    MoveWindow(x, y, width, height, TRUE);
    return 0;
}

BOOL CTranslucentDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    blend_.BlendOp = AC_SRC_OVER;
    blend_.BlendFlags = 0;
    blend_.SourceConstantAlpha = 255;
    blend_.AlphaFormat = AC_SRC_ALPHA;
    // Items have to be registered before the first UpdateView to appear in it.
    InitChildren();
    UpdateView();
    return TRUE;
}

// Rebuilds the whole picture each time. Its size is that of the background, not the window's
// current one, and without a background nothing is drawn.
void CTranslucentDialog::UpdateView() {
    if (!hWnd_ || !background_) {
        return;
    }
    int width = static_cast<int>(background_->GetWidth());
    int height = static_cast<int>(background_->GetHeight());
    if (!(GetExStyle() & WS_EX_LAYERED)) {
        ModifyStyleEx(0, WS_EX_LAYERED);
    }
    win::ScopedWindowDC screen(hWnd_);
    win::ScopedMemoryDC memory(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Rows of 32-bit pixels need no padding: 400x300 takes 400 * 4 * 300 = 480000 bytes.
    info.bmiHeader.biSizeImage = static_cast<DWORD>(width) * 4 * static_cast<DWORD>(height);
    void* bits = nullptr;
    win::ScopedBitmap dib(CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib || !bits) {
        return;
    }
    // Alpha starts at 0, so whatever the images leave uncovered stays transparent.
    ZeroMemory(bits, info.bmiHeader.biSizeImage);
    win::ScopedSelect select(memory, dib.Get());
    {
        // The inner block destroys the Graphics before the bitmap is handed over, so that all GDI+
        // drawing has reached it.
        Gdiplus::Graphics graphics(memory);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeNone);
        graphics.DrawImage(background_, 0, 0, width, height);
        if (logo_) {
            // Both sizes must be positive: a 20x10 logo placed with 40x0 is still drawn at 20x10.
            if (logoWidth_ > 0 && logoHeight_ > 0) {
                graphics.DrawImage(logo_, logoX_, logoY_, logoWidth_, logoHeight_);
            } else {
                graphics.DrawImage(logo_, logoX_, logoY_, static_cast<int>(logo_->GetWidth()),
                                   static_cast<int>(logo_->GetHeight()));
            }
        }
        for (CRenderItem* item : items_) {
            if (item->IsVisible()) {
                item->Render(graphics);
            }
        }
    }
    // Passing the current position back keeps a redraw from moving the window.
    RECT rect = GetWindowRect();
    POINT position{rect.left, rect.top};
    SIZE size{width, height};
    POINT source{0, 0};
    skin::UpdateLayered(hWnd_, screen, &position, &size, memory, &source, 0, &blend_, ULW_ALPHA);
}

BOOL CTranslucentDialog::OnEraseBkgnd(HDC) {
    return TRUE;
}

// WM_MOVE gives the client area's corner, which is also the window's corner only because the frame
// has been removed.
void CTranslucentDialog::OnMove(int x, int y) {
    Default();
    if (companion_ && companion_->hWnd_) {
        companion_->SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CTranslucentDialog::OnSize(UINT, int cx, int cy) {
    Default();
    if (companion_ && companion_->hWnd_) {
        companion_->SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CTranslucentDialog::OnLButtonDown(UINT, POINT) {
    if (draggable_) {
        // SC_MOVE | HTCAPTION: the system's own move loop follows the pointer.
        SendMessage(WM_SYSCOMMAND, 0xF012, 0);
    }
    Default();
}

LRESULT CTranslucentDialog::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    // The base class runs first, since default handling of WM_WINDOWPOSCHANGED sends the WM_MOVE
    // and WM_SIZE that place the companion before it is shown.
    LRESULT result = CDialog::WindowProc(msg, wp, lp);
    if (msg == WM_WINDOWPOSCHANGED && companion_ && companion_->hWnd_ &&
        (reinterpret_cast<WINDOWPOS*>(lp)->flags & SWP_SHOWWINDOW)) {
        // The owner has just been mapped. Without a window manager the display stacks the
        // window mapped last on top, whatever the owner chain says, so a companion shown
        // earlier would lie under its owner: it is mapped again, now after it.
        if (companion_->IsWindowVisible()) {
            companion_->SetWindowPos(nullptr, 0, 0, 0, 0, kCompanionFlags | SWP_HIDEWINDOW);
        }
        companion_->SetWindowPos(nullptr, 0, 0, 0, 0, kCompanionFlags | SWP_SHOWWINDOW);
    }
    return result;
}

}  // namespace skin
