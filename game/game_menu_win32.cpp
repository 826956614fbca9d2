// The game window's buttons and settings menu: the skinned buttons of the edition, what
// each button type does, the menu's commands (restart, cache clearing, full screen,
// auto-start) and the clearing of the system's internet cache.
#include "game/game_dialog.h"

#include <wininet.h>

#include <vector>

#include "app/base/diagnostic_log.h"
#include "app/base/image.h"
#include "app/base/launcher_config.h"
#include "game/game_dialog_helpers_win32.h"

namespace game {

using dialog_detail::ToRECT;
using dialog_detail::Wide;
using skin::CxSkinButton;

// Creates one button for each configured record that has a picture. The first failure stops the
// work, and the buttons made so far stay in buttons_. Each Button points to its record inside
// config_.gameButtons, so that list must not change while the buttons live.
bool CGameDialog::CreateButtons() {
    const RECT window = GetWindowRect();
    const int width = window.right - window.left;
    for (const app::GameButtonRecord& entry : config_.gameButtons) {
        const app::PictureRecord* p = ButtonPicture(config_, entry);
        if (p == nullptr) {
            continue;
        }
        // The last value is the shown flag: a notice button starts as not shown until ShowButton
        // sets it.
        Button b{std::make_unique<CxSkinButton>(), &entry, p, entry.type != kButtonNotice};
        RECT r = ToRECT(
            RectAt(ButtonLeft(width, entry.x, maximized_, frame_), entry.y, p->width, p->height));
        // The command id is the base plus the type, which OnCommand takes apart again. Two buttons
        // of one type therefore share an id and act alike.
        if (!b.wnd->Create(L"BUTTON", Wide(entry.title).c_str(), WS_CHILD | WS_VISIBLE, r, this,
                           static_cast<UINT>(kButtonCommandBase + entry.type))) {
            LogMessage(kLogInfo, "game window: button %s cannot be created", entry.title.c_str());
            return false;
        }
        // Normal, down and over images stacked below each other in the skin sheet.
        // The button keeps copies of its own.
        win::ScopedBitmap images[3];
        // With y = 100, height 20 and interval 2, the three images start at 100, 122 and 144.
        for (int i = 0; i < 3; ++i) {
            images[i].Reset(app::CropBitmap(style_->GetBitmap(), p->x,
                                            p->y + i * (p->height + p->interval), p->width,
                                            p->height));
        }
        b.wnd->SetSkin(images[0].Get(), images[1].Get(), images[2].Get(), nullptr, nullptr,
                       nullptr);
        if (entry.type == kButtonOpenAddress || entry.type == kButtonRecharge) {
            b.wnd->SetURL(Wide(entry.url).c_str());
        }
        if (!entry.tips.empty()) {
            b.wnd->SetToolTipText(Wide(entry.tips).c_str());
        }
        b.wnd->SetTextColor(static_cast<COLORREF>(entry.color));
        // Created visible like the others, then hidden; the blinking is already set for when the
        // movie has it shown.
        if (entry.type == kButtonNotice) {
            b.wnd->ShowWindow(SW_HIDE);
            b.wnd->SetBlink(true);
        }
        b.wnd->SetType(static_cast<BYTE>(entry.type));
        b.wnd->SetEntry(const_cast<app::GameButtonRecord*>(&entry));
        buttons_.push_back(std::move(b));
    }
    return true;
}

// Button ids run from base + 1 to base + kButtonNotice, so type 0 never counts as a button. All
// other ids are tried as menu commands, and the rest goes to the base class.
BOOL CGameDialog::OnCommand(WPARAM wp, LPARAM lp) {
    const int id = LOWORD(wp);
    if (id > kButtonCommandBase && id <= kButtonCommandBase + kButtonNotice &&
        HIWORD(wp) == BN_CLICKED) {
        OnButton(id - kButtonCommandBase, reinterpret_cast<HWND>(lp));
        return TRUE;
    }
    switch (id - kMenuCommandBase) {
        case kMenuRestart:
            ConfirmRestart();
            return TRUE;
        case kMenuClearCache:
            if (Confirm(config_.clearFlashMsg, Wide(config_.clearFlashTitle)) == IDOK) {
                ClearBrowserCache();
            }
            return TRUE;
        case kMenuFullScreen:
            ToggleFullScreen();
            return TRUE;
        // An entry that only shows the version: choosing it does nothing, but it counts as
        // handled.
        case kMenuVersion:
            return TRUE;
        case kMenuAutoStart:
            host_.ToggleAutoStart(autoStart_);
            LogMessage(kLogInfo, "game window: auto-start %s", autoStart_ ? "on" : "off");
            return TRUE;
        default:
            break;
    }
    return CDialog::OnCommand(wp, lp);
}

void CGameDialog::OnButton(int type, HWND button) {
    switch (type) {
        case kButtonClose:
            CloseRequest();
            break;
        case kButtonMaximize:
            Maximize();
            break;
        case kButtonMinimize:
            // Set before ShowWindow, which sends its size messages before it returns; code running
            // on them already finds the flag.
            minimizedByButton_ = true;
            ShowWindow(SW_MINIMIZE);
            LogMessage(kLogInfo, "game window: minimised by its button");
            break;
        case kButtonHideToTray:
            HideToTray();
            break;
        case kButtonRestore:
            Restore();
            break;
        case kButtonSettings:
            ShowSettingsMenu(button);
            break;
        default:
            // Types 1, 12 and 13 open their address when pressed (the skin button does);
            // other types do nothing.
            break;
    }
}

// The menu is built anew at each press, so the check marks follow the current settings. The choice
// comes back as WM_COMMAND and is handled in OnCommand, not here.
void CGameDialog::ShowSettingsMenu(HWND button) {
    win::ScopedMenu menu(CreatePopupMenu());
    std::string logged;
    for (const MenuItem& item : SettingsMenuItems(config_, autoStart_)) {
        AppendMenuW(menu, MF_STRING | (item.checked ? MF_CHECKED : MF_UNCHECKED),
                    static_cast<UINT_PTR>(item.command), Wide(item.text).c_str());
        logged += " " + std::to_string(item.command) + (item.checked ? "[x]" : "") + "=" +
                  item.text + ";";
    }
    LogMessage(kLogInfo, "game window: settings menu%s", logged.c_str());
    RECT r{};
    ::GetWindowRect(button, &r);
    // Opens one pixel below the button, aligned with its left edge: a button ending at y = 40
    // gives a menu at y = 41.
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, r.left, r.bottom + 1, 0,
                   hWnd_, nullptr);
}

