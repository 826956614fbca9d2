// The layered dialog pair in real windows: its size comes from the background image,
// the logo placement, the companion following moves and sizes, OK/Cancel on the
// companion closing both, colour-key transparency on screen, and buffered rendering.
#include <gtest/gtest.h>

#include "skin/tests/skin_test_support.h"

#include <functional>
#include <vector>

#include "res/resource.h"
#include "skin/translucent_dialog.h"

namespace skin {
namespace {

using skintest::MakeImage;
using skintest::PixelBecomes;
using testdriver::WaitUntil;

constexpr COLORREF kKey = RGB(0, 255, 0);
constexpr UINT_PTR kRun = 1;
constexpr UINT_PTR kWatchdog = 2;
constexpr int kTimedOut = -77;

skintest::GdiplusSession g_gdiplus;

class CountingItem : public CRenderItem {
public:
    int renders = 0;
    void Render(Gdiplus::Graphics&) override { ++renders; }
};

// The companion of the tests: the launcher's template with one ordinary button.
class TestStandard : public CStandardDialog {
public:
    explicit TestStandard(ui::CWnd* parent)
        : CStandardDialog(IDD_LAUNCHER_STANDARD, kKey, parent) {}
    static inline int released = 0;
    RECT buttonRect{20, 20, 120, 60};
    void ReleaseChildren() override { ++released; }

protected:
    BOOL OnInitDialog() override {
        CStandardDialog::OnInitDialog();
        CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, buttonRect.left,
                        buttonRect.top, buttonRect.right - buttonRect.left,
                        buttonRect.bottom - buttonRect.top, hWnd_,
                        reinterpret_cast<HMENU>(UINT_PTR{500}), nullptr, nullptr);
        return TRUE;
    }
};

// The test's translucent window: runs `script` from a timer once it is shown, and ends
// itself with kTimedOut when the script hangs.
class TestTranslucent : public CTranslucentDialog {
public:
    TestTranslucent(Gdiplus::Image* background, Gdiplus::Image* logo)
        : CTranslucentDialog(IDD_LAUNCHER_TRANSLUCENT, background, logo, nullptr) {}

    std::function<void(TestTranslucent&)> script;
    std::vector<CRenderItem*> children;
    std::vector<UINT> sysCommands;
    TestStandard* standard = nullptr;
    bool raise = true;

