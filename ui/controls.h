#pragma once
// Thin control classes over the system's BUTTON, progress bar and tooltip classes: the
// parts that the skinned controls build on. UI thread only.
#include <string>

#include "ui/wnd.h"

namespace ui {

// A push button, check box or radio button; owner-drawn ones get DrawItem reflected
// from their parent.
class CButton : public CWnd {
public:
    UINT GetState() const;
    void SetState(BOOL pushed);
    int GetCheck() const;
    void SetCheck(int check);

protected:
    virtual void DrawItem(DRAWITEMSTRUCT* item);
    BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
};

// msctls_progress32.
class CProgressCtrl : public CWnd {};

// A tooltip window with one tool per window, owned by the window it explains.
class CToolTipCtrl : public CWnd {
public:
    BOOL Create(CWnd* owner);
    BOOL AddTool(CWnd* tool, const wchar_t* text);
    void UpdateTipText(const wchar_t* text, CWnd* tool);
    std::wstring GetText(CWnd* tool) const;
    void Activate(BOOL active);
    void RelayEvent(MSG* msg);
};

}  // namespace ui