// Walks the whole URL cache of the current user, not just the game's own entries, and deletes what
// it can. An entry that cannot be deleted is passed over and not counted.
void CGameDialog::ClearBrowserCache() {
    // The entry buffer grows to what the system asks for; any other failure ends it.
    std::vector<unsigned char> buffer(4096);
    // Computed at each use, because a resize may move the buffer and leave an earlier pointer
    // dangling.
    auto entry = [&] { return reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data()); };
    DWORD size = static_cast<DWORD>(buffer.size());
    HANDLE find = FindFirstUrlCacheEntryW(nullptr, entry(), &size);
    if (find == nullptr && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        // On this error the call has written the needed byte count into size, so a second try with
        // that much room follows.
        buffer.resize(size);
        find = FindFirstUrlCacheEntryW(nullptr, entry(), &size);
    }
    if (find == nullptr) {
        return;
    }
    int deleted = 0;
    for (;;) {
        // The name lies inside the buffer, so the entry must be deleted before the next find
        // overwrites it.
        if (DeleteUrlCacheEntryW(entry()->lpszSourceUrlName)) {
            ++deleted;
        }
        // The call changes size, so it is set back to the full buffer length before each search.
        size = static_cast<DWORD>(buffer.size());
        if (!FindNextUrlCacheEntryW(find, entry(), &size)) {
            // The normal end, no more entries, also leaves the loop here.
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
                break;
            }
            buffer.resize(size);
            if (!FindNextUrlCacheEntryW(find, entry(), &size)) {
                break;
            }
        }
    }
    FindCloseUrlCache(find);
    LogMessage(kLogInfo, "game window: %d cache entries deleted", deleted);
}

}  // namespace game
