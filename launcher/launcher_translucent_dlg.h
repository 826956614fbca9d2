#pragma once
// CLauncherTranslucentDlg: the launcher window's layered half, showing the background and
// logo; its companion CLauncherStandardDlg holds the buttons and the login page. Made and
// run modally by the application (or by the stand-alone Flash window's "end"). UI thread.
#include "launcher/launcher_window_host.h"
#include "skin/translucent_dialog.h"

namespace Gdiplus {
class Bitmap;
}

class CLauncherTranslucentDlg : public skin::CTranslucentDialog {
public:
    // Owns both bitmaps from here on (logo may be null).
    CLauncherTranslucentDlg(Gdiplus::Bitmap* background, Gdiplus::Bitmap* logo,
                            launcher::ILauncherWindowHost& host, ui::CWnd* parent = nullptr);
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    skin::CStandardDialog* CreateStandardDialog() override;
    void InitChildren() override {}
    void OnWindowPosChanging(WINDOWPOS* pos) override;

private:
    launcher::ILauncherWindowHost& host_;
};
