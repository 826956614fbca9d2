#pragma once
// The update window's decisions, apart from its window: the game address with the bound
// port, the game-parameter document, the movie download, the resource dictionary refresh
// and the moment the game may open. UpdateDlg drives it on the user-interface thread;
// every effect reaches the window or the application through IUpdateFlowHost.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "update/body_caps.h"
#include "update/request_numbers.h"

namespace update {

// How long the game start waits for that answer before counting Ruffle as not served.
constexpr uint32_t kRuffleProbeWaitMs = 30000;
// The wait when the cache holds webplayer/ruffle.js: a slow content server then costs
// the start only this long, and the cached copy decides (webplayer::DecideRuffleServed).
constexpr uint32_t kRuffleProbeCachedWaitMs = 3000;

// The body cap of an answer by its request number (body_caps.h); numbers that name no
// document (the local server's resource fetches) get kLargeBodyCap.
int64_t BodyCapFor(int32_t requestNumber);
// Whether a request number only asks whether its address is there (HEAD, no body): the
// Ruffle probe.
bool HeadOnlyFor(int32_t requestNumber);

// Progress bar: range, step, the position of a retried game page and of a ready movie.
constexpr int kProgressMax = 1000;
constexpr int kProgressStep = 250;
constexpr int kProgressRetry = 250;
constexpr int kProgressMovieReady = 750;

// A zipped dictionary text larger than this is refused rather than unpacked.
constexpr size_t kDictionaryTextCap = static_cast<size_t>(kDocumentBodyCap);

struct GameParams {
    std::string flashVars, cdnUrl, asynUrl;
};

enum class GameParamsResult {
    kNoRoot,        // retried
    kMissingValue,  // "xml param error", not retried
    kComplete,
};

// Reads the game-parameter document: the first top-level "root", and the text of the
// first "flashVars", "cdnUrl" and "asynUrl" children. The body is taken as exactly
// length bytes.
GameParamsResult ParseGameParams(const char* body, size_t length, GameParams* params);

// The game address with "connectPort" ('?' or '&' as the address needs) and
// "clientVersion" appended; the version goes in unchanged.
std::string ExtendGameAddress(const std::string& address, int port, const std::string& version);

// cdnUrl as received, '/' unless it ends in one, the movie name, "?" and the tick count
// that defeats caches on the way.
std::string MovieAddress(const std::string& cdnUrl, const std::string& swf, uint32_t tick);

// A tip text with its one integer conversion (%d, %i or %u, with flags and width) filled
// in and "%%" as '%'. Any other conversion stays as text: the tips come from the edition
// and must not be able to read arguments that are not there.
std::string FormatTip(const std::string& format, int value);

// The bar's position while the movie downloads: from `from` towards the ready position
// in proportion to the bytes received.
int MovieDownloadPosition(int from, int64_t received, int64_t total);

// What the flow needs from its window and the application.
class IUpdateFlowHost {
public:
    virtual ~IUpdateFlowHost() = default;
    // The local server on the first free port at or above firstPort; <= 0 when none.
    virtual int StartServer(int firstPort) = 0;
    virtual void StorePort(int port) = 0;
    // False when the transport refused the request at once (no answer will come).
    virtual bool SendRequest(int number, const std::string& url) = 0;
    // Downloads url into the local resource directory under name; false when refused at
    // once (a target path too long, say).
    virtual bool StartDownload(int number, const std::string& url, const std::string& name) = 0;
    // The application's resource base rule (it shows its own message for a short one);
    // ResourceBase is what it stored, empty when nothing was.
    virtual void StoreResourceBase(const std::string& cdnUrl) = 0;
    virtual std::string ResourceBase() = 0;
    virtual void SetGameParams(const std::string& text) = 0;
    // ownedByWindow: the update window owns the box; otherwise it has the default owner.
    virtual void ShowMessage(const char* text, bool ownedByWindow) = 0;
    virtual void SetTip(const std::string& utf8) = 0;
    virtual void SetProgress(int position) = 0;
    virtual void Repaint() = 0;
    virtual uint32_t TickCount() = 0;
    virtual bool Updating() = 0;
    // ResourceChecksum (scramble off) of a file in the local resource directory;
    // kResourceChecksumFailed when it cannot be read.
    virtual uint32_t LocalChecksum(const std::string& name) = 0;
    virtual bool ReadLocalFile(const std::string& name, std::string* bytes) = 0;
    virtual bool WriteLocalFile(const std::string& name, const std::string& bytes) = 0;
    // Replaces the process-wide dictionary; false when the text is malformed.
    virtual bool LoadDictionary(const std::string& text) = 0;
};

struct UpdateFlowSettings {
    std::string gameAddress;
    std::string version;  // configuration "version"
    std::string swf;
    std::string hashkey, hashdicttxt, hashdictzip;
    int32_t connectPort = 0;
    std::vector<std::string> tips;  // tipmsg1 .. tipmsg5
};

class UpdateFlow {
public:
    UpdateFlow(IUpdateFlowHost& host, UpdateFlowSettings settings);

    // The window's initialisation: first tip, the server and the game page request.
    // Marks the flow alive.
    void Start();
    // The close button or the window's end: later answers are ignored.
    void Close();
    bool Alive() const { return alive_.load() != 0; }

    // Any thread may call these; only the game page, the movie and the dictionary
    // refresh act, and those only arrive before the game opens (UI thread).
    void OnRequestDone(int number, bool succeeded, const char* body, size_t length);
    void OnDownloadDone(int number);
    // Bytes of the movie download so far, when the downloader knows its total.
    void OnDownloadProgress(int number, int64_t received, int64_t total);
    // The window's one-second pump, after the transports' dispatch: what was refused
    // since the last pump is handled now as a failed answer. Answering at once would
    // ask again at once (the game page), without the pump's pause between tries.
    void OnPump();

    // The timer's question: the movie and the dictionary are settled and no self-update
    // holds the game back. True once; the caller then opens the game window.
    bool TakeGameOpen();

    // The game-parameter document has been taken: the resource base and the game's
    // parameters are stored, so the game's route can be decided and its page written.
    bool ParamsTaken() const { return paramsTaken_; }
    const std::string& GameAddress() const { return gameAddress_; }
    const std::string& Tip() const { return tip_; }
    int Position() const { return position_; }
    bool MovieReady() const { return movieReady_; }

private:
    void ShowTip(const std::string& tip);
    void SetPosition(int position);
    void HandleDocument(bool ok, const char* body, size_t length);
    void RequestGamePage();
    void Send(int number, const std::string& url);
    void StartMovieDownload();
    void OnMovieRefused();
    void MarkMovieReady();
    void OnHashKey(bool ok, const char* body, size_t length);
    void OnHashDict(bool ok, const char* body, size_t length);
    std::string TipText(size_t index) const;

    IUpdateFlowHost& host_;
    UpdateFlowSettings settings_;
    std::atomic<int> alive_{0};
    std::string gameAddress_;
    std::string cdnUrl_;
    std::string tip_;
    int position_ = 0;
    int downloadFrom_ = 0;
    bool movieRequested_ = false;
    bool movieReady_ = false;
    bool dictionarySettled_ = false;
    bool gameOpened_ = false;
    bool paramsTaken_ = false;
    // Request and download numbers refused since the last pump, in order.
    std::vector<int> refused_;
};

}  // namespace update
