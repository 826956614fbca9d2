/*
 * Computes the game window's rectangles, hit codes, key decisions and menu entries from plain
 * numbers and the configuration, without touching a window. The frame sizes tie the geometry
 * together: painting, button and control placement and the hit test take the same FrameSizes, so
 * what is drawn and what reacts to the mouse agree. Picture numbers count from 1 and go through
 * one checked lookup. The functions keep no state of their own; the key filter's last tick belongs
 * to the caller, which passes it in by reference.
 */
#include "game/game_dialog_layout.h"

#include <algorithm>

#include "game/script_bridge.h"

namespace game {

namespace {

const app::PictureRecord* Picture(const app::LauncherConfig& config, int number) {
    // Number 0, negative numbers and numbers past the end yield null, which callers must check.
    if (number < 1 || static_cast<size_t>(number) > config.pictures.size()) {
        return nullptr;
    }
    return &config.pictures[static_cast<size_t>(number) - 1];
}

}  // namespace

const app::PictureRecord* FramePicture(const app::LauncherConfig& config, int piece) {
    if (piece < 1 || static_cast<size_t>(piece) > config.edges.size()) {
        return nullptr;
    }
    // Two lookups: the edge list gives a picture number, which then selects the record. If
    // edges[2] is 7, piece 3 is cut from pictures[6].
    return Picture(config, config.edges[static_cast<size_t>(piece) - 1]);
}

const app::PictureRecord* ButtonPicture(const app::LauncherConfig& config,
                                        const app::GameButtonRecord& button) {
    return Picture(config, button.image);
}

// Corners keep their own size, and the edges fill what lies between them. With W = 800 and corners
// 10 and 12 wide, piece 2 starts at 10 and is 778 wide; in a window too small for its corners that
// width turns negative.
Rect PieceRect(int piece, int W, int H, const FrameSizes& f) {
    const int* w = f.w;
    const int* h = f.h;
    switch (piece) {
        case 1:
            return RectAt(0, 0, w[1], h[1]);
        case 2:
            return RectAt(w[1], 0, W - w[1] - w[3], h[2]);
        case 3:
            return RectAt(W - w[3], 0, w[3], h[3]);
        case 4:
            return RectAt(0, h[1], w[4], H - h[1] - h[6]);
        case 5:
            return RectAt(W - w[5], h[3], w[5], H - h[3] - h[8]);
        case 6:
            return RectAt(0, H - h[6], w[6], h[6]);
        case 7:
            return RectAt(w[6], H - h[7], W - w[6] - w[8], h[7]);
        case 8:
            return RectAt(W - w[8], H - h[8], w[8], h[8]);
        default:
            return Rect{};
    }
}

Rect MaximizedCaptionRect(int width, const FrameSizes& frame) {
    return RectAt(0, 0, width, frame.h[2]);
}

int ButtonLeft(int windowWidth, int buttonX, bool maximized, const FrameSizes& frame) {
    // Maximised there is no right edge piece to keep clear of. With a width of 1000, x of -40 and
    // a right edge of 5, the button starts at 955, or at 960 when maximised.
    return maximized ? windowWidth + buttonX : windowWidth + buttonX - frame.w[5];
}

Rect ControlRect(DisplayMode mode, int W, int H, const FrameSizes& f) {
    switch (mode) {
        case DisplayMode::FullScreen:
            return RectAt(0, 0, W, H);
        case DisplayMode::Maximized:
            return RectAt(0, f.h[2], W, H - f.h[2]);
        case DisplayMode::Normal:
        default:
            return RectAt(f.w[4], f.h[2], W - f.w[4] - f.w[5], H - f.h[2] - f.h[7]);
    }
}

int FrameHitTest(int x, int y, const Rect& R, DisplayMode mode, const FrameSizes& f) {
    if (mode != DisplayMode::Normal) {
        return kHitClient;
    }
    const int* w = f.w;
    const int* h = f.h;
    // The corners are tested before the edges because their areas overlap; otherwise a point in
    // the top-left corner would count as the left edge. The comparisons include the boundary, so
    // even a piece of size 0 matches on the window's border line.
    if (x <= R.left + w[1] && y <= R.top + h[1]) {
        return kHitTopLeft;
    }
    if (x >= R.right - w[3] && y <= R.top + h[3]) {
        return kHitTopRight;
    }
    if (x <= R.left + w[6] && y >= R.bottom - h[6]) {
        return kHitBottomLeft;
    }
    if (x >= R.right - w[8] && y >= R.bottom - h[8]) {
        return kHitBottomRight;
    }
    if (x <= R.left + w[4]) {
        return kHitLeft;
    }
    if (x >= R.right - w[5]) {
        return kHitRight;
    }
    if (y >= R.bottom - h[7]) {
        return kHitBottom;
    }
    return kHitClient;
}

int SizingSide(int hitCode) {
    switch (hitCode) {
        case kHitLeft:
            return 1;
        case kHitRight:
            return 2;
        case kHitTop:
            return 3;
        case kHitTopLeft:
            return 4;
        case kHitTopRight:
            return 5;
        case kHitBottom:
            return 6;
        case kHitBottomLeft:
            return 7;
        case kHitBottomRight:
            return 8;
        default:
            return 0;
    }
}

FrameCursor CursorForHit(int hitCode) {
    switch (hitCode) {
        case kHitLeft:
        case kHitRight:
            return FrameCursor::WestEast;
        case kHitTop:
        case kHitBottom:
            return FrameCursor::NorthSouth;
        case kHitTopLeft:
        case kHitBottomRight:
            return FrameCursor::NorthWestSouthEast;
        case kHitTopRight:
        case kHitBottomLeft:
            return FrameCursor::NorthEastSouthWest;
        default:
            return FrameCursor::Arrow;
    }
}

void ClampSizingRect(Rect& rect, int minWidth, int minHeight) {
    // With a minimum of 800, a rectangle from 100 to 700 becomes 100 to 900. A rectangle already
    // large enough is left as it is.
    if (rect.Width() < minWidth) {
        rect.right = rect.left + minWidth;
    }
    if (rect.Height() < minHeight) {
        rect.bottom = rect.top + minHeight;
    }
}

Rect FirstRestoreRect(int workWidth, int workHeight, int minWidth, int minHeight) {
    // A minimum larger than the work area would give a negative origin, so it is held at 0 and the
    // window extends past the right or bottom instead.
    int x = std::max(0, (workWidth - minWidth) / 2);
    int y = std::max(0, (workHeight - minHeight) / 2);
    return RectAt(x, y, minWidth, minHeight);
}

Rect FullScreenRect(const Rect& window, const Rect& client, int screenWidth, int screenHeight) {
    // Each side is pushed out by the thickness of its border. With a window from 100 to 900, a
    // client area from 108 to 892 and a screen 1920 wide, the result runs from -8 to 1928, leaving
    // exactly 1920 for the client.
    return Rect{window.left - client.left, window.top - client.top,
                screenWidth + window.right - client.right,
                screenHeight + window.bottom - client.bottom};
}

KeyAction FilterFunctionKey(unsigned vk, bool gameActive, uint64_t now, uint64_t& lastSent) {
    // F8 is decided before the game-active test, so it toggles full screen in either state and
    // never reaches the movie.
    if (vk == kVkF8) {
        return KeyAction::ToggleFullScreen;
    }
    if (vk < kVkF1 || vk > kVkF12 || !gameActive) {
        return KeyAction::Dispatch;
    }
    // Limits the auto-repeat of a held key: after a send at tick 5000, a press at 5200 is only
    // dispatched, while one at 5201 is sent. The time is shared by all function keys, and
    // resetting it to 0 lets the next press through at once.
    if (now - lastSent > kFunctionKeyRepeatMs) {
        lastSent = now;
        return KeyAction::SendToMovie;
    }
    return KeyAction::Dispatch;
}

std::vector<MenuItem> SettingsMenuItems(const app::LauncherConfig& config, bool autoStart) {
    std::vector<MenuItem> items;
    for (const app::MenuRecord& m : config.menus) {
        // The command id carries the entry's type, so the auto-start entry (type 5) gets 2039
        // wherever it stands in the menu.
        MenuItem item{kMenuCommandBase + m.type, m.title, false};
        if (m.type == kMenuVersion) {
            item.text += config.version;
        } else if (m.type == kMenuAutoStart) {
            item.checked = autoStart;
        }
        items.push_back(item);
    }
    return items;
}

std::string TitleWithSuffix(const std::string& title, const std::string& suffix) {
    return title + "-" + suffix;
}

std::string WindowText(const app::LauncherConfig& config) {
    return config.title + " V" + config.version;
}

}  // namespace game
