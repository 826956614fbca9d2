// gallery: shows the skinned toolkit's pieces on a demo skin drawn in code, so that one
// screenshot tells whether they look right: the layered window with per-pixel alpha over
// a striped backdrop, skin buttons in each state and the progress bar at three
// positions. scripts/gallery.sh runs it and takes the screenshot.
//   gallery [--flash] [--ready FILE] [--seconds N]
// FILE is written once everything is drawn; the gallery closes itself after N seconds.
// --flash shows the Flash host page instead (tools/gallery_flash.h).
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <commctrl.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/base/image.h"
#include "res/resource.h"
#include "skin/progress_ctrl_st.h"
#include "skin/skin_button.h"
#include "skin/translucent_dialog.h"
#include "tools/gallery_flash.h"

using skin::CProgressCtrlST;
using skin::CStandardDialog;
using skin::CTranslucentDialog;
using skin::CxSkinButton;

namespace {

constexpr COLORREF kKey = RGB(0, 255, 0);
constexpr int kWidth = 600, kHeight = 400;
// A third timer, kSettleTimer + 10 = 11, is started in OnTimer and handled in WindowProc. New ids
// must avoid all three.
constexpr UINT_PTR kSettleTimer = 1, kCloseTimer = 2;

// Both are set from the command line in wmain before a window exists. An empty name means that no
// ready file is written.
std::wstring g_readyFile;
int g_seconds = 30;

// Fills a new bitmap by calling color once for each pixel, so faces, masks and stripes differ only
// in the function passed in. The functions get the size too, which lets them find edges and
// centres.
HBITMAP Bitmap(int w, int h, COLORREF (*color)(int x, int y, int w, int h, COLORREF base),
               COLORREF base) {
    void* bits = nullptr;
    HBITMAP bitmap = app::CreateTopDownDib(w, h, &bits);
    auto* p = static_cast<DWORD*>(bits);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            COLORREF c = color(x, y, w, h, base);
            // A COLORREF has red in its low byte, while a 32-bit DIB pixel has blue there, so the
            // channels are put in reverse order: RGB(255, 140, 0) is stored as 0xFF8C00.
            p[y * w + x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        }
    }
    return bitmap;
}

// A vertical gradient face with a one-pixel light rim.
COLORREF Face(int x, int y, int w, int h, COLORREF base) {
    if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
        return RGB(240, 240, 240);
    }
    // The factor falls from 1.25 at the top towards 0.75 at the bottom, and min keeps a bright
    // channel from wrapping in the BYTE. In row 9 of 36 it is 1.125: 200 becomes 225, and 255
    // stays 255.
    double k = 1.25 - 0.5 * y / h;
    auto f = [k](int v) { return static_cast<BYTE>(std::min(255.0, v * k)); };
    return RGB(f(GetRValue(base)), f(GetGValue(base)), f(GetBValue(base)));
}

// A face with a thick yellow outline: the focus image.
COLORREF FocusFace(int x, int y, int w, int h, COLORREF base) {
    // Three pixels wide, so it covers the one-pixel rim that Face would draw.
    if (x < 3 || y < 3 || x >= w - 3 || y >= h - 3) {
        return RGB(255, 210, 0);
    }
    return Face(x, y, w, h, base);
}

// Black inside an ellipse, magenta (cut away) outside.
COLORREF RoundMask(int x, int y, int w, int h, COLORREF) {
    // The added 0.5 measures from the pixel's centre and keeps the shape symmetric. At width 64, x
    // = 0 gives (0.5 - 32) / 32, about -0.98; in a corner both squares add up to about 1.94, which
    // is outside.
    double dx = (x + 0.5 - w / 2.0) / (w / 2.0), dy = (y + 0.5 - h / 2.0) / (h / 2.0);
    return dx * dx + dy * dy <= 1.0 ? RGB(0, 0, 0) : RGB(255, 0, 255);
}

COLORREF Stripes(int x, int y, int, int, COLORREF) {
    // Integer division makes diagonal bands six pixels wide: x + y = 5 gives 0 and the lighter
    // colour, 6 gives 1 and the darker one.
    return ((x + y) / 6) % 2 ? RGB(255, 140, 0) : RGB(255, 200, 60);
}

