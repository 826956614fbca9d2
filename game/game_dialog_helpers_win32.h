#pragma once
// Small conversions shared by the game window's files: rectangles between the layout's
// and the system's; the texts' conversions are the application's.
#include <windows.h>

#include <string>

#include "app/base/shared_helpers.h"
#include "game/game_dialog_layout.h"

namespace game {
namespace dialog_detail {

using app::Narrow;
using app::Wide;

inline RECT ToRECT(const Rect& r) {
    return RECT{r.left, r.top, r.right, r.bottom};
}

inline Rect FromRECT(const RECT& r) {
    return Rect{r.left, r.top, r.right, r.bottom};
}

}  // namespace dialog_detail
}  // namespace game
