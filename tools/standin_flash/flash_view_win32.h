#pragma once
// What the stand-in movie player draws: the movie's facts, its play state and the last
// lines of bridge traffic, with a row of buttons for the stand-alone window's commands.
// Drawing only; the control feeds it on its user-interface thread.
#include <windows.h>

#include <deque>
#include <string>

namespace standin_flash {

// One button of the bottom row and the event it raises.
struct ViewButton {
    const wchar_t* label;
    bool fsCommand;    // FSCommand <name> with no arguments, else FlashCall
    const char* name;  // the invoke document's name, or the FSCommand command
};

constexpr ViewButton kViewButtons[] = {
    {L"!1", false, "!1"},   {L"minimal", false, "minimal"},    {L"quit", false, "quit"},
    {L"end", false, "end"}, {L"FSCommand quit", true, "quit"},
};
constexpr int kViewButtonCount = sizeof kViewButtons / sizeof kViewButtons[0];

struct ViewModel {
    std::wstring movieLine;  // what was loaded
    std::wstring detailLine;
    std::wstring stateLine;            // playing / stopped
    std::deque<std::wstring> traffic;  // oldest first
    int pressedButton = -1;
};

// Fonts of the view; one set per control, freed with it.
class CViewFonts {
public:
    CViewFonts();
    ~CViewFonts();
    CViewFonts(const CViewFonts&) = delete;
    CViewFonts& operator=(const CViewFonts&) = delete;
    HFONT title = nullptr;
    HFONT text = nullptr;
};

void PaintView(HDC dc, const RECT& bounds, const ViewModel& model, const CViewFonts& fonts);

// Where a button of the row sits in a view of this client area, and the button under a
// point of it (-1 for none).
RECT ViewButtonRect(const RECT& client, int index);
int ButtonAt(const RECT& client, POINT point);

}  // namespace standin_flash
