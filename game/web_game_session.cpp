/*
 * Runs one game session in the system browser, from a hidden window and a message loop on the
 * calling thread. Run creates the window, writes the page, registers it with the local server and
 * starts the browser. The server's work thread then delivers the page's documents, which wait in
 * inbox_ and are announced by a posted message. WindowProc turns such posts back into calls on the
 * session's thread, where the script bridge carries out commands through the overrides at the end.
 * A periodic tick sets done_ when the page has closed or stayed away too long, and that ends the
 * loop in Run, as WM_QUIT does.
 */
#include "game/web_game_session.h"

#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/base/codepage.h"
#include "app/base/diagnostic_log.h"
#include "app/base/launcher_config.h"
#include "app/base/shared_helpers.h"
#include "app/base/system_services.h"
#include "game/game_dialog_layout.h"
#include "res/resource.h"
#include "resserver/file_service.h"
#include "webplayer/player_page.h"
#include "webplayer/web_route.h"

namespace game {

namespace {

constexpr wchar_t kWindowClass[] = L"LauncherWebGameSession";
// Both messages are posted to the hidden window so that the work they announce runs on the thread
// that owns it.
constexpr UINT kBridgeMessage = WM_APP + 1;
constexpr UINT kMachineReportMessage = WM_APP + 2;
constexpr UINT_PTR kTickTimer = 1;
// The end conditions are checked once per tick, so a limit is noticed up to about this much late.
constexpr UINT kTickMs = 250;

using app::Wide;

// The executable's own icon (its main icon group) as the bytes of an .ico file, for the
// page: the app window, the taskbar and Alt+Tab then show the game, not the browser.
// Empty when the executable has none.
std::string ExecutableIconFile() {
#pragma pack(push, 2)
    // The packing makes this exactly 14 bytes, the stride of the entries in the resource; default
    // alignment would pad it to 16 and every entry after the first would be misread.
    struct GroupEntry {  // GRPICONDIRENTRY
        BYTE width, height, colours, reserved;
        WORD planes, bitCount;
        DWORD bytes;
        WORD id;
    };
    // 16 bytes: the resource's id gives way to a four-byte offset, so the entries cannot be copied
    // over as one block.
    struct FileEntry {  // ICONDIRENTRY
        BYTE width, height, colours, reserved;
        WORD planes, bitCount;
        DWORD bytes, offset;
    };
#pragma pack(pop)
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(IDR_MAINFRAME), RT_GROUP_ICON);
    HGLOBAL loaded = group != nullptr ? LoadResource(module, group) : nullptr;
    const auto* dir = loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    DWORD dirBytes = group != nullptr ? SizeofResource(module, group) : 0;
    // Six bytes are the fixed header of three WORDs, the last of which is the image count read
    // below.
    if (dir == nullptr || dirBytes < 6) {
        return std::string();
    }
    WORD count = *reinterpret_cast<const WORD*>(dir + 4);
    // The count comes from the resource itself, so the entries it promises must fit in the
    // resource before any is read.
    if (dirBytes < 6 + count * sizeof(GroupEntry)) {
        return std::string();
    }
    // All entries stand before the first image, so the size of head is also the offset of the
    // first image.
    std::string head(6 + count * sizeof(FileEntry), '\0');
    std::memcpy(&head[0], dir, 6);
    std::string images;
    for (WORD i = 0; i < count; ++i) {
        GroupEntry g{};
        std::memcpy(&g, dir + 6 + i * sizeof(GroupEntry), sizeof g);
        HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(g.id), RT_ICON);
        HGLOBAL data = image != nullptr ? LoadResource(module, image) : nullptr;
        const void* bytes = data != nullptr ? LockResource(data) : nullptr;
        DWORD size = image != nullptr ? SizeofResource(module, image) : 0;
        // One missing image discards the whole icon, because the count already copied into the
        // header would no longer match the entries.
        if (bytes == nullptr || size == 0) {
            return std::string();
        }
        // The offset is taken before this image is appended. With two images head is 6 + 2 * 16 =
        // 38 bytes; if the first image has 1000 bytes, the offsets are 38 and 1038.
        FileEntry f{
            g.width,  g.height,   g.colours, 0,
            g.planes, g.bitCount, size,      static_cast<DWORD>(head.size() + images.size())};
        std::memcpy(&head[6 + i * sizeof(FileEntry)], &f, sizeof f);
        images.append(static_cast<const char*>(bytes), size);
    }
    return head + images;
}

