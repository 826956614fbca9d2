#pragma once
// The script bridge: the two-way channel between the game window and the game client
// movie over the Flash control's external interface. It builds the invoke documents
// that go to the movie's CallFunction, decodes the JsCallClient requests that the movie
// raises through FlashCall, and carries out their commands on the window. The game
// window owns it; everything runs on the window's user-interface thread, except the
// machine report's page read (CPublicAddressRead), whose result comes back to it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/web_address.h"
#include "game/public_address_read.h"
#include "qxlib/log/log.h"

namespace game {

// Outgoing command numbers (window to movie).
enum MovieCall : int {
    kCallInitGameParams = 0,
    kCallClose = 1,
    kCallRightButtonDown = 2,
    kCallRightButtonUp = 3,
    kCallMachineReport = 5,
    kCallFunctionKey = 6,
};

// Incoming command numbers (movie to window).
enum MovieCommand : int {
    kCommandClose = 1,
    kCommandRestart = 2,
    kCommandGameActive = 3,
    kCommandRechargeAddress = 4,
    kCommandAccepted = 5,
    kCommandTitle = 6,
    kCommandMachineReport = 7,
    kCommandFlashTaskbar = 8,
    kCommandShowNoticeButton = 9,
    kCommandWindowControl = 10,
    kCommandOpenAddress = 11,
};

// The game button types that movie commands reach.
constexpr int kRechargeButtonType = 12;
constexpr int kNoticeButtonType = 13;

// Limits of the documents.
constexpr size_t kArgumentTextSize = 64;     // formatted arguments: 63 characters and a NUL
constexpr size_t kMaxArguments = 8;          // pieces of an outgoing call, values of a request
constexpr size_t kRequestBufferSize = 1024;  // a request in the OEM code page, NUL included
// A request from the web player's page, UTF-8: room for as many characters as the OEM
// buffer holds, at up to three bytes each.
constexpr size_t kWebRequestSize = 3 * (kRequestBufferSize - 1);

// A movie opens at most one address, and restarts the launcher at most once, per this
// many milliseconds: a movie in a loop must not flood the player's browser or desktop.
constexpr uint64_t kMovieActionIntervalMs = 1000;

// What the bridge does to the game window. Texts are UTF-8.
class IBridgeWindow {
public:
    virtual ~IBridgeWindow() = default;
    // Ends the window at once with the OK result: no confirmation, no restart.
    virtual void CloseNow() = 0;
    // Starts a new instance of the launcher (the caller closes afterwards).
    virtual void RestartLauncher() = 0;
    virtual void SetGameActive() = 0;
    // The first button of the type takes the address ('&' already in place of ';').
    virtual void SetButtonAddress(int type, const std::string& address) = 0;
    virtual void ShowButton(int type) = 0;
    // The caption strip shows the configured title, "-" and the suffix.
    virtual void SetTitleSuffix(const std::string& suffix) = 0;
    // Flashes the taskbar button when the window was minimised with its button.
    virtual void StartTaskbarFlashing() = 0;
    virtual bool IsFullScreen() const = 0;
    virtual void EnterFullScreen() = 0;
    virtual void LeaveFullScreen() = 0;
    // Opens a web address through the shell's "open" verb.
    virtual void OpenAddress(const std::string& address) = 0;
    // The movie's CallFunction with the document; false when there is no control or the
    // call failed (the bridge ignores both).
    virtual bool CallFunction(const std::u16string& document) = 0;
    // A message box owned by the window, with the window's caption.
    virtual void ShowMessage(const std::u16string& text) = 0;
    // Called on the page-reading thread when the machine report's public address is in:
    // posts to the window's thread, which then calls CScriptBridge::OnPublicAddressRead.
    // Must do nothing but post.
    virtual void WakeForMachineReport() = 0;
};

// The machine facts of the machine report, behind a system-services interface so that
// tests can give their own.
class IMachineInfo {
public:
    virtual ~IMachineInfo() = default;
    // Hardware address of the first adapter; false when the adapter list cannot be read.
    virtual bool FirstAdapterAddress(uint8_t (&mac)[6]) = 0;
    // Body of the public address page, read within a short time limit; false when the
    // page cannot be opened. Blocks the calling thread while it runs; the bridge calls it
    // on a thread of its own.
    virtual bool ReadPublicAddressPage(std::string& body) = 0;
};

#ifdef _WIN32
// The public address page of the machine report, and how long its read may block the
// window: a dead network must not freeze the game.
constexpr const char16_t kPublicAddressPage[] = u"http://www.ip138.com/ip2city.asp";
constexpr unsigned kPublicAddressTimeoutMs = 5000;

// The system's machine facts: the adapter list of the IP Helper and a WinINet page read
// with the preconfigured proxy settings (script_bridge_win32.cpp).
class CSystemMachineInfo : public IMachineInfo {
public:
    explicit CSystemMachineInfo(std::u16string pageUrl = kPublicAddressPage,
                                unsigned timeoutMs = kPublicAddressTimeoutMs);
    bool FirstAdapterAddress(uint8_t (&mac)[6]) override;
    bool ReadPublicAddressPage(std::string& body) override;

private:
    std::u16string pageUrl_;
    unsigned timeoutMs_;
};
#endif

// Whether an address may be handed to the shell: only http and https addresses are
// (any letter case in the scheme).
using app::IsWebAddress;
// Every ';' becomes '&', so that configuration values and movie arguments can carry
// query strings.
std::string QueryAddress(std::string_view address);
// The public address in a page: the text between the first '[' and the first ']' of
// the first line that holds both ("" when ']' comes first); "127.0.0.1" when no line
// does.
std::string PublicAddressFromPage(std::string_view page);
// Whether text is an IPv4 address in dotted decimal (four parts of 0 to 255, no leading
// zeros) or an IPv6 address in its text forms (hexadecimal groups, one "::" at most, a
// dotted IPv4 tail), with nothing else: no zone, no brackets, no blanks. The page is a
// third party's, read over plain http, and the report is a comma-separated list.
bool IsAddressLiteral(std::string_view text);
// A decimal integer the way the C library's atoi reads it (clamped to the int range).
int ReadCommandNumber(const std::string& text);

// At most one action per interval, by an injected clock. UI thread only.
class CActionRateLimit {
public:
    explicit CActionRateLimit(uint64_t intervalMs) : intervalMs_(intervalMs) {}
    // Whether an action at now may go ahead; one that may counts from now on.
    bool Allow(uint64_t now);

private:
    uint64_t intervalMs_;
    uint64_t last_ = 0;
    bool any_ = false;
};

// Milliseconds of a monotonic clock; TickCount64 unless a test injects another.
typedef uint64_t (*BridgeClock)();

class CScriptBridge {
public:
    // origin is the configuration's `from`, reported with the machine's addresses.
    CScriptBridge(IBridgeWindow& window, IMachineInfo& machine, std::string origin,
                  BridgeClock clock = nullptr);

