#pragma once
// CGameDialog is the window in which the player plays: a borderless popup that draws
// its frame, caption strip, buttons, logo and title from the edition, hosts the game
// movie in the Flash control and talks to it through the script bridge. Around that it
// maximises and restores to the work area, goes full screen, resizes from its frame,
// drags by its caption, and offers the settings menu, the tray icon with the boss key,
// taskbar flashing, cache clearing and the close confirmation that starts the launcher
// again. The application runs it modally (DoModal); it ends with IDOK in every closing
// path. UI thread only. Its parts by job: the wiring and the bridge's operations
// (game_dialog_win32.cpp), the frame and placement (game_dialog_frame_win32.cpp), the
// buttons and menu with cache clearing (game_menu_win32.cpp), the tray and boss key
// (CGameTray).
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "game/game_dialog_host.h"
#include "game/game_dialog_layout.h"
#include "game/game_tray_win32.h"
#include "game/script_bridge.h"
#include "game/shockwave_flash.h"
#include "skin/skin_button.h"
#include "ui/ax_events.h"
#include "ui/dialog.h"
#include "win/scoped_gdi.h"

namespace app {
class CImage;
}

namespace game {

class CGameDialog : public ui::CDialog, public IBridgeWindow {
public:
    static constexpr UINT kControlId = 170;
    static constexpr UINT kLogoId = 300;
    static constexpr int kBossKeyId = CGameTray::kBossKeyId;
    static constexpr UINT kTrayIconId = CGameTray::kTrayIconId;
    static constexpr UINT kTrayMessage = CGameTray::kTrayMessage;
    static constexpr UINT_PTR kFlashTimer = 102;
    static constexpr UINT kFlashPeriodMs = 1000;
    // Posted by the machine report's page-reading thread when the page is in.
    static constexpr UINT kMachineReportMessage = WM_APP + 7;

    explicit CGameDialog(IGameWindowHost& host, ui::CWnd* parent = nullptr);
    ~CGameDialog() override;

    // The window's operations (also what the bridge reaches).
    void CloseNow() override;
    void RestartLauncher() override;
    void SetGameActive() override;
    void SetButtonAddress(int type, const std::string& address) override;
    void ShowButton(int type) override;
    void SetTitleSuffix(const std::string& suffix) override;
    void StartTaskbarFlashing() override;
    bool IsFullScreen() const override { return fullScreen_; }
    void EnterFullScreen() override;
    void LeaveFullScreen() override;
    void OpenAddress(const std::string& address) override;
    bool CallFunction(const std::u16string& document) override;
    void ShowMessage(const std::u16string& text) override;
    void WakeForMachineReport() override;

    // Close button, tray menu, system close, OK: command 1 to the movie while the game is
    // active, otherwise the confirmation that starts the launcher again.
    void CloseRequest();
    void ConfirmRestart();
    void ToggleFullScreen();
    void Maximize();
    void Restore();
    void Layout();
    void HideToTray();

    CShockwaveFlash* Control() const { return control_.get(); }
    CScriptBridge& Bridge() { return bridge_; }

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL OnCommand(WPARAM wp, LPARAM lp) override;
    void OnOK() override;
    void OnCancel() override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(HDC dc) override;
    void OnMove(int x, int y) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnMouseMove(UINT flags, POINT pt) override;
    void OnSysCommand(UINT id, LPARAM lp) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

private:
    struct Button {
        std::unique_ptr<skin::CxSkinButton> wnd;
        const app::GameButtonRecord* entry;
        const app::PictureRecord* picture;
        bool shown;  // its own visibility, kept while full screen hides every button
    };

    bool CreateFramePieces();
    bool CreateButtons();
    bool CreateLogo();
    void ShowFlashInstallPrompt();
    void OnButton(int type, HWND button);
    void ShowSettingsMenu(HWND button);
    void ClearBrowserCache();
    void ShowTypeButtons(int type, bool show);
    void ShowAllButtonsAndLogo(bool show);
    Button* FirstButton(int type);
    LRESULT OnNcHitTest(POINT screen);
    void OnNcLButtonDown(int hit, LPARAM lp);
    BOOL OnSetCursor(HWND wnd, int hit);
    void OnSizing(RECT* rect);
    void OnCaptionDoubleClick(POINT screen);
    bool PreTranslateKey(MSG* msg);
    void SendRightButton(MSG* msg);
    DisplayMode Mode() const;
    std::wstring Caption() const;
    int Confirm(const std::string& text, const std::wstring& caption);
    RECT WorkArea() const;
    void PaintFrame(HDC dc, const RECT& client);

    IGameWindowHost& host_;
    app::LauncherConfig& config_;
    CScriptBridge bridge_;
    CGameTray tray_;
    ui::CAxEventMap events_;
    std::unique_ptr<CShockwaveFlash> control_;
    std::vector<Button> buttons_;
    ui::CWnd logo_;
    win::ScopedBitmap logoBitmap_;
    std::unique_ptr<app::CImage> style_;
    win::ScopedBitmap pieces_[9];
    FrameSizes frame_;
    std::wstring title_;
    int titleX_ = 0, titleY_ = 0;
    COLORREF titleColor_ = 0;
    win::ScopedFont titleFont_;
    HICON icon_ = nullptr;

    bool gameActive_ = false;
    bool fullScreen_ = false;
    bool maximized_ = false;
    WINDOWPLACEMENT beforeFullScreen_{};
    RECT beforeFullScreenRect_{};
    RECT restoreRect_{};
    bool restoreValid_ = false;
    int minWidth_ = 0, minHeight_ = 0;
    bool initialised_ = false;
    bool minimizedByButton_ = false;
    bool flashing_ = false;
    uint64_t lastFunctionKey_ = 0;
    bool autoStart_ = false;
    POINT lastMouse_{0, 0};
    // Where the page-reading thread posts: set at initialisation, cleared when the window
    // is destroyed.
    std::atomic<HWND> reportTarget_{nullptr};
};

}  // namespace game
