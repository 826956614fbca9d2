/*
 * Keeps the tray icon and the boss key for a window that may differ from the owner. Attach comes
 * first and registers the key; the owner then passes its messages to OnMessage, which sorts them
 * into OnHotKey and OnNotify. Both lead to HideToTray or ShowFromTray, with hiddenToTray_ deciding
 * the direction. The icon is added at the first hiding and stays after the window returns, until
 * Detach removes it.
 */
#include "game/game_tray_win32.h"

#include <shellapi.h>

#include <utility>

#include "app/base/diagnostic_log.h"
#include "win/scoped_gdi.h"

namespace game {

CGameTray::CGameTray(std::wstring tip, std::wstring closeItem)
    : tip_(std::move(tip)), closeItem_(std::move(closeItem)) {}

// Does nothing more if the owner has already called Detach, as both steps check their flags.
CGameTray::~CGameTray() {
    Detach();
}

void CGameTray::Attach(HWND owner, HICON icon, TargetFn target) {
    owner_ = owner;
    icon_ = icon;
    target_ = std::move(target);
    // Registration fails when another program holds the key. The flag then keeps Detach from
    // unregistering it, and the icon works without the key.
    bossKeyRegistered_ = RegisterHotKey(owner_, kBossKeyId, 0, VK_HOME) != FALSE;
}

void CGameTray::Detach() {
    if (bossKeyRegistered_) {
        UnregisterHotKey(owner_, kBossKeyId);
        bossKeyRegistered_ = false;
    }
    // A dead icon left in the tray would stay until the player moves the mouse over it.
    RemoveIcon();
}

bool CGameTray::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_HOTKEY) {
        if (static_cast<int>(wp) != kBossKeyId) {
            return false;
        }
        OnHotKey();
        return true;
    }
    if (msg == kTrayMessage) {
        OnNotify(static_cast<UINT>(LOWORD(lp)));
        return true;
    }
    return false;
}

bool CGameTray::AddIcon() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner_;
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = icon_;
    // At most one character less than the field is copied; the zeroed structure supplies the
    // terminator for a longer tip.
    wcsncpy(data.szTip, tip_.c_str(), ARRAYSIZE(data.szTip) - 1);
    bool added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    // Adding an icon that is already there fails, so an earlier success must not be overwritten,
    // or RemoveIcon would leave the icon behind.
    iconAdded_ = iconAdded_ || added;
    return added;
}

void CGameTray::RemoveIcon() {
    if (!iconAdded_) {
        return;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner_;
    data.uID = kTrayIconId;
    Shell_NotifyIconW(NIM_DELETE, &data);
    iconAdded_ = false;
}

void CGameTray::HideToTray() {
    HWND target = target_ ? target_() : nullptr;
    if (target == nullptr) {
        LogMessage(kLogInfo, "game window: no window to hide to the tray");
        return;
    }
    bool added = AddIcon();
    ShowWindow(target, SW_HIDE);
    hiddenToTray_ = true;
    LogMessage(kLogInfo, "game window: hidden to the tray (icon %s)",
               added ? "added" : "already there");
}

void CGameTray::ShowFromTray() {
    HWND target = target_ ? target_() : nullptr;
    // Cleared even when the window has gone, so the next key press starts from the visible state.
    hiddenToTray_ = false;
    if (target == nullptr) {
        LogMessage(kLogInfo, "game window: no window to show from the tray");
        return;
    }
    ShowWindow(target, SW_SHOW);
    SetForegroundWindow(target);
    LogMessage(kLogInfo, "game window: shown from the tray");
}

void CGameTray::OnHotKey() {
    if (hiddenToTray_) {
        ShowFromTray();
        return;
    }
    HWND target = target_ ? target_() : nullptr;
    // A window hidden by something other than the tray is left alone.
    if (target != nullptr && IsWindowVisible(target)) {
        HideToTray();
    }
}

void CGameTray::OnNotify(UINT mouseMessage) {
    switch (mouseMessage) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            if (hiddenToTray_) {
                ShowFromTray();
            } else {
                HideToTray();
            }
            break;
        case WM_RBUTTONUP: {
            win::ScopedMenu menu(CreatePopupMenu());
            AppendMenuW(menu, MF_STRING, IDCANCEL, closeItem_.c_str());
            POINT p{};
            GetCursorPos(&p);
            // Without the foreground the menu would not close when clicked elsewhere.
            SetForegroundWindow(owner_);
            TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, owner_, nullptr);
            break;
        }
        default:
            break;
    }
}

}  // namespace game
