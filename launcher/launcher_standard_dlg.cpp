/*
 * Runs the launcher's companion window, from building its children out of the configured links to
 * handing over a game address. OnInitDialog registers the browser event handlers before it creates
 * the page areas, and those events drive the rest: the first DocumentComplete reveals the pages
 * and checks Flash, BeforeNavigate2 may end the dialog and open the update window, and NewWindow3
 * goes to the host or is dropped. Minimising and restoring act on this window and its translucent
 * owner together. While the autorun flag is set, requests to show the window are suppressed and a
 * tray icon stands in.
 */
#include "launcher/launcher_standard_dlg.h"

#include <objbase.h>
#include <exdisp.h>

#include <cstdio>

#include "app/base/codepage.h"
#include "app/base/image.h"
#include "app/base/shared_helpers.h"
#include "launcher/launcher_rules.h"
#include "qxlib/log/log.h"
#include "res/resource.h"
#include "skin/translucent_dialog.h"
#include "win/com_ptr.h"

using skin::CStandardDialog;
using skin::CTranslucentDialog;
using skin::CxSkinButton;

namespace {

// {D27CDB6E-AE6D-11CF-96B8-444553540000}: the Flash control's class, only asked for its ProgID.
const CLSID kFlashClassId = {
    0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr int kHintFontHeight = 48;
constexpr LONG kHintFontWeight = FW_BOLD;
constexpr COLORREF kHintTextColor = RGB(0x77, 0x77, 0x77);
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE;
constexpr DWORD kPageStyle = WS_CHILD;  // shown at the first DocumentComplete
constexpr UINT kTrayExitItem = IDCANCEL;

std::string Ansi(const std::wstring& text) {
    // wchar_t is 16 bits wide on Windows, so the units carry over one for one and surrogate pairs
    // stay intact.
    return app::Utf16ToAnsi(std::u16string(text.begin(), text.end()));
}

// The address of the document a browser object shows now; empty when it has none.
std::wstring LocationOf(IUnknown* object) {
    win::ComPtr<IWebBrowser2> browser;
    if (!object || FAILED(object->QueryInterface(IID_IWebBrowser2, browser.ReceiveVoid()))) {
        return std::wstring();
    }
    BSTR location = nullptr;
    std::wstring text;
    if (SUCCEEDED(browser->get_LocationURL(&location)) && location) {
        text = location;
    }
    // Runs on failure too, since SysFreeString accepts null. The text has been copied by then.
    SysFreeString(location);
    return text;
}

// COM identity: both objects answer the same IUnknown.
bool SameObject(IUnknown* a, IUnknown* b) {
    // Both arguments are dereferenced, so the caller has to rule out null first, as SourceOf does.
    win::ComPtr<IUnknown> ua;
    win::ComPtr<IUnknown> ub;
    return SUCCEEDED(a->QueryInterface(IID_IUnknown, ua.ReceiveVoid())) &&
           SUCCEEDED(b->QueryInterface(IID_IUnknown, ub.ReceiveVoid())) && ua.Get() == ub.Get();
}

}  // namespace

CLauncherStandardDlg::CLauncherStandardDlg(launcher::ILauncherWindowHost& host, ui::CWnd* parent)
    : CStandardDialog(IDD_LAUNCHER_STANDARD, launcher::kCompanionColorKey, parent), host_(host) {}

// The pages were given a pointer to events_, which is declared after pages_ and therefore
// destroyed before it. Releasing the children here takes the pages down while the event map still
// exists.
CLauncherStandardDlg::~CLauncherStandardDlg() {
    ReleaseChildren();
}

BOOL CLauncherStandardDlg::OnInitDialog() {
    CStandardDialog::OnInitDialog();
    LOGFONTW font{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
    font.lfHeight = kHintFontHeight;
    font.lfWeight = kHintFontWeight;
    hintFont_.Reset(CreateFontIndirectW(&font));
    completedPages_ = 0;
    CTranslucentDialog* owner = TranslucentOwner();
    // The owner is set by CLauncherTranslucentDlg::CreateStandardDialog. Without one, neither
    // buttons nor pages are built.
    if (!owner) {
        return FALSE;
    }
    const app::LauncherConfig& config = host_.Config();
    std::wstring title = launcher::Wide(config.title + " V" + config.version);
    SetWindowText(title.c_str());
    owner->SetWindowText(title.c_str());

    // The handlers are registered before the loop below because BuildPageArea starts navigating at
    // once. They are registered under the first page area's id only, which matches SourceOf and
    // the login link in HandOverRules.
    events_.On(launcher::kPageIdBase, kDispidBeforeNavigate2,
               [this](const ui::CAxEventArgs& a) { OnBeforeNavigate(a); });
    events_.On(launcher::kPageIdBase, kDispidDocumentComplete,
               [this](const ui::CAxEventArgs&) { OnDocumentComplete(); });
    events_.On(launcher::kPageIdBase, kDispidNewWindow3,
               [this](const ui::CAxEventArgs& a) { OnNewWindow(a); });

    // Counts each link, whatever its type, because the button pictures are named after the
    // position in the list. For links of types 1, 4 and 2 the buttons load config/1_n.png and
    // config/3_n.png.
    int number = 1;
    for (const app::LinkRecord& link : config.links) {
        bool built = true;
        if (link.type >= 1 && link.type <= 3) {
            built = BuildButton(link, number);
        } else if (link.type == 4) {
            built = BuildPageArea(link);
        }
        if (!built) {
            return FALSE;  // what was built so far stays
        }
        ++number;
    }
    return TRUE;
}

bool CLauncherStandardDlg::BuildButton(const app::LinkRecord& link, int number) {
    app::PackageArchive& package = host_.Config().Package();
    char name[32];
    std::snprintf(name, sizeof name, "config/%d_n.png", number);
    app::CImage normal;
    if (!package.LoadImage(name, normal)) {
        return false;
    }
    auto button = std::make_unique<launcher::CLinkButton>(host_);
    // The normal picture sets the button's size, not the link's own width and height: at x 10, y
    // 20, an 80 by 30 picture gives the rectangle 10, 20, 90, 50.
    RECT rect{link.x, link.y, link.x + normal.GetWidth(), link.y + normal.GetHeight()};
    // The id ties a button to its command: type 2 gives 202, kCommandMinimise, and type 3 gives
    // 203, kCommandClose. OnCommand passes type 1, id 201, to the base class.
    if (!button->CreateEx(0, L"BUTTON", L"", kButtonStyle, rect, hWnd_,
                          launcher::kButtonIdBase + static_cast<UINT>(link.type))) {
        return false;
    }
    std::snprintf(name, sizeof name, "config/%d_d.png", number);
    app::CImage pressed;
    // The window already exists here but the button is not yet in buttons_, where ReleaseChildren
    // would find it, so a failure has to destroy the window on the spot.
    if (!package.LoadImage(name, pressed)) {
        ::DestroyWindow(button->GetSafeHwnd());
        return false;
    }
    button->SetSkin(normal.GetBitmap(), pressed.GetBitmap(), nullptr, nullptr, nullptr, nullptr, 0,
                    0, 0);
    button->SetURL(launcher::Wide(link.url).c_str());
    button->SetType(static_cast<BYTE>(link.type));
    buttons_.push_back(std::move(button));
    return true;
}

bool CLauncherStandardDlg::BuildPageArea(const app::LinkRecord& link) {
    // Taken before the push_back, so the first page area gets 150 and the second 151. The page
    // joins pages_ before it is created, which leaves ReleaseChildren to clear up after a failed
    // Create as well.
    UINT id = launcher::kPageIdBase + static_cast<UINT>(pages_.size());
    pages_.push_back(std::make_unique<CWebBrowserEx>());
    CWebBrowserEx& page = *pages_.back();
    RECT rect{link.x, link.y, link.x + link.width, link.y + link.height};
    if (!page.Create(L"", kPageStyle, rect, this, id, &events_)) {
        return false;
    }
    // Failures below leave a page without the window's look or without its address;
    // the window still works.
    (void)page.Navigate(L"about:blank");
    (void)page.AttachUIController(false);
    (void)page.Silent(true);
    (void)page.Navigate(launcher::Wide(link.url));
    return true;
}

// May run more than once, since the destructor calls it too: both vectors are emptied, and the
// handle tests skip children that have no window.
void CLauncherStandardDlg::ReleaseChildren() {
    for (auto& button : buttons_) {
        if (button->GetSafeHwnd()) {
            ::DestroyWindow(button->GetSafeHwnd());
        }
    }
    buttons_.clear();
    for (auto& page : pages_) {
        // The browser control goes before the window that hosts it.
        page->DestroyControl();
        if (page->GetSafeHwnd()) {
            ::DestroyWindow(page->GetSafeHwnd());
        }
    }
    pages_.clear();
    hintFont_.Reset();
    // The shell identifies the icon by window handle and id, so it can be removed only while this
    // window still has its handle.
    if (hWnd_) {
        NOTIFYICONDATAW record{};
        FillTrayRecord(record);
        (void)host_.NotifyIcon(NIM_DELETE, &record);  // none may be there
    }
}

BOOL CLauncherStandardDlg::PreTranslateMessage(MSG* msg) {
    if (launcher::IsDialogEndingKey(msg->message, msg->wParam)) {
        return FALSE;
    }
    // F5 navigates to the configured address again instead of refreshing the document shown, so it
    // also leads back from a page the player has wandered to.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_F5) {
        Reload();
        return TRUE;
    }
    return CStandardDialog::PreTranslateMessage(msg);
}

void CLauncherStandardDlg::Reload() {
    for (const app::LinkRecord& link : host_.Config().links) {
        if (link.type != 4) {
            continue;
        }
        for (auto& page : pages_) {
            (void)page->Navigate(launcher::Wide(link.url));
        }
    }
}

LRESULT CLauncherStandardDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    // For this icon the shell puts the icon's id in wp and the mouse message in lp.
    if (msg == launcher::kTrayMessage) {
        OnTrayIcon(wp, lp);
        return 0;
    }
    return CStandardDialog::WindowProc(msg, wp, lp);
}

