#include "game/web_game_session.h"

#include <shellapi.h>

#include <cstdlib>
#include <vector>

#include "app/base/codepage.h"
#include "app/base/diagnostic_log.h"
#include "app/base/launcher_config.h"
#include "app/base/system_services.h"
#include "game/game_dialog_layout.h"
#include "resserver/file_service.h"
#include "webplayer/player_page.h"
#include "webplayer/web_route.h"

namespace game {

namespace {

constexpr wchar_t kWindowClass[] = L"LauncherWebGameSession";
constexpr UINT kBridgeMessage = WM_APP + 1;
constexpr UINT kMachineReportMessage = WM_APP + 2;
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 250;

std::wstring Wide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

// The port of http://127.0.0.1:<port>/...; 0 when the address holds none.
int PortOf(const std::string& url) {
    size_t host = url.find("://");
    size_t colon = host == std::string::npos ? host : url.find(':', host + 3);
    return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

}  // namespace

CWebGameSession::CWebGameSession(IGameWindowHost& host, std::u16string browser)
    : host_(host),
      config_(host.Config()),
      browser_(std::move(browser)),
      bridge_(*this, host.MachineInfo(), host.Config().from) {}

CWebGameSession::~CWebGameSession() {
    bridge_.JoinPublicAddressRead();
    if (HWND window = window_.exchange(nullptr)) {
        DestroyWindow(window);
    }
    if (browserProcess_.hProcess != nullptr) {
        CloseHandle(browserProcess_.hProcess);
    }
}

bool CWebGameSession::Run() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &CWebGameSession::WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    (void)RegisterClassExW(&wc);  // a second session finds it registered
    HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, nullptr);
    if (window == nullptr) {
        app::DiagnosticLine("web player: message window cannot be created");
        return false;
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    window_.store(window);

    resserver::CFileService* service = resserver::CFileService::Instance();
    webplayer::PlayerPageOptions options;
    options.port = PortOf(service->WebPageUrl());
    options.secret = service->WebSecret();
    options.movieName = config_.swf;
    options.gameParameters = host_.GameParameterText();
    options.title = WindowText(config_);
    options.width = config_.minGameWidth;
    options.height = config_.minGameHeight;
    page_ = webplayer::WritePlayerPage(options);
    service->SetWebPlayer(this, config_.swf.c_str());

    if (!StartBrowser()) {
        return false;
    }
    startTick_ = GetTickCount();
    SetTimer(window, kTickTimer, kTickMs, nullptr);
    MSG msg;
    while (!done_) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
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
    return true;
}

bool CWebGameSession::StartBrowser() {
    resserver::CFileService* service = resserver::CFileService::Instance();
    std::string url = service->WebPageUrl();
    if (url.empty()) {
        app::DiagnosticLine("web player: the local server gives no page address");
        return false;
    }
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        work = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    std::u16string commandLine = webplayer::BrowserCommandLine(
        browser_, webplayer::BrowserArguments(app::Utf8ToUtf16(url), host_.LocalResourceDirectory(),
                                              work.right - work.left, work.bottom - work.top));
    std::wstring line = Wide(commandLine);
    std::vector<wchar_t> writable(line.begin(), line.end());
    writable.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &browserProcess_)) {
        app::DiagnosticLine("web player: browser %s cannot be started (error %lu)",
                            app::Utf16ToUtf8(browser_).c_str(), GetLastError());
        browserProcess_ = PROCESS_INFORMATION{};
        return false;
    }
    CloseHandle(browserProcess_.hThread);
    browserProcess_.hThread = nullptr;
    // The secret stays out of the log: the page address is shown without it.
    app::DiagnosticLine("web player: browser %s started (process %lu) on port %d",
                        app::Utf16ToUtf8(browser_).c_str(), browserProcess_.dwProcessId,
                        PortOf(url));
    return true;
}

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

