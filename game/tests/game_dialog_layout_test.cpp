// The game window's geometry and decisions: frame pieces, button and control places in
// each mode, the frame hit test, sizing limits, the first restore, the function-key
// filter, the settings menu and the Flash installation address.
#include <gtest/gtest.h>

#include "game/game_dialog_layout.h"

namespace {

using game::DisplayMode;
using game::FrameSizes;
using game::Rect;
using game::RectAt;

// Every piece a different size, so that a swapped index shows.
FrameSizes Frame() {
    FrameSizes f;
    // Index 0 is filler, since pieces are numbered from 1: top left, top, top right, left, right,
    // bottom left, bottom, bottom right. The four edge pieces are 1 pixel long in the direction in
    // which they are stretched.
    const int w[9] = {0, 11, 1, 13, 4, 3, 6, 1, 8};
    const int h[9] = {0, 30, 28, 32, 1, 1, 7, 5, 9};
    for (int i = 0; i < 9; ++i) {
        f.w[i] = w[i];
        f.h[i] = h[i];
    }
    return f;
}

struct PieceCase {
    int piece;
    Rect rect;
};

TEST(GameDialogLayout, PiecesAreStretchedToTheirPlaces) {
    const int W = 800, H = 600;
    // Corners keep their own size and the edges fill the gap between them. The top piece is 800 -
    // 11 - 13 = 776 wide. The right piece starts below the 32-pixel corner and is 600 - 32 - 9 =
    // 559 high.
    for (const PieceCase& c : {
             PieceCase{1, RectAt(0, 0, 11, 30)},
             PieceCase{2, RectAt(11, 0, 800 - 11 - 13, 28)},
             PieceCase{3, RectAt(800 - 13, 0, 13, 32)},
             PieceCase{4, RectAt(0, 30, 4, 600 - 30 - 7)},
             PieceCase{5, RectAt(800 - 3, 32, 3, 600 - 32 - 9)},
             PieceCase{6, RectAt(0, 600 - 7, 6, 7)},
             PieceCase{7, RectAt(6, 600 - 5, 800 - 6 - 8, 5)},
             PieceCase{8, RectAt(800 - 8, 600 - 9, 8, 9)},
         }) {
        EXPECT_EQ(game::PieceRect(c.piece, W, H, Frame()), c.rect) << "piece " << c.piece;
    }
    // Maximised, the caption runs the full width, with no room left for corners, and keeps the
    // height of piece 2.
    EXPECT_EQ(game::MaximizedCaptionRect(1280, Frame()), RectAt(0, 0, 1280, 28));
}

TEST(GameDialogLayout, ButtonCountsFromTheRightEdge) {
    FrameSizes f = Frame();  // right edge 3 pixels wide
    // x = -28: 31 pixels from the right restored, 28 maximised.
    EXPECT_EQ(game::ButtonLeft(800, -28, false, f), 800 - 31);
    EXPECT_EQ(game::ButtonLeft(1280, -28, true, f), 1280 - 28);
    // 800 - 100 - 3 = 697: the right edge's width is taken off as well, because the window is not
    // maximised.
    EXPECT_EQ(game::ButtonLeft(800, -100, false, f), 697);
}

TEST(GameDialogLayout, ControlFillsWhatTheFrameLeaves) {
    FrameSizes f = Frame();
    // The insets come from the edge pieces, not the corners: 28 at the top although the corners
    // are 30 and 32 high. Maximised, just the caption is taken off (800 - 28 = 772), and full
    // screen takes off nothing.
    EXPECT_EQ(game::ControlRect(DisplayMode::Normal, 800, 600, f),
              RectAt(4, 28, 800 - 4 - 3, 600 - 28 - 5));
    EXPECT_EQ(game::ControlRect(DisplayMode::Maximized, 1280, 800, f), RectAt(0, 28, 1280, 772));
    EXPECT_EQ(game::ControlRect(DisplayMode::FullScreen, 1280, 800, f), RectAt(0, 0, 1280, 800));
}

struct HitCase {
    const char* name;
    int x, y;
    DisplayMode mode;
    int hit;
};

class FrameHitTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(FrameHitTest, FirstMatchingRuleWins) {
    const HitCase& c = GetParam();
    // The window is 800 by 600 but does not start at 0, so a test that forgot to subtract its
    // origin would fail.
    const Rect window{100, 50, 900, 650};
    EXPECT_EQ(game::FrameHitTest(c.x, c.y, window, c.mode, Frame()), c.hit);
}

// The inner limits are inclusive: the left edge is 4 wide, yet x = 104 still hits it and 105 does
// not. The top left corner likewise reaches 100 + 11 = 111 and 50 + 30 = 80. Corners must be tried
// before edges, since the point 100, 50 also lies within the left edge's range. The top edge
// between the corners counts as client, and so does the whole frame when maximised or in full
// screen.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameHitTest,
    ::testing::Values(
        HitCase{"TopLeftCorner", 100, 50, DisplayMode::Normal, game::kHitTopLeft},
        HitCase{"TopLeftCornerInnerEdge", 111, 80, DisplayMode::Normal, game::kHitTopLeft},
        HitCase{"TopRightCorner", 899, 50, DisplayMode::Normal, game::kHitTopRight},
        HitCase{"TopRightCornerInnerEdge", 887, 82, DisplayMode::Normal, game::kHitTopRight},
        HitCase{"BottomLeftCorner", 100, 649, DisplayMode::Normal, game::kHitBottomLeft},
        HitCase{"BottomRightCorner", 899, 649, DisplayMode::Normal, game::kHitBottomRight},
        HitCase{"LeftEdge", 104, 300, DisplayMode::Normal, game::kHitLeft},
        HitCase{"RightEdge", 897, 300, DisplayMode::Normal, game::kHitRight},
        HitCase{"BottomEdge", 500, 645, DisplayMode::Normal, game::kHitBottom},
        HitCase{"TopEdgeIsCaption", 500, 50, DisplayMode::Normal, game::kHitClient},
        HitCase{"Inside", 500, 300, DisplayMode::Normal, game::kHitClient},
        HitCase{"JustInsideTheLeftEdge", 105, 300, DisplayMode::Normal, game::kHitClient},
        HitCase{"MaximizedCorner", 100, 50, DisplayMode::Maximized, game::kHitClient},
        HitCase{"FullScreenEdge", 104, 300, DisplayMode::FullScreen, game::kHitClient}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GameDialogLayout, SizingSidesAndCursors) {
    struct Case {
        int hit, side;
        game::FrameCursor cursor;
    };
    using C = game::FrameCursor;
    // The side numbers equal the Win32 WMSZ_ values, whose order differs from that of the frame
    // pieces. Opposite corners share a diagonal cursor. A client hit gives side 0, meaning no
    // sizing.
    for (const Case& c :
         {Case{game::kHitLeft, 1, C::WestEast}, Case{game::kHitRight, 2, C::WestEast},
          Case{game::kHitTop, 3, C::NorthSouth}, Case{game::kHitTopLeft, 4, C::NorthWestSouthEast},
          Case{game::kHitTopRight, 5, C::NorthEastSouthWest},
          Case{game::kHitBottom, 6, C::NorthSouth},
          Case{game::kHitBottomLeft, 7, C::NorthEastSouthWest},
          Case{game::kHitBottomRight, 8, C::NorthWestSouthEast},
          Case{game::kHitClient, 0, C::Arrow}}) {
        EXPECT_EQ(game::SizingSide(c.hit), c.side) << c.hit;
        EXPECT_EQ(game::CursorForHit(c.hit), c.cursor) << c.hit;
    }
}

TEST(GameDialogLayout, SizingRaisesByTheRightAndBottomSides) {
    struct Case {
        Rect in, out;
    };
    // Width and height are raised separately, and the left and top sides stay put. In the first
    // case the width of 200 becomes 800 by moving the right side from 300 to 900. A rectangle
    // exactly at the minimum is left as it is.
    for (const Case& c : {Case{Rect{100, 100, 300, 200}, Rect{100, 100, 900, 700}},
                          Case{Rect{100, 100, 1000, 200}, Rect{100, 100, 1000, 700}},
                          Case{Rect{100, 100, 300, 800}, Rect{100, 100, 900, 800}},
                          Case{Rect{100, 100, 900, 700}, Rect{100, 100, 900, 700}}}) {
        Rect r = c.in;
        game::ClampSizingRect(r, 800, 600);
        EXPECT_EQ(r, c.out);
    }
}

TEST(GameDialogLayout, FirstRestoreIsCentredAtTheMinimumSize) {
    // The margin is half of what is left over: (1280 - 800) / 2 = 240 and (800 - 600) / 2 = 100.
    EXPECT_EQ(game::FirstRestoreRect(1280, 800, 800, 600), RectAt(240, 100, 800, 600));
    EXPECT_EQ(game::FirstRestoreRect(1280, 770, 1000, 700), RectAt(140, 35, 1000, 700));
    // Larger than the work area: pinned to the screen origin.
    EXPECT_EQ(game::FirstRestoreRect(640, 480, 800, 600), RectAt(0, 0, 800, 600));
}

// The sides move out by the gap between window and client. In the second case the top gap is 127 -
// 100 = 27, giving -27, and the bottom gap is 427 - 423 = 4, giving 804.
TEST(GameDialogLayout, FullScreenRectPutsTheClientOverTheScreen) {
    // A borderless window: window and client coincide.
    EXPECT_EQ(game::FullScreenRect(Rect{240, 100, 1040, 700}, Rect{240, 100, 1040, 700}, 1280, 800),
              (Rect{0, 0, 1280, 800}));
    // With a 4-pixel border and a 23-pixel caption, they stick out of the screen.
    EXPECT_EQ(game::FullScreenRect(Rect{100, 100, 508, 427}, Rect{104, 127, 504, 423}, 1280, 800),
              (Rect{-4, -27, 1284, 804}));
}

TEST(GameDialogLayout, FunctionKeysBeforeTheGameIsActive) {
    uint64_t last = 0;
    for (unsigned vk = game::kVkF1; vk <= game::kVkF12; ++vk) {
        EXPECT_EQ(game::FilterFunctionKey(vk, false, 10000, last),
                  vk == game::kVkF8 ? game::KeyAction::ToggleFullScreen : game::KeyAction::Dispatch)
            << vk;
    }
    // Keys pressed before the game is active must not start the 200 ms wait, or the first key
    // afterwards could be held back.
    EXPECT_EQ(last, 0u);
}

TEST(GameDialogLayout, HeldFunctionKeyReachesTheMovieAtMostEvery200Ms) {
    struct Step {
        uint64_t now;
        game::KeyAction action;
    };
    using A = game::KeyAction;
    uint64_t last = 0;
    // The gap must be more than 200 ms: 1200 is exactly 200 after 1000 and is held back, while
    // 1201 goes through. Held-back keys leave the stored time alone. If 1200 had replaced 1000,
    // the key at 1201 would wait too.
    for (const Step& s :
         {Step{1000, A::SendToMovie}, Step{1030, A::Dispatch}, Step{1200, A::Dispatch},
          Step{1201, A::SendToMovie}, Step{1350, A::Dispatch}, Step{1402, A::SendToMovie}}) {
        EXPECT_EQ(game::FilterFunctionKey(game::kVkF1 + 1, true, s.now, last), s.action) << s.now;
    }
    EXPECT_EQ(last, 1402u);
    // F8 and keys beyond F12 never go to the movie.
    EXPECT_EQ(game::FilterFunctionKey(game::kVkF8, true, 5000, last), A::ToggleFullScreen);
    EXPECT_EQ(game::FilterFunctionKey(game::kVkF12 + 1, true, 5000, last), A::Dispatch);
    // This has the same time as the two calls above, so it also shows that they did not store 5000
    // as the last send.
    EXPECT_EQ(game::FilterFunctionKey(0x74, true, 5000, last), A::SendToMovie);
    EXPECT_EQ(game::FunctionKeyIndex(game::kVkF1 + 1), 1);
    EXPECT_EQ(game::FunctionKeyIndex(game::kVkF12), 11);
}

TEST(GameDialogLayout, SettingsMenuItems) {
    app::LauncherConfig config;
    config.version = "1.2.3";
    // The command is 2034 plus the item's id, not its position: the sixth item has id 9 and gets
    // 2043. Id 4 has the version appended to its text, and id 5 carries the auto-start check mark.
    config.menus = {{"Restart", 1},  {"Clear cache", 2},        {"Full screen", 3},
                    {"Version ", 4}, {"Start with Windows", 5}, {"Other", 9}};
    for (bool autoStart : {false, true}) {
        std::vector<game::MenuItem> items = game::SettingsMenuItems(config, autoStart);
        ASSERT_EQ(items.size(), 6u);
        EXPECT_EQ(items[0].command, 2035);
        EXPECT_EQ(items[0].text, "Restart");
        EXPECT_EQ(items[3].command, 2038);
        EXPECT_EQ(items[3].text, "Version 1.2.3");
        EXPECT_EQ(items[4].command, 2039);
        EXPECT_EQ(items[4].checked, autoStart);
        EXPECT_EQ(items[5].command, 2043);
        // The check mark must stay off these items for both values of autoStart.
        for (size_t i : {0, 1, 2, 3, 5}) {
            EXPECT_FALSE(items[i].checked);
        }
    }
}

TEST(GameDialogLayout, TextsAndPictures) {
    app::LauncherConfig config;
    config.title = "Demo";
    config.version = "1.0.0";
    EXPECT_EQ(game::WindowText(config), "Demo V1.0.0");
    EXPECT_EQ(game::TitleWithSuffix("Demo", "Level 1"), "Demo-Level 1");

    config.pictures.resize(3);
    config.pictures[2].width = 42;
    // Edge entries are picture numbers counted from 1. Piece 1 has 3 and so gets pictures[2], the
    // one 42 wide. Piece 8 has 4, beyond the three pictures, and piece 9 has no entry; both give
    // null.
    config.edges = {3, 1, 1, 1, 1, 1, 1, 4};
    EXPECT_EQ(game::FramePicture(config, 1)->width, 42);
    EXPECT_EQ(game::FramePicture(config, 8), nullptr);
    EXPECT_EQ(game::FramePicture(config, 9), nullptr);
    app::GameButtonRecord button;
    // With three pictures the valid numbers are 1 to 3, so these are values just outside the range
    // and a negative one.
    for (int image : {0, -1, 4}) {
        button.image = image;
        EXPECT_EQ(game::ButtonPicture(config, button), nullptr) << image;
    }
    button.image = 3;
    // The result points into config.pictures, so resizing that vector would leave it dangling.
    EXPECT_EQ(game::ButtonPicture(config, button), &config.pictures[2]);
}

}  // namespace