// The port of http://127.0.0.1:<port>/...; 0 when the address holds none.
int PortOf(const std::string& url) {
    size_t host = url.find("://");
    size_t colon = host == std::string::npos ? host : url.find(':', host + 3);
    return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

}  // namespace

// The host and its configuration are held by reference, so the host must outlive the session. The
// bridge receives this object as its window and calls back through IBridgeWindow.
CWebGameSession::CWebGameSession(IGameWindowHost& host, std::u16string browser)
    : host_(host),
      config_(host.Config()),
      browser_(std::move(browser)),
      bridge_(*this, host.MachineInfo(), host.Config().from),
      tray_(Wide(host.Config().notityTitle), Wide(host.Config().notifyCloseTitle)) {}

// The address read is joined first, while the window and the members its wake-up uses still exist.
// Windows lets only the creating thread destroy a window, so the session must be destroyed on the
// thread that called Run.
CWebGameSession::~CWebGameSession() {
    bridge_.JoinPublicAddressRead();
    tray_.Detach();
    if (HWND window = window_.exchange(nullptr)) {
        DestroyWindow(window);
    }
}

// The order matters: the window exists before the server can post to it, and the page is written
// before the browser can ask for it. A false return leaves the window and the tray icon to the
// destructor.
bool CWebGameSession::Run() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &CWebGameSession::WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    (void)RegisterClassExW(&wc);  // a second session finds it registered
    // A hidden top-level window rather than a message-only one: the tray icon's menu needs
    // a window that can own it and take the foreground.
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        LogMessage(kLogInfo, "web player: message window cannot be created");
        return false;
    }
    // Messages sent during CreateWindowExW arrive before this pointer is set; WindowProc then
    // finds null and leaves them to DefWindowProcW.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    window_.store(window);
    HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
    // The tray gets a function instead of a handle because the browser has not been started yet
    // and its window is only found later.
    tray_.Attach(window, icon != nullptr ? icon : LoadIconW(nullptr, IDI_APPLICATION),
                 [this] { return BrowserWindow(); });

    resserver::CFileService* service = resserver::CFileService::Instance();
    webplayer::PlayerPageOptions options;
    options.port = PortOf(service->WebPageUrl());
    options.secret = service->WebSecret();
    options.movieName = config_.swf;
    options.gameParameters = host_.GameParameterText();
    options.title = WindowText(config_);
    options.width = config_.minGameWidth;
    options.height = config_.minGameHeight;
    options.iconHref = webplayer::IconDataAddress(ExecutableIconFile());
    page_ = webplayer::WritePlayerPage(options);
    // Local storage belongs to the page's origin, port included: Ruffle's saves of another
    // port's starts are not there.
    if (options.port != config_.connectPort) {
        LogMessage(kLogInfo,
                   "web player: warning: port %d is not connectPort %d, saves made on the web "
                   "route will not be found this time",
                   options.port, static_cast<int>(config_.connectPort));
    }
    // From here the work thread may call the host slots, so page_ and window_ must already be set.
    service->SetWebPlayer(this, config_.swf.c_str());

    if (!StartBrowser()) {
        return false;
    }
    // Base of the first-connect limit in OnTick; it has to be set before the timer delivers its
    // first tick.
    startTick_ = GetTickCount();
    SetTimer(window, kTickTimer, kTickMs, nullptr);
    MSG msg;
    // done_ is looked at only between messages. The timer keeps messages coming, so a tick that
    // sets it is followed by this test as soon as its dispatch returns.
    while (!done_) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // GetMessageW gives 0 for WM_QUIT and -1 for an error, and both end the loop. WM_QUIT has
        // been taken off the queue by then, hence the second post.
        if (got <= 0) {
            if (got == 0) {
                PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
            }
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    KillTimer(window, kTickTimer);
    // A browser window still hidden would have no icon left to bring it back.
    if (tray_.HiddenToTray()) {
        tray_.ShowFromTray();
    }
    // Only the icon goes here. The hidden window stays until the destructor, so a document
    // arriving late from the work thread still has a window to be posted to.
    tray_.Detach();
    return true;
}

