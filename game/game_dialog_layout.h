#pragma once
// The game window's geometry and small decisions, kept apart from the window so that
// they can be tested without one: where the eight frame pieces are painted, where the
// buttons and the Flash control go in each mode, the frame hit test, the first restored
// rectangle, the minimum size while sizing, the function-key filter, the settings menu
// items and the Flash installation address. Pure functions; any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "app/base/launcher_config.h"

namespace game {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// A rectangle from its origin and size.
inline Rect RectAt(int x, int y, int width, int height) {
    return Rect{x, y, x + width, y + height};
}

// The sizes of the eight frame pieces, indexed 1 to 8: 1 top-left corner, 2 top edge
// (its height is the caption height), 3 top-right corner, 4 left edge, 5 right edge,
// 6 bottom-left corner, 7 bottom edge, 8 bottom-right corner.
struct FrameSizes {
    int w[9] = {};
    int h[9] = {};
};

enum class DisplayMode { Normal, Maximized, FullScreen };

// The picture record that frame piece i (1 to 8) is cut from: the gamePic entry whose
// number is edgeImage i; null when there is none.
const app::PictureRecord* FramePicture(const app::LauncherConfig& config, int piece);
// The picture record of a game button's image; null when the number names none.
const app::PictureRecord* ButtonPicture(const app::LauncherConfig& config,
                                        const app::GameButtonRecord& button);

// Where piece i is painted in a client area of width x height (not maximised).
Rect PieceRect(int piece, int width, int height, const FrameSizes& frame);
// Maximised, only piece 2 is painted: stretched across the client width.
Rect MaximizedCaptionRect(int width, const FrameSizes& frame);

// Left edge of a button whose configured x counts from the window's right side.
int ButtonLeft(int windowWidth, int buttonX, bool maximized, const FrameSizes& frame);
// The Flash control in a window of width x height.
Rect ControlRect(DisplayMode mode, int width, int height, const FrameSizes& frame);

// Hit-test codes and sizing sides as Windows numbers them.
enum HitCode : int {
    kHitClient = 1,
    kHitLeft = 10,
    kHitRight = 11,
    kHitTop = 12,
    kHitTopLeft = 13,
    kHitTopRight = 14,
    kHitBottom = 15,
    kHitBottomLeft = 16,
    kHitBottomRight = 17,
};
// The frame hit test at screen point (x, y) for the window rectangle (screen); every
// point is client area when maximised or in full screen. The top edge is never reported.
int FrameHitTest(int x, int y, const Rect& window, DisplayMode mode, const FrameSizes& frame);
// The sizing side (1 left ... 8 bottom-right, added to SC_SIZE) for a hit code; 0 when
// the code is not an edge or corner.
int SizingSide(int hitCode);

enum class FrameCursor { Arrow, WestEast, NorthSouth, NorthWestSouthEast, NorthEastSouthWest };
FrameCursor CursorForHit(int hitCode);

// Raises a too small sizing rectangle: the width by moving the right side, the height by
// moving the bottom side.
void ClampSizingRect(Rect& rect, int minWidth, int minHeight);

// The first restored window: minWidth x minHeight centred on the work area's size,
// measured from the screen origin and never above or left of it.
Rect FirstRestoreRect(int workWidth, int workHeight, int minWidth, int minHeight);

// The window rectangle whose client area covers a screen of screenWidth x screenHeight,
// from the current window and client rectangles (screen coordinates).
Rect FullScreenRect(const Rect& window, const Rect& clientOnScreen, int screenWidth,
                    int screenHeight);

// Function keys F1 to F12 as virtual-key codes, and what the message filter does with a
// key press.
constexpr unsigned kVkF1 = 0x70;
constexpr unsigned kVkF8 = 0x77;
constexpr unsigned kVkF12 = 0x7B;
constexpr uint64_t kFunctionKeyRepeatMs = 200;

enum class KeyAction {
    Dispatch,          // on to the window that has it, without the dialog's handling
    ToggleFullScreen,  // F8, consumed
    SendToMovie,       // outgoing command 6 with the key index, consumed
};
// lastSent is the tick of the last key sent to the movie (0 after any key release); it
// is updated when the key is sent.
KeyAction FilterFunctionKey(unsigned vk, bool gameActive, uint64_t now, uint64_t& lastSent);
// F1 gives 0 ... F12 gives 11.
inline int FunctionKeyIndex(unsigned vk) {
    return static_cast<int>(vk - kVkF1);
}

// Command ids.
constexpr int kButtonCommandBase = 180;
constexpr int kMenuCommandBase = 2034;

// Game button and settings menu types.
enum ButtonType : int {
    kButtonOpenAddress = 1,
    kButtonClose = 5,
    kButtonMaximize = 6,
    kButtonMinimize = 7,
    kButtonHideToTray = 8,
    kButtonRestore = 10,
    kButtonSettings = 11,
    kButtonRecharge = 12,
    kButtonNotice = 13,
};
enum MenuType : int {
    kMenuRestart = 1,
    kMenuClearCache = 2,
    kMenuFullScreen = 3,
    kMenuVersion = 4,
    kMenuAutoStart = 5,
};

struct MenuItem {
    int command;
    std::string text;  // UTF-8
    bool checked;
};
// The settings menu, one item per menu entry in order.
std::vector<MenuItem> SettingsMenuItems(const app::LauncherConfig& config, bool autoStart);

// The text painted in the caption strip after movie command 6.
std::string TitleWithSuffix(const std::string& title, const std::string& suffix);
// The window text: title, " V", version.
std::string WindowText(const app::LauncherConfig& config);

}  // namespace game
