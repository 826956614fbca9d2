#pragma once
// The launcher's self-update. At start-up it asks the update server for the version
// document; when a newer launcher is published with its SHA-256, it downloads the new
// executable, checks the digest, writes "Launcher_update.bat" into the local resource
// directory and asks the application to quit, which starts the script at exit. One per
// process, created and deleted by the application on the user-interface thread; the
// version answer may arrive on whichever thread dispatches HTTP answers.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "update/request_numbers.h"
#include "update/self_updater_sha256.h"
#include "update/update_signature.h"

namespace update {

// A new executable that cannot be fetched (not published yet, or served without
// Last-Modified) must not hold the game back for ever: the download is given up after
// this many failed attempts, waiting between them from the first delay, doubled each time.
constexpr int32_t kExecutableDownloadAttempts = 5;
constexpr int32_t kExecutableRetryFirstDelayMs = 1000;
constexpr int32_t kExecutableRetryLongestDelayMs = 8000;

// The script's file name, in the local resource directory.
constexpr const char16_t* kUpdateScriptName = u"Launcher_update.bat";
// The script's log, next to it: one line per run, and the move's last error on failure.
constexpr const char16_t* kUpdateScriptLogName = u"Launcher_update.log";
// How often the script tries the move, about a second apart.
constexpr int kUpdateMoveAttempts = 30;
// The switch with which the script starts the old launcher after a failed move; that
// start makes no update check, so a swap that keeps failing does not loop.
constexpr const char16_t* kUpdateFailedSwitch = u"/updatefailed";

// Deletes a downloaded executable, through its held handle when the process holds it
// (held), else by name. False when it is still there.
bool DeleteUpdateDownload(const std::u16string& path, bool held = true);

// What the self-update needs from the application.
class ISelfUpdateHost {
public:
    virtual ~ISelfUpdateHost() = default;
    // A GET through the HTTP client with the request number; false when refused.
    virtual bool SendHttpRequest(int32_t number, const std::string& url, bool saveToFile) = 0;
    // A resumable download to target with the request number; false when refused.
    virtual bool StartDownload(int32_t number, const std::string& url,
                               const std::u16string& target) = 0;
    // While set, the update window holds back the game.
    virtual void SetUpdating(bool on) = 0;
    // The script is written for this download (held open until the process ends): the
    // application starts the script when it exits.
    virtual void ScriptWritten(const std::u16string& download) = 0;
    // Ends with a separator.
    virtual const std::u16string& LocalResourceDirectory() const = 0;
    // The system's 32-bit millisecond tick count.
    virtual uint32_t TickCount() = 0;
    // Ends the running modal loops (the application then shuts down).
    virtual void QuitMessageLoop() = 0;
    // The game window is opening or open: download completions are no longer dispatched
    // in this run. Any thread.
    virtual bool GameOpened() const = 0;
};

// The configuration keys the self-update reads.
struct SelfUpdateSettings {
    std::string server;  // host name, optionally with its scheme
    int32_t port = 80;
    std::string versionUrl;  // path of the version document, starting with '/'
    std::string exeUrl;      // path of the new executable
    std::string version;     // the running launcher's version
    // Base64 of the publisher's Ed25519 public key; empty: documents are not signed.
    std::string updateKey;
};

struct VersionNumber {
    int major = 0;
    int minor = 0;
};

// The version document: its first line is the version text, its second "sha256 "
// followed by the new executable's 64 hexadecimal digits, its third "ed25519 " followed
// by the base64 signature over the exact bytes of lines 1 and 2, their line ends
// included. Line ends may be LF or CR LF (the signature covers the ones served).
struct VersionDocument {
    std::string version;
    bool hasDigest = false;  // the second line is well-formed
    Sha256Digest digest{};
    std::string signedBytes;    // lines 1 and 2 as received
    bool hasSignature = false;  // the third line begins with "ed25519 "
    std::string signature;      // the rest of the third line
};

// "http://" + server (the server alone when it begins with "http://" or "https://" in
// any letter case) + ":" + port + path; empty when the server is.
std::string BuildServerUrl(const std::string& server, int32_t port, const std::string& path);
// Major and minor number: the text split at '.', each piece read as atoi reads it; a
// missing piece gives 0, further pieces are ignored.
VersionNumber ParseVersion(std::string_view text);
bool IsNewerVersion(const VersionNumber& remote, const VersionNumber& local);
VersionDocument ParseVersionDocument(std::string_view body);
// The document for a version and digest (the tools write it with this).
std::string FormatVersionDocument(const std::string& version, const Sha256Digest& digest);
// The same two lines and the third with their signature under the secret key.
std::string FormatSignedVersionDocument(const std::string& version, const Sha256Digest& digest,
                                        const UpdateSecretKey& secretKey);
// Why the document may not be used under the key text (empty: no key set), or null when
// it may: with a key, line 3 must hold a valid signature over lines 1 and 2.
const char* SignatureRefusal(const VersionDocument& doc, const std::string& updateKey);
// Of the names of files in the local resource directory, whether this one is a download
// of exeUrl that an earlier run left behind: digits, then exeUrl's file name, with or
// without ".td".
bool IsDownloadLeftover(std::u16string_view name, const std::string& exeUrl);
std::string DigestHex(const Sha256Digest& digest);
// The local resource directory, the tick count in decimal, and exeUrl's file name (after
// its last '/' or '\').
std::u16string UpdateTargetPath(const std::u16string& localDirectory, uint32_t tick,
                                const std::string& exeUrl);
// The script, started with the local resource directory as its current directory (only
// its plain name meets cmd's parser). It first changes to the executable's folder, which
// no peer of the local server can write to, and names every program it runs by its full
// path under the system folder, so nothing stored in the cache can take a program's
// place. It names no folder that it can reach from there: the executable's folder is
// "..", "..\.." and so on from the local resource directory, the local resource directory
// "trmq_vod" and so on from there (absolute paths only when the one does not lie below
// the other, as beside a desktop executable). It tries to move the download over the
// executable kUpdateMoveAttempts times, about a second apart (the launcher holds the
// download open until it has ended), logs the outcome, and starts the new launcher, or
// after a failure deletes the download and starts the old one with kUpdateFailedSwitch.
// Lines end with CR LF; every '%' of a name is doubled. With utf8 the script switches cmd
// to UTF-8 ("chcp 65001") first.
std::u16string UpdateScriptText(const std::u16string& downloaded, const std::u16string& exePath,
                                const std::u16string& localDirectory, bool utf8);
// The system folder as the script names it; cmd expands it from the environment.
constexpr const char16_t* kSystemFolder = u"%SystemRoot%\\System32";

struct UpdateScript {
    std::string bytes;
    bool utf8 = false;  // no name had a form in the OEM code page
};
// The script's bytes in the code page that cmd reads them in: a new console's, the OEM
// code page (Wine's cmd also reads batch files in it, and ignores chcp). When a name has
// no form there, the script is UTF-8 and switches cmd to it first.
UpdateScript EncodeUpdateScript(const std::u16string& downloaded, const std::u16string& exePath,
                                const std::u16string& localDirectory, unsigned oemCodePage);

class SelfUpdater {
public:
    SelfUpdater(SelfUpdateSettings settings, ISelfUpdateHost& host);
    SelfUpdater(const SelfUpdater&) = delete;
    SelfUpdater& operator=(const SelfUpdater&) = delete;

    // Sends the version request (number 6); nothing when there is no server.
    void CheckVersion();
    // The version answer: a newer version with a well-formed digest (and, with an update
    // key, a valid signature) starts the download (number 7) and sets updating, unless
    // the game has opened; anything else leaves the launcher as it is.
    void OnVersionAnswer(bool succeeded, const char* body, size_t length);
    // The download's completion: the file is held open and its SHA-256 read through that
    // handle; a match gets the script and the quit. Any other file, or one for which no
    // script can be written, is deleted and updating is cleared, so the game goes on.
    void OnExecutableDownloaded(const std::u16string& path);
    // The downloader gave up on the new executable: its partial file is deleted and
    // updating is cleared, so the game goes on.
    void OnExecutableDownloadFailed(const std::u16string& path);

    // The version request is out and has not been answered.
    bool AwaitingAnswer() const { return awaiting_.load(); }

private:
    // Null when written, otherwise why not.
    const char* WriteScript(const std::u16string& downloaded);

    SelfUpdateSettings settings_;
    ISelfUpdateHost& host_;
    std::atomic<bool> awaiting_{false};
    // Set with the download, read when it completes (the download queue's locks order
    // the two).
    bool downloading_ = false;
    Sha256Digest expected_{};
};

}  // namespace update
