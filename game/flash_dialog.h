#pragma once
// CFlashDialog: the stand-alone Flash window of editions with BoPlaySwf. It plays
// "config/launcher.swf" from the package over the whole window (white is transparent) and
// follows the movie's commands: open a link, quit, minimise, or "end", which hands over
// to the launcher window. Made and run modally by the application; UI thread only.
#include <memory>

#include "game/shockwave_flash.h"
#include "launcher/launcher_window_host.h"
#include "ui/ax_events.h"
#include "ui/dialog.h"

namespace game {

constexpr UINT kFlashDialogControlId = 500;
constexpr COLORREF kFlashDialogColorKey = RGB(255, 255, 255);
constexpr char kLauncherMovieItem[] = "config/launcher.swf";

class CFlashDialog : public ui::CDialog {
public:
    explicit CFlashDialog(launcher::ILauncherWindowHost& host);
    ~CFlashDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wp, LPARAM lp) override;

private:
    void OnFlashCall(const std::wstring& request);
    void OnFSCommand(const std::wstring& command);
    // Closes the parent window when there is one, then ends with OK.
    void CloseOk();

    launcher::ILauncherWindowHost& host_;
    std::unique_ptr<CShockwaveFlash> flash_;
    ui::CAxEventMap events_;
    bool leftButtonDown_ = false;
};

}  // namespace game