void CWebGameSession::OnTick() {
    const DWORD now = GetTickCount();
    const int open = resserver::CFileService::Instance()->OpenBridgeCount();
    if (closing_) {
        if (open == 0 || now - closeTick_ >= kWebCloseGraceMs) {
            app::DiagnosticLine("web player: game closed by the movie");
            done_ = true;
        }
        return;
    }
    if (open > 0) {
        connected_ = true;
        lastOpenTick_ = now;
        return;
    }
    if (connected_) {
        if (now - lastOpenTick_ >= kWebPageGoneMs) {
            app::DiagnosticLine("web player: page gone for %lu ms, game ended",
                                static_cast<unsigned long>(kWebPageGoneMs));
            done_ = true;
        }
        return;
    }
    if (browserProcess_.hProcess != nullptr &&
        WaitForSingleObject(browserProcess_.hProcess, 0) == WAIT_OBJECT_0 &&
        now - startTick_ >= kWebFirstConnectMs) {
        app::DiagnosticLine(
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
    app::DiagnosticLine("web player: bridge %d open", bridgeId);
}

void CWebGameSession::OnBridgeMessage(int, const std::string& document) {
    {
        std::lock_guard<std::mutex> hold(inboxMutex_);
        inbox_.push_back(document);
    }
    (void)PostMessageW(window_.load(), kBridgeMessage, 0, 0);
}

void CWebGameSession::OnBridgeClosed(int bridgeId) {
    app::DiagnosticLine("web player: bridge %d closed", bridgeId);
}

void CWebGameSession::DrainInbox() {
    for (;;) {
        std::string document;
        {
            std::lock_guard<std::mutex> hold(inboxMutex_);
            if (inbox_.empty()) {
                return;
            }
            document = std::move(inbox_.front());
            inbox_.pop_front();
        }
        if (done_ || closing_) {
            continue;  // the game has ended: later commands have no window to act on
        }
        bridge_.OnWebCall(document);
    }
}

// ---- Bridge operations, as the game window does them, on the page ----

void CWebGameSession::CloseNow() {
    app::DiagnosticLine("game window: closed");
    (void)resserver::CFileService::Instance()->SendBridgeDocument(webplayer::PageCloseCommand());
    closing_ = true;
    closeTick_ = GetTickCount();
}

void CWebGameSession::RestartLauncher() {
    app::DiagnosticLine("game window: launcher restarted");
    host_.RestartLauncher();
}

void CWebGameSession::SetGameActive() {
    app::DiagnosticLine("game window: game active");
}

void CWebGameSession::SetButtonAddress(int type, const std::string&) {
    // The page has no buttons.
    app::DiagnosticLine("game window: button type %d address dropped (web player)", type);
}

void CWebGameSession::ShowButton(int type) {
    app::DiagnosticLine("game window: button type %d not shown (web player)", type);
}

void CWebGameSession::SetTitleSuffix(const std::string& suffix) {
    std::string title = TitleWithSuffix(config_.title, suffix);
    app::DiagnosticLine("game window: title %s", title.c_str());
    (void)resserver::CFileService::Instance()->SendBridgeDocument(
        webplayer::PageTitleCommand(title));
}

void CWebGameSession::StartTaskbarFlashing() {
    app::DiagnosticLine("game window: taskbar flashing not started (web player)");
}

void CWebGameSession::EnterFullScreen() {
    fullScreen_ = true;
    app::DiagnosticLine("game window: full screen");
    (void)resserver::CFileService::Instance()->SendBridgeDocument(
        webplayer::PageFullScreenCommand(true));
}

void CWebGameSession::LeaveFullScreen() {
    fullScreen_ = false;
    app::DiagnosticLine("game window: full screen left");
    (void)resserver::CFileService::Instance()->SendBridgeDocument(
        webplayer::PageFullScreenCommand(false));
}

void CWebGameSession::OpenAddress(const std::string& address) {
    app::DiagnosticLine("game window: opening %s", address.c_str());
    std::wstring wide = Wide(app::Utf8ToUtf16(address));
    (void)ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool CWebGameSession::CallFunction(const std::u16string& document) {
    return resserver::CFileService::Instance()->SendBridgeDocument(app::Utf16ToUtf8(document));
}

void CWebGameSession::ShowMessage(const std::u16string& text) {
    std::u16string caption = app::Utf8ToUtf16(WindowText(config_));
    app::Services().messageBox->Show(nullptr, text.c_str(), caption.c_str(), app::kMbOk);
}

void CWebGameSession::WakeForMachineReport() {
    (void)PostMessageW(window_.load(), kMachineReportMessage, 0, 0);
}

}  // namespace game
