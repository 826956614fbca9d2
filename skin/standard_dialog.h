#pragma once
// CStandardDialog is the ordinary, colour-keyed companion placed over a translucent
// dialog: its key-coloured background is transparent, so only its controls show. Made
// and owned by CTranslucentDialog on the user-interface thread.
#include "ui/dialog.h"
#include "win/scoped_gdi.h"

namespace skin {

class CTranslucentDialog;

class CStandardDialog : public ui::CDialog {
public:
    CStandardDialog(UINT templateId, COLORREF colorKey, ui::CWnd* parent);
    ~CStandardDialog() override;

    void SetTranslucentOwner(CTranslucentDialog* owner) { owner_ = owner; }
    CTranslucentDialog* TranslucentOwner() const { return owner_; }
    COLORREF ColorKey() const { return colorKey_; }

    // Frees what the derived window built (controls, tray icon); called before the
    // pair is destroyed.
    virtual void ReleaseChildren() {}

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT kind) override;

private:
    COLORREF colorKey_;
    win::ScopedBrush keyBrush_;
    CTranslucentDialog* owner_ = nullptr;
};

}  // namespace skin
