/*
 * Runs the layered half of the launcher window: it places the logo as configured, makes the
 * companion window and filters its own keys and show requests. Like the companion, it stays hidden
 * while the host's autorun flag is set.
 */
#include "launcher/launcher_translucent_dlg.h"

#include <objidl.h>
#include <gdiplus.h>

#include "launcher/launcher_rules.h"
#include "launcher/launcher_standard_dlg.h"
#include "res/resource.h"

using skin::CStandardDialog;
using skin::CTranslucentDialog;

CLauncherTranslucentDlg::CLauncherTranslucentDlg(Gdiplus::Bitmap* background, Gdiplus::Bitmap* logo,
                                                 launcher::ILauncherWindowHost& host,
                                                 ui::CWnd* parent)
    : CTranslucentDialog(IDD_LAUNCHER_TRANSLUCENT, background, logo, parent), host_(host) {
    const app::LauncherConfig& config = host_.Config();
    SetLogoPlacement(config.logoX, config.logoY, config.logoWidth, config.logoHeight);
}

CStandardDialog* CLauncherTranslucentDlg::CreateStandardDialog() {
    auto* companion = new CLauncherStandardDlg(host_, this);
    // Needed before the companion initialises, since its OnInitDialog builds nothing without an
    // owner.
    companion->SetTranslucentOwner(this);
    ModifyStyle(0, WS_MINIMIZEBOX);
    return companion;
}

BOOL CLauncherTranslucentDlg::PreTranslateMessage(MSG* msg) {
    if (launcher::IsDialogEndingKey(msg->message, msg->wParam)) {
        return FALSE;
    }
    if (msg->message == WM_KEYDOWN) {
        // F1 to F12, and keys pressed while Ctrl or Shift is down, are swallowed here. The high
        // bit of GetKeyState means the key is down.
        bool functionKey = msg->wParam >= VK_F1 && msg->wParam <= VK_F12;
        bool modified = (GetKeyState(VK_CONTROL) & 0x8000) || (GetKeyState(VK_SHIFT) & 0x8000);
        if (functionKey || modified) {
            return TRUE;
        }
    }
    return CTranslucentDialog::PreTranslateMessage(msg);
}

void CLauncherTranslucentDlg::OnWindowPosChanging(WINDOWPOS* pos) {
    if ((pos->flags & SWP_SHOWWINDOW) && host_.IsAutorun()) {
        pos->flags &= ~SWP_SHOWWINDOW;
        return;
    }
    CTranslucentDialog::OnWindowPosChanging(pos);
}