// The demo background: a rounded panel whose alpha fades from opaque at the top to a
// third at the bottom, a soft shadow around it and a round hole.
Gdiplus::Bitmap* DemoBackground() {
    auto* image = new Gdiplus::Bitmap(kWidth, kHeight, PixelFormat32bppARGB);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Distance to the nearest edge, 0 on the border itself; it separates the shadow from
            // the panel.
            int inset = std::min(std::min(x, kWidth - 1 - x), std::min(y, kHeight - 1 - y));
            BYTE alpha = 0;
            BYTE r = 20, g = 40, b = 90;
            if (inset >= 12) {
                // Row 12, the panel's first, gets 255 - 5 = 250, and row 387, its last, gets 255 -
                // 164 = 91.
                alpha = static_cast<BYTE>(255 - 170 * y / kHeight);
                r = static_cast<BYTE>(30 + 60 * x / kWidth);
                g = static_cast<BYTE>(60 + 40 * y / kHeight);
                b = 160;
            } else {
                // Climbs from 0 on the border to 88 at inset 11, right beside the panel.
                alpha = static_cast<BYTE>(inset * 8);  // shadow ramp
            }
            double dx = x - 520.0, dy = y - 80.0;
            // Tested last so that it overrides the panel's alpha inside a circle of radius 40
            // around (520, 80).
            if (dx * dx + dy * dy < 40.0 * 40.0) {
                alpha = 0;
            }
            // This pixel format holds straight alpha, so the colour goes in without being
            // multiplied by it.
            image->SetPixel(x, y, Gdiplus::Color(alpha, r, g, b));
        }
    }
    return image;
}

// The logo: a light badge with three coloured dots, drawn at its own size.
Gdiplus::Bitmap* DemoLogo() {
    auto* image = new Gdiplus::Bitmap(160, 48, PixelFormat32bppARGB);
    Gdiplus::Graphics g(image);
    g.Clear(Gdiplus::Color(0, 0, 0, 0));
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::SolidBrush badge(Gdiplus::Color(220, 255, 255, 255));
    g.FillRectangle(&badge, 0, 0, 160, 48);
    const Gdiplus::Color dots[] = {Gdiplus::Color(255, 230, 60, 60),
                                   Gdiplus::Color(255, 60, 180, 60),
                                   Gdiplus::Color(255, 60, 90, 230)};
    for (int i = 0; i < 3; ++i) {
        Gdiplus::SolidBrush brush(dots[i]);
        // The dots start at x = 12, 62 and 112; the last one ends at 148, inside the 160-pixel
        // badge.
        g.FillEllipse(&brush, 12 + i * 50, 6, 36, 36);
    }
    return image;
}

// Carries the demo controls. OnInitDialog creates them and the two vectors own their wrappers.
// Positions in buttons_ follow the specs table, with the round button last at 5; HoverButton,
// FocusButton and the state calls in OnInitDialog rely on them, so a change to the table's order
// has to be made there too.
class GalleryStandard : public CStandardDialog {
public:
    explicit GalleryStandard(ui::CWnd* parent)
        : CStandardDialog(IDD_LAUNCHER_STANDARD, kKey, parent) {}
    // Clearing empty vectors does nothing, so this is harmless when ReleaseChildren has already
    // run.
    ~GalleryStandard() override { ReleaseChildren(); }

    void ReleaseChildren() override {
        buttons_.clear();
        bars_.clear();
    }

