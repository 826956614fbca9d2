#include "update/window/update_dlg.h"

#include <commctrl.h>

#include <vector>

#include "app/base/codepage.h"
#include "app/base/image.h"
#include "app/base/launcher_config.h"
#include "app/base/shared_helpers.h"
#include "app/base/system_services.h"
#include "qxlib/log/log.h"
#include "res/resource.h"
#include "resserver/resource_prefetch.h"
#include "resserver/resource_usage.h"
#include "update/continue_download_client.h"
#include "update/curl_http_client.h"
#include "update/file_replace.h"
#include "update/resource_checksum.h"
#include "update/resource_dictionary.h"
#include "win/scoped_handle.h"

namespace update {
namespace {

constexpr COLORREF kColourKey = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBarTextColour = 0xFAFFFF;
constexpr COLORREF kBarBackground = 0x040B0B;
constexpr int kBarEntry = 17, kBarImageEntry = 18, kCloseEntry = 19;

using app::Narrow;
using app::Wide;

const app::PictureRecord* Picture(const app::LauncherConfig& config, int entry) {
    size_t index = static_cast<size_t>(entry - 1);
    return index < config.pictures.size() ? &config.pictures[index] : nullptr;
}

bool LoadPackageImage(app::LauncherConfig& config, const char* name, app::CImage& image) {
    if (!config.Package().LoadImage(name, image) || image.IsNull()) {
        LogMessage(kLogError, "update window: %s missing", name);
        return false;
    }
    return true;
}

}  // namespace

UpdateDlg::UpdateDlg(IUpdateWindowApp& app) : ui::CDialog(IDD_UPDATE), app_(app) {}

UpdateDlg::~UpdateDlg() = default;

BOOL UpdateDlg::OnInitDialog() {
    ui::CDialog::OnInitDialog();
    app::LauncherConfig& config = app_.Config();
    if (!tipFont_) {
        LOGFONTW font{};
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
        font.lfWeight = FW_BOLD;
        tipFont_.Reset(CreateFontIndirectW(&font));
    }
    MakeColourKeyed();

    update::UpdateFlowSettings settings;
    settings.gameAddress = gameAddress_;
    settings.version = config.version;
    settings.swf = config.swf;
    settings.hashkey = config.hashkey;
    settings.hashdicttxt = config.hashdicttxt;
    settings.hashdictzip = config.hashdictzip;
    settings.connectPort = config.connectPort;
    settings.tips = config.tips;
    // Not make_unique: the window is the flow's host through a private base, which only the
    // window itself may convert to.
    flow_.reset(new update::UpdateFlow(*this, settings));  // NOLINT(modernize-make-unique)

    background_.Destroy();
    if (!LoadPackageImage(config, "config/update.png", background_))
        return FALSE;
    int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    int x = (screenW - background_.GetWidth()) / 2, y = (screenH - background_.GetHeight()) / 2;
    MoveWindow(x < 0 ? 0 : x, y < 0 ? 0 : y, background_.GetWidth(), background_.GetHeight());
    tip_ = Wide(config.tips.empty() ? std::string() : config.tips[0]);

    if (!CreateProgress() || !CreateCloseButton())
        return FALSE;
    // Answers are taken as they arrive, not at the next tick: a start that waits for
    // nothing else opens the game as soon as its last answer is in.
    if (CCurlHttpClient* client = CCurlHttpClient::Existing())
        client->SetDefaultWaker(&UpdateDlg::WakeOnAnswer, hWnd_);
    // The movie likewise: its completion would otherwise wait up to a whole tick.
    CContinueDownloadClient::Instance()->SetWaker(&UpdateDlg::WakeOnAnswer, hWnd_);
    resserver::ResourcePrefetch().SetWaker(&UpdateDlg::WakeOnAnswer, hWnd_);
    waking_ = true;
    flow_->Start();
    SetTimer(kPumpTimer, kPumpMs);
    return TRUE;
}

void UpdateDlg::WakeOnAnswer(void* window) {
    ::PostMessageW(static_cast<HWND>(window), kAnswersMessage, 0, 0);
}

void UpdateDlg::StopWaking() {
    if (!waking_)
        return;
    waking_ = false;
    if (CCurlHttpClient* client = CCurlHttpClient::Existing())
        client->SetDefaultWaker(nullptr, nullptr);
    if (CContinueDownloadClient* downloader = CContinueDownloadClient::Existing())
        downloader->SetWaker(nullptr, nullptr);
    // The local server's work thread takes the prefetch's answers from here on.
    resserver::ResourcePrefetch().SetWaker(nullptr, nullptr);
}

LRESULT UpdateDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kAnswersMessage) {
        // One already posted when the pump stopped is left alone, as the timer's would be.
        if (waking_ && flow_)
            TakeAnswers();
        return 0;
    }
    return ui::CDialog::WindowProc(msg, wp, lp);
}

