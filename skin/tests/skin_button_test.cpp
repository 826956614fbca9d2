// CxSkinButton in a real dialog: kinds decided at subclassing, mask regions and sizes,
// the disabled look on screen, check box and radio behaviour from posted clicks, the
// address it opens, the blinking caption and the tooltip.
#include <gtest/gtest.h>

#include "skin/tests/skin_test_support.h"

#include <chrono>
#include <memory>
#include <vector>

#include <commctrl.h>

#include "skin/skin_button.h"
#include "ui/tests/scripted_dialog.h"

namespace skin {
namespace {

using skintest::MakeBitmap;
using skintest::MakeSolid;
using testdriver::PostLButton;
using testdriver::WaitUntil;
using uitest::ScriptedDialog;

constexpr UINT_PTR kRun = 1;
// Timer expiry and steady_clock round differently by a few milliseconds.
constexpr long long kTimerSlackMs = 20;

// Replaces the step that would launch an address with a list, so a test can see what the button
// asked to open, and how often, without starting a browser.
class RecordingButton : public CxSkinButton {
public:
    std::vector<std::wstring> opened;

protected:
    void ShellOpen(const std::wstring& url) override { opened.push_back(url); }
};

// Runs body inside the skin test dialog, with every button of the template subclassed.
struct ButtonHost {
    // Members are destroyed in reverse order, so the buttons go before the dialog object. Run has
    // returned from DoModal by then.
    ScriptedDialog dlg{IDD_SKIN_TEST};
    RecordingButton push, check, radio1, radio2, radio3, other;