    // Null before OnInitDialog has made the buttons and again after ReleaseChildren, so callers
    // have to test the result.
    CxSkinButton* HoverButton() { return buttons_.size() > 1 ? buttons_[1].get() : nullptr; }
    CxSkinButton* FocusButton() { return buttons_.size() > 4 ? buttons_[4].get() : nullptr; }

protected:
    BOOL OnInitDialog() override {
        CStandardDialog::OnInitDialog();
        const COLORREF blue = RGB(40, 90, 200);
        HBITMAP normal = Bitmap(90, 36, Face, blue);
        HBITMAP over = Bitmap(90, 36, Face, RGB(90, 150, 255));
        HBITMAP down = Bitmap(90, 36, Face, RGB(20, 40, 110));
        HBITMAP focus = Bitmap(90, 36, FocusFace, blue);
        struct Spec {
            const wchar_t* text;
            DWORD style;
        };
        // The check box style lets the "down" button hold a checked state, which SetCheck sets
        // below; a push button has no such lasting state.
        const Spec specs[] = {{L"normal", BS_PUSHBUTTON},
                              {L"hover", BS_PUSHBUTTON},
                              {L"down", BS_AUTOCHECKBOX},
                              {L"disabled", BS_PUSHBUTTON},
                              {L"focus", BS_PUSHBUTTON}};
        int x = 30;
        for (const Spec& s : specs) {
            auto button = std::make_unique<CxSkinButton>();
            RECT r{x, 200, x + 90, 236};
            // The size is read before the push_back, so the ids run from 600 to 604. The round
            // button has 650 and the bars 700 to 702.
            button->CreateEx(0, L"BUTTON", s.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | s.style, r,
                             hWnd_, 600 + static_cast<UINT>(buttons_.size()));
            // Mind the argument order: down stands before over.
            button->SetSkin(normal, down, over, nullptr, focus, nullptr, 1, 0, 4);
            button->SetTextColor(RGB(255, 255, 255));
            buttons_.push_back(std::move(button));
            // 90 pixels of button and a gap of 6: the fifth starts at 414 and ends at 504, left of
            // the round button at 516.
            x += 96;
        }
        buttons_[2]->SetCheck(BST_CHECKED);
        buttons_[3]->EnableWindow(FALSE);
        buttons_[0]->SetToolTipText(L"A skinned push button");

        // A round button shaped by its mask, copied at the mask's size.
        HBITMAP mask = Bitmap(64, 64, RoundMask, 0);
        HBITMAP roundFace = Bitmap(64, 64, Face, RGB(200, 60, 60));
        auto round = std::make_unique<CxSkinButton>();
        round->CreateEx(0, L"BUTTON", L"mask", WS_CHILD | WS_VISIBLE, RECT{516, 186, 596, 266},
                        hWnd_, 650);
        round->SetSkin(roundFace, roundFace, nullptr, nullptr, nullptr, mask, 0, 0, 0);
        round->SetTextColor(RGB(255, 255, 255));
        buttons_.push_back(std::move(round));
        // Deleted only after the last SetSkin, because the five buttons share the first four
        // bitmaps.
        for (HBITMAP b : {normal, over, down, focus, mask, roundFace}) {
            DeleteObject(b);
        }

        // In the range 0 to 1000 set below these are 0, 25 and 100 percent: an empty, a partly
        // filled and a full bar.
        const int positions[] = {0, 250, 1000};
        int y = 290;
        for (int pos : positions) {
            auto bar = std::make_unique<CProgressCtrlST>();
            bar->CreateEx(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | PBS_SMOOTH,
                          RECT{30, y, 570, y + 22}, hWnd_, 700 + static_cast<UINT>(bars_.size()));
            bar->SetBitmap(Bitmap(8, 22, Stripes, 0));
            bar->SetBkColor(RGB(4, 11, 11));
            bar->SetTextColor(RGB(255, 255, 250));
            bar->SetShowText(true);
            bar->SetRange(0, 1000);
            bar->SetStep(250);
            bar->SetPos(pos);
            bars_.push_back(std::move(bar));
            y += 30;
        }
        ::SetFocus(buttons_[4]->hWnd_);
        // TRUE would let the dialog manager set the focus itself and take it from the focus
        // button.
        return FALSE;  // focus set above
    }

private:
    std::vector<std::unique_ptr<CxSkinButton>> buttons_;
    std::vector<std::unique_ptr<CProgressCtrlST>> bars_;
};

