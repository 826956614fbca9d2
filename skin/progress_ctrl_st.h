#pragma once
// CProgressCtrlST is a progress bar whose filled part is a tiled bitmap, with an
// optional percentage text. It subclasses a progress control of a dialog (or creates
// one) and keeps range, step and position itself; UI thread only.
#include "ui/controls.h"
#include "win/scoped_gdi.h"

namespace skin {

class CProgressCtrlST : public ui::CProgressCtrl {
public:
    CProgressCtrlST() = default;
    ~CProgressCtrlST() override;

    // Takes ownership of bitmap; 0, or 1 when its size cannot be read (then the bar
    // paints natively).
    int SetBitmap(HBITMAP bitmap, bool repaint = true);
    int SetBitmap(UINT resourceId, bool repaint = true);
    void SetRange(int lower, int upper);
    void SetStep(int step);
    void SetPos(int pos);
    // Advances by the step; past the upper bound it wraps by the range.
    void StepIt();
    int GetPos() const { return position_; }
    int GetLower() const { return lower_; }
    int GetUpper() const { return upper_; }
    int GetStep() const { return step_; }
    void SetShowText(bool show);
    COLORREF SetTextColor(COLORREF color);
    // The colour of the unfilled part (also given to the native control).
    void SetBkColor(COLORREF color);
    // Whole percent of the range that the position has reached.
    int Percent() const;

protected:
    void OnPaint() override;

private:
    COLORREF textColor_ = 0xFFFFFF;
    int showText_ = 0;
    int lower_ = 0;
    int upper_ = 100;
    int span_ = 100;
    int step_ = 10;
    int position_ = 0;
    win::ScopedBitmap bitmap_;
    int bitmapWidth_ = 0;
    int bitmapHeight_ = 0;
    COLORREF bkColor_ = CLR_INVALID;
};

}  // namespace skin