    // Blocks until the body has finished: initialisation subclasses the buttons and starts a
    // timer, the timer runs the body once, and EndDialog then lets DoModal return IDOK. Any other
    // result fails the test.
    void Run(const std::function<void(ButtonHost&)>& body) {
        dlg.onInit = [this](ScriptedDialog& d) {
            ASSERT_TRUE(push.SubclassDlgItem(IDC_SKIN_PUSH, &d));
            ASSERT_TRUE(check.SubclassDlgItem(IDC_SKIN_CHECK, &d));
            ASSERT_TRUE(radio1.SubclassDlgItem(IDC_SKIN_RADIO1, &d));
            ASSERT_TRUE(radio2.SubclassDlgItem(IDC_SKIN_RADIO2, &d));
            ASSERT_TRUE(radio3.SubclassDlgItem(IDC_SKIN_RADIO3, &d));
            ASSERT_TRUE(other.SubclassDlgItem(IDC_SKIN_OTHER_RADIO, &d));
            // The body is put off to a timer because the dialog is not yet visible during
            // initialisation, and many tests read pixels from the screen.
            d.SetTimer(kRun, 20);
        };
        dlg.onTimer = [this, body](ScriptedDialog& d, UINT_PTR id) {
            // The timer would keep firing, and the bodies pump messages while they wait, so it has
            // to be stopped before the body runs or the body could be entered again.
            d.KillTimer(id);
            d.SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            body(*this);
            d.EndDialog(IDOK);
        };
        EXPECT_EQ(dlg.DoModal(), IDOK);
    }
};

TEST(SkinButton, SubclassingDecidesTheKindAndMakesItOwnerDrawn) {
    ButtonHost host;
    host.Run([](ButtonHost& h) {
        EXPECT_EQ(h.push.GetKind(), CxSkinButton::kPush);
        EXPECT_EQ(h.check.GetKind(), CxSkinButton::kCheckBox);
        EXPECT_EQ(h.radio1.GetKind(), CxSkinButton::kRadio);
        for (CxSkinButton* b :
             {static_cast<CxSkinButton*>(&h.push), static_cast<CxSkinButton*>(&h.check),
              static_cast<CxSkinButton*>(&h.radio2)}) {
            // Owner-draw takes the place of the button type in the style bits. After subclassing
            // the style no longer tells a check box from a radio button, so GetKind cannot be
            // answered from it.
            EXPECT_EQ(b->GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
        }
        // A push button is never checked.
        h.push.SetCheck(BST_CHECKED);
        EXPECT_EQ(h.push.GetCheck(), BST_UNCHECKED);
    });
}

// Masks: magenta is outside, any other colour inside.
struct MaskCase {
    const char* name;
    int width, height;
    std::function<COLORREF(int, int)> pixel;
    // The value expected from GetRgnBox: empty, one rectangle, or several. For an empty region the
    // box is not compared.
    int regionType;
    RECT box;
    std::vector<POINT> inside, outside;
};

const COLORREF kMagenta = RGB(255, 0, 255);

class SkinButtonMask : public ::testing::TestWithParam<MaskCase> {};

// Checks a mask twice: first the region built straight from the bitmap, then the region that a
// live button ends up with, including what shows on screen. Both use the same points, given in
// mask pixels.
TEST_P(SkinButtonMask, RegionIsTheUnionOfNonKeyRuns) {
    const MaskCase& c = GetParam();
    HBITMAP mask = MakeBitmap(c.width, c.height, c.pixel);
    HRGN region = CxSkinButton::CreateRgnFromBitmap(mask, kMagenta);
    RECT box{};
    EXPECT_EQ(GetRgnBox(region, &box), c.regionType);
    if (c.regionType != NULLREGION) {
        EXPECT_TRUE(EqualRect(&box, &c.box));
    }
    for (POINT p : c.inside) {
        EXPECT_TRUE(PtInRegion(region, p.x, p.y)) << p.x << "," << p.y;
    }
    for (POINT p : c.outside) {
        EXPECT_FALSE(PtInRegion(region, p.x, p.y)) << p.x << "," << p.y;
    }
    // The region returned by CreateRgnFromBitmap belongs to the caller. The mask is still needed
    // for the button below and is deleted at the end.
    DeleteObject(region);

    // The same mask on a live button: the window gets the region.
    ButtonHost host;
    host.Run([&](ButtonHost& h) {
        HBITMAP normal = MakeSolid(c.width, c.height, RGB(0, 0, 200));
        // Draw mode 0 with a mask gives the button the size of the mask, so mask coordinates serve
        // as window coordinates in the checks that follow.
        h.push.SetSkin(normal, nullptr, nullptr, nullptr, nullptr, mask, 0, 0, 0);
        // The caller's bitmap is deleted before anything is checked on screen, so the button must
        // be able to paint without this handle.
        DeleteObject(normal);
        testdriver::RegionInfo info = testdriver::WindowRegion(h.push.hWnd_);
        EXPECT_EQ(info.type, c.regionType);
        for (POINT p : c.inside) {
            EXPECT_TRUE(info.Contains(p.x, p.y));
        }
        // On screen: the state bitmap inside the region, never outside it.
        h.push.SetWindowText(L"");
        h.push.Invalidate();
        RECT r = h.push.GetWindowRect();
        for (POINT p : c.inside) {
            EXPECT_TRUE(skintest::PixelBecomes(r.left + p.x, r.top + p.y, RGB(0, 0, 200), 8));
        }
        for (POINT p : c.outside) {
            // Points beyond the bitmap, such as {16, 0} for a mask 16 wide, lie outside the
            // resized button altogether. What is on screen there says nothing about the cut-away
            // part, so they are skipped.
            if (p.x < c.width && p.y < c.height) {
                // The dialog's own background shows through the cut-away part.
                EXPECT_TRUE(skintest::PixelBecomes(r.left + p.x, r.top + p.y,
                                                   GetSysColor(COLOR_BTNFACE), 8));
            }
        }
    });
    DeleteObject(mask);
}

INSTANTIATE_TEST_SUITE_P(Masks, SkinButtonMask,
                         ::testing::Values(MaskCase{"AllMagentaIsEmpty",
                                                    16,
                                                    8,
                                                    [](int, int) { return kMagenta; },
                                                    NULLREGION,
                                                    RECT{},
                                                    {},
                                                    {{0, 0}, {8, 4}}},
                                           MaskCase{"AllBlackIsTheWholeBitmap",
                                                    16,
                                                    8,
                                                    [](int, int) { return RGB(0, 0, 0); },
                                                    SIMPLEREGION,
                                                    RECT{0, 0, 16, 8},
                                                    {{0, 0}, {15, 7}},
                                                    {{16, 0}, {0, 8}}},
                                           MaskCase{"BlockInTheMiddle",
                                                    20,
                                                    10,
                                                    [](int x, int y) {
                                                        // The block covers columns 2 to 6 and rows 4 to 6.
                                                        // Right and bottom of a region box are exclusive,
                                                        // hence {2, 4, 7, 7}: {6, 6} is the last pixel
                                                        // inside, while {7, 4} and {2, 7} are just outside.
                                                        return (x >= 2 && x < 7 && y >= 4 && y < 7)
                                                                   ? RGB(0, 0, 0)
                                                                   : kMagenta;
                                                    },
                                                    SIMPLEREGION,
                                                    RECT{2, 4, 7, 7},
                                                    {{2, 4}, {6, 6}},
                                                    {{1, 4}, {7, 4}, {2, 7}}},
                                           MaskCase{"RunsReachingTheRightEdgeAndGaps",
                                                    12,
                                                    3,
                                                    [](int x, int) {
                                                        // Columns 0 to 2 and 9 to 11 form two separate
                                                        // rectangles, which makes the region complex. The
                                                        // second run is ended by the bitmap's edge and not
                                                        // by a magenta pixel. The bounding box spans the
                                                        // gap, so only the points {3, 1} and {8, 1} show
                                                        // that it is cut out.
                                                        return (x < 3 || x >= 9) ? RGB(10, 10, 10)
                                                                                 : kMagenta;
                                                    },
                                                    COMPLEXREGION,
                                                    RECT{0, 0, 12, 3},
                                                    {{0, 1}, {2, 2}, {9, 0}, {11, 2}},
                                                    {{3, 1}, {8, 1}}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
    const char* name;
    short drawMode;
    bool withMask;
    bool takesMaskSize;
};

class SkinButtonSize : public ::testing::TestWithParam<SizeCase> {};

// The button and the bitmaps must differ in size for this to mean anything, so 37 by 23 is used.
// Only copy mode together with a mask resizes the button; the other combinations leave its
// rectangle as it was.
TEST_P(SkinButtonSize, DrawModeZeroWithMaskTakesTheMaskSize) {
    const SizeCase& c = GetParam();
    ButtonHost host;
    host.Run([&](ButtonHost& h) {
        RECT before = h.push.GetWindowRect();
        HBITMAP normal = MakeSolid(37, 23, RGB(0, 0, 200));
        HBITMAP mask = MakeSolid(37, 23, RGB(0, 0, 0));
        h.push.SetSkin(normal, nullptr, nullptr, nullptr, nullptr, c.withMask ? mask : nullptr,
                       c.drawMode, 0, 0);
        DeleteObject(normal);
        DeleteObject(mask);
        RECT after = h.push.GetWindowRect();
        // Resizing must keep the top-left corner where it was, whether or not the size changes.
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.top, before.top);
        if (c.takesMaskSize) {
            EXPECT_EQ(after.right - after.left, 37);
            EXPECT_EQ(after.bottom - after.top, 23);
        } else {
            EXPECT_TRUE(EqualRect(&before, &after));
        }
        // The mode is limited to 0 through 2: 7 becomes 2 and -3 becomes 0.
        EXPECT_EQ(h.push.GetDrawMode(), std::min<short>(std::max<short>(c.drawMode, 0), 2));
    });
}

// The last case shows that the size follows the clamped mode: -3 counts as 0, so with a mask the
// button is resized just as for an explicit 0. The 7 ends as 2 and keeps the old size.
INSTANTIATE_TEST_SUITE_P(Sizes, SkinButtonSize,
                         ::testing::Values(SizeCase{"CopyWithMask", 0, true, true},
                                           SizeCase{"CopyWithoutMask", 0, false, false},
                                           SizeCase{"StretchWithMask", 1, true, false},
                                           SizeCase{"ModeClampedToTile", 7, true, false},
                                           SizeCase{"NegativeModeClampedToCopy", -3, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Number of screen pixels of each colour within one button. The counts are independent, so a pixel
// would be counted twice if two of the colours were equal.
struct Census {
    int normal = 0, grey = 0, light = 0, caption = 0;
};

// Takes one screenshot and counts in that, so all four numbers describe the same moment. Each
// comparison adds 0 or 1, and only exact colours count.
Census CountColours(HWND button, COLORREF normal, COLORREF caption) {
    RECT r{};
    GetWindowRect(button, &r);
    testdriver::Screenshot shot = testdriver::Screenshot::Capture(r);
    Census census;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            COLORREF c = shot.Pixel(x, y);
            census.normal += c == normal;
            census.grey += c == GetSysColor(COLOR_GRAYTEXT);
            census.light += c == GetSysColor(COLOR_BTNHIGHLIGHT);
            census.caption += c == caption;
        }
    }
    return census;
}

TEST(SkinButton, DisabledWithoutDisabledBitmapShowsNormalWithEmbossedCaption) {
    ButtonHost host;
    host.Run([](ButtonHost& h) {
        const COLORREF blue = RGB(0, 0, 200), red = RGB(200, 0, 0);
        HBITMAP normal = MakeSolid(8, 8, blue);
        HBITMAP down = MakeSolid(8, 8, red);
        // Mode 1 stretches the 8 by 8 bitmap over the whole button, so a pixel near the corner has
        // its colour whatever the size of the button. The slot for a disabled bitmap is left null,
        // which is the case under test.
        h.push.SetSkin(normal, down, nullptr, nullptr, nullptr, nullptr, 1, 0, 0);
        DeleteObject(normal);
        DeleteObject(down);
        h.push.SetWindowText(L"WWWW");
        h.push.SetTextColor(RGB(255, 255, 0));
        h.push.EnableWindow(FALSE);
        h.push.Invalidate();
        RECT r = h.push.GetWindowRect();
        EXPECT_TRUE(skintest::PixelBecomes(r.left + 1, r.top + 1, blue, 0));
        Census disabled = CountColours(h.push.hWnd_, blue, RGB(255, 255, 0));
        // The normal bitmap must still show, the caption must appear in both the grey-text and the
        // highlight colour, which together give the embossed look, and its own yellow must be
        // gone.
        EXPECT_GT(disabled.normal, 0);
        EXPECT_GT(disabled.grey, 0);
        EXPECT_GT(disabled.light, 0);
        EXPECT_EQ(disabled.caption, 0);

        // Enabled again: the caption colour, no embossing.
        h.push.EnableWindow(TRUE);
        h.push.Invalidate();
        // Waits for the caption colour and not for blue, because blue was already on screen while
        // the button was disabled and would prove no repaint.
        EXPECT_TRUE(WaitUntil(
            [&] { return CountColours(h.push.hWnd_, blue, RGB(255, 255, 0)).caption > 0; },
            testdriver::kWaitMs));
        Census enabled = CountColours(h.push.hWnd_, blue, RGB(255, 255, 0));
        EXPECT_EQ(enabled.grey, 0);
        EXPECT_GT(enabled.normal, 0);

        // Checked shows the down bitmap.
        h.check.SetSkin(MakeSolid(8, 8, blue), MakeSolid(8, 8, red), nullptr, nullptr, nullptr,
                        nullptr, 1, 0, 0);
        h.check.SetCheck(BST_CHECKED);
        RECT c = h.check.GetWindowRect();
        // Red is the down bitmap and blue the normal one, so this pixel tells which of the two a
        // checked box uses.
        EXPECT_TRUE(skintest::PixelBecomes(c.left + 1, c.top + 1, red, 0));
    });
}

TEST(SkinButton, SetSkinDefaultsToUnscaledCopyWithoutBorder) {
    ButtonHost host;
    host.Run([](ButtonHost& h) {
        // Before any skin: stretch, no border.
        EXPECT_EQ(h.push.GetDrawMode(), 1);
        EXPECT_EQ(h.push.GetBorder(), 0);
        const COLORREF blue = RGB(0, 0, 200);
        HBITMAP normal = MakeSolid(6, 6, blue);
        // The arguments after the mask are left out on purpose: their defaults must change the
        // draw mode from the initial 1 to 0.
        h.push.SetSkin(normal, normal, normal, nullptr, nullptr, nullptr);
        DeleteObject(normal);
        EXPECT_EQ(h.push.GetDrawMode(), 0);
        EXPECT_EQ(h.push.GetBorder(), 0);

        // On screen: the bitmap at its own size from the top-left corner, the corner
        // pixel its own colour (no edge), and nothing of it beyond its size.
        h.push.SetWindowText(L"");
        h.push.Invalidate();
        RECT r = h.push.GetWindowRect();
        // The checks below need room: (5, 5) is the last pixel of the 6 by 6 bitmap, and (9, 9)
        // must lie past the bitmap but still within the button.
        ASSERT_GT(r.right - r.left, 12);
        ASSERT_GT(r.bottom - r.top, 12);
        EXPECT_TRUE(skintest::PixelBecomes(r.left, r.top, blue, 0));
        EXPECT_TRUE(skintest::PixelBecomes(r.left + 5, r.top + 5, blue, 0));
        // A single read is enough here, since the two checks above have already waited until the
        // bitmap was on screen.
        COLORREF beyond = testdriver::ScreenPixel(r.left + 9, r.top + 9);
        EXPECT_FALSE(testdriver::ColorNear(beyond, blue, 8));

        // Asked for explicitly, stretch and border still apply.
        HBITMAP again = MakeSolid(6, 6, blue);
        h.push.SetSkin(again, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 1);
        DeleteObject(again);
        EXPECT_EQ(h.push.GetDrawMode(), 1);
        EXPECT_EQ(h.push.GetBorder(), 1);
    });
}

TEST(SkinButton, CheckBoxTogglesOncePerClickReleasedOverIt) {
    ButtonHost host;
    host.Run([](ButtonHost& h) {
        HWND b = h.check.hWnd_;
        auto checked = [&] { return h.check.GetCheck(); };
        // Presses at (5, 5) and releases at the given client point. The messages are only posted,
        // so they are pumped for 50 ms before the state is read; a click that should change
        // nothing leaves no change to wait for.
        auto click = [&](POINT up) {
            PostLButton(b, WM_LBUTTONDOWN, 5, 5);
            PostLButton(b, WM_LBUTTONUP, up.x, up.y);
            testdriver::Pump(50);
        };
        ASSERT_EQ(checked(), BST_UNCHECKED);
        click(POINT{5, 5});
        EXPECT_EQ(checked(), BST_CHECKED);
        click(POINT{6, 4});
        EXPECT_EQ(checked(), BST_UNCHECKED);
        // Negative x is left of the button and, below, y = 500 is far under it. The release is
        // still delivered to the button because it is posted to its window, so the button itself
        // has to compare the point with its own area.
        click(POINT{-20, 5});  // released outside
        EXPECT_EQ(checked(), BST_UNCHECKED);
        click(POINT{5, 500});
        EXPECT_EQ(checked(), BST_UNCHECKED);
        // The space bar toggles like a click.
        h.check.PostMessage(WM_KEYDOWN, VK_SPACE, 1);
        testdriver::Pump(50);
        EXPECT_EQ(checked(), BST_CHECKED);
    });
}

TEST(SkinButton, CheckingARadioUnchecksItsGroupOnly) {
    ButtonHost host;
    host.Run([](ButtonHost& h) {
        // Sets the radio button of the other group before the clicks, so that a click which clears
        // too much would be noticed at the end.
        h.other.SetCheck(BST_CHECKED);
        PostLButton(h.radio1.hWnd_, WM_LBUTTONDOWN, 5, 5);
        PostLButton(h.radio1.hWnd_, WM_LBUTTONUP, 5, 5);
        EXPECT_TRUE(
            WaitUntil([&] { return h.radio1.GetCheck() == BST_CHECKED; }, testdriver::kWaitMs));
        PostLButton(h.radio3.hWnd_, WM_LBUTTONDOWN, 5, 5);
        PostLButton(h.radio3.hWnd_, WM_LBUTTONUP, 5, 5);
        // Both conditions are awaited together: the newly clicked button is checked and the
        // earlier one in its group is cleared.
        EXPECT_TRUE(WaitUntil(
            [&] { return h.radio3.GetCheck() == BST_CHECKED && h.radio1.GetCheck() == 0; },
            testdriver::kWaitMs));
        EXPECT_EQ(h.radio2.GetCheck(), BST_UNCHECKED);
        // Another group is left alone; clicking a checked radio keeps it checked.
        EXPECT_EQ(h.other.GetCheck(), BST_CHECKED);
        PostLButton(h.radio3.hWnd_, WM_LBUTTONDOWN, 5, 5);
        PostLButton(h.radio3.hWnd_, WM_LBUTTONUP, 5, 5);
        testdriver::Pump(50);
        EXPECT_EQ(h.radio3.GetCheck(), BST_CHECKED);
    });
}

// given is passed to SetURL, stored is what GetURL must return, and opened tells whether a click
// may pass the address on.
struct UrlCase {
    const char* name;
    const wchar_t* given;
    const wchar_t* stored;
    bool opened;
};

class SkinButtonUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(SkinButtonUrl, StoredWithAmpersandsAndOpenedOnPressWhenWeb) {
    const UrlCase& c = GetParam();
    ButtonHost host;
    host.Run([&](ButtonHost& h) {
        h.push.SetURL(c.given);
        EXPECT_EQ(h.push.GetURL(), c.stored);
        PostLButton(h.push.hWnd_, WM_LBUTTONDOWN, 5, 5);
        PostLButton(h.push.hWnd_, WM_LBUTTONUP, 5, 5);
        // Whether an address was opened can only be judged after the click has been handled.
        // Several cases expect nothing to happen, so the test pumps for a fixed time and does not
        // wait for a result.
        testdriver::Pump(50);
        if (c.opened) {
            // One press and release must open the address exactly once, and in its stored form,
            // after the semicolons have been replaced.
            ASSERT_EQ(h.push.opened.size(), 1u);
            EXPECT_EQ(h.push.opened[0], c.stored);
        } else {
            EXPECT_TRUE(h.push.opened.empty());
        }
    });
}

// Both semicolons in the first address are replaced, and the command case shows that this happens
// to text that is no web address too. The upper-case HTTPS case is opened and stored with its case
// unchanged, so the scheme is matched without regard to case. A local file, a command, a bare
// target name and an empty string open nothing.
INSTANTIATE_TEST_SUITE_P(
    Urls, SkinButtonUrl,
    ::testing::Values(UrlCase{"SemicolonsBecomeAmpersands", L"http://h.example/p?a=1;b=2;c=3",
                              L"http://h.example/p?a=1&b=2&c=3", true},
                      UrlCase{"Https", L"HTTPS://h.example/", L"HTTPS://h.example/", true},
                      UrlCase{"EmptyOpensNothing", L"", L"", false},
                      UrlCase{"BlankTargetIsNotAnAddress", L"_blank", L"_blank", false},
                      UrlCase{"LocalFilesAreNotOpened", L"file:///c:/windows/notepad.exe",
                              L"file:///c:/windows/notepad.exe", false},
                      UrlCase{"CommandsAreNotOpened", L"cmd.exe;/c calc", L"cmd.exe&/c calc",
                              false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SkinButton, BlinkAlternatesEveryHalfSecondAndRestoresTheCaption) {
    ButtonHost host;
    host.Run([](ButtonHost& h) {
        h.push.SetWindowText(L"Play");
        // The clock is read before blinking starts, so the measured time can only be longer than
        // the time the timer has run, never shorter.
        auto start = std::chrono::steady_clock::now();
        h.push.SetBlink(true);
        EXPECT_TRUE(h.push.IsBlinking());
        EXPECT_EQ(h.push.GetWindowText(), L"Play");
        // A timer never fires early, so the k-th change comes at k half seconds or later.
        // A late message only delays it: the timer keeps its schedule, so a busy machine
        // cannot make the blink look faster, and a one-second blink could not reach the
        // seventh change before 7 s.
        const int kChanges = 7;  // ends on the empty caption
        long long at = 0;
        for (int k = 1; k <= kChanges; ++k) {
            // The blink starts from the visible caption, so odd changes empty it and even ones
            // bring it back.
            const wchar_t* want = k % 2 ? L"" : L"Play";
            ASSERT_TRUE(
                WaitUntil([&] { return h.push.GetWindowText() == want; }, testdriver::kWaitMs))
                << "change " << k;
            at = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
            // The lower bound grows with each change: the third may not be seen before 3 * 500 -
            // 20 = 1480 ms.
            EXPECT_GE(at, 500 * k - kTimerSlackMs) << "change " << k;
        }
        // Seven half-second changes take about 3500 ms, so the limit of 7000 ms leaves the same
        // again for delays.
        EXPECT_LT(at, 1000 * kChanges) << "blinks once a second or slower";
        // Stopped while the caption is empty: it comes back and stays.
        h.push.SetBlink(false);
        EXPECT_FALSE(h.push.IsBlinking());
        EXPECT_EQ(h.push.GetWindowText(), L"Play");
        testdriver::Pump(1200);
        EXPECT_EQ(h.push.GetWindowText(), L"Play");
    });
}

// The tooltip windows of this thread.
std::vector<HWND> ThreadTooltips() {
    std::vector<HWND> found;
    // The callback is a plain function pointer and cannot capture anything, so the list travels
    // through the LPARAM. Returning TRUE keeps the enumeration going to the last window.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM list) -> BOOL {
            wchar_t name[64];
            // Window class names are not case-sensitive, hence the comparison that ignores case.
            if (GetClassNameW(w, name, 64) && lstrcmpiW(name, TOOLTIPS_CLASSW) == 0) {
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The tooltip window comes with the first mouse move over the button, not before (a start
// makes many buttons and shows few tips), and only once: later texts update its one tool.
TEST(SkinButton, ToolTipIsMadeAtTheFirstHoverOnceAndUpdated) {
    ButtonHost host;
    host.Run([](ButtonHost& h) {
        EXPECT_EQ(h.push.GetToolTipText(), L"");
        // The thread may already have tooltip windows, so later checks compare with this count and
        // not with zero.
        size_t before = ThreadTooltips().size();
        h.push.SetToolTipText(L"Open the forum");
        h.push.SetToolTipText(L"Open the shop");
        EXPECT_EQ(h.push.GetToolTipText(), L"Open the shop");
        // Two texts have been set by now, yet no window may have been made for either.
        EXPECT_EQ(ThreadTooltips().size(), before);

        // The button relays a mouse move over it to the tooltip, made now, which then shows
        // the latest text.
        RECT r;
        GetWindowRect(h.push.hWnd_, &r);
        // A posted mouse message does not move the pointer, so the real cursor is placed over the
        // button as well, to match what the message reports.
        SetCursorPos(r.left + 3, r.top + 3);
        PostLButton(h.push.hWnd_, WM_MOUSEMOVE, 3, 3);
        EXPECT_TRUE(
            WaitUntil([&] { return ThreadTooltips().size() == before + 1; }, testdriver::kWaitMs));
        std::vector<HWND> created = ThreadTooltips();
        HWND tip = nullptr;
        for (HWND w : created) {
            // Picks the tooltip that has a tool registered; windows without one cannot be the
            // button's. The count of 1 checked below shows that setting two texts did not register
            // two tools.
            if (SendMessageW(w, TTM_GETTOOLCOUNT, 0, 0) > 0) {
                tip = w;
            }
        }
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
        EXPECT_EQ(h.push.GetToolTipText(), L"Open the shop");
        EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(tip) != FALSE; }, testdriver::kWaitMs));

        // The same window with its one tool: only the text changes.
        h.push.SetToolTipText(L"Open the forum");
        EXPECT_EQ(h.push.GetToolTipText(), L"Open the forum");
        // Sent and not posted: within one thread SendMessage calls the window procedure directly,
        // so the checks need no waiting.
        SendMessageW(h.push.hWnd_, WM_MOUSEMOVE, 0, MAKELPARAM(4, 4));  // handled on return
        // Compares the handles and not just their number, so a tooltip destroyed and made anew
        // would be noticed.
        EXPECT_EQ(ThreadTooltips(), created);
        EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    });
}

}  // namespace
}  // namespace skin
