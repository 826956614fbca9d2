#include "game/game_dialog.h"

#include <windowsx.h>
#include <shellapi.h>
#include <wininet.h>

#include <algorithm>
#include <vector>

#include "app/base/codepage.h"
#include "app/base/diagnostic_log.h"
#include "app/base/image.h"
#include "app/base/launcher_config.h"
#include "app/base/shared_helpers.h"
#include "app/base/system_services.h"
#include "game/flash_loader_win32.h"
#include "res/resource.h"

using skin::CxSkinButton;

namespace game {

namespace {

constexpr char kStyleImage[] = "config/style.png";
constexpr char kLogoImage[] = "config/logo.png";
// Weight of the caption title: bold.
constexpr LONG kTitleWeight = 700;

std::wstring Wide(const std::string& utf8) {
    std::u16string w = app::Utf8ToUtf16(utf8);
    return std::wstring(w.begin(), w.end());
}

std::string Narrow(const std::wstring& w) {
    return app::Utf16ToUtf8(std::u16string(w.begin(), w.end()));
}

RECT ToRECT(const Rect& r) {
    return RECT{r.left, r.top, r.right, r.bottom};
}

Rect FromRECT(const RECT& r) {
    return Rect{r.left, r.top, r.right, r.bottom};
}

// The Windows version as ntdll reports it (the compatibility layer does not shim it).
void WindowsVersion(unsigned& major, unsigned& minor) {
    major = 0;
    minor = 0;
    using GetNumbers = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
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

CGameDialog::CGameDialog(IGameWindowHost& host, ui::CWnd* parent)
    : ui::CDialog(IDD_GAME, parent),
      host_(host),
      config_(host.Config()),
      bridge_(*this, host.MachineInfo(), host.Config().from) {}

CGameDialog::~CGameDialog() {
    // A page read still running reaches this window: it ends first (within its time limit).
    bridge_.JoinPublicAddressRead();
    // The control and the buttons go with the window; then the GDI objects.
    if (hWnd_ && IsWindow(hWnd_)) {
        ::DestroyWindow(hWnd_);
    }
    control_.reset();
    buttons_.clear();
    for (HBITMAP& piece : pieces_) {
        if (piece) {
            DeleteObject(piece);
            piece = nullptr;
        }
    }
    if (logoBitmap_) {
        DeleteObject(logoBitmap_);
    }
    if (titleFont_) {
        DeleteObject(titleFont_);
    }
}

// ---- Initialisation ----

BOOL CGameDialog::OnInitDialog() {
    reportTarget_ = hWnd_;
    // 1. Icons and the title font.
    icon_ = LoadIconW(ui::ResourceInstance(), MAKEINTRESOURCEW(IDR_MAINFRAME));
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    LOGFONTW font{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    font.lfWeight = kTitleWeight;
    titleFont_ = CreateFontIndirectW(&font);

    // 2. Onto the work area; minimise box; boss key.
    const RECT work = WorkArea();
    const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
    MoveWindow(work.left, work.top, workWidth, workHeight);
    ModifyStyle(0, WS_MINIMIZEBOX);
    bossKeyRegistered_ = RegisterHotKey(hWnd_, kBossKeyId, 0, VK_HOME) != FALSE;

    // 3. Minimum size.
    minWidth_ = std::min(config_.minGameWidth, workWidth);
    minHeight_ = std::min(config_.minGameHeight, workHeight);

    // 4. Window text.
    SetWindowText(Wide(WindowText(config_)).c_str());

    // 5, 6. The skin sheet and the frame pieces.
    style_ = std::make_unique<app::CImage>();
    if (!config_.Package().LoadImage(kStyleImage, *style_)) {
        app::DiagnosticLine("game window: %s missing, initialisation stops", kStyleImage);
        return TRUE;
    }
    CreateFramePieces();

    // 7. The Flash control where the frame leaves room.
    events_.On(kControlId, kDispidFlashCall, [this](const ui::CAxEventArgs& args) {
        std::wstring request = args.String(0);
        bridge_.OnFlashCall(std::u16string(request.begin(), request.end()));
    });
    events_.On(kControlId, kDispidFSCommand, [](const ui::CAxEventArgs&) {});
    control_ = std::make_unique<CShockwaveFlash>();
    RECT controlRect{frame_.w[4], frame_.h[2], workWidth - frame_.w[5], workHeight - frame_.h[7]};
    if (!control_->Create(L"", WS_CHILD | WS_VISIBLE, controlRect, this, kControlId, &events_)) {
        app::DiagnosticLine("game window: the Flash control cannot be created");
        control_.reset();
        ShowFlashInstallPrompt();
        EndDialog(IDOK);
        return TRUE;
    }

    // 8. The game movie from the local resource directory.
    std::u16string movie = host_.LocalResourceDirectory() + app::Utf8ToUtf16(config_.swf);
    bool loaded = LoadGameMovie(control_.get(), std::wstring(movie.begin(), movie.end()));
    app::DiagnosticLine("game window: movie %s %s", app::Utf16ToUtf8(movie).c_str(),
                        loaded ? "loaded" : "not loaded");

    // 9, 10. Buttons and logo.
    if (!CreateButtons() || !CreateLogo()) {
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
    Maximize();
    Layout();

    // 15, 16. The start-up call; the update window goes.
    bridge_.CallMovieInit(host_.GameParameterText());
    host_.CloseUpdateWindow();
    app::DiagnosticLine("game window: initialised");
    return TRUE;
}

bool CGameDialog::CreateFramePieces() {
    for (int i = 1; i <= 8; ++i) {
        // A piece whose picture number names no picture is left out (size 0).
        const app::PictureRecord* p = FramePicture(config_, i);
        if (p == nullptr) {
            app::DiagnosticLine("game window: frame piece %d names no picture", i);
            continue;
        }
        pieces_[i] = app::CropBitmap(style_->GetBitmap(), p->x, p->y, p->width, p->height);
        frame_.w[i] = p->width;
        frame_.h[i] = p->height;
    }
    return true;
}

bool CGameDialog::CreateButtons() {
    const RECT window = GetWindowRect();
    const int width = window.right - window.left;
    for (const app::GameButtonRecord& entry : config_.gameButtons) {
        const app::PictureRecord* p = ButtonPicture(config_, entry);
        if (p == nullptr) {
            continue;
        }
        Button b{std::make_unique<CxSkinButton>(), &entry, p, entry.type != kButtonNotice};
        RECT r = ToRECT(
            RectAt(ButtonLeft(width, entry.x, maximized_, frame_), entry.y, p->width, p->height));
        if (!b.wnd->Create(L"BUTTON", Wide(entry.title).c_str(), WS_CHILD | WS_VISIBLE, r, this,
                           static_cast<UINT>(kButtonCommandBase + entry.type))) {
            app::DiagnosticLine("game window: button %s cannot be created", entry.title.c_str());
            return false;
        }
        // Normal, down and over images stacked below each other in the skin sheet.
        HBITMAP images[3];
        for (int i = 0; i < 3; ++i) {
            images[i] = app::CropBitmap(style_->GetBitmap(), p->x,
                                        p->y + i * (p->height + p->interval), p->width, p->height);
        }
        b.wnd->SetSkin(images[0], images[1], images[2], nullptr, nullptr, nullptr);
        for (HBITMAP image : images) {
            if (image) {
                DeleteObject(image);
            }
        }
        if (entry.type == kButtonOpenAddress || entry.type == kButtonRecharge) {
            b.wnd->SetURL(Wide(entry.url).c_str());
        }
        if (!entry.tips.empty()) {
            b.wnd->SetToolTipText(Wide(entry.tips).c_str());
        }
        b.wnd->SetTextColor(static_cast<COLORREF>(entry.color));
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

bool CGameDialog::CreateLogo() {
    app::CImage image;
    if (!config_.Package().LoadImage(kLogoImage, image)) {
        app::DiagnosticLine("game window: %s missing, initialisation stops", kLogoImage);
        return false;
    }
    logoBitmap_ = app::CropBitmap(image.GetBitmap(), 0, 0, image.GetWidth(), image.GetHeight());
    RECT r = ToRECT(RectAt(config_.logx, config_.logy, image.GetWidth(), image.GetHeight()));
    if (!logo_.CreateEx(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_BITMAP, r, hWnd_,
                        kLogoId)) {
        return false;
    }
    logo_.SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(logoBitmap_));
    // The static control sizes itself to the image; keep the configured place.
    logo_.MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
    return true;
}

void CGameDialog::ShowFlashInstallPrompt() {
    if (config_.flashMsg.empty()) {
        return;
    }
    unsigned major = 0, minor = 0;
    WindowsVersion(major, minor);
    std::string address = FlashInstallAddress(config_, major, minor);
    (void)Confirm(config_.flashMsg, Caption());
    if (!address.empty()) {
        app::DiagnosticLine("game window: Flash installation page %s (Windows %u.%u)",
                            address.c_str(), major, minor);
        ShellOpen(L"IEXPLORE", Wide(address).c_str());
    }
}

// ---- Layout and painting ----

DisplayMode CGameDialog::Mode() const {
    if (fullScreen_) {
        return DisplayMode::FullScreen;
    }
    return maximized_ ? DisplayMode::Maximized : DisplayMode::Normal;
}

RECT CGameDialog::WorkArea() const {
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        work = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    return work;
}

void CGameDialog::Layout() {
    const RECT window = GetWindowRect();
    const int W = window.right - window.left, H = window.bottom - window.top;
    for (Button& b : buttons_) {
        b.wnd->SetWindowPos(nullptr, ButtonLeft(W, b.entry->x, maximized_, frame_), b.entry->y,
                            b.picture->width, b.picture->height,
                            SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
    if (control_) {
        Rect c = ControlRect(Mode(), W, H, frame_);
        control_->MoveWindow(c.left, c.top, c.Width(), c.Height());
    }
    Invalidate();
}

void CGameDialog::PaintFrame(HDC dc, const RECT& client) {
    const int W = client.right, H = client.bottom;
    HDC source = CreateCompatibleDC(dc);
    SetStretchBltMode(dc, COLORONCOLOR);
    auto draw = [&](int piece, const Rect& to) {
        if (!pieces_[piece] || to.Width() <= 0 || to.Height() <= 0) {
            return;
        }
        HGDIOBJ old = SelectObject(source, pieces_[piece]);
        StretchBlt(dc, to.left, to.top, to.Width(), to.Height(), source, 0, 0, frame_.w[piece],
                   frame_.h[piece], SRCCOPY);
        SelectObject(source, old);
    };
    if (maximized_) {
        draw(2, MaximizedCaptionRect(W, frame_));
    } else {
        for (int piece = 1; piece <= 8; ++piece) {
            draw(piece, PieceRect(piece, W, H, frame_));
        }
    }
    DeleteDC(source);
}

void CGameDialog::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hWnd_, &ps);
    RECT client = GetClientRect();
    if (IsIconic(hWnd_)) {
        int x = (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
        int y = (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
        DrawIcon(dc, x, y, icon_);
        EndPaint(hWnd_, &ps);
        return;
    }
    if (!fullScreen_ && client.right > 0 && client.bottom > 0) {
        // Drawn off screen and copied at once, so that a resize does not flicker.
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP canvas = CreateCompatibleBitmap(dc, client.right, client.bottom);
        HGDIOBJ oldCanvas = SelectObject(memory, canvas);
        PaintFrame(memory, client);
        SetBkMode(memory, TRANSPARENT);
        ::SetTextColor(memory, titleColor_);
        HGDIOBJ oldFont = SelectObject(memory, titleFont_);
        TextOutW(memory, titleX_, titleY_, title_.c_str(), static_cast<int>(title_.size()));
        SelectObject(memory, oldFont);
        BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
        SelectObject(memory, oldCanvas);
        DeleteObject(canvas);
        DeleteDC(memory);
    }
    for (Button& b : buttons_) {
        RedrawWindow(b.wnd->hWnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    EndPaint(hWnd_, &ps);
}

BOOL CGameDialog::OnEraseBkgnd(HDC) {
    return TRUE;
}

void CGameDialog::OnMove(int, int) {
    if (initialised_) {
        Layout();
    }
}

void CGameDialog::OnSize(UINT type, int, int) {
    if (initialised_ && !fullScreen_ && type != SIZE_MINIMIZED) {
        Layout();
    }
}

// ---- Display modes ----

void CGameDialog::ShowTypeButtons(int type, bool show) {
    for (Button& b : buttons_) {
        if (b.entry->type == type) {
            b.shown = show;
            if (!fullScreen_) {
                b.wnd->ShowWindow(show ? SW_SHOW : SW_HIDE);
            }
        }
    }
}

void CGameDialog::ShowAllButtonsAndLogo(bool show) {
    // Shown again with the visibility each had: the notice button stays hidden until
    // the movie shows it.
    for (Button& b : buttons_) {
        b.wnd->ShowWindow(show && b.shown ? SW_SHOW : SW_HIDE);
    }
    if (logo_.hWnd_) {
        logo_.ShowWindow(show ? SW_SHOW : SW_HIDE);
    }
}

void CGameDialog::Maximize() {
    if (restoreValid_ && !maximized_) {
        restoreRect_ = GetWindowRect();
    }
    maximized_ = true;
    ShowTypeButtons(kButtonRestore, true);
    ShowTypeButtons(kButtonMaximize, false);
    RECT work = WorkArea();
    if (IsIconic(hWnd_)) {
        ::ShowWindow(hWnd_, SW_SHOWNORMAL);
    }
    SetWindowPos(nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                 SWP_NOZORDER | SWP_SHOWWINDOW);
    Layout();
    app::DiagnosticLine("game window: maximised");
}

void CGameDialog::Restore() {
    maximized_ = false;
    if (!restoreValid_) {
        RECT work = WorkArea();
        restoreRect_ = ToRECT(FirstRestoreRect(work.right - work.left, work.bottom - work.top,
                                               config_.minGameWidth, config_.minGameHeight));
        restoreValid_ = true;
    }
    ShowTypeButtons(kButtonRestore, false);
    ShowTypeButtons(kButtonMaximize, true);
    const RECT& r = restoreRect_;
    MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
    Layout();
    app::DiagnosticLine("game window: restored to %ld,%ld %ldx%ld", r.left, r.top, r.right - r.left,
                        r.bottom - r.top);
}

void CGameDialog::EnterFullScreen() {
    if (fullScreen_) {
        return;
    }
    beforeFullScreen_.length = sizeof beforeFullScreen_;
    GetWindowPlacement(hWnd_, &beforeFullScreen_);
    beforeFullScreenRect_ = GetWindowRect();
    if (!maximized_) {
        restoreRect_ = beforeFullScreenRect_;
        restoreValid_ = true;
    }
    RECT client = GetClientRect();
    MapWindowPoints(hWnd_, nullptr, reinterpret_cast<POINT*>(&client), 2);
    Rect full = FullScreenRect(FromRECT(beforeFullScreenRect_), FromRECT(client),
                               GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    ShowAllButtonsAndLogo(false);
    if (control_) {
        control_->MoveWindow(0, 0, full.Width(), full.Height());
    }
    ShowWindow(SW_HIDE);
    fullScreen_ = true;
    SetWindowPos(nullptr, full.left, full.top, full.Width(), full.Height(),
                 SWP_NOZORDER | SWP_SHOWWINDOW);
    Layout();
    app::DiagnosticLine("game window: full screen");
}

void CGameDialog::LeaveFullScreen() {
    if (!fullScreen_) {
        return;
    }
    ShowAllButtonsAndLogo(true);
    fullScreen_ = false;
    const RECT& r = beforeFullScreenRect_;
    MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
    ShowWindow(SW_HIDE);
    SetWindowPlacement(hWnd_, &beforeFullScreen_);
    app::DiagnosticLine("game window: full screen left");
    if (maximized_) {
        Maximize();
    } else {
        Restore();
    }
}

void CGameDialog::ToggleFullScreen() {
    if (fullScreen_) {
        LeaveFullScreen();
    } else {
        EnterFullScreen();
    }
}

// ---- Bridge operations ----

void CGameDialog::CloseNow() {
    app::DiagnosticLine("game window: closed");
    EndDialog(IDOK);
}

void CGameDialog::RestartLauncher() {
    app::DiagnosticLine("game window: launcher restarted");
    host_.RestartLauncher();
}

void CGameDialog::SetGameActive() {
    gameActive_ = true;
    app::DiagnosticLine("game window: game active");
}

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
        app::DiagnosticLine("game window: button type %d address %s", type,
                            Narrow(b->wnd->GetURL()).c_str());
    }
}

void CGameDialog::ShowButton(int type) {
    if (Button* b = FirstButton(type)) {
        b->shown = true;
        if (!fullScreen_) {
            b->wnd->ShowWindow(SW_SHOW);
        }
        app::DiagnosticLine("game window: button type %d shown", type);
    }
}

void CGameDialog::SetTitleSuffix(const std::string& suffix) {
    title_ = Wide(TitleWithSuffix(config_.title, suffix));
    app::DiagnosticLine("game window: title %s", Narrow(title_).c_str());
    Layout();
}

void CGameDialog::StartTaskbarFlashing() {
    if (!minimizedByButton_) {
        app::DiagnosticLine(
            "game window: taskbar flashing not started (not minimised by its "
            "button)");
        return;
    }
    SetTimer(kFlashTimer, kFlashPeriodMs);
    flashing_ = true;
    app::DiagnosticLine("game window: taskbar flashing started");
}

void CGameDialog::OpenAddress(const std::string& address) {
    app::DiagnosticLine("game window: opening %s", address.c_str());
    ShellOpen(Wide(address).c_str(), nullptr);
}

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
    app::Services().messageBox->Show(
        hWnd_, text.c_str(), reinterpret_cast<const char16_t*>(caption.c_str()), app::kMbOk);
}

// ---- Closing ----

std::wstring CGameDialog::Caption() const {
    if (!config_.initname.empty()) {
        return reinterpret_cast<const wchar_t*>(app::WidenText(config_.initname.c_str(), false));
    }
    std::u16string exe = app::Services().moduleInfo->ModuleFileName();
    std::wstring name(exe.begin(), exe.end());
    name = name.substr(name.find_last_of(L"\\/") + 1);
    size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

int CGameDialog::Confirm(const std::string& text, const std::wstring& caption) {
    return MessageBox(Wide(text).c_str(), caption.c_str(), app::kMbOkCancelQuestion);
}

void CGameDialog::CloseRequest() {
    if (gameActive_) {
        bridge_.CallMovie(kCallClose);
        return;
    }
    ConfirmRestart();
}

void CGameDialog::ConfirmRestart() {
    if (Confirm(config_.closeMsg, Caption()) != IDOK) {
        app::DiagnosticLine("game window: close cancelled");
        return;
    }
    bool playing = false;
    if (control_ && SUCCEEDED(control_->IsPlaying(playing)) && playing) {
        (void)control_->Stop();
        app::DiagnosticLine("game window: movie stopped");
    }
    RestartLauncher();
    CloseNow();
}

void CGameDialog::OnOK() {
    CloseRequest();
}

void CGameDialog::OnCancel() {
    CloseRequest();
}

// ---- Buttons, menus, tray ----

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
        case kMenuVersion:
            return TRUE;
        case kMenuAutoStart:
            host_.ToggleAutoStart(autoStart_);
            app::DiagnosticLine("game window: auto-start %s", autoStart_ ? "on" : "off");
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
            minimizedByButton_ = true;
            ShowWindow(SW_MINIMIZE);
            app::DiagnosticLine("game window: minimised by its button");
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

void CGameDialog::ShowSettingsMenu(HWND button) {
    HMENU menu = CreatePopupMenu();
    std::string logged;
    for (const MenuItem& item : SettingsMenuItems(config_, autoStart_)) {
        AppendMenuW(menu, MF_STRING | (item.checked ? MF_CHECKED : MF_UNCHECKED),
                    static_cast<UINT_PTR>(item.command), Wide(item.text).c_str());
        logged += " " + std::to_string(item.command) + (item.checked ? "[x]" : "") + "=" +
                  item.text + ";";
    }
    app::DiagnosticLine("game window: settings menu%s", logged.c_str());
    RECT r{};
    ::GetWindowRect(button, &r);
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, r.left, r.bottom + 1, 0,
                   hWnd_, nullptr);
    DestroyMenu(menu);
}

void CGameDialog::ClearBrowserCache() {
    // The entry buffer grows to what the system asks for; any other failure ends it.
    std::vector<unsigned char> buffer(4096);
    auto entry = [&] { return reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data()); };
    DWORD size = static_cast<DWORD>(buffer.size());
    HANDLE find = FindFirstUrlCacheEntryW(nullptr, entry(), &size);
    if (find == nullptr && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        buffer.resize(size);
        find = FindFirstUrlCacheEntryW(nullptr, entry(), &size);
    }
    if (find == nullptr) {
        return;
    }
    int deleted = 0;
    for (;;) {
        if (DeleteUrlCacheEntryW(entry()->lpszSourceUrlName)) {
            ++deleted;
        }
        size = static_cast<DWORD>(buffer.size());
        if (!FindNextUrlCacheEntryW(find, entry(), &size)) {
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
    app::DiagnosticLine("game window: %d cache entries deleted", deleted);
}

bool CGameDialog::AddTrayIcon() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = hWnd_;
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = icon_;
    std::wstring tip = Wide(config_.notityTitle);
    wcsncpy(data.szTip, tip.c_str(), ARRAYSIZE(data.szTip) - 1);
    bool added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    trayIconAdded_ = trayIconAdded_ || added;
    return added;
}

void CGameDialog::RemoveTrayIcon() {
    if (!trayIconAdded_) {
        return;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = hWnd_;
    data.uID = kTrayIconId;
    Shell_NotifyIconW(NIM_DELETE, &data);
    trayIconAdded_ = false;
}

void CGameDialog::HideToTray() {
    bool added = AddTrayIcon();
    ShowWindow(SW_HIDE);
    hiddenToTray_ = true;
    app::DiagnosticLine("game window: hidden to the tray (icon %s)",
                        added ? "added" : "already there");
}

void CGameDialog::ShowFromTray() {
    ShowWindow(SW_SHOW);
    SetForegroundWindow(hWnd_);
    hiddenToTray_ = false;
    app::DiagnosticLine("game window: shown from the tray");
}

void CGameDialog::OnHotKey() {
    if (hiddenToTray_) {
        ShowFromTray();
    } else if (IsWindowVisible()) {
        HideToTray();
    }
}

void CGameDialog::OnTrayNotify(UINT mouseMessage) {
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
            HMENU menu = CreatePopupMenu();
            AppendMenuW(menu, MF_STRING, IDCANCEL, Wide(config_.notifyCloseTitle).c_str());
            POINT p{};
            GetCursorPos(&p);
            // Without the foreground the menu would not close when clicked elsewhere.
            SetForegroundWindow(hWnd_);
            TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, hWnd_, nullptr);
            DestroyMenu(menu);
            break;
        }
        default:
            break;
    }
}

// ---- Frame, caption and system commands ----

LRESULT CGameDialog::OnNcHitTest(POINT screen) {
    return FrameHitTest(screen.x, screen.y, FromRECT(GetWindowRect()), Mode(), frame_);
}

void CGameDialog::OnNcLButtonDown(int hit, LPARAM lp) {
    int side = SizingSide(hit);
    if (side != 0) {
        SendMessage(WM_SYSCOMMAND, SC_SIZE + side, lp);
    }
}

BOOL CGameDialog::OnSetCursor(HWND wnd, int hit) {
    if (wnd != hWnd_) {
        return static_cast<BOOL>(Default());
    }
    const wchar_t* cursor = IDC_ARROW;
    switch (CursorForHit(hit)) {
        case FrameCursor::WestEast:
            cursor = IDC_SIZEWE;
            break;
        case FrameCursor::NorthSouth:
            cursor = IDC_SIZENS;
            break;
        case FrameCursor::NorthWestSouthEast:
            cursor = IDC_SIZENWSE;
            break;
        case FrameCursor::NorthEastSouthWest:
            cursor = IDC_SIZENESW;
            break;
        case FrameCursor::Arrow:
            break;
    }
    SetCursor(LoadCursorW(nullptr, cursor));
    return TRUE;
}

void CGameDialog::OnSizing(RECT* rect) {
    Rect r = FromRECT(*rect);
    ClampSizingRect(r, minWidth_, minHeight_);
    *rect = ToRECT(r);
}

void CGameDialog::OnMouseMove(UINT flags, POINT pt) {
    bool drag = flags == MK_LBUTTON && !maximized_ && !fullScreen_ && pt.y < frame_.h[2];
    if (drag && (pt.x != lastMouse_.x || pt.y != lastMouse_.y)) {
        RECT r = GetWindowRect();
        SetWindowPos(nullptr, r.left + pt.x - lastMouse_.x, r.top + pt.y - lastMouse_.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        lastMouse_ = pt;
    }
    Default();
}

void CGameDialog::OnCaptionDoubleClick(POINT screen) {
    if (fullScreen_) {
        return;
    }
    RECT r = GetWindowRect();
    if (screen.y > r.top && screen.y < r.top + frame_.h[2]) {
        if (maximized_) {
            Restore();
        } else {
            Maximize();
        }
    }
}

void CGameDialog::OnSysCommand(UINT id, LPARAM lp) {
    if ((id & 0xFFF0) == SC_RESTORE) {
        if (flashing_) {
            KillTimer(kFlashTimer);
            FLASHWINFO stop{sizeof stop, hWnd_, FLASHW_STOP, 0, 0};
            FlashWindowEx(&stop);
            app::DiagnosticLine("game window: taskbar flashing stopped");
        }
        flashing_ = false;
        minimizedByButton_ = false;
    }
    CDialog::OnSysCommand(id, lp);
}

void CGameDialog::OnTimer(UINT_PTR id) {
    if (id == kFlashTimer) {
        FlashWindow(hWnd_, TRUE);
        return;
    }
    CDialog::OnTimer(id);
}

void CGameDialog::OnDestroy() {
    reportTarget_ = nullptr;
    if (bossKeyRegistered_) {
        UnregisterHotKey(hWnd_, kBossKeyId);
        bossKeyRegistered_ = false;
    }
    // A dead icon left in the tray would stay until the player moves the mouse over it.
    RemoveTrayIcon();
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
    if (vk == VK_RETURN || vk == VK_ESCAPE) {
        return dispatch();
    }
    if (vk < kVkF1 || vk > kVkF12) {
        return false;
    }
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
            lastFunctionKey_ = 0;
            TranslateMessage(msg);
            DispatchMessageW(msg);
            return TRUE;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            SendRightButton(msg);
            return TRUE;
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
            return OnNcHitTest(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        case WM_NCLBUTTONDOWN:
            OnNcLButtonDown(static_cast<int>(wp), lp);
            return 0;
        case WM_SETCURSOR:
            return OnSetCursor(reinterpret_cast<HWND>(wp), LOWORD(lp));
        case WM_SIZING:
            OnSizing(reinterpret_cast<RECT*>(lp));
            return TRUE;
        case WM_HOTKEY:
            if (static_cast<int>(wp) == kBossKeyId) {
                OnHotKey();
            }
            return 0;
        case kTrayMessage:
            OnTrayNotify(static_cast<UINT>(LOWORD(lp)));
            return 0;
        case WM_CLOSE:
            CloseRequest();
            return 0;
        case WM_HELP:
            return TRUE;
        case kMachineReportMessage:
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