void UpdateDlg::MakeColourKeyed() {
    ModifyStyleEx(0, WS_EX_LAYERED);
    // A refusal leaves the key colour showing, which is all there is to do about it.
    (void)SetLayeredWindowAttributes(hWnd_, kColourKey, 0, LWA_COLORKEY);
}

bool UpdateDlg::CreateProgress() {
    app::LauncherConfig& config = app_.Config();
    const app::PictureRecord* bar = Picture(config, kBarEntry);
    const app::PictureRecord* image = Picture(config, kBarImageEntry);
    app::CImage style;
    if (bar == nullptr || image == nullptr || !LoadPackageImage(config, "config/style.png", style))
        return false;
    if (progress_.GetSafeHwnd() == nullptr) {
        // Width and height are the right and bottom edges here, not sizes.
        RECT rect{bar->x, bar->y, bar->width, bar->height};
        if (!progress_.CreateEx(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, rect,
                                hWnd_, kProgressId))
            return false;
    }
    progress_.ModifyStyleEx(WS_EX_STATICEDGE, 0, SWP_FRAMECHANGED);
    progress_.SetTextColor(kBarTextColour);
    progress_.SetShowText(true);
    progress_.SetBkColor(kBarBackground);
    progress_.SetBitmap(
        app::CropBitmap(style.GetBitmap(), image->x, image->y, image->width, image->height));
    progress_.SetRange(0, update::kProgressMax);
    progress_.SetStep(update::kProgressStep);
    progress_.SetPos(0);
    return true;
}

bool UpdateDlg::CreateCloseButton() {
    app::LauncherConfig& config = app_.Config();
    const app::PictureRecord* entry = Picture(config, kCloseEntry);
    if (entry == nullptr)
        return false;
    char normalName[64], downName[64];
    snprintf(normalName, sizeof(normalName), "config/%d_n.png", entry->count);
    snprintf(downName, sizeof(downName), "config/%d_d.png", entry->count);
    app::CImage normal, down;
    if (!LoadPackageImage(config, normalName, normal) || !LoadPackageImage(config, downName, down))
        return false;
    if (close_.GetSafeHwnd() == nullptr) {
        RECT rect{entry->x, entry->y, entry->x + normal.GetWidth(), entry->y + normal.GetHeight()};
        if (!close_.CreateEx(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE, rect, hWnd_, kCloseId))
            return false;
    }
    // The button keeps its own copies.
    close_.SetSkin(normal.GetBitmap(), down.GetBitmap(), nullptr, nullptr, nullptr, nullptr, 0, 0,
                   0);
    return true;
}

void UpdateDlg::OnRequestDone(int number, bool succeeded, const char* body, size_t length,
                              int status) {
    if (number == kRequestRuffleProbe) {
        // Only the status matters: the probe is a HEAD.
        if (probing_ && probeStatus_ < 0)
            probeStatus_ = status;
        return;
    }
    if (flow_)
        flow_->OnRequestDone(number, succeeded, body, length);
}

void UpdateDlg::OnDownloadDone(int number) {
    if (flow_)
        flow_->OnDownloadDone(number);
}

void UpdateDlg::OnTimer(UINT_PTR id) {
    if (id != kPumpTimer || !flow_) {
        ui::CDialog::OnTimer(id);
        return;
    }
    TakePrefetched();
    app_.DispatchPending();
    // The probe runs beside the movie's download: the flow keeps its pump meanwhile.
    if (probing_ && probeStatus_ < 0 && GetTickCount() - probeStart_ >= probeWaitMs_)
        DecideProbe();
    flow_->OnPump();
    int32_t number = 0;
    int64_t received = 0, total = 0;
    if (CContinueDownloadClient::Instance()->CurrentProgress(&number, &received, &total))
        flow_->OnDownloadProgress(number, received, total);
    OpenGameWhenReady();
}

void UpdateDlg::TakePrefetched() {
    resserver::ResourcePrefetch().Dispatch();
    int done = 0, total = 0;
    resserver::ResourcePrefetch().Progress(&done, &total);
    if (total == 0 || done == prefetchShown_)
        return;
    prefetchShown_ = done;
    LogMessage(kLogInfo, "update window: prefetch %d of %d", done, total);
    Invalidate(TRUE);
}

void UpdateDlg::TakeAnswers() {
    TakePrefetched();
    app_.DispatchPending();
    OpenGameWhenReady();
}

