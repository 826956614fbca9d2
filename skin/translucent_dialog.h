#pragma once
// CTranslucentDialog is the layered, per-pixel-alpha half of a skinned window: it shows
// only its background PNG (and a logo), and carries a colour-keyed CStandardDialog over
// itself that holds the controls; the two move and size together. UI thread only.
#include <vector>

#include "skin/render_listener.h"
#include "skin/standard_dialog.h"

namespace Gdiplus {
class Image;
}

namespace skin {

class CTranslucentDialog : public ui::CDialog, public IRenderListener {
public:
    // Takes ownership of both images; logo may be null.
    CTranslucentDialog(UINT templateId, Gdiplus::Image* background, Gdiplus::Image* logo,
                       ui::CWnd* parent);
    ~CTranslucentDialog() override;

    void SetDraggable(bool draggable) { draggable_ = draggable; }
    // Before creation: centre the window in the work area.
    void SetCenterAligned(bool centered) { centerAligned_ = centered; }
    // Where the logo goes (the configuration's logoX, logoY, logoWidth, logoHeight);
    // a width or height of 0 draws the logo at its own size.
    void SetLogoPlacement(int x, int y, int width, int height);

    void RegisterChild(CRenderItem* item);
    void UnregisterChild(CRenderItem* item);
    void StartBuffered();
    void EndBuffered();
    bool IsBuffered() const { return buffered_ != 0; }

    void OnRenderEvent(CRenderItem* item) override;
    // Renders background, logo and visible items into the layered window.
    void UpdateView();

    CStandardDialog* Companion() const { return companion_; }

protected:
    virtual CStandardDialog* CreateStandardDialog() = 0;
    virtual void InitChildren() = 0;

    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL OnInitDialog() override;
    int OnCreate(CREATESTRUCTW* cs) override;
    BOOL OnEraseBkgnd(HDC dc) override;
    void OnMove(int x, int y) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnLButtonDown(UINT flags, POINT pt) override;

private:
    BLENDFUNCTION blend_{};
    Gdiplus::Image* background_;
    Gdiplus::Image* logo_;
    BYTE draggable_ = 1;
    BYTE centerAligned_ = 1;
    BYTE buffered_ = 0;
    CStandardDialog* companion_ = nullptr;
    std::vector<CRenderItem*> items_;
    int logoX_ = 0, logoY_ = 0, logoWidth_ = 0, logoHeight_ = 0;
};

}  // namespace skin
