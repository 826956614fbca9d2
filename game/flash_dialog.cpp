/*
 * Runs the window around a Flash movie, with the movie itself giving most of the orders.
 * Initialisation places the window, registers the event handlers, creates the control, loads the
 * packaged movie and then makes one colour transparent. Afterwards a FlashCall event passes
 * through FlashCallCommand and ParseFlashCommand and ends as a link, a minimise or a close, while
 * FSCommand knows only "quit". Mouse and key messages are filtered before the dialog's own
 * handling sees them.
 */
#include "game/flash_dialog.h"

#include "app/base/codepage.h"
#include "game/flash_dialog_commands.h"
#include "game/flash_loader_win32.h"
#include "res/resource.h"
#include "skin/layered_api.h"
#include "skin/skin_button.h"

using skin::CxSkinButton;

namespace game {

namespace {

constexpr UINT kCommandMinimise = 202;
constexpr UINT kCommandClose = 203;

}  // namespace

CFlashDialog::CFlashDialog(launcher::ILauncherWindowHost& host)
    : CDialog(IDD_LAUNCHER_STANDARD, nullptr), host_(host), flash_(new CShockwaveFlash()) {}

CFlashDialog::~CFlashDialog() {
    // Members die in reverse order, events_ before flash_, so the control is destroyed here, while
    // the event map it was given still exists.
    if (flash_) {
        flash_->DestroyControl();
    }
}

BOOL CFlashDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    app::LauncherConfig& config = host_.Config();
    int width = config.loginWidth;
    int height = config.loginHeight;
    // Centred on the primary screen. A window wider than the screen would start at a negative
    // position, so MoveWindow gets 0 instead: width 1200 on a 1024 screen gives -88, hence 0.
    int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    MoveWindow(left < 0 ? 0 : left, top < 0 ? 0 : top, width, height, TRUE);
    if (!flash_) {
        return TRUE;
    }
    std::wstring title = launcher::Wide(config.title);
    SetWindowText(title.c_str());
    // Both handlers are in the map before Create receives it, so events raised while the movie
    // loads already find them.
    events_.On(kFlashDialogControlId, kDispidFlashCall,
               [this](const ui::CAxEventArgs& a) { OnFlashCall(a.String(0)); });
    events_.On(kFlashDialogControlId, kDispidFSCommand,
               [this](const ui::CAxEventArgs& a) { OnFSCommand(a.String(0)); });
    RECT client = GetClientRect();
    if (flash_->Create(title.c_str(), WS_CHILD | WS_VISIBLE, client, this, kFlashDialogControlId,
                       &events_)) {
        // A missing item shows its own message; the window stays with its background.
        (void)LoadPackageMovie(flash_.get(), config.Package(), kLauncherMovieItem);
        flash_->MoveWindow(client.left, client.top, client.right - client.left,
                           client.bottom - client.top, TRUE);
    }
    // The style comes first because layered attributes can only be set on a window that already
    // has it.
    ModifyStyleEx(0, WS_EX_LAYERED);
    // Without layered windows the movie still plays, only without transparency.
    (void)skin::SetLayeredAttributes(hWnd_, kFlashDialogColorKey, 0, LWA_COLORKEY);
    return TRUE;
}

BOOL CFlashDialog::PreTranslateMessage(MSG* msg) {
    switch (msg->message) {
        case WM_KEYDOWN:
            if (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE) {
                return FALSE;  // to the movie, never to the dialog's buttons
            }
            break;
        case WM_RBUTTONDOWN:
            return TRUE;  // the movie shows no context menu
        case WM_LBUTTONDOWN:
            leftButtonDown_ = true;
            break;
        case WM_LBUTTONUP:
            leftButtonDown_ = false;
            break;
        case WM_MOUSEMOVE:
            // Moves with the left button held are swallowed, so the movie sees no dragging.
            if (leftButtonDown_) {
                return TRUE;
            }
            break;
        default:
            break;
    }
    return CDialog::PreTranslateMessage(msg);
}

BOOL CFlashDialog::OnCommand(WPARAM wp, LPARAM lp) {
    switch (LOWORD(wp)) {
        case kCommandMinimise:
            ShowWindow(SW_MINIMIZE);
            return TRUE;
        case kCommandClose:
            CloseOk();
            return TRUE;
        default:
            return CDialog::OnCommand(wp, lp);
    }
}

void CFlashDialog::CloseOk() {
    // Sent, not posted, so the parent has handled WM_CLOSE before EndDialog runs.
    if (HWND parent = GetParent()) {
        ::SendMessageW(parent, WM_CLOSE, 0, 0);
    }
    EndDialog(IDOK);
}

void CFlashDialog::OnFlashCall(const std::wstring& request) {
    std::string command;
    if (!FlashCallCommand(app::Utf16ToUtf8(std::u16string(request.begin(), request.end())),
                          &command)) {
        return;
    }
    const app::LauncherConfig& config = host_.Config();
    size_t link = 0;
    switch (ParseFlashCommand(command, config.links.size(), &link)) {
        case FlashCommand::kOpenLink: {
            // Link numbers start at 1, so "!3" reads links[2]. ParseFlashCommand returns kOpenLink
            // only for 1 to links.size(), which keeps the index in range.
            std::wstring url = launcher::Wide(config.links[link - 1].url);
            // An address that IsWebAddress turns down is dropped silently and never reaches the
            // shell.
            if (CxSkinButton::IsWebAddress(url)) {
                host_.ShellOpen(url, L"");
            }
            break;
        }
        case FlashCommand::kQuit:
            CloseOk();
            break;
        case FlashCommand::kMinimise:
            ShowWindow(SW_MINIMIZE);
            break;
        case FlashCommand::kEnd:
            if (flash_) {
                (void)flash_->Stop();  // the launcher window takes over the screen
            }
            CloseOk();
            host_.OpenLauncherWindow();
            break;
        case FlashCommand::kNone:
            break;
    }
}

// Unlike "quit" by FlashCall, this one leaves the parent window alone and ends with IDCANCEL, so
// the two differ in the dialog's result.
void CFlashDialog::OnFSCommand(const std::wstring& command) {
    if (command == L"quit") {
        EndDialog(IDCANCEL);
    }
}

}  // namespace game
