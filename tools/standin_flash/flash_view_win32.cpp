/*
 * Paints the player's view into a device context the caller supplies and tells which button lies
 * under a point. PaintView stacks text lines from the top, pins a row of buttons to the bottom
 * edge and gives the space between to the newest traffic. Painting and hit testing both take
 * button positions from ViewButtonRect, so they agree only when given the same rectangle. No state
 * is kept between calls: the text, the pressed button and the fonts come in as arguments.
 */
#include "tools/standin_flash/flash_view_win32.h"

namespace standin_flash {
namespace {

// Dark colours only: the stand-alone window keys out white, and the view must stay seen.
constexpr COLORREF kBackground = RGB(24, 32, 56);
constexpr COLORREF kBorder = RGB(96, 120, 176);
constexpr COLORREF kTitle = RGB(250, 200, 80);
constexpr COLORREF kText = RGB(224, 228, 236);
constexpr COLORREF kTraffic = RGB(150, 220, 170);
constexpr COLORREF kButtonFace = RGB(60, 76, 120);
constexpr COLORREF kButtonPressed = RGB(110, 130, 190);

constexpr int kMargin = 8;
constexpr int kLineHeight = 18;
constexpr int kButtonHeight = 24;
constexpr int kButtonGap = 6;
constexpr int kButtonPadding = 16;   // beside the label
constexpr int kButtonCharWidth = 8;  // rough width of a label character

}  // namespace

// Walks the labels before index to find the left edge, so index must be within kViewButtons. A
// four-character label gives 4 * 8 + 16 = 48 pixels, and the next button starts 48 + 6 = 54
// further right.
RECT ViewButtonRect(const RECT& client, int index) {
    int x = client.left + kMargin;
    for (int i = 0; i < index; ++i) {
        x += static_cast<int>(wcslen(kViewButtons[i].label)) * kButtonCharWidth + kButtonPadding +
             kButtonGap;
    }
    int width =
        static_cast<int>(wcslen(kViewButtons[index].label)) * kButtonCharWidth + kButtonPadding;
    RECT r = {x, client.bottom - kMargin - kButtonHeight, x + width, client.bottom - kMargin};
    return r;
}

namespace {

// Advances y by one line height, so successive calls stack; text too wide for the bounds ends in
// an ellipsis.
void Line(HDC dc, int* y, const RECT& bounds, const std::wstring& text, COLORREF colour) {
    RECT r = {bounds.left + kMargin, *y, bounds.right - kMargin, *y + kLineHeight};
    SetTextColor(dc, colour);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    *y += kLineHeight;
}

void Fill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

}  // namespace

CViewFonts::CViewFonts() {
    // A negative height asks for character height without internal leading; both sizes must fit
    // kLineHeight.
    title =
        CreateFontW(-16, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
    text = CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"Tahoma");
}

CViewFonts::~CViewFonts() {
    DeleteObject(title);
    DeleteObject(text);
}

// Returns -1 in the gaps and outside the row; PaintView then shows no button as pressed.
int ButtonAt(const RECT& client, POINT point) {
    for (int i = 0; i < kViewButtonCount; ++i) {
        RECT r = ViewButtonRect(client, i);
        if (PtInRect(&r, point)) {
            return i;
        }
    }
    return -1;
}

void PaintView(HDC dc, const RECT& bounds, const ViewModel& model, const CViewFonts& fonts) {
    Fill(dc, bounds, kBackground);
    HBRUSH frame = CreateSolidBrush(kBorder);
    FrameRect(dc, &bounds, frame);
    DeleteObject(frame);

    // The matching RestoreDC deselects the view's fonts, which their owner could not delete while
    // selected here.
    int saved = SaveDC(dc);
    SetBkMode(dc, TRANSPARENT);
    int y = bounds.top + kMargin;
    SelectObject(dc, fonts.title);
    Line(dc, &y, bounds, L"Stand-in movie player", kTitle);
    SelectObject(dc, fonts.text);
    Line(dc, &y, bounds, model.movieLine, kText);
    if (!model.detailLine.empty()) {
        Line(dc, &y, bounds, model.detailLine, kText);
    }
    Line(dc, &y, bounds, model.stateLine, kText);
    y += kLineHeight / 2;
    Line(dc, &y, bounds, L"Bridge traffic (newest last):", kTitle);

    // As many of the newest lines as fit above the buttons.
    int bottom = bounds.bottom - kMargin - kButtonHeight - kButtonGap;
    int room = (bottom - y) / kLineHeight;
    // With 10 entries and room for 4, first is 6 and entries 6 to 9 are drawn. When room is zero
    // or negative, first equals the size and none are.
    int first = room < static_cast<int>(model.traffic.size())
                    ? static_cast<int>(model.traffic.size()) - (room > 0 ? room : 0)
                    : 0;
    for (int i = first; i < static_cast<int>(model.traffic.size()); ++i) {
        Line(dc, &y, bounds, model.traffic[i], kTraffic);
    }

    for (int i = 0; i < kViewButtonCount; ++i) {
        RECT r = ViewButtonRect(bounds, i);
        Fill(dc, r, i == model.pressedButton ? kButtonPressed : kButtonFace);
        HBRUSH edge = CreateSolidBrush(kBorder);
        FrameRect(dc, &r, edge);
        DeleteObject(edge);
        SetTextColor(dc, kText);
        DrawTextW(dc, kViewButtons[i].label, -1, &r,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    RestoreDC(dc, saved);
}

}  // namespace standin_flash