// The remembered handle is used as long as it names an existing window, visible or not. Once that
// window is destroyed the search starts again, so the result may change between calls and can be
// null.
HWND CWebGameSession::BrowserWindow() {
    if (browserWindow_ != nullptr && IsWindow(browserWindow_)) {
        return browserWindow_;
    }
    browserWindow_ = nullptr;
    if (browserProcessId_ == 0) {
        return nullptr;
    }
    struct Search {
        DWORD process;
        HWND found;
    } search{browserProcessId_, nullptr};
    // The callback must be a plain function pointer and cannot capture, so the process id and the
    // result travel through the LPARAM. Returning FALSE ends the enumeration at the first match.
    EnumWindows(
        [](HWND window, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == s->process && IsWindowVisible(window) &&
                GetWindow(window, GW_OWNER) == nullptr) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) {
        browserWindow_ = search.found;
        LogMessage(kLogInfo, "web player: browser window %p found",
                   static_cast<void*>(browserWindow_));
    }
    return browserWindow_;
}

bool CWebGameSession::StartBrowser() {
    resserver::CFileService* service = resserver::CFileService::Instance();
    std::string url = service->WebPageUrl();
    if (url.empty()) {
        LogMessage(kLogInfo, "web player: the local server gives no page address");
        return false;
    }
    RECT work{};
    // If the work area cannot be read, the whole primary screen stands in for it.
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        work = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    // The first start places the window as the game window's first restore; afterwards
    // the browser's profile keeps the size and place the player left it in.
    const std::u16string& local = host_.LocalResourceDirectory();
    bool placed = app::FileExists((local + webplayer::kBrowserPreferencesPath).c_str());
    // The rectangle is computed from the work area's size alone, so its origin is added below:
    // with a taskbar 60 pixels wide on the left, a computed left of 100 becomes 160 on the screen.
    Rect first = FirstRestoreRect(work.right - work.left, work.bottom - work.top,
                                  config_.minGameWidth, config_.minGameHeight);
    webplayer::BrowserWindowPlace place;
    if (!placed) {
        place = {work.left + first.left, work.top + first.top, first.Width(), first.Height()};
    }
    std::u16string commandLine = webplayer::BrowserCommandLine(
        browser_, webplayer::BrowserArguments(app::Utf8ToUtf16(url), local, place));
    std::wstring line = Wide(commandLine);
    // CreateProcessW may write into the command line it is given, so it gets a modifiable,
    // null-terminated copy.
    std::vector<wchar_t> writable(line.begin(), line.end());
    writable.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &started)) {
        LogMessage(kLogInfo, "web player: browser %s cannot be started (error %lu)",
                   app::Utf16ToUtf8(browser_).c_str(), GetLastError());
        return false;
    }
    // The thread handle is not needed and closes on return; the process handle is kept for the
    // exit check in OnTick.
    win::ScopedHandle thread(started.hThread);
    browserProcess_.Reset(started.hProcess);
    browserProcessId_ = started.dwProcessId;
    // The secret stays out of the log: the page address is shown without it.
    LogMessage(kLogInfo, "web player: browser %s started (process %lu) on port %d",
               app::Utf16ToUtf8(browser_).c_str(), browserProcessId_, PortOf(url));
    return true;
}

// Static, as Windows requires, so the session is fetched from the window's user data. Cases that
// return 0 are finished; those that break go on to DefWindowProcW.
LRESULT CALLBACK CWebGameSession::WindowProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<CWebGameSession*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
        switch (message) {
            case kBridgeMessage:
                self->DrainInbox();
                return 0;
            case kMachineReportMessage:
                self->bridge_.OnPublicAddressRead();
                return 0;
            case WM_HOTKEY:
            case CGameTray::kTrayMessage:
                (void)self->tray_.OnMessage(message, wp, lp);  // another hot key is no one's
                return 0;
            case WM_COMMAND:
                if (LOWORD(wp) == IDCANCEL) {
                    self->CloseRequest();
                    return 0;
                }
                break;
            case WM_TIMER:
                if (wp == kTickTimer) {
                    self->OnTick();
                    return 0;
                }
                break;
            default:
                break;
        }
    }
    return DefWindowProcW(window, message, wp, lp);
}