void UpdateDlg::DecideProbe() {
    if (probeStatus_ < 0)
        LogMessage(kLogInfo, "update window: no answer to the Ruffle probe within %u ms",
                   static_cast<unsigned>(probeWaitMs_));
    webplayer::RuffleProbeDecision decision = webplayer::DecideRuffleServed(
        probeStatus_ < 0 ? webplayer::kProbeNoAnswer : probeStatus_, probeCached_);
    LogMessage(kLogInfo, "update window: Ruffle probe: %s, webplayer/ruffle.js %s",
               decision.reason.c_str(), decision.served ? "served" : "not served");
    routeInputs_.ruffleServed = decision.served;
    probing_ = false;
}

void UpdateDlg::OpenGameWhenReady() {
    if (webOpenedEarly_) {
        // The page is open and its request for the movie waits until the flow is done.
        if (!flow_->TakeGameOpen())
            return;
        KillTimer(kPumpTimer);
        StopWaking();
        app_.SetWebMovieReady(true);
        LogMessage(kLogInfo, "update window: movie ready, the web player's page loads it");
        return;
    }
    // The route is known once the game's parameters are: decided beside the movie's
    // download, so that the web route's page can open while it runs.
    if (!routePrepared_) {
        if (!flow_->ParamsTaken())
            return;
        routePrepared_ = true;
        PrepareGameRoute();
    }
    if (probing_) {
        if (probeStatus_ < 0)
            return;  // the answer wakes this window, or the pump gives up waiting
        DecideProbe();
    }
    if (flow_->TakeGameOpen()) {
        OpenGame();
        return;
    }
    // The web route hides Ruffle's start behind the download. Not while a self-update
    // downloads: that holds the game back, and may replace the launcher.
    if (app_.Updating() ||
        webplayer::ChooseGameRoute(routeInputs_).route != webplayer::GameRoute::Web)
        return;
    webOpenedEarly_ = true;
    OpenGame();
}

