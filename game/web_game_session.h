#pragma once
// The web player route's game session: the local server serves the player page (Ruffle in
// the system browser) and carries the bridge; this session writes the page, starts the
// browser, runs the bridge's documents through the script bridge on the thread that made
// it, and ends once the page has gone. It takes the game window's place for players
// without the Flash control: its tray icon and boss key (CGameTray) hide and show the
// browser's window, and taskbar flashing flashes that window.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "game/game_dialog_host.h"
#include "game/game_tray_win32.h"
#include "game/script_bridge.h"
#include "resserver/web_player_host.h"
#include "win/scoped_handle.h"

namespace game {

// How long the page may stay away (a reload reconnects) before the game counts as ended.
constexpr DWORD kWebPageGoneMs = 5000;
// How long a browser that has already exited (one that hands the address to a running
// instance exits at once) leaves the page to connect for the first time.
constexpr DWORD kWebFirstConnectMs = 120000;
// After a close command: how long the page has to read it before the session ends.
constexpr DWORD kWebCloseGraceMs = 3000;

class CWebGameSession : public resserver::IWebPlayerHost, private IBridgeWindow {
public:
    // browser: the program found by webplayer::FindWebBrowser.
    CWebGameSession(IGameWindowHost& host, std::u16string browser);
    ~CWebGameSession() override;

    // Registers the page with the running local server, starts the browser and serves
    // until the page has gone; false (logged) when the browser cannot be started. The
    // caller keeps this object until the local server is shut down: its work thread may
    // still call the host slots.
    bool Run();

    // resserver::IWebPlayerHost, on the server's work thread.
    std::string PlayerPage() override;
    void OnBridgeOpen(int bridgeId) override;
    void OnBridgeMessage(int bridgeId, const std::string& document) override;
    void OnBridgeClosed(int bridgeId) override;

private:
    // IBridgeWindow, on this session's thread.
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

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wp, LPARAM lp);
    void DrainInbox();
    void OnTick();
    bool StartBrowser();
    // The started browser's top-level window (the first visible one of its process without
    // an owner), remembered once found, so that it is still known while hidden; null while
    // it has not appeared, or when the browser handed the page to another process.
    HWND BrowserWindow();
    // The tray menu's close item: command 1 to the movie while the game is active,
    // otherwise the confirmation that starts the launcher again, as the game window does.
    void CloseRequest();

    IGameWindowHost& host_;
    app::LauncherConfig& config_;
    std::u16string browser_;
    std::string page_;  // written before the server may ask for it, then only read
    CScriptBridge bridge_;
    CGameTray tray_;
    std::atomic<HWND> window_{nullptr};
    HWND browserWindow_ = nullptr;
    std::string noticeAddress_, rechargeAddress_;  // the movie's button addresses
    std::mutex inboxMutex_;
    std::deque<std::string> inbox_;
    win::ScopedHandle browserProcess_;  // held to see the browser exit
    DWORD browserProcessId_ = 0;
    bool fullScreen_ = false;
    bool gameActive_ = false;
    bool done_ = false;
    bool closing_ = false;
    bool connected_ = false;                 // the page has opened a bridge at least once
    std::atomic<bool> bridgeOpened_{false};  // set by the work thread, taken by the tick
    DWORD startTick_ = 0, lastOpenTick_ = 0, closeTick_ = 0;
};

}  // namespace game
