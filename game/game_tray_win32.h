#pragma once
// CGameTray is the game's tray icon and boss key, acting on the window the player plays in:
// the game window itself on the control route, the browser's window on the web route. Home
// (registered as a hot key on the owner window) hides that window to the tray and shows it
// again; a left click on the icon does the same, a right click offers the one close item,
// which reaches the owner as IDCANCEL. The owner passes its WM_HOTKEY and kTrayMessage
// messages to OnMessage. UI thread only (the owner's).
#include <windows.h>

#include <functional>
#include <string>

namespace game {

class CGameTray {
public:
    static constexpr int kBossKeyId = 0x5520;
    static constexpr UINT kTrayIconId = 128;
    static constexpr UINT kTrayMessage = 2025;

    // The window to hide and show, asked anew at each use (the browser's window appears
    // late and may go); null when there is none.
    using TargetFn = std::function<HWND()>;

    // tip: the icon's tool tip; closeItem: the text of the right-click menu's item.
    CGameTray(std::wstring tip, std::wstring closeItem);
    ~CGameTray();
    CGameTray(const CGameTray&) = delete;
    CGameTray& operator=(const CGameTray&) = delete;

    // Registers the boss key on owner, whose messages carry the icon's notifications.
    void Attach(HWND owner, HICON icon, TargetFn target);
    // Unregisters the boss key and removes the icon; the owner must still exist.
    void Detach();

    // True when the message was the boss key's or the icon's.
    bool OnMessage(UINT msg, WPARAM wp, LPARAM lp);

    void HideToTray();
    void ShowFromTray();
    bool HiddenToTray() const { return hiddenToTray_; }

private:
    bool AddIcon();
    void RemoveIcon();
    void OnHotKey();
    void OnNotify(UINT mouseMessage);

    std::wstring tip_, closeItem_;
    HWND owner_ = nullptr;
    HICON icon_ = nullptr;
    TargetFn target_;
    bool hiddenToTray_ = false;
    bool iconAdded_ = false;
    bool bossKeyRegistered_ = false;
};

}  // namespace game
