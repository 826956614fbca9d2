#pragma once
// UpdateDlg: the small skinned window between choosing to play and the game window. It
// shows the tip and the progress of UpdateFlow, whose decisions it carries out. The HTTP
// client and the downloader wake it with a posted message as each answer arrives; its
// one-second timer pumps the rest (download progress and retries, refused requests) until
// the game opens. UI thread only.
#include <windows.h>

#include <memory>
#include <string>

#include "app/base/image.h"
#include "skin/progress_ctrl_st.h"
#include "skin/skin_button.h"
#include "ui/dialog.h"
#include "win/scoped_gdi.h"
#include "update/update_flow.h"
#include "webplayer/web_route.h"

namespace app {
class LauncherConfig;
}

namespace update {

// What the update window needs from the application.
class IUpdateWindowApp {
public:
    virtual ~IUpdateWindowApp() = default;
    virtual app::LauncherConfig& Config() = 0;
    // Request numbers route the answers back (OnRequestDone, OnDownloadDone). False when
    // the transport refused it at once: no answer will come.
    virtual bool SendHttpRequest(int number, const std::string& url) = 0;
    virtual bool StartDownload(int number, const std::string& url, const std::string& target) = 0;
    virtual void StoreResourceBase(const std::string& cdnUrl) = 0;
    virtual std::string ResourceBase() = 0;
    virtual void SetGameParams(const std::string& text) = 0;
    virtual void SetBoundPort(int port) = 0;
    // The local resource directory, ending with '\'.
    virtual std::wstring LocalDirectory() = 0;
    virtual bool Updating() = 0;
    // HTTP answers, then at most one finished download, through the routers.
    virtual void DispatchPending() = 0;
    // Starts another instance of the executable (the player's way back to a fresh
    // launcher).
    virtual void StartNewLauncher() = 0;
    // Runs the game window modally (it closes this window while it starts).
    virtual void OpenGameWindow() = 0;
    // Runs the game in the web player with the browser found and returns when it has
    // ended; false when it could not start (no game ran).
    virtual bool OpenWebGame(const std::u16string& browser) {
        (void)browser;
        return false;
    }
    // Called before the local server's work thread starts dispatching answers: from now
    // on no download completion is dispatched in this run.
    virtual void GameOpening() {}
    // The local server's movie gate (resserver::CFileService::SetMovieReady): false while
    // the web player's page is open before the movie is, true once it is.
    virtual void SetWebMovieReady(bool ready) { (void)ready; }
    // The local server: listening from the first free port at or above firstPort (the
    // bound port, or a negative value when none), then, as the game opens, its work thread
    // serving the local resource directory from the resource base.
    virtual int StartLocalServer(int firstPort) = 0;
    virtual void StartLocalServerWork() = 0;
};

class UpdateDlg : public ui::CDialog, private IUpdateFlowHost {
public:
    static constexpr UINT kProgressId = 350;
    static constexpr UINT kCloseId = 352;
    static constexpr UINT_PTR kPumpTimer = 100;
    static constexpr UINT kPumpMs = 1000;
    // Posted by the HTTP client's transfer thread when an answer waits, and by the
    // downloader's worker when a download has ended.
    static constexpr UINT kAnswersMessage = WM_APP + 24;
    static constexpr COLORREF kTipColour = RGB(0xFF, 0x80, 0x20);
    static constexpr int kTipX = 58, kTipY = 52;
    static constexpr int kPrefetchLineOffset = 16;

    explicit UpdateDlg(IUpdateWindowApp& app);
    ~UpdateDlg() override;

    void SetGameAddress(const std::string& address) { gameAddress_ = address; }
    // The game window ends this window while it starts.
    void Close() { OnCancel(); }

    // From the application's routers.
    // status: the HTTP status, 0 when no answer came.
    void OnRequestDone(int number, bool succeeded, const char* body, size_t length, int status);
    void OnDownloadDone(int number);

    bool Alive() const { return flow_ && flow_->Alive(); }
    const UpdateFlow* Flow() const { return flow_.get(); }

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnPaint() override;
    void OnDestroy() override;
    void OnTimer(UINT_PTR id) override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL OnCommand(WPARAM wp, LPARAM lp) override;

private:
    void MakeColourKeyed();
    bool CreateProgress();
    bool CreateCloseButton();
    void OnCloseButton();
    // The game's player: gathers the route's facts and, when the choice needs it, asks the
    // resource base for Ruffle (kRequestRuffleProbe); the answer, or the pump giving up
    // on it, completes them (DecideProbe).
    void PrepareGameRoute();
    // Takes the answers that are in, and opens the game once the flow and the probe allow.
    void TakeAnswers();
    // Starts the prefetch of the used resources whose dictionary entry changed from the
    // text before.
    void PrefetchChanged(const std::string& before);
    // The prefetch's answers, and its count on the window when it moved.
    void TakePrefetched();
    // Ruffle served or not, from the probe's status (or none) and the cache; logged.
    void DecideProbe();
    // Decides the route once the game's parameters are in, and opens the game once the
    // flow allows; the web route opens at once and its page waits for the movie.
    void OpenGameWhenReady();
    static void WakeOnAnswer(void* window);
    // Ends the waking with the pump: answers after that are not this window's.
    void StopWaking();
    void OpenGame();

    // IUpdateFlowHost
    int StartServer(int firstPort) override;
    void StorePort(int port) override;
    bool SendRequest(int number, const std::string& url) override;
    bool StartDownload(int number, const std::string& url, const std::string& name) override;
    void StoreResourceBase(const std::string& cdnUrl) override;
    std::string ResourceBase() override;
    void SetGameParams(const std::string& text) override;
    void ShowMessage(const char* text, bool ownedByWindow) override;
    void SetTip(const std::string& utf8) override;
    void SetProgress(int position) override;
    void Repaint() override;
    uint32_t TickCount() override;
    bool Updating() override;
    uint32_t LocalChecksum(const std::string& name) override;
    bool ReadLocalFile(const std::string& name, std::string* bytes) override;
    bool WriteLocalFile(const std::string& name, const std::string& bytes) override;
    bool LoadDictionary(const std::string& text) override;

    std::wstring LocalPath(const std::string& name);

    IUpdateWindowApp& app_;
    std::string gameAddress_;
    std::unique_ptr<UpdateFlow> flow_;
    std::wstring tip_;
    app::CImage background_;
    win::ScopedFont tipFont_;
    skin::CProgressCtrlST progress_;
    skin::CxSkinButton close_;
    bool dragging_ = false;
    POINT last_{};
    webplayer::RouteInputs routeInputs_;
    std::u16string browser_;
    bool routePrepared_ = false;
    // The web player was opened while the flow still ran (the movie downloading): the
    // local server holds the movie's request until the flow is done.
    bool webOpenedEarly_ = false;
    bool probing_ = false;
    int probeStatus_ = -1;      // -1 while the Ruffle probe waits, else its HTTP status or 0
    bool probeCached_ = false;  // the cache holds webplayer/ruffle.js
    DWORD probeWaitMs_ = 0;
    DWORD probeStart_ = 0;
    bool waking_ = false;  // the HTTP client posts kAnswersMessage
    int prefetchShown_ = 0;
};

}  // namespace update