BOOL CLauncherStandardDlg::OnCommand(WPARAM wp, LPARAM lp) {
    // The low word is the control or menu id. 202 and 203 come from the link buttons of types 2
    // and 3.
    switch (LOWORD(wp)) {
        case launcher::kCommandMinimise:
            ShowPair(SW_MINIMIZE);
            return TRUE;
        case launcher::kCommandClose:
            Close();
            return TRUE;
        default:
            return CStandardDialog::OnCommand(wp, lp);
    }
}

void CLauncherStandardDlg::ShowPair(int cmd) {
    ShowWindow(cmd);
    if (CTranslucentDialog* owner = TranslucentOwner()) {
        owner->ShowWindow(cmd);
    }
}

void CLauncherStandardDlg::Close() {
    std::wstring caption = launcher::MessageCaption(host_.Config());
    // Any answer but OK leaves the launcher running, and Cancel is the default button.
    if (MessageBox(launcher::Wide(host_.Config().closeMsg).c_str(), caption.c_str(),
                   launcher::kMessageFlags) == IDOK) {
        OnOK();
    }
}

void CLauncherStandardDlg::OnPaint() {
    // The dialog paints first: its background would otherwise cover the hint.
    CStandardDialog::OnPaint();
    // OnDocumentComplete sets this flag and then invalidates the window, so the next paint leaves
    // the hint out.
    if (pageLoaded_) {
        return;
    }
    const app::LauncherConfig& config = host_.Config();
    std::wstring text = launcher::Wide(config.logintexts);
    win::ScopedWindowDC dc(hWnd_);
    SetBkColor(dc, RGB(0, 0, 0));
    SetTextColor(dc, kHintTextColor);
    // Declared after dc, so its destructor runs while the device context still exists.
    win::ScopedSelect selectFont(dc, hintFont_.Get());
    TextOutW(dc, config.loginTextX, config.loginTextY, text.c_str(), static_cast<int>(text.size()));
}

