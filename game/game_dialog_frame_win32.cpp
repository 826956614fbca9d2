// The game window's frame and placement: the frame pieces cut from the skin sheet,
// painting the skinned frame and title, the layout of the control and buttons,
// maximising, restoring and full screen, resizing from the frame, dragging by the
// caption, and the taskbar flashing.
#include "game/game_dialog.h"

#include "app/base/diagnostic_log.h"
#include "app/base/image.h"
#include "app/base/launcher_config.h"
#include "game/game_dialog_helpers_win32.h"

namespace game {

using dialog_detail::FromRECT;
using dialog_detail::ToRECT;

// ---- Frame pieces, layout and painting ----

bool CGameDialog::CreateFramePieces() {
    // Slot 0 stays empty, because pieces are numbered from 1 as in FrameSizes. A skipped piece
    // leaves a null bitmap and zero sizes, and the geometry functions then give its space to the
    // neighbouring pieces or the control.
    for (int i = 1; i <= 8; ++i) {
        // A piece whose picture number names no picture is left out (size 0).
        const app::PictureRecord* p = FramePicture(config_, i);
        if (p == nullptr) {
            LogMessage(kLogInfo, "game window: frame piece %d names no picture", i);
            continue;
        }
        // The recorded size does two jobs: PaintFrame uses it as the source extent when
        // stretching, and the layout and hit test use it as the frame's thickness.
        pieces_[i].Reset(app::CropBitmap(style_->GetBitmap(), p->x, p->y, p->width, p->height));
        frame_.w[i] = p->width;
        frame_.h[i] = p->height;
    }
    return true;
}

// Full screen is tested first because maximized_ keeps its value during full screen;
// LeaveFullScreen reads it to decide which state to go back to.
DisplayMode CGameDialog::Mode() const {
    if (fullScreen_) {
        return DisplayMode::FullScreen;
    }
    return maximized_ ? DisplayMode::Maximized : DisplayMode::Normal;
}

RECT CGameDialog::WorkArea() const {
    RECT work{};
    // SPI_GETWORKAREA gives the primary monitor's area without the taskbar. If the call fails, the
    // whole primary screen is used.
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        work = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    return work;
}

// Places the buttons and the control for the current mode. It reads maximized_, fullScreen_ and
// frame_, so callers set the mode flags before calling it.
void CGameDialog::Layout() {
    const RECT window = GetWindowRect();
    const int W = window.right - window.left, H = window.bottom - window.top;
    for (Button& b : buttons_) {
        b.wnd->SetWindowPos(nullptr, ButtonLeft(W, b.entry->x, maximized_, frame_), b.entry->y,
                            b.picture->width, b.picture->height,
                            SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
    if (control_) {
        Rect c = ControlRect(Mode(), W, H, frame_);
        control_->MoveWindow(c.left, c.top, c.Width(), c.Height());
    }
    // The buttons were moved with SWP_NOREDRAW, so they are not repainted until this invalidation
    // brings OnPaint, which redraws each of them.
    Invalidate();
}

void CGameDialog::PaintFrame(HDC dc, const RECT& client) {
    const int W = client.right, H = client.bottom;
    win::ScopedMemoryDC source(dc);
    SetStretchBltMode(dc, COLORONCOLOR);
    auto draw = [&](int piece, const Rect& to) {
        // StretchBlt mirrors the picture when an extent is negative, which happens to an edge
        // piece when the window is narrower than its two corners. Such pieces are skipped, as are
        // those without a bitmap.
        if (!pieces_[piece] || to.Width() <= 0 || to.Height() <= 0) {
            return;
        }
        win::ScopedSelect select(source, pieces_[piece].Get());
        StretchBlt(dc, to.left, to.top, to.Width(), to.Height(), source, 0, 0, frame_.w[piece],
                   frame_.h[piece], SRCCOPY);
    };
    if (maximized_) {
        draw(2, MaximizedCaptionRect(W, frame_));
    } else {
        for (int piece = 1; piece <= 8; ++piece) {
            draw(piece, PieceRect(piece, W, H, frame_));
        }
    }
}

void CGameDialog::OnPaint() {
    win::ScopedPaint dc(hWnd_);
    RECT client = GetClientRect();
    if (IsIconic(hWnd_)) {
        int x = (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
        int y = (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
        DrawIcon(dc, x, y, icon_);
        return;
    }
    // In full screen the control covers the whole client area, so neither frame nor title is
    // drawn.
    if (!fullScreen_ && client.right > 0 && client.bottom > 0) {
        // Drawn off screen and copied at once, so that a resize does not flicker.
        win::ScopedMemoryDC memory(dc);
        win::ScopedBitmap canvas(CreateCompatibleBitmap(dc, client.right, client.bottom));
        win::ScopedSelect selectCanvas(memory, canvas.Get());
        PaintFrame(memory, client);
        SetBkMode(memory, TRANSPARENT);
        ::SetTextColor(memory, titleColor_);
        {
            win::ScopedSelect selectFont(memory, titleFont_.Get());
            TextOutW(memory, titleX_, titleY_, title_.c_str(), static_cast<int>(title_.size()));
        }
        BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    }
    // Layout moves the buttons without redrawing them and the frame copy does not restore them, so
    // each is repainted at once here.
    for (Button& b : buttons_) {
        RedrawWindow(b.wnd->hWnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

BOOL CGameDialog::OnEraseBkgnd(HDC) {
    // TRUE tells Windows that the background is already erased. OnPaint covers the client area in
    // one copy, and a separate erase before it would show as flicker.
    return TRUE;
}

void CGameDialog::OnMove(int, int) {
    if (initialised_) {
        Layout();
    }
}

void CGameDialog::OnSize(UINT type, int, int) {
    // A minimised window's size would give the control a negative extent. In full screen
    // EnterFullScreen calls Layout itself.
    if (initialised_ && !fullScreen_ && type != SIZE_MINIMIZED) {
        Layout();
    }
}

// ---- Display modes ----

void CGameDialog::ShowTypeButtons(int type, bool show) {
    for (Button& b : buttons_) {
        if (b.entry->type == type) {
            // The wish is recorded even in full screen, where the button window stays hidden;
            // ShowAllButtonsAndLogo(true) applies it on leaving.
            b.shown = show;
            if (!fullScreen_) {
                b.wnd->ShowWindow(show ? SW_SHOW : SW_HIDE);
            }
        }
    }
}

void CGameDialog::ShowAllButtonsAndLogo(bool show) {
    // Shown again with the visibility each had: the notice button stays hidden until
    // the movie shows it.
    for (Button& b : buttons_) {
        b.wnd->ShowWindow(show && b.shown ? SW_SHOW : SW_HIDE);
    }
    if (logo_.hWnd_) {
        logo_.ShowWindow(show ? SW_SHOW : SW_HIDE);
    }
}

void CGameDialog::Maximize() {
    // Saves the rectangle only when coming from a restored state, so a second call does not
    // overwrite it with the maximised one. Before the first Restore there is nothing worth
    // keeping, and restoreValid_ stays false so that Restore computes a rectangle.
    if (restoreValid_ && !maximized_) {
        restoreRect_ = GetWindowRect();
    }
    // Set before the window is resized, because SetWindowPos sends the move and size messages that
    // run Layout with this flag.
    maximized_ = true;
    ShowTypeButtons(kButtonRestore, true);
    ShowTypeButtons(kButtonMaximize, false);
    RECT work = WorkArea();
    if (IsIconic(hWnd_)) {
        ::ShowWindow(hWnd_, SW_SHOWNORMAL);
    }
    SetWindowPos(nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                 SWP_NOZORDER | SWP_SHOWWINDOW);
    Layout();
    LogMessage(kLogInfo, "game window: maximised");
}

void CGameDialog::Restore() {
    maximized_ = false;
    // First restore: with a work area of 1920x1040 and a minimum of 1000x600 the window goes to
    // 460,220. Later calls reuse the rectangle saved by Maximize or EnterFullScreen.
    if (!restoreValid_) {
        RECT work = WorkArea();
        restoreRect_ = ToRECT(FirstRestoreRect(work.right - work.left, work.bottom - work.top,
                                               config_.minGameWidth, config_.minGameHeight));
        restoreValid_ = true;
    }
    ShowTypeButtons(kButtonRestore, false);
    ShowTypeButtons(kButtonMaximize, true);
    const RECT& r = restoreRect_;
    MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
    Layout();
    LogMessage(kLogInfo, "game window: restored to %ld,%ld %ldx%ld", r.left, r.top,
               r.right - r.left, r.bottom - r.top);
}

void CGameDialog::EnterFullScreen() {
    if (fullScreen_) {
        return;
    }
    // GetWindowPlacement needs the length filled in beforehand.
    beforeFullScreen_.length = sizeof beforeFullScreen_;
    GetWindowPlacement(hWnd_, &beforeFullScreen_);
    beforeFullScreenRect_ = GetWindowRect();
    // A maximised window keeps its older restoreRect_; otherwise the current rectangle becomes the
    // one that Restore returns to after full screen.
    if (!maximized_) {
        restoreRect_ = beforeFullScreenRect_;
        restoreValid_ = true;
    }
    RECT client = GetClientRect();
    // Converts the client rectangle to screen coordinates as two points, so that FullScreenRect
    // can measure the border on each side against the window rectangle.
    MapWindowPoints(hWnd_, nullptr, reinterpret_cast<POINT*>(&client), 2);
    Rect full = FullScreenRect(FromRECT(beforeFullScreenRect_), FromRECT(client),
                               GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    ShowAllButtonsAndLogo(false);
    if (control_) {
        control_->MoveWindow(0, 0, full.Width(), full.Height());
    }
    // Hidden while it changes size, so the intermediate states are not seen; SWP_SHOWWINDOW below
    // brings it back.
    ShowWindow(SW_HIDE);
    // Must be set before SetWindowPos: OnSize then stays out, and the Layout run by OnMove already
    // uses the full-screen control rectangle.
    fullScreen_ = true;
    SetWindowPos(nullptr, full.left, full.top, full.Width(), full.Height(),
                 SWP_NOZORDER | SWP_SHOWWINDOW);
    Layout();
    LogMessage(kLogInfo, "game window: full screen");
}

void CGameDialog::LeaveFullScreen() {
    if (!fullScreen_) {
        return;
    }
    ShowAllButtonsAndLogo(true);
    // Cleared before the window moves, so that the layouts triggered from here on use the windowed
    // geometry.
    fullScreen_ = false;
    const RECT& r = beforeFullScreenRect_;
    MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
    ShowWindow(SW_HIDE);
    // The saved placement carries the show state as well, which makes the window hidden just above
    // visible again.
    SetWindowPlacement(hWnd_, &beforeFullScreen_);
    LogMessage(kLogInfo, "game window: full screen left");
    // Goes through the normal paths so that the maximise and restore buttons and the layout match
    // the mode. EnterFullScreen saved restoreRect_ in the windowed case, so Restore returns to the
    // same place.
    if (maximized_) {
        Maximize();
    } else {
        Restore();
    }
}

void CGameDialog::ToggleFullScreen() {
    if (fullScreen_) {
        LeaveFullScreen();
    } else {
        EnterFullScreen();
    }
}

// ---- Frame, caption and system commands ----

LRESULT CGameDialog::OnNcHitTest(POINT screen) {
    // The frame is painted inside the client area, so Windows learns of edges and corners only
    // through these codes.
    return FrameHitTest(screen.x, screen.y, FromRECT(GetWindowRect()), Mode(), frame_);
}

void CGameDialog::OnNcLButtonDown(int hit, LPARAM lp) {
    int side = SizingSide(hit);
    if (side != 0) {
        // Hands over to the system's own sizing loop. A press on the left edge (code 10) gives
        // side 1 and so SC_SIZE + 1; a code that is no edge or corner gives 0 and starts nothing.
        SendMessage(WM_SYSCOMMAND, SC_SIZE + side, lp);
    }
}

BOOL CGameDialog::OnSetCursor(HWND wnd, int hit) {
    // Child windows keep their own cursors.
    if (wnd != hWnd_) {
        return static_cast<BOOL>(Default());
    }
    const wchar_t* cursor = IDC_ARROW;
    switch (CursorForHit(hit)) {
        case FrameCursor::WestEast:
            cursor = IDC_SIZEWE;
            break;
        case FrameCursor::NorthSouth:
            cursor = IDC_SIZENS;
            break;
        case FrameCursor::NorthWestSouthEast:
            cursor = IDC_SIZENWSE;
            break;
        case FrameCursor::NorthEastSouthWest:
            cursor = IDC_SIZENESW;
            break;
        case FrameCursor::Arrow:
            break;
    }
    SetCursor(LoadCursorW(nullptr, cursor));
    return TRUE;
}

void CGameDialog::OnSizing(RECT* rect) {
    Rect r = FromRECT(*rect);
    ClampSizingRect(r, minWidth_, minHeight_);
    *rect = ToRECT(r);
}

void CGameDialog::OnMouseMove(UINT flags, POINT pt) {
    // The flags must equal MK_LBUTTON exactly, so a drag with Shift, Ctrl or another button held
    // does not move the window. The height of piece 2 is the caption height.
    bool drag = flags == MK_LBUTTON && !maximized_ && !fullScreen_ && pt.y < frame_.h[2];
    if (drag && (pt.x != lastMouse_.x || pt.y != lastMouse_.y)) {
        RECT r = GetWindowRect();
        // The points are client coordinates, so lastMouse_ is left alone while dragging. With
        // lastMouse_ at 100 and the pointer at 105 the window moves 5 right, which puts the
        // pointer back at 100 in the client area.
        SetWindowPos(nullptr, r.left + pt.x - lastMouse_.x, r.top + pt.y - lastMouse_.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        lastMouse_ = pt;
    }
    Default();
}

void CGameDialog::OnCaptionDoubleClick(POINT screen) {
    if (fullScreen_) {
        return;
    }
    RECT r = GetWindowRect();
    // Both bounds are exclusive: with the window's top at 100 and a caption of 30, rows 101 to 129
    // count.
    if (screen.y > r.top && screen.y < r.top + frame_.h[2]) {
        if (maximized_) {
            Restore();
        } else {
            Maximize();
        }
    }
}

// ---- Taskbar flashing ----

void CGameDialog::StartTaskbarFlashing() {
    if (!minimizedByButton_) {
        LogMessage(kLogInfo,
                   "game window: taskbar flashing not started (not minimised by its "
                   "button)");
        return;
    }
    // A repeated call only restarts the timer with the same id; OnTimer does the flashing.
    SetTimer(kFlashTimer, kFlashPeriodMs);
    flashing_ = true;
    LogMessage(kLogInfo, "game window: taskbar flashing started");
}

void CGameDialog::OnSysCommand(UINT id, LPARAM lp) {
    // Windows uses the low four bits of the command internally, so they are masked off before
    // comparing.
    if ((id & 0xFFF0) == SC_RESTORE) {
        if (flashing_) {
            // The timer goes first, since a later tick would start the flashing again after
            // FLASHW_STOP.
            KillTimer(kFlashTimer);
            FLASHWINFO stop{sizeof stop, hWnd_, FLASHW_STOP, 0, 0};
            FlashWindowEx(&stop);
            LogMessage(kLogInfo, "game window: taskbar flashing stopped");
        }
        flashing_ = false;
        minimizedByButton_ = false;
    }
    // The base class still carries out the command, including the restore itself.
    CDialog::OnSysCommand(id, lp);
}

void CGameDialog::OnTimer(UINT_PTR id) {
    if (id == kFlashTimer) {
        // With TRUE each call flips the flash state, so the window alternates once per timer
        // period.
        FlashWindow(hWnd_, TRUE);
        return;
    }
    CDialog::OnTimer(id);
}

}  // namespace game
