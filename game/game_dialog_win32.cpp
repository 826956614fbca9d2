/*
 * Runs the game's main window: a skinned dialog that hosts the Flash control, the picture buttons,
 * the logo and the tray icon. OnInitDialog builds these in a fixed order, as the control and the
 * buttons are placed by the frame measures, and the movie gets its parameters only once everything
 * else stands. Input passes PreTranslateMessage before it is dispatched, and WindowProc handles
 * what reaches the window itself. What the movie asks for arrives through bridge_, which calls
 * back into operations such as CloseNow or ShowButton. These work on the UI thread, except
 * WakeForMachineReport, which the page-reading thread calls.
 */
#include "game/game_dialog.h"

#include <windowsx.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "app/base/codepage.h"
#include "app/base/diagnostic_log.h"
#include "app/base/image.h"
#include "app/base/launcher_config.h"
#include "app/base/shared_helpers.h"
#include "app/base/system_services.h"
#include "game/flash_loader_win32.h"
#include "game/game_dialog_helpers_win32.h"
#include "res/resource.h"

namespace game {

using dialog_detail::Narrow;
using dialog_detail::ToRECT;
using dialog_detail::Wide;

namespace {

constexpr char kStyleImage[] = "config/style.png";
constexpr char kLogoImage[] = "config/logo.png";
// Weight of the caption title: bold.
constexpr LONG kTitleWeight = 700;

// The Windows version as ntdll reports it (the compatibility layer does not shim it).
void WindowsVersion(unsigned& major, unsigned& minor) {
    // Both stay 0 when the export cannot be found, so the caller sees version 0.0 and not an
    // error.
    major = 0;
    minor = 0;
    using GetNumbers = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
    // ntdll is mapped into every Windows process, so the handle is only looked up; it holds no
    // reference that would need releasing.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto get = ntdll ? reinterpret_cast<GetNumbers>(
                           reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers")))
                     : nullptr;
    if (get != nullptr) {
        DWORD ma = 0, mi = 0, build = 0;
        get(&ma, &mi, &build);
        major = ma;
        minor = mi;
    }
}

void ShellOpen(const wchar_t* file, const wchar_t* parameters) {
    // The shell's answer is no concern of the window: a failed start shows nothing.
    (void)ShellExecuteW(nullptr, L"open", file, parameters, nullptr, SW_SHOWNORMAL);
}

}  // namespace

// No window exists yet: bridge_ only keeps the reference to this object, and tray_ gets its window
// handle later, through Attach in OnInitDialog.
CGameDialog::CGameDialog(IGameWindowHost& host, ui::CWnd* parent)
    : ui::CDialog(IDD_GAME, parent),
      host_(host),
      config_(host.Config()),
      bridge_(*this, host.MachineInfo(), host.Config().from),
      tray_(Wide(host.Config().notityTitle), Wide(host.Config().notifyCloseTitle)) {}

// Destroying the window in this body, while the members still live, lets OnDestroy detach the tray
// and stop the timer on a window that still exists.
CGameDialog::~CGameDialog() {
    // A page read still running reaches this window: it ends first (within its time limit).
    bridge_.JoinPublicAddressRead();
    // The control and the buttons go with the window; the GDI objects after them, as members.
    if (hWnd_ && IsWindow(hWnd_)) {
        ::DestroyWindow(hWnd_);
    }
    control_.reset();
    buttons_.clear();
}

// ---- Initialisation ----

BOOL CGameDialog::OnInitDialog() {
    // The reading thread posts to this copy of the handle, never to hWnd_ itself. It is set before
    // the movie is loaded, so before a movie can ask for a report.
    reportTarget_ = hWnd_;
    // 1. Icons and the title font.
    icon_ = LoadIconW(ui::ResourceInstance(), MAKEINTRESOURCEW(IDR_MAINFRAME));
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    LOGFONTW font{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    // Only the weight differs from the system's GUI font; face and size stay as the system gives
    // them.
    font.lfWeight = kTitleWeight;
    titleFont_.Reset(CreateFontIndirectW(&font));

    // 2. Onto the work area; minimise box; boss key.
    const RECT work = WorkArea();
    const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
    MoveWindow(work.left, work.top, workWidth, workHeight);
    ModifyStyle(0, WS_MINIMIZEBOX);
    // The icon must be loaded by now, since the tray keeps the handle it is given here. The lambda
    // reads hWnd_ anew at each use.
    tray_.Attach(hWnd_, icon_, [this] { return hWnd_; });

    // 3. Minimum size.
    minWidth_ = std::min(config_.minGameWidth, workWidth);
    // The configured minimum is capped by the work area: a minimum of 1440 x 900 on a work area of
    // 1366 x 728 becomes 1366 x 728, so the window is never forced beyond the screen.
    minHeight_ = std::min(config_.minGameHeight, workHeight);

    // 4. Window text.
    SetWindowText(Wide(WindowText(config_)).c_str());

    // 5, 6. The skin sheet and the frame pieces.
    style_ = std::make_unique<app::CImage>();
    // Without the skin sheet the dialog stays open but bare: control_ remains null, so
    // CallFunction answers false, and initialised_ remains false.
    if (!config_.Package().LoadImage(kStyleImage, *style_)) {
        LogMessage(kLogInfo, "game window: %s missing, initialisation stops", kStyleImage);
        return TRUE;
    }
    // Must come before the control and the buttons, as both take their positions from frame_.
    CreateFramePieces();

    // 7. The Flash control where the frame leaves room.
    events_.On(kControlId, kDispidFlashCall, [this](const ui::CAxEventArgs& args) {
        // wchar_t is 16 bits wide on Windows, so copying element by element keeps the UTF-16 text,
        // surrogate pairs included. The handlers are registered before Create, so an event raised
        // during creation already finds them.
        std::wstring request = args.String(0);
        bridge_.OnFlashCall(std::u16string(request.begin(), request.end()));
    });
    events_.On(kControlId, kDispidFSCommand, [](const ui::CAxEventArgs&) {});
    control_ = std::make_unique<CShockwaveFlash>();
    // Left and top are frame widths; right and bottom count back from the far edges. With a work
    // width of 1920 and side pieces of 8, the control spans x from 8 to 1912.
    RECT controlRect{frame_.w[4], frame_.h[2], workWidth - frame_.w[5], workHeight - frame_.h[7]};
    if (!control_->Create(L"", WS_CHILD | WS_VISIBLE, controlRect, this, kControlId, &events_)) {
        LogMessage(kLogInfo, "game window: the Flash control cannot be created");
        control_.reset();
        ShowFlashInstallPrompt();
        // Ending the dialog from its own initialisation means it closes without ever being shown.
        EndDialog(IDOK);
        return TRUE;
    }

    // 8. The game movie from the local resource directory.
    std::u16string movie = host_.LocalResourceDirectory() + app::Utf8ToUtf16(config_.swf);
    // A movie that fails to load is only logged; the window is still completed, so the player can
    // use its buttons.
    bool loaded = LoadGameMovie(control_.get(), std::wstring(movie.begin(), movie.end()));
    LogMessage(kLogInfo, "game window: movie %s %s", app::Utf16ToUtf8(movie).c_str(),
               loaded ? "loaded" : "not loaded");

    // 9, 10. Buttons and logo.
    if (!CreateButtons() || !CreateLogo()) {
        // Leaves initialised_ false and skips the start-up call, and the update window is not
        // closed.
        return TRUE;
    }

    // 11. Title.
    title_ = Wide(config_.title);
    titleX_ = config_.titlex;
    titleY_ = config_.titley;
    titleColor_ = static_cast<COLORREF>(config_.titleColor);

    // 12. A taskbar button.
    ModifyStyleEx(0, WS_EX_APPWINDOW);

    // 13. Auto-start state.
    autoStart_ = host_.ReadAutoStart();

    // 14. Maximised to the work area.
    initialised_ = true;
    // initialised_ is already true here, so code that these two calls reach sees a finished
    // window.
    Maximize();
    Layout();

    // 15, 16. The start-up call; the update window goes.
    bridge_.CallMovieInit(host_.GameParameterText());
    // The update window goes last, so the player is not left without a window while this one is
    // being built.
    host_.CloseUpdateWindow();
    LogMessage(kLogInfo, "game window: initialised");
    return TRUE;
}

// Returns false when the image is missing or the control cannot be created; OnInitDialog then
// stops.
bool CGameDialog::CreateLogo() {
    app::CImage image;
    if (!config_.Package().LoadImage(kLogoImage, image)) {
        LogMessage(kLogInfo, "game window: %s missing, initialisation stops", kLogoImage);
        return false;
    }
    // A bitmap of its own is needed: image is local and ends with this method, while the static
    // control goes on drawing from the handle. STM_SETIMAGE does not hand over ownership, so
    // logoBitmap_ has to outlive the control's use of it.
    logoBitmap_.Reset(
        app::CropBitmap(image.GetBitmap(), 0, 0, image.GetWidth(), image.GetHeight()));
    RECT r = ToRECT(RectAt(config_.logx, config_.logy, image.GetWidth(), image.GetHeight()));
    if (!logo_.CreateEx(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_BITMAP, r, hWnd_,
                        kLogoId)) {
        return false;
    }
    logo_.SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(logoBitmap_.Get()));
    // The static control sizes itself to the image; keep the configured place.
    logo_.MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
    return true;
}

// An empty flashMsg turns off both the message and the page. Otherwise the page opens whichever
// button is pressed, provided there is an address for this Windows version.
void CGameDialog::ShowFlashInstallPrompt() {
    if (config_.flashMsg.empty()) {
        return;
    }
    unsigned major = 0, minor = 0;
    WindowsVersion(major, minor);
    std::string address =
        app::FlashInstallerUrl(major, minor, config_.win7FlashUrl, config_.win10FlashUrl);
    (void)Confirm(config_.flashMsg, Caption());
    if (!address.empty()) {
        LogMessage(kLogInfo, "game window: Flash installation page %s (Windows %u.%u)",
                   address.c_str(), major, minor);
        ShellOpen(L"IEXPLORE", Wide(address).c_str());
    }
}

// ---- Bridge operations ----

void CGameDialog::CloseNow() {
    LogMessage(kLogInfo, "game window: closed");
    // Ends the dialog without asking; the questions belong to CloseRequest and ConfirmRestart.
    EndDialog(IDOK);
}

// Leaves this window open: callers follow it with CloseNow.
void CGameDialog::RestartLauncher() {
    LogMessage(kLogInfo, "game window: launcher restarted");
    host_.RestartLauncher();
}

// From here on CloseRequest leaves closing to the movie, and function keys are filtered as for a
// running game.
void CGameDialog::SetGameActive() {
    gameActive_ = true;
    LogMessage(kLogInfo, "game window: game active");
}

// Gives the first button of the type in creation order, or null. The pointer goes into buttons_
// and is valid only until that vector changes.
CGameDialog::Button* CGameDialog::FirstButton(int type) {
    for (Button& b : buttons_) {
        if (b.entry->type == type) {
            return &b;
        }
    }
    return nullptr;
}

void CGameDialog::SetButtonAddress(int type, const std::string& address) {
    if (Button* b = FirstButton(type)) {
        b->wnd->SetURL(Wide(address).c_str());
        // Logs the address read back from the button, which shows what it really holds.
        LogMessage(kLogInfo, "game window: button type %d address %s", type,
                   Narrow(b->wnd->GetURL()).c_str());
    }
}

// In full screen the button is only marked as shown and stays out of sight for now.
void CGameDialog::ShowButton(int type) {
    if (Button* b = FirstButton(type)) {
        b->shown = true;
        if (!fullScreen_) {
            b->wnd->ShowWindow(SW_SHOW);
        }
        LogMessage(kLogInfo, "game window: button type %d shown", type);
    }
}

void CGameDialog::SetTitleSuffix(const std::string& suffix) {
    // Built from the configured title each time, so a second suffix replaces the first instead of
    // being added to it.
    title_ = Wide(TitleWithSuffix(config_.title, suffix));
    LogMessage(kLogInfo, "game window: title %s", Narrow(title_).c_str());
    Layout();
}

// Passes the text to the shell as it is, and the shell would start a program just as readily. The
// caller must have checked that it is a web address, as DispatchMovieCommand does.
void CGameDialog::OpenAddress(const std::string& address) {
    LogMessage(kLogInfo, "game window: opening %s", address.c_str());
    ShellOpen(Wide(address).c_str(), nullptr);
}

// False without a control or when the call fails. The bridge ignores the answer, so calls made
// before the movie is ready are simply lost.
bool CGameDialog::CallFunction(const std::u16string& document) {
    if (!control_) {
        return false;
    }
    return SUCCEEDED(control_->CallFunction(std::wstring(document.begin(), document.end())));
}

void CGameDialog::WakeForMachineReport() {
    // Runs on the page-reading thread: only a post. A window already gone drops it.
    (void)::PostMessageW(reportTarget_.load(), kMachineReportMessage, 0, 0);
}

void CGameDialog::ShowMessage(const std::u16string& text) {
    std::wstring caption = Caption();
    app::Services().messageBox->Show(hWnd_, text.c_str(), app::CoreText(caption.c_str()),
                                     app::kMbOk);
}

// ---- Closing ----

std::wstring CGameDialog::Caption() const {
    if (!config_.initname.empty()) {
        return Wide(app::AnsiToUtf16(config_.initname));
    }
    std::u16string exe = app::Services().moduleInfo->ModuleFileName();
    std::wstring name(exe.begin(), exe.end());
    // For C:\Games\play.exe this leaves play.exe, and the dot search below leaves play. Without a
    // separator, npos + 1 wraps to 0 and the whole name is kept.
    name = name.substr(name.find_last_of(L"\\/") + 1);
    size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

int CGameDialog::Confirm(const std::string& text, const std::wstring& caption) {
    return MessageBox(Wide(text).c_str(), caption.c_str(), app::kMbOkCancelQuestion);
}

// While a game is active the window stays open: the movie is told, and closes it by sending a
// command back through the bridge. Otherwise the player is asked here.
void CGameDialog::CloseRequest() {
    if (gameActive_) {
        bridge_.CallMovie(kCallClose);
        return;
    }
    ConfirmRestart();
}

// Shared by closing and by the menu's restart command: both end in a new launcher and a closed
// window. Anything but OK changes nothing.
void CGameDialog::ConfirmRestart() {
    if (Confirm(config_.closeMsg, Caption()) != IDOK) {
        LogMessage(kLogInfo, "game window: close cancelled");
        return;
    }
    bool playing = false;
    if (control_ && SUCCEEDED(control_->IsPlaying(playing)) && playing) {
        (void)control_->Stop();
        LogMessage(kLogInfo, "game window: movie stopped");
    }
    // The new launcher is started while this window still runs; only then does the dialog end.
    RestartLauncher();
    CloseNow();
}

void CGameDialog::OnOK() {
    CloseRequest();
}

// Also reached by the tray menu's close item, which sends IDCANCEL. The base class would end the
// dialog without a question.
void CGameDialog::OnCancel() {
    CloseRequest();
}

// ---- Tray and boss key ----

void CGameDialog::HideToTray() {
    tray_.HideToTray();
}

void CGameDialog::OnDestroy() {
    // Cleared first, so that a read finishing from now on no longer posts to this window. The tray
    // follows while the window still exists, since its hot key and icon are tied to the handle.
    reportTarget_ = nullptr;
    tray_.Detach();
    KillTimer(kFlashTimer);
    CDialog::OnDestroy();
}

// ---- Message filter ----

bool CGameDialog::PreTranslateKey(MSG* msg) {
    const auto vk = static_cast<unsigned>(msg->wParam);
    auto dispatch = [msg] {
        TranslateMessage(msg);
        DispatchMessageW(msg);
        return true;
    };
    // Enter and Escape go straight to the focused window. Standard dialog key handling would turn
    // them into IDOK and IDCANCEL, and so into a close request.
    if (vk == VK_RETURN || vk == VK_ESCAPE) {
        return dispatch();
    }
    if (vk < kVkF1 || vk > kVkF12) {
        return false;
    }
    // lastFunctionKey_ lets the filter tell a held key from a new press; PreTranslateMessage
    // resets it at the next key release.
    switch (FilterFunctionKey(vk, gameActive_, GetTickCount64(), lastFunctionKey_)) {
        case KeyAction::ToggleFullScreen:
            ToggleFullScreen();
            return true;
        case KeyAction::SendToMovie:
            bridge_.CallMovie(kCallFunctionKey, "%d", FunctionKeyIndex(vk));
            return true;
        case KeyAction::Dispatch:
        default:
            return dispatch();
    }
}

// The message carries client coordinates of whichever child was hit, so they are converted to
// screen coordinates before the movie gets them.
void CGameDialog::SendRightButton(MSG* msg) {
    POINT p{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
    ClientToScreen(msg->hwnd, &p);
    // A monitor above the primary one gives negative y; the movie never hears of it.
    if (p.y >= 0) {
        bridge_.CallMovie(
            msg->message == WM_RBUTTONDOWN ? kCallRightButtonDown : kCallRightButtonUp, "%ld,%ld",
            p.x, p.y);
    }
}

BOOL CGameDialog::PreTranslateMessage(MSG* msg) {
    if (!hWnd_ || (msg->hwnd != hWnd_ && !::IsChild(hWnd_, msg->hwnd))) {
        return CDialog::PreTranslateMessage(msg);
    }
    switch (msg->message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (PreTranslateKey(msg)) {
                return TRUE;
            }
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            // The release of any key, not just a function key, ends the repeat tracking.
            lastFunctionKey_ = 0;
            TranslateMessage(msg);
            DispatchMessageW(msg);
            return TRUE;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            SendRightButton(msg);
            // Not dispatched, so the Flash control never sees the right button and does not open
            // its own context menu.
            return TRUE;
        // Unlike the right button, the double click still goes on to the window under the cursor.
        case WM_LBUTTONDBLCLK: {
            POINT p{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
            ClientToScreen(msg->hwnd, &p);
            OnCaptionDoubleClick(p);
            break;
        }
        default:
            break;
    }
    return CDialog::PreTranslateMessage(msg);
}

LRESULT CGameDialog::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_NCHITTEST:
            // The signed macros matter: on a monitor left of the primary one x is negative, and
            // LOWORD would turn -10 into 65526.
            return OnNcHitTest(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        case WM_NCLBUTTONDOWN:
            OnNcLButtonDown(static_cast<int>(wp), lp);
            return 0;
        case WM_SETCURSOR:
            return OnSetCursor(reinterpret_cast<HWND>(wp), LOWORD(lp));
        case WM_SIZING:
            // lp points to the proposed rectangle, which is changed in place; TRUE tells Windows
            // that the message was handled.
            OnSizing(reinterpret_cast<RECT*>(lp));
            return TRUE;
        case WM_HOTKEY:
        case kTrayMessage:
            (void)tray_.OnMessage(msg, wp, lp);  // another hot key is no one's
            return 0;
        case WM_CLOSE:
            // Not passed on, as the default handling could close the window before the player or
            // the movie has answered.
            CloseRequest();
            return 0;
        case WM_HELP:
            return TRUE;
        case kMachineReportMessage:
            // Posted by WakeForMachineReport; this brings the finished read back to the UI thread.
            bridge_.OnPublicAddressRead();
            return 0;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<LRESULT>(icon_);
        default:
            break;
    }
    return CDialog::WindowProc(msg, wp, lp);
}

}  // namespace game
