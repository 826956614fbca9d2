/*
 * Uses one colour both to paint the dialog background and as the layered window's transparency
 * key. OnInitDialog must run first, since OnCtlColor falls back to the base class until the brush
 * exists. OK and Cancel send WM_CLOSE to the parent, if there is one, before the base class
 * handles them.
 */
#include "skin/standard_dialog.h"

#include "skin/layered_api.h"

namespace skin {

CStandardDialog::CStandardDialog(UINT templateId, COLORREF colorKey, ui::CWnd* parent)
    : CDialog(templateId, parent), colorKey_(colorKey) {}

CStandardDialog::~CStandardDialog() {
    if (hWnd_ && IsWindow(hWnd_)) {
        ::DestroyWindow(hWnd_);
    }
}

BOOL CStandardDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    keyBrush_.Reset(CreateSolidBrush(colorKey_));
    ModifyStyleEx(0, WS_EX_LAYERED);
    skin::SetLayeredAttributes(hWnd_, colorKey_, 0, LWA_COLORKEY);
    return TRUE;
}

void CStandardDialog::OnOK() {
    if (HWND parent = GetParent()) {
        ::SendMessageW(parent, WM_CLOSE, 0, 0);
    }
    CDialog::OnOK();
}

void CStandardDialog::OnCancel() {
    if (HWND parent = GetParent()) {
        ::SendMessageW(parent, WM_CLOSE, 0, 0);
    }
    CDialog::OnCancel();
}

HBRUSH CStandardDialog::OnCtlColor(HDC dc, HWND control, UINT kind) {
    if (kind == CTLCOLOR_DLG && keyBrush_) {
        return keyBrush_.Get();
    }
    return CDialog::OnCtlColor(dc, control, kind);
}

}  // namespace skin