    // Outgoing command (not 0) with arguments formatted from format and its values into
    // 63 characters, split at commas (empty pieces skipped, at most 8). A null format
    // sends the command alone.
    void CallMovie(int command, const char* format = nullptr, ...) QXLIB_PRINTF(3, 4);
    // The start-up call (command 0) with the game parameter text, inserted unchanged.
    void CallMovieInit(const std::string& parameterText);

    // The FlashCall event's request (an invoke document).
    void OnFlashCall(const std::u16string& request);
    // A JsCallClient invoke document from the web player's page (UTF-8, no code page
    // conversion), handled as a FlashCall; one past kWebRequestSize is dropped.
    void OnWebCall(const std::string& request);
    // Carries out the command in values[0] with its arguments (UTF-8).
    void DispatchMovieCommand(const std::vector<std::string>& values);
    // Starts the machine report: the public address page is read on a thread of its own
    // (a command 7 while a read runs starts no second one); OnPublicAddressRead sends it.
    void SendMachineReport();
    // On the window's thread after WakeForMachineReport: outgoing command 5 with the MAC
    // address, the public address and the origin.
    void OnPublicAddressRead();
    // Waits for a running page read to end (the window calls it before it goes).
    void JoinPublicAddressRead();

    // The documents, as narrow text (exposed for tests); every value is escaped.
    static std::string BuildCallDocument(int command, const char* arguments);
    static std::string BuildInitDocument(const std::string& parameterText);
    // The values of a JsCallClient request (narrow text, as parsed); false when the
    // request is not one.
    static bool ParseRequest(const std::string& request, std::vector<std::string>& values);

private:
    void Send(const std::string& document);
    // Whether a movie action of the command may go ahead now; logs the drop otherwise.
    bool Allow(CActionRateLimit& limit, int command);

    IBridgeWindow& window_;
    IMachineInfo& machine_;
    std::string origin_;
    BridgeClock clock_;
    CActionRateLimit addressOpens_{kMovieActionIntervalMs};
    CActionRateLimit restarts_{kMovieActionIntervalMs};
    CPublicAddressRead publicAddress_;  // last: joined before the members it reaches go
};

}  // namespace game