launcher::NavigationSource CLauncherStandardDlg::SourceOf(const ui::CAxEventArgs& args) const {
    launcher::NavigationSource source;
    // Only the first page area is compared, the one whose events are registered.
    IUnknown* control = pages_.empty() ? nullptr : pages_.front()->GetControlUnknown();
    VARIANT* browser = args.Arg(0);
    IUnknown* object = nullptr;
    // The browser object may come by value or by reference, so both forms are unpacked. Any other
    // type leaves object null.
    if (browser && V_VT(browser) == VT_DISPATCH) {
        object = V_DISPATCH(browser);
    } else if (browser && V_VT(browser) == (VT_DISPATCH | VT_BYREF) && V_DISPATCHREF(browser)) {
        object = *V_DISPATCHREF(browser);
    }
    // Without a browser object the navigation can't be placed: it counts as a frame's.
    source.topLevel = object && control && SameObject(object, control);
    // A frame is judged by its own document, not by the page around it. With no browser object the
    // address stays empty.
    source.document = Ansi(LocationOf(source.topLevel ? control : object));
    return source;
}

void CLauncherStandardDlg::OnBeforeNavigate(const ui::CAxEventArgs& args) {
    // Once the update window exists the hand-over has been made, and a further game link must not
    // replace its address.
    if (host_.HasUpdateWindow()) {
        return;
    }
    std::string url = Ansi(args.String(1));
    std::string address;
    launcher::NavigationSource source = SourceOf(args);
    launcher::NavigationVerdict verdict =
        launcher::JudgeNavigation(url, launcher::HandOverRulesOf(host_.Config()), source, &address);
    if (verdict == launcher::NavigationVerdict::Ordinary) {
        return;
    }
    // A refused game link is only logged, with the verdict and the document it came from. The
    // dialog stays open and the host's game address is unchanged.
    if (verdict != launcher::NavigationVerdict::GameAddress) {
        std::string from = source.topLevel ? "the page at " + source.document : source.document;
        LogMessage(kLogInfo, "launcher window: game link ignored (%s): %s from %s",
                   launcher::VerdictName(verdict), url.c_str(), from.c_str());
        return;
    }
    // The order matters: OpenUpdateWindow takes no address, so the host must have it beforehand.
    // It also runs modally and returns only when the update window is done, so OnOK is called
    // first to end this dialog.
    host_.SetGameAddress(address);
    OnOK();
    host_.OpenUpdateWindow();
}