// The layered window, with a GalleryStandard as its companion. The work runs on timers: after 700
// ms OnTimer arranges pointer and focus, 400 ms later WindowProc writes the ready file if one was
// named, and the close timer ends the dialog on its own schedule.
class GalleryTranslucent : public CTranslucentDialog {
public:
    GalleryTranslucent()
        : CTranslucentDialog(IDD_LAUNCHER_TRANSLUCENT, DemoBackground(), DemoLogo(), nullptr) {
        SetLogoPlacement(40, 40, 0, 0);
    }

protected:
    // OnTimer casts Companion() to GalleryStandard without a check, so the object made here has to
    // stay of that type.
    CStandardDialog* CreateStandardDialog() override {
        auto* companion = new GalleryStandard(this);
        companion->SetTranslucentOwner(this);
        return companion;
    }
    void InitChildren() override {
        SetTimer(kSettleTimer, 700);
        SetTimer(kCloseTimer, static_cast<UINT>(g_seconds) * 1000);
    }
    void OnTimer(UINT_PTR id) override {
        // Windows timers repeat until killed; this makes each one fire once.
        KillTimer(id);
        if (id == kCloseTimer) {
            EndDialog(IDOK);
            return;
        }
        // Raises the gallery above ordinary windows for the screenshot without moving, resizing or
        // activating it.
        SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // Hover comes from the pointer: put it over the second button.
        auto* companion = static_cast<GalleryStandard*>(Companion());
        if (CxSkinButton* hover = companion ? companion->HoverButton() : nullptr) {
            RECT r = hover->GetWindowRect();
            SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            // Gives the button a move message even if the pointer was already there. The point
            // (10, 10) is in client coordinates, inside the 90 by 36 face.
            hover->PostMessage(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
        }
        if (CxSkinButton* focus = companion ? companion->FocusButton() : nullptr) {
            ::SetFocus(focus->hWnd_);
        }
        if (!g_readyFile.empty()) {
            // Written a moment later, once the hover repaint is through.
            SetTimer(kSettleTimer + 10, 400);
        }
    }
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
        // Handled before the base class sees it. OnTimer takes an id other than kCloseTimer for
        // the settle step, so it would start this timer again and the file would not be written.
        if (msg == WM_TIMER && wp == kSettleTimer + 10) {
            KillTimer(wp);
            if (FILE* f = _wfopen(g_readyFile.c_str(), L"w")) {
                fputs("ready\n", f);
                fclose(f);
            }
            return 0;
        }
        return CTranslucentDialog::WindowProc(msg, wp, lp);
    }
};

// The striped backdrop that shows through the transparent parts.
class Backdrop : public ui::CWnd {
protected:
    BOOL OnEraseBkgnd(HDC dc) override {
        RECT r = GetClientRect();
        // A band moves right by the window's height on its way down, so the ones that fill the
        // lower left corner have to start that far left of the window. Each step of 40 holds two
        // bands of 20.
        for (int x = -r.bottom; x < r.right; x += 40) {
            for (int k = 0; k < 2; ++k) {
                HBRUSH brush = CreateSolidBrush(k ? RGB(230, 60, 90) : RGB(250, 240, 200));
                POINT band[4] = {{x + k * 20, 0},
                                 {x + k * 20 + 20, 0},
                                 {x + k * 20 + 20 + r.bottom, r.bottom},
                                 {x + k * 20 + r.bottom, r.bottom}};
                HRGN region = CreatePolygonRgn(band, 4, WINDING);
                FillRgn(dc, region, brush);
                // FillRgn takes over neither object, so both are freed for each band; otherwise
                // every repaint would use up more GDI handles.
                DeleteObject(region);
                DeleteObject(brush);
            }
        }
        // Tells Windows that the background is done, so it is not erased again.
        return TRUE;
    }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    bool flash = false;
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"--flash") {
            flash = true;
        } else if (a == L"--ready" && i + 1 < argc) {
            g_readyFile = argv[++i];
        } else if (a == L"--seconds" && i + 1 < argc) {
            g_seconds = _wtoi(argv[++i]);
        }
    }
    if (flash) {
        // Returns before GDI+ and the common controls are started; the Flash page does its own
        // setup.
        return RunFlashGallery(g_readyFile, g_seconds);
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    {
        // The scope ends both windows before GdiplusShutdown, after which GDI+ objects must not be
        // used. The backdrop comes first so that it is on screen before the gallery opens, and it
        // is destroyed last.
        Backdrop backdrop;
        int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        backdrop.CreateEx(0, nullptr, L"gallery backdrop", WS_POPUP | WS_VISIBLE, RECT{0, 0, w, h},
                          nullptr, 0);
        GalleryTranslucent gallery;
        gallery.DoModal();
    }
    Gdiplus::GdiplusShutdown(token);
    return 0;
}