    using CTranslucentDialog::OnLButtonDown;

protected:
    CStandardDialog* CreateStandardDialog() override {
        standard = new TestStandard(this);
        standard->SetTranslucentOwner(this);
        return standard;
    }
    void InitChildren() override {
        for (CRenderItem* item : children) {
            RegisterChild(item);
        }
        SetTimer(kRun, 30);
        SetTimer(kWatchdog, testdriver::kWatchdogMs);
    }
    void OnTimer(UINT_PTR id) override {
        KillTimer(id);
        if (id == kWatchdog) {
            EndDialog(kTimedOut);
        } else if (script) {
            // Over whatever else is on screen; no window manager raises it.
            if (raise) {
                SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            }
            script(*this);
        }
    }
    void OnSysCommand(UINT id, LPARAM) override { sysCommands.push_back(id); }
};

Gdiplus::Bitmap* Opaque(int w, int h, Gdiplus::ARGB argb) {
    return MakeImage(w, h, [argb](int, int) { return argb; });
}

RECT Rect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

struct PlacementCase {
    const char* name;
    bool centered;
};

class TranslucentPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(TranslucentPlacement, WindowTakesTheBackgroundSizeAndTheCompanionCoversIt) {
    TestTranslucent dlg(Opaque(400, 300, 0xFF2040C0), nullptr);
    dlg.SetCenterAligned(GetParam().centered);
    dlg.script = [](TestTranslucent& d) {
        RECT r = Rect(d.hWnd_);
        EXPECT_EQ(r.right - r.left, 400);
        EXPECT_EQ(r.bottom - r.top, 300);
        RECT c = Rect(d.Companion()->hWnd_);
        EXPECT_EQ(c.left, r.left);
        EXPECT_EQ(c.top, r.top);
        EXPECT_EQ(c.right, r.right);
        EXPECT_EQ(c.bottom, r.bottom);
        EXPECT_FALSE(d.GetStyle() & WS_CAPTION);
        EXPECT_TRUE(d.GetStyle() & WS_POPUP);
        EXPECT_TRUE(d.GetExStyle() & WS_EX_LAYERED);
        EXPECT_TRUE(d.Companion()->GetExStyle() & WS_EX_LAYERED);
        EXPECT_TRUE(d.Companion()->IsWindowVisible());
        if (GetParam().centered) {
            RECT work{};
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            // Centred as a window with the template's caption would be.
            RECT frame{0, 0, 400, 300};
            AdjustWindowRect(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE);
            EXPECT_EQ(r.left,
                      work.left + (work.right - work.left - (frame.right - frame.left)) / 2);
            EXPECT_EQ(r.top, work.top + (work.bottom - work.top - (frame.bottom - frame.top)) / 2);
        }
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

INSTANTIATE_TEST_SUITE_P(Placement, TranslucentPlacement,
                         ::testing::Values(PlacementCase{"Centered", true},
                                           PlacementCase{"AtTemplatePosition", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TranslucentDialog, CompanionFollowsMovesAndSizes) {
    TestTranslucent dlg(Opaque(400, 300, 0xFF2040C0), nullptr);
    dlg.script = [](TestTranslucent& d) {
        HWND companion = d.Companion()->hWnd_;
        d.MoveWindow(137, 91, 400, 300);
        EXPECT_TRUE(WaitUntil([&] { return Rect(companion).left == 137; }, testdriver::kWaitMs));
        EXPECT_EQ(Rect(companion).top, 91);
        d.SetWindowPos(nullptr, 0, 0, 320, 180, SWP_NOMOVE | SWP_NOZORDER);
        RECT c = Rect(companion);
        EXPECT_EQ(c.right - c.left, 320);
        EXPECT_EQ(c.bottom - c.top, 180);
        EXPECT_EQ(c.left, 137);
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

struct CloseCase {
    const char* name;
    WPARAM command;
};

class CompanionCloses : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CompanionCloses, BothWindowsGo) {
    TestTranslucent dlg(Opaque(400, 300, 0xFF2040C0), nullptr);
    HWND translucent = nullptr, companion = nullptr;
    dlg.script = [&](TestTranslucent& d) {
        translucent = d.hWnd_;
        companion = d.Companion()->hWnd_;
        ::PostMessageW(companion, WM_COMMAND, MAKEWPARAM(GetParam().command, BN_CLICKED), 0);
    };
    // The translucent window is closed (WM_CLOSE), which a dialog turns into Cancel.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(IsWindow(translucent));
    EXPECT_FALSE(IsWindow(companion));
}

INSTANTIATE_TEST_SUITE_P(Commands, CompanionCloses,
                         ::testing::Values(CloseCase{"Ok", IDOK}, CloseCase{"Cancel", IDCANCEL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TranslucentDialog, DestructionReleasesTheCompanionOnce) {
    TestStandard::released = 0;
    {
        TestTranslucent dlg(Opaque(100, 80, 0xFF2040C0), nullptr);
        dlg.script = [](TestTranslucent& d) { d.EndDialog(IDOK); };
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(TestStandard::released, 0);
    }
    EXPECT_EQ(TestStandard::released, 1);
}

// On screen: the backdrop shows through the background's transparent half and through
// the companion's key colour; the companion's button stays opaque; the logo is drawn
// at its own size when the configured width is 0, stretched otherwise.
struct LogoCase {
    const char* name;
    int width, height;  // placement; 0 = own size
    int drawnWidth, drawnHeight;
};

class TranslucentScreen : public ::testing::TestWithParam<LogoCase> {};

TEST_P(TranslucentScreen, AlphaColourKeyAndLogoOnScreen) {
    const LogoCase& c = GetParam();
    const COLORREF backdropColor = RGB(200, 40, 160);
    skintest::Backdrop backdrop(backdropColor);
    ASSERT_TRUE(backdrop.Show(RECT{0, 0, 700, 500}));
    // Left half fully transparent, right half opaque blue; the logo is opaque yellow.
    auto* background = MakeImage(
        400, 300, [](int x, int) -> Gdiplus::ARGB { return x < 200 ? 0x00000000 : 0xFF0000C0; });
    auto* logo = MakeImage(20, 10, [](int, int) -> Gdiplus::ARGB { return 0xFFFFFF00; });
    TestTranslucent dlg(background, logo);
    dlg.SetCenterAligned(false);
    dlg.SetLogoPlacement(250, 200, c.width, c.height);
    dlg.script = [&](TestTranslucent& d) {
        d.MoveWindow(50, 40, 400, 300);
        d.UpdateView();
        const int ox = 50, oy = 40;
        RECT button = d.standard->buttonRect;
        // Transparent background under the companion's key colour: the backdrop.
        EXPECT_TRUE(PixelBecomes(ox + 150, oy + 150, backdropColor));
        // Opaque background under the key colour: the background image.
        EXPECT_TRUE(PixelBecomes(ox + 300, oy + 50, RGB(0, 0, 192)));
        // The companion's control is opaque over the transparent half.
        COLORREF face = GetSysColor(COLOR_BTNFACE);
        EXPECT_TRUE(
            PixelBecomes(ox + (button.left + button.right) / 2, oy + button.top + 5, face, 24));
        // Inside the logo near its far corner, and beyond its drawn size (a stretched
        // image's edge pixel is interpolated, hence the margin of two).
        EXPECT_TRUE(PixelBecomes(ox + 252, oy + 202, RGB(255, 255, 0)));
        EXPECT_TRUE(PixelBecomes(ox + 250 + c.drawnWidth - 3, oy + 200 + c.drawnHeight - 3,
                                 RGB(255, 255, 0)));
        EXPECT_TRUE(PixelBecomes(ox + 250 + c.drawnWidth + 2, oy + 202, RGB(0, 0, 192)));
        EXPECT_TRUE(PixelBecomes(ox + 252, oy + 200 + c.drawnHeight + 2, RGB(0, 0, 192)));
        EXPECT_TRUE(PixelBecomes(ox + 248, oy + 202, RGB(0, 0, 192)));
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

INSTANTIATE_TEST_SUITE_P(Logo, TranslucentScreen,
                         ::testing::Values(LogoCase{"OwnSizeWhenWidthIsZero", 0, 30, 20, 10},
                                           LogoCase{"OwnSizeWhenHeightIsZero", 40, 0, 20, 10},
                                           LogoCase{"StretchedToPlacement", 40, 30, 40, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

// Shown the ordinary way, with nothing restacked afterwards, the companion's control is
// over the owner's background on screen.
TEST(TranslucentDialog, CompanionIsAboveItsOwnerOnceShown) {
    skintest::Backdrop backdrop(RGB(200, 40, 160));
    ASSERT_TRUE(backdrop.Show(RECT{0, 0, 700, 500}));
    TestTranslucent dlg(Opaque(400, 300, 0xFF0000C0), nullptr);
    dlg.raise = false;
    dlg.SetCenterAligned(false);
    dlg.script = [&](TestTranslucent& d) {
        RECT window = Rect(d.hWnd_);
        RECT button = d.standard->buttonRect;
        EXPECT_TRUE(PixelBecomes(window.left + (button.left + button.right) / 2,
                                 window.top + button.top + 5, GetSysColor(COLOR_BTNFACE), 24));
        EXPECT_TRUE(PixelBecomes(window.left + 300, window.top + 200, RGB(0, 0, 192)));
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST(TranslucentDialog, BufferedEventsRedrawOnceAtTheEnd) {
    CountingItem item, hidden;
    hidden.SetVisible(false);
    TestTranslucent dlg(Opaque(100, 80, 0xFF2040C0), nullptr);
    dlg.children = {&item, &hidden};
    dlg.script = [&](TestTranslucent& d) {
        EXPECT_EQ(item.Listener(), &d);
        EXPECT_EQ(item.renders, 1);  // the first view
        item.NotifyChanged();
        EXPECT_EQ(item.renders, 2);
        d.StartBuffered();
        item.NotifyChanged();
        item.NotifyChanged();
        item.NotifyChanged();
        EXPECT_EQ(item.renders, 2);
        d.EndBuffered();
        EXPECT_EQ(item.renders, 3);
        d.EndBuffered();  // not buffered any more: nothing
        EXPECT_EQ(item.renders, 3);
        d.StartBuffered();
        d.StartBuffered();  // ends the first buffering with one redraw
        EXPECT_EQ(item.renders, 4);
        d.EndBuffered();
        EXPECT_EQ(item.renders, 5);
        d.UnregisterChild(&item);
        EXPECT_EQ(item.Listener(), nullptr);
        item.NotifyChanged();
        d.UpdateView();
        EXPECT_EQ(item.renders, 5);
        EXPECT_EQ(hidden.renders, 0);
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

struct DragCase {
    const char* name;
    bool draggable;
    size_t commands;
};

class TranslucentDrag : public ::testing::TestWithParam<DragCase> {};

TEST_P(TranslucentDrag, PressStartsTheSystemMoveOnlyWhenDraggable) {
    TestTranslucent dlg(Opaque(100, 80, 0xFF2040C0), nullptr);
    dlg.SetDraggable(GetParam().draggable);
    dlg.script = [](TestTranslucent& d) {
        d.OnLButtonDown(MK_LBUTTON, POINT{5, 5});
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(dlg.sysCommands.size(), GetParam().commands);
    if (GetParam().commands) {
        EXPECT_EQ(dlg.sysCommands[0], 0xF012u);
    }
}

INSTANTIATE_TEST_SUITE_P(Drag, TranslucentDrag,
                         ::testing::Values(DragCase{"Draggable", true, 1},
                                           DragCase{"Fixed", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace skin