void CLauncherStandardDlg::OnDocumentComplete() {
    // DocumentComplete also fires for frames and later navigations. Only the first one, which
    // raises the count from 0 to 1, goes on, so the Flash check runs once and does not prompt
    // again on each page.
    if (++completedPages_ != 1) {
        return;
    }
    // Set before Invalidate so that the repaint no longer draws the hint. The pages were created
    // without WS_VISIBLE and appear only now.
    pageLoaded_ = true;
    Invalidate();
    for (auto& page : pages_) {
        page->ShowWindow(SW_SHOW);
    }
    // Start times leave out the player's time to click from here on.
    LogMessage(kLogInfo, "launcher window: page shown");
    if (!FlashCheck()) {
        FlashPrompt();
    }
}

// Cancel is set before the address is judged, so the browser is told to open no window of its own
// either way. An accepted address opens through the host instead.
void CLauncherStandardDlg::OnNewWindow(const ui::CAxEventArgs& args) {
    // NewWindow3(ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl)
    (void)args.SetBoolRef(1, true);
    std::wstring url = args.String(4);
    unsigned flags = 0;
    VARIANT number;
    VariantInit(&number);
    // A missing or unconvertible argument leaves flags at 0, which lacks the user-initiated bit,
    // so the window is dropped. A VT_UI4 result owns no memory and needs no VariantClear.
    if (VARIANT* given = args.Arg(2);
        given && SUCCEEDED(VariantChangeType(&number, given, 0, VT_UI4))) {
        flags = V_UI4(&number);
    }
    if (!launcher::OpensNewWindow(flags, Ansi(url))) {
        LogMessage(kLogInfo, "launcher window: new window dropped (flags 0x%x): %s", flags,
                   Ansi(url).c_str());
        return;
    }
    host_.ShellOpen(url, L"");
}