// Checks the states in order: closing, page connected, page gone, page never connected. Times are
// compared by unsigned subtraction, which stays right when GetTickCount wraps: from 0xFFFFFF00 to
// 0x00000100 gives 0x200, or 512 ms.
void CWebGameSession::OnTick() {
    const DWORD now = GetTickCount();
    // Found while it is visible, the window stays known once the boss key has hidden it.
    (void)BrowserWindow();
    const int open = resserver::CFileService::Instance()->OpenBridgeCount();
    if (closing_) {
        // A page that closes its bridge promptly ends the session at the next tick; one that does
        // not is given up after the grace period.
        if (open == 0 || now - closeTick_ >= kWebCloseGraceMs) {
            LogMessage(kLogInfo, "web player: game closed by the movie");
            done_ = true;
        }
        return;
    }
    // A bridge opened since the last tick counts even when it has already closed again.
    if (open > 0 || bridgeOpened_.exchange(false)) {
        // While a bridge is open the flag is not read, because the || stops early. It is therefore
        // still set at the first tick without a bridge, which counts as connected once more, and
        // the time away runs from that tick.
        connected_ = true;
        lastOpenTick_ = now;
        return;
    }
    if (connected_) {
        // A reload that opens a new bridge within the limit renews lastOpenTick_ above and the
        // game goes on.
        if (now - lastOpenTick_ >= kWebPageGoneMs) {
            LogMessage(kLogInfo, "web player: page gone for %lu ms, game ended",
                       static_cast<unsigned long>(kWebPageGoneMs));
            done_ = true;
        }
        return;
    }
    // Both conditions must hold. A browser that is still running may take as long as it likes to
    // connect, and one that exits early still leaves the page the full limit. The zero timeout
    // only polls, so the message loop is not held up.
    if (browserProcess_ && WaitForSingleObject(browserProcess_.Get(), 0) == WAIT_OBJECT_0 &&
        now - startTick_ >= kWebFirstConnectMs) {
        LogMessage(kLogInfo,
                   "web player: browser exited and the page did not connect within %lu ms, game "
                   "ended",
                   static_cast<unsigned long>(kWebFirstConnectMs));
        done_ = true;
    }
}

// ---- The server's side (work thread): only queue and post ----

std::string CWebGameSession::PlayerPage() {
    return page_;
}

void CWebGameSession::OnBridgeOpen(int bridgeId) {
    bridgeOpened_.store(true);
    LogMessage(kLogInfo, "web player: bridge %d open", bridgeId);
}

void CWebGameSession::OnBridgeMessage(int, const std::string& document) {
    {
        // The lock covers only the push and is released before the post, so the session's thread
        // is not woken into a held lock.
        std::lock_guard<std::mutex> hold(inboxMutex_);
        inbox_.push_back(document);
    }
    (void)PostMessageW(window_.load(), kBridgeMessage, 0, 0);
}

void CWebGameSession::OnBridgeClosed(int bridgeId) {
    LogMessage(kLogInfo, "web player: bridge %d closed", bridgeId);
}

// Empties the whole queue on one wake-up, in order of arrival. If three documents are queued
// before the first post is handled, that call takes all three and the two later posts find nothing
// to do.
void CWebGameSession::DrainInbox() {
    for (;;) {
        std::string document;
        {
            // The lock is held only while one document is taken out. Running a command under it
            // would block the work thread, and a command that dispatches messages could enter
            // DrainInbox again and lock the same mutex twice.
            std::lock_guard<std::mutex> hold(inboxMutex_);
            if (inbox_.empty()) {
                return;
            }
            document = std::move(inbox_.front());
            inbox_.pop_front();
        }
        // Tested for each document, since the one before it in this same loop may have called
        // CloseNow.
        if (done_ || closing_) {
            continue;  // the game has ended: later commands have no window to act on
        }
        bridge_.OnWebCall(document);
    }
}

// ---- Bridge operations, as the game window does them, on the page ----

void CWebGameSession::CloseNow() {
    LogMessage(kLogInfo, "game window: closed");
    (void)resserver::CFileService::Instance()->SendBridgeDocument(webplayer::PageCloseCommand());
    // The loop keeps running so that the page can still receive the command. From now on
    // DrainInbox drops documents and OnTick ends the session, whether or not the command was
    // delivered.
    closing_ = true;
    closeTick_ = GetTickCount();
}

void CWebGameSession::RestartLauncher() {
    LogMessage(kLogInfo, "game window: launcher restarted");
    host_.RestartLauncher();
}