void UpdateDlg::PrepareGameRoute() {
    app::LauncherConfig& config = app_.Config();
    routeInputs_ = webplayer::RouteInputs();
    routeInputs_.setting = config.playerRuntime;
    // The class the control route creates (regsvr32 registers it under HKCR).
    win::ScopedRegKey key;
    routeInputs_.flashControlRegistered =
        RegOpenKeyExW(HKEY_CLASSES_ROOT,
                      L"CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}\\InprocServer32", 0, KEY_READ,
                      key.Receive()) == ERROR_SUCCESS;

    wchar_t environment[MAX_PATH + 1] = {};
    DWORD length = GetEnvironmentVariableW(L"LAUNCHER_WEB_BROWSER", environment,
                                           static_cast<DWORD>(sizeof(environment) / 2));
    std::u16string fromEnvironment;
    if (length > 0 && length <= MAX_PATH)
        fromEnvironment.assign(environment, environment + length);
    webplayer::BrowserChoice browser = webplayer::FindWebBrowser(
        fromEnvironment, *app::Services().registry, [](const std::u16string& path) {
            DWORD attributes = GetFileAttributesW(app::WinText(path));
            return attributes != INVALID_FILE_ATTRIBUTES &&
                   (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        });
    browser_ = browser.path;
    routeInputs_.browserFound = !browser_.empty();

    // Ruffle on the content server only matters to auto without the control.
    webplayer::PlayerRuntime runtime = webplayer::PlayerRuntime::Auto;
    (void)webplayer::ParsePlayerRuntime(routeInputs_.setting, runtime);
    if (runtime != webplayer::PlayerRuntime::Auto || routeInputs_.flashControlRegistered ||
        !routeInputs_.browserFound)
        return;
    probeStatus_ = -1;
    // A cached copy lets the local server answer Ruffle's files even when the content
    // server is slow or down: then the start need not wait for it long.
    WIN32_FILE_ATTRIBUTE_DATA cached{};
    probeCached_ = GetFileAttributesExW(LocalPath("webplayer\\ruffle.js").c_str(),
                                        GetFileExInfoStandard, &cached) != 0 &&
                   (cached.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                   (cached.nFileSizeLow != 0 || cached.nFileSizeHigh != 0);
    probeWaitMs_ = probeCached_ ? kRuffleProbeCachedWaitMs : kRuffleProbeWaitMs;
    probeStart_ = GetTickCount();
    probing_ =
        app_.SendHttpRequest(kRequestRuffleProbe, webplayer::RuffleProbeUrl(app_.ResourceBase()));
    if (!probing_) {
        // Refused at once: no answer will come, and the cache decides now.
        probeStatus_ = webplayer::kProbeNoAnswer;
        DecideProbe();
    }
}

void UpdateDlg::OpenGame() {
    // Opened early, the flow goes on under the page until the movie is ready.
    if (!webOpenedEarly_) {
        KillTimer(kPumpTimer);
        StopWaking();
    }
    webplayer::RouteChoice choice = webplayer::ChooseGameRoute(routeInputs_);
    LogMessage(kLogInfo, "%s", choice.logLine.c_str());
    if (choice.route == webplayer::GameRoute::InstallPrompt &&
        routeInputs_.flashControlRegistered) {
        // Only playerRuntime=web without a browser gets here; the game window would play
        // through the control, so the prompt is shown here and no game runs.
        app::LauncherConfig& config = app_.Config();
        if (!config.flashMsg.empty())
            ShowMessage(config.flashMsg.c_str(), true);
        LogMessage(kLogInfo, "update window: installation prompt, no game window");
        Close();
        return;
    }
    app_.GameOpening();
    app_.StartLocalServerWork();
    if (choice.route == webplayer::GameRoute::Web) {
        LogMessage(kLogInfo, "update window: opening the web player");
        if (webOpenedEarly_) {
            app_.SetWebMovieReady(false);
            LogMessage(kLogInfo,
                       "update window: the web player opens while the movie downloads; "
                       "the page waits for it");
        }
        ShowWindow(SW_HIDE);
        if (!app_.OpenWebGame(browser_))
            LogMessage(kLogError, "update window: the web player could not start");
        Close();
        return;
    }
    LogMessage(kLogInfo, "update window: opening the game window");
    app_.OpenGameWindow();
}

void UpdateDlg::OnCloseButton() {
    if (flow_)
        flow_->Close();
    // Back to a fresh launcher.
    app_.StartNewLauncher();
    EndDialog(IDCANCEL);
}

BOOL UpdateDlg::OnCommand(WPARAM wp, LPARAM lp) {
    if (LOWORD(wp) == kCloseId && HIWORD(wp) == BN_CLICKED) {
        OnCloseButton();
        return TRUE;
    }
    return ui::CDialog::OnCommand(wp, lp);
}

BOOL UpdateDlg::PreTranslateMessage(MSG* msg) {
    switch (msg->message) {
        case WM_KEYDOWN:
            if (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)
                return FALSE;
            break;
        case WM_RBUTTONDOWN:
            return TRUE;
        case WM_LBUTTONDOWN:
            // Only the background drags: a press on the close button is the button's,
            // and the window must not follow it.
            if (msg->hwnd == hWnd_) {
                last_ = msg->pt;
                dragging_ = true;
            }
            break;
        case WM_LBUTTONUP:
            dragging_ = false;
            break;
        case WM_MOUSEMOVE:
            // Without the button the release happened where this window could not see it
            // (the pointer had outrun it): the drag is over, or the window would follow
            // the pointer until the next click.
            if (dragging_ && (msg->wParam & MK_LBUTTON) == 0)
                dragging_ = false;
            if (dragging_) {
                if (msg->pt.x != last_.x || msg->pt.y != last_.y) {
                    RECT r;
                    ::GetWindowRect(hWnd_, &r);
                    MoveWindow(r.left + msg->pt.x - last_.x, r.top + msg->pt.y - last_.y,
                               r.right - r.left, r.bottom - r.top);
                    last_ = msg->pt;
                }
                return TRUE;
            }
            break;
        default:
            break;
    }
    return ui::CDialog::PreTranslateMessage(msg);
}

void UpdateDlg::OnPaint() {
    win::ScopedPaint dc(hWnd_);
    if (!background_.IsNull()) {
        win::ScopedMemoryDC source(dc);
        win::ScopedSelect select(source, background_.GetBitmap());
        BitBlt(dc, 0, 0, background_.GetWidth(), background_.GetHeight(), source, 0, 0, SRCCOPY);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kTipColour);
    win::ScopedSelect selectFont(dc, tipFont_.Get());
    TextOutW(dc, kTipX, kTipY, tip_.c_str(), static_cast<int>(tip_.size()));
    int done = 0, total = 0;
    resserver::ResourcePrefetch().Progress(&done, &total);
    if (total > 0) {
        // The changed resources fetched ahead of the game, under the tip.
        wchar_t text[64];
        int n = swprintf(text, sizeof(text) / sizeof(text[0]), L"%d / %d", done, total);
        TextOutW(dc, kTipX, kTipY + kPrefetchLineOffset, text, n > 0 ? n : 0);
    }
}

void UpdateDlg::OnDestroy() {
    if (flow_)
        flow_->Close();
    KillTimer(kPumpTimer);
    StopWaking();
    ui::CDialog::OnDestroy();
}

int UpdateDlg::StartServer(int firstPort) {
    return app_.StartLocalServer(firstPort);
}

void UpdateDlg::StorePort(int port) {
    app_.SetBoundPort(port);
}

bool UpdateDlg::SendRequest(int number, const std::string& url) {
    return app_.SendHttpRequest(number, url);
}

bool UpdateDlg::StartDownload(int number, const std::string& url, const std::string& name) {
    return app_.StartDownload(number, url, Narrow(LocalPath(name)));
}

void UpdateDlg::StoreResourceBase(const std::string& cdnUrl) {
    app_.StoreResourceBase(cdnUrl);
}

std::string UpdateDlg::ResourceBase() {
    return app_.ResourceBase();
}

void UpdateDlg::SetGameParams(const std::string& text) {
    app_.SetGameParams(text);
}

void UpdateDlg::ShowMessage(const char* text, bool ownedByWindow) {
    std::wstring wide = Wide(text);
    // The framework's boxes carry the application's name as their caption.
    std::u16string name = app::StemOf(app::Services().moduleInfo->ModuleFileName());
    std::wstring caption(name.begin(), name.end());
    if (ownedByWindow)
        MessageBox(wide.c_str(), caption.c_str(), MB_OK);
    else
        ui::MessageBoxNoOwner(wide.c_str(), caption.c_str(), MB_OK);
}

void UpdateDlg::SetTip(const std::string& utf8) {
    tip_ = Wide(utf8);
}

void UpdateDlg::SetProgress(int position) {
    progress_.SetPos(position);
    // Edition previews take each stage's screenshot once its position is logged.
    LogMessage(kLogInfo, "update window: progress %d of %d", position, update::kProgressMax);
}

void UpdateDlg::Repaint() {
    Invalidate(TRUE);
    UpdateWindow();
}

uint32_t UpdateDlg::TickCount() {
    return GetTickCount();
}

bool UpdateDlg::Updating() {
    return app_.Updating();
}

std::wstring UpdateDlg::LocalPath(const std::string& name) {
    return app_.LocalDirectory() + Wide(name);
}

uint32_t UpdateDlg::LocalChecksum(const std::string& name) {
    std::wstring path = LocalPath(name);
    return ResourceChecksum(std::u16string(path.begin(), path.end()).c_str(), false);
}

bool UpdateDlg::ReadLocalFile(const std::string& name, std::string* bytes) {
    std::wstring path = LocalPath(name);
    win::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file.Get(), &size) &&
              static_cast<uint64_t>(size.QuadPart) <= update::kDictionaryTextCap;
    if (ok) {
        bytes->assign(static_cast<size_t>(size.QuadPart), '\0');
        DWORD got = 0;
        ok = size.QuadPart == 0 || (ReadFile(file.Get(), &(*bytes)[0],
                                             static_cast<DWORD>(size.QuadPart), &got, nullptr) &&
                                    got == size.QuadPart);
    }
    return ok;
}

bool UpdateDlg::WriteLocalFile(const std::string& name, const std::string& bytes) {
    std::wstring path = LocalPath(name);
    return ReplaceFileContents(std::u16string(path.begin(), path.end()).c_str(), bytes.data(),
                               static_cast<int64_t>(bytes.size()));
}

bool UpdateDlg::LoadDictionary(const std::string& text) {
    std::string error;
    // The text the cache was filled against, while it is still on disk.
    std::string before;
    bool changed = !ReadLocalFile(app_.Config().hashdicttxt, &before) || before != text;
    if (!ResourceDictionary::LoadText(text, &error)) {
        LogMessage(kLogError, "update window: dictionary refused: %s", error.c_str());
        return false;
    }
    if (changed)
        PrefetchChanged(before);
    return true;
}

void UpdateDlg::PrefetchChanged(const std::string& before) {
    // The resources the last session used whose entry changed: fetched now, while the
    // window waits for the rest, and later without holding up the game.
    std::wstring wide = app_.LocalDirectory();
    std::u16string directory(wide.begin(), wide.end());
    std::vector<std::string> used = resserver::ReadUsedResources(directory);
    if (used.empty())
        return;
    update::ResourceChecksumMap entries;
    // An unreadable text counts every used resource as changed.
    if (!before.empty() && !update::ParseResourceDictionary(before, &entries, nullptr))
        entries.clear();
    resserver::ResourcePrefetch().Start(directory, app_.ResourceBase(),
                                        resserver::ChangedResources(used, entries));
}

}  // namespace update
