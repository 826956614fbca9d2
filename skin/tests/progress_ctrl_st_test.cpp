// CProgressCtrlST: position arithmetic, and the tiled fill and percentage text read back
// from the screen.
#include <gtest/gtest.h>

#include "skin/tests/skin_test_support.h"

#include <commctrl.h>

#include "skin/progress_ctrl_st.h"
#include "ui/tests/scripted_dialog.h"

namespace skin {
namespace {

using skintest::MakeBitmap;
using skintest::PixelBecomes;
using uitest::ScriptedDialog;

// One move of the bar: start is applied first, then either one StepIt or a SetPos to setPos. When
// stepIt is true, setPos is ignored, which is why the step cases leave it at 0.
struct PosCase {
    const char* name;
    int lower, upper, step, start;
    int setPos;  // applied after start
    bool stepIt;
    int want;
};

class ProgressPosition : public ::testing::TestWithParam<PosCase> {};

TEST_P(ProgressPosition, ClampsAndWraps) {
    const PosCase& c = GetParam();
    CProgressCtrlST bar;
    bar.SetRange(c.lower, c.upper);
    bar.SetStep(c.step);
    bar.SetPos(c.start);
    if (c.stepIt) {
        bar.StepIt();
    } else {
        bar.SetPos(c.setPos);
    }
    EXPECT_EQ(bar.GetPos(), c.want);
}

// A step beyond upper wraps by the length of the range: 900 + 250 = 1150, less 1000, gives 150,
// and 190 + 30 = 220, less the span of 100, gives 120. Landing exactly on upper does not wrap, so
// 750 + 250 stays at 1000. SetPos clamps instead of wrapping.
INSTANTIATE_TEST_SUITE_P(
    Positions, ProgressPosition,
    ::testing::Values(PosCase{"Inside", 0, 1000, 250, 0, 400, false, 400},
                      PosCase{"AboveClampsToUpper", 0, 1000, 250, 0, 1200, false, 1000},
                      PosCase{"BelowClampsToLower", 0, 1000, 250, 0, -5, false, 0},
                      PosCase{"StepFromZero", 0, 1000, 250, 0, 0, true, 250},
                      PosCase{"StepToUpperStays", 0, 1000, 250, 750, 0, true, 1000},
                      PosCase{"StepPastUpperWraps", 0, 1000, 250, 900, 0, true, 150},
                      PosCase{"WrapWithLowerBound", 100, 200, 30, 190, 0, true, 120}),
    [](const auto& info) { return std::string(info.param.name); });

// The lower bound is subtracted from both position and span: in 100 to 200, position 150 gives 50
// of 100, so 50 percent and not 75.
TEST(ProgressPercent, MeasuredFromTheLowerBound) {
    CProgressCtrlST bar;
    bar.SetRange(0, 1000);
    bar.SetPos(250);
    EXPECT_EQ(bar.Percent(), 25);
    bar.SetRange(100, 200);
    bar.SetPos(150);
    EXPECT_EQ(bar.Percent(), 50);
    bar.SetRange(5, 5);  // an empty range divides by one
    bar.SetPos(5);
    EXPECT_EQ(bar.Percent(), 0);
}

// SetBitmap reports failure as 1 and success as 0. Both a null handle and a value that no GDI call
// returned must fail, and a real bitmap must still be accepted after them.
TEST(ProgressBitmap, UnreadableBitmapIsDropped) {
    CProgressCtrlST bar;
    EXPECT_EQ(bar.SetBitmap(static_cast<HBITMAP>(nullptr), false), 1);
    EXPECT_EQ(bar.SetBitmap(reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(0x1234)), false), 1);
    EXPECT_EQ(bar.SetBitmap(skintest::MakeSolid(3, 3, RGB(1, 2, 3)), false), 0);
}

// Fill, background and text have clearly different colours, so a single pixel read from the screen
// tells which of them was painted there.
const COLORREF kFill = RGB(220, 30, 30);
const COLORREF kBack = RGB(10, 10, 120);
const COLORREF kText = RGB(255, 255, 0);

// Runs body with the template's three bars subclassed and given a 5 x 4 fill tile.
void WithBars(const std::function<void(CProgressCtrlST&, CProgressCtrlST&)>& body) {
    ScriptedDialog dlg(IDD_SKIN_TEST);
    CProgressCtrlST plain, bordered;
    dlg.onInit = [&](ScriptedDialog& d) {
        ASSERT_TRUE(plain.SubclassDlgItem(IDC_SKIN_PROGRESS, &d));
        ASSERT_TRUE(bordered.SubclassDlgItem(IDC_SKIN_PROGRESS2, &d));
        for (CProgressCtrlST* bar : {&plain, &bordered}) {
            bar->SetBitmap(MakeBitmap(5, 4, [](int, int) { return kFill; }));
            bar->SetBkColor(kBack);
            bar->SetTextColor(kText);
            bar->SetRange(0, 1000);
            bar->SetStep(250);
        }
        // The dialog is not yet on screen while it initialises, so the body waits for a timer that
        // fires once the modal loop is running.
        d.SetTimer(1, 20);
    };
    dlg.onTimer = [&](ScriptedDialog& d, UINT_PTR id) {
        // A window timer repeats until killed. Stopping it first keeps the body from being entered
        // again if messages are dispatched while it waits for a pixel.
        d.KillTimer(id);
        // The checks read the screen itself, so the dialog is raised above ordinary windows that
        // could cover the bars.
        d.SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        body(plain, bordered);
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// A RECT is passed as two points, so one call converts both corners; the null target window means
// screen coordinates.
RECT ScreenClient(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

TEST(ProgressPaint, EmptyAtZeroFullAtUpperAndAQuarterAt250) {
    WithBars([](CProgressCtrlST& bar, CProgressCtrlST&) {
        RECT r = ScreenClient(bar.hWnd_);
        int midY = (r.top + r.bottom) / 2;
        // Inner rectangle: one pixel in from the client edge.
        RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        bar.SetPos(0);
        EXPECT_TRUE(PixelBecomes(inner.left, midY, kBack, 0));
        EXPECT_TRUE(PixelBecomes(inner.right - 1, inner.top, kBack, 0));

        bar.SetPos(1000);
        bar.Invalidate();
        EXPECT_TRUE(PixelBecomes(inner.left, inner.top, kFill, 0));
        EXPECT_TRUE(PixelBecomes(inner.right - 1, inner.bottom - 1, kFill, 0));
        EXPECT_TRUE(PixelBecomes(inner.right - 1, inner.top, kFill, 0));
        // The outer ring is the background.
        EXPECT_TRUE(PixelBecomes(r.left, r.top, kBack, 0));

        bar.SetPos(250);
        bar.Invalidate();
        int width = inner.right - inner.left;
        // The fill ends at a quarter of the inner width, rounded down. With an inner width of 202
        // the fill is 202 * 25 / 100 = 50 pixels: offset 49 is still fill and offset 50 is
        // background.
        int fillEnd = inner.left + width * 25 / 100;
        EXPECT_TRUE(PixelBecomes(fillEnd - 1, inner.top, kFill, 0));
        EXPECT_TRUE(PixelBecomes(fillEnd, inner.top, kBack, 0));
    });
}

TEST(ProgressPaint, BorderIsFramedBlack) {
    WithBars([](CProgressCtrlST&, CProgressCtrlST& bordered) {
        // The native control drops WS_BORDER at creation; owners set it afterwards.
        bordered.ModifyStyle(0, WS_BORDER, SWP_FRAMECHANGED);
        RECT r = ScreenClient(bordered.hWnd_);
        bordered.SetPos(1000);
        bordered.Invalidate();
        // The layers go inwards one pixel at a time: black frame, background ring, then fill. The
        // border thus moves the fill one pixel further in than on the plain bar.
        EXPECT_TRUE(PixelBecomes(r.left, r.top, RGB(0, 0, 0), 0));
        EXPECT_TRUE(PixelBecomes(r.left + 1, r.top + 1, kBack, 0));
        EXPECT_TRUE(PixelBecomes(r.left + 2, r.top + 2, kFill, 0));
    });
}

int CountText(HWND hwnd) {
    RECT r = ScreenClient(hwnd);
    testdriver::Screenshot shot = testdriver::Screenshot::Capture(r);
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            // Only exact matches count, so glyph edges blended with the fill or background add
            // nothing to the total.
            n += shot.Pixel(x, y) == kText;
        }
    }
    return n;
}

TEST(ProgressPaint, PercentageTextOnlyWhenAskedFor) {
    WithBars([](CProgressCtrlST& bar, CProgressCtrlST&) {
        bar.SetPos(250);
        bar.Invalidate();
        RECT r = ScreenClient(bar.hWnd_);
        // Waiting for the fill first proves that the bar has been painted; otherwise a count of
        // zero could merely mean that nothing was drawn yet.
        ASSERT_TRUE(PixelBecomes(r.left + 1, r.top + 1, kFill, 0));
        EXPECT_EQ(CountText(bar.hWnd_), 0);
        bar.SetShowText(true);
        EXPECT_EQ(bar.Percent(), 25);  // drawn as "25%"
        // No Invalidate follows SetShowText, so the test relies on that call to bring about the
        // repaint.
        EXPECT_TRUE(
            testdriver::WaitUntil([&] { return CountText(bar.hWnd_) > 10; }, testdriver::kWaitMs));
    });
}

}  // namespace
}  // namespace skin