void CWebGameSession::SetGameActive() {
    gameActive_ = true;
    LogMessage(kLogInfo, "game window: game active");
}

// With the game active this only tells the movie; the session continues until CloseNow is called
// or the page goes away. Otherwise a cancelled question leaves everything as it was.
void CWebGameSession::CloseRequest() {
    if (gameActive_) {
        bridge_.CallMovie(kCallClose);
        return;
    }
    std::u16string text = app::Utf8ToUtf16(config_.closeMsg);
    std::u16string caption = app::Utf8ToUtf16(WindowText(config_));
    if (app::Services().messageBox->Show(nullptr, text.c_str(), caption.c_str(),
                                         app::kMbOkCancelQuestion) != app::kIdOk) {
        LogMessage(kLogInfo, "game window: close cancelled");
        return;
    }
    RestartLauncher();
    CloseNow();
}

// The page has no buttons: the addresses are kept, and the notice, which the game window
// shows as a blinking button, opens in the system browser.
void CWebGameSession::SetButtonAddress(int type, const std::string& address) {
    (type == kNoticeButtonType ? noticeAddress_ : rechargeAddress_) = address;
    LogMessage(kLogInfo, "game window: button type %d address %s", type, address.c_str());
}

void CWebGameSession::ShowButton(int type) {
    LogMessage(kLogInfo, "game window: button type %d shown", type);
    // The notice address has to be set by SetButtonAddress beforehand; while it is empty the call
    // is only logged.
    if (type == kNoticeButtonType && !noticeAddress_.empty()) {
        OpenAddress(noticeAddress_);
    }
}

void CWebGameSession::SetTitleSuffix(const std::string& suffix) {
    // Built from the configured title each time, so a new suffix replaces the previous one and
    // does not add to it.
    std::string title = TitleWithSuffix(config_.title, suffix);
    LogMessage(kLogInfo, "game window: title %s", title.c_str());
    (void)resserver::CFileService::Instance()->SendBridgeDocument(
        webplayer::PageTitleCommand(title));
}

void CWebGameSession::StartTaskbarFlashing() {
    // As the game window flashes only when minimised, the browser's window flashes only
    // when minimised; it flashes until the player brings it to the front.
    HWND browser = BrowserWindow();
    if (browser == nullptr || !IsIconic(browser)) {
        LogMessage(kLogInfo, "game window: taskbar flashing not started (%s)",
                   browser == nullptr ? "no browser window" : "browser window not minimised");
        return;
    }
    // The zero timeout selects the system's cursor blink rate.
    FLASHWINFO flash{sizeof flash, browser, FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 0};
    (void)FlashWindowEx(&flash);  // its answer is the window's previous state, not an error
    LogMessage(kLogInfo, "game window: taskbar flashing started");
}

void CWebGameSession::EnterFullScreen() {
    // IsFullScreen answers from this flag, which is changed only here and in LeaveFullScreen.
    fullScreen_ = true;
    LogMessage(kLogInfo, "game window: full screen");
    (void)resserver::CFileService::Instance()->SendBridgeDocument(
        webplayer::PageFullScreenCommand(true));
}

void CWebGameSession::LeaveFullScreen() {
    fullScreen_ = false;
    LogMessage(kLogInfo, "game window: full screen left");
    (void)resserver::CFileService::Instance()->SendBridgeDocument(
        webplayer::PageFullScreenCommand(false));
}

void CWebGameSession::OpenAddress(const std::string& address) {
    LogMessage(kLogInfo, "game window: opening %s", address.c_str());
    std::wstring wide = Wide(address);
    (void)ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The bridge's way to the page: its UTF-16 document is sent as UTF-8, and the server's answer goes
// back to the caller unchanged.
bool CWebGameSession::CallFunction(const std::u16string& document) {
    return resserver::CFileService::Instance()->SendBridgeDocument(app::Utf16ToUtf8(document));
}

void CWebGameSession::ShowMessage(const std::u16string& text) {
    std::u16string caption = app::Utf8ToUtf16(WindowText(config_));
    app::Services().messageBox->Show(nullptr, text.c_str(), caption.c_str(), app::kMbOk);
}

// Does nothing but post, so whichever thread calls it, OnPublicAddressRead runs on the session's
// thread.
void CWebGameSession::WakeForMachineReport() {
    (void)PostMessageW(window_.load(), kMachineReportMessage, 0, 0);
}

}  // namespace game