bool CLauncherStandardDlg::FlashCheck() {
    LPOLESTR progId = nullptr;
    // Looks the ProgID up in the registry without creating the control. An unregistered class
    // fails here and counts as a failed check.
    if (FAILED(ProgIDFromCLSID(kFlashClassId, &progId)) || !progId) {
        return false;
    }
    // Copied first, because the string belongs to the COM task allocator and the caller has to
    // free it.
    std::string text = Ansi(progId);
    CoTaskMemFree(progId);
    return launcher::FlashCheckPasses(&text, host_.Config().flashVersion);
}

void CLauncherStandardDlg::FlashPrompt() {
    const app::LauncherConfig& config = host_.Config();
    std::wstring caption = launcher::MessageCaption(config);
    unsigned major = 0, minor = 0;
    host_.WindowsVersion(&major, &minor);
    std::wstring installer = launcher::Wide(
        app::FlashInstallerUrl(major, minor, config.win7FlashUrl, config.win10FlashUrl));
    // An empty flashMsg switches the whole prompt off: no installer page opens and the launcher
    // stays open despite the failed check.
    if (config.flashMsg.empty()) {
        return;
    }
    // The answer does not matter: the installer page opens either way.
    (void)MessageBox(launcher::Wide(config.flashMsg).c_str(), caption.c_str(),
                     launcher::kMessageFlags);
    // An installer address that is not a web address is skipped, but the dialog still ends below.
    if (CxSkinButton::IsWebAddress(installer)) {
        host_.ShellOpen(L"IEXPLORE", installer);
    }
    OnOK();
}

void CLauncherStandardDlg::FillTrayRecord(NOTIFYICONDATAW& record) {
    record.cbSize = launcher::kTrayRecordSize;
    record.hWnd = hWnd_;
    record.uID = launcher::kTrayIconId;
    record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record.uCallbackMessage = launcher::kTrayMessage;
    record.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
    std::wstring tip = launcher::Wide(host_.Config().notityTitle);
    // One element is kept for the terminating null that wcscpy writes: a szTip of 128 elements
    // takes 127 characters. The resize only ever shortens the tip.
    size_t room = sizeof(record.szTip) / sizeof(record.szTip[0]) - 1;
    tip.resize(std::min(tip.size(), room));
    wcscpy(record.szTip, tip.c_str());
}

void CLauncherStandardDlg::OnWindowPosChanging(WINDOWPOS* pos) {
    // Clearing the flag keeps the window hidden whoever asked to show it. This lasts until
    // OnTrayIcon turns autorun off.
    if ((pos->flags & SWP_SHOWWINDOW) && host_.IsAutorun()) {
        pos->flags &= ~SWP_SHOWWINDOW;
        NOTIFYICONDATAW record{};
        FillTrayRecord(record);
        (void)host_.NotifyIcon(NIM_ADD, &record);  // a second add while hidden fails harmlessly
        if (CTranslucentDialog* owner = TranslucentOwner()) {
            owner->ShowWindow(SW_HIDE);
        }
        return;
    }
    CStandardDialog::OnWindowPosChanging(pos);
}

void CLauncherStandardDlg::OnTrayIcon(WPARAM id, LPARAM mouse) {
    if (id != launcher::kTrayIconId) {
        return;
    }
    if (mouse == WM_LBUTTONUP || mouse == WM_LBUTTONDBLCLK) {
        // Autorun must be off before ShowPair, because showing a window goes through
        // OnWindowPosChanging, which in both halves strips the show flag while autorun is on.
        host_.SetAutorun(false);
        ShowPair(SW_SHOW);
        NOTIFYICONDATAW record{};
        FillTrayRecord(record);
        (void)host_.NotifyIcon(NIM_DELETE, &record);
    } else if (mouse == WM_RBUTTONUP) {
        POINT at{};
        GetCursorPos(&at);
        win::ScopedMenu menu(CreatePopupMenu());
        AppendMenuW(menu, MF_STRING, kTrayExitItem,
                    launcher::Wide(host_.Config().notifyCloseTitle).c_str());
        SetForegroundWindow(hWnd_);  // so that the menu closes when the player clicks away
        // Without TPM_RETURNCMD the choice arrives as a WM_COMMAND with kTrayExitItem, that is
        // IDCANCEL, which OnCommand leaves to the base class.
        TrackPopupMenu(menu, TPM_LEFTBUTTON, at.x, at.y, 0, hWnd_, nullptr);
    }
}
