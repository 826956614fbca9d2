#pragma once
// Small conversions shared by the game window's files: texts between UTF-8 and the
// system's UTF-16, rectangles between the layout's and the system's.
#include <windows.h>

#include <string>

#include "app/codepage.h"
#include "game/game_dialog_layout.h"

namespace game {
namespace dialog_detail {

inline std::wstring Wide(const std::string& utf8) {
    std::u16string w = app::Utf8ToUtf16(utf8);
    return std::wstring(w.begin(), w.end());
}

inline std::string Narrow(const std::wstring& w) {
    return app::Utf16ToUtf8(std::u16string(w.begin(), w.end()));
}

inline RECT ToRECT(const Rect& r) {
    return RECT{r.left, r.top, r.right, r.bottom};
}

inline Rect FromRECT(const RECT& r) {
    return Rect{r.left, r.top, r.right, r.bottom};
}

}  // namespace dialog_detail
}  // namespace game
