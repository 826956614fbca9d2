/*
 * Takes the launcher from a version request to a script that replaces its executable. CheckVersion
 * sends the request, OnVersionAnswer judges the document and starts the download, and
 * OnExecutableDownloaded compares the file with the digest kept from that answer before it writes
 * the script and asks for the quit. downloading_ and expected_ carry the state between answer and
 * completion, and a completion with no download outstanding is ignored. Once updating has been
 * set, each way of giving up clears it again so that the game can open. The free functions build
 * and parse the URLs, documents, names and script text that these steps use.
 */
#include "update/self_updater.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/base/codepage.h"
#include "app/base/diagnostic_log.h"
#include "app/base/shared_helpers.h"
#include "app/base/system_services.h"
#include "qxlib/stream/stream.h"
#include "qxlib/string/strings.h"

namespace update {
namespace {

using qxlib::string::HexValue;

constexpr std::string_view kDigestPrefix = "sha256 ";
constexpr size_t kDigestHexDigits = 64;
constexpr std::string_view kSignaturePrefix = "ed25519 ";
constexpr std::u16string_view kPartialSuffix = u".td";

// Only text is folded to lower case, and only its ASCII letters, so prefix must be given in lower
// case or it can never match.
bool StartsWithIgnoringCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The next line of text from pos (without its LF or CR LF); pos moves past it.
std::string_view NextLine(std::string_view text, size_t& pos) {
    if (pos >= text.size()) {
        return {};
    }
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
        end = text.size();
    }
    std::string_view line = text.substr(pos, end - pos);
    // After a last line without LF, pos ends one beyond the text: "1.2" leaves it at 4 with a size
    // of 3. The check at the top accepts that, but a caller that cuts the text at pos must clamp
    // it first.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

bool IsPathSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// A name as the script writes it: in double quotes, which keep '&', '^' and blanks
// literal, and with '%' doubled, so that no part of it is taken for a variable.
std::u16string Quoted(std::u16string_view name) {
    std::u16string out = u"\"";
    for (char16_t c : name) {
        out.push_back(c);
        if (c == u'%') {
            out.push_back(c);
        }
    }
    return out + u"\"";
}

// The non-empty parts of a path, split at either separator.
std::vector<std::u16string_view> PathParts(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    // The loop runs one step past the last character so that a final part without a separator
    // after it is stored too. Adjacent separators give no empty part: "a\\b/" yields "a" and "b".
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsPathSeparator(path[i])) {
            continue;
        }
        if (i > start) {
            parts.push_back(path.substr(start, i - start));
        }
        start = i + 1;
    }
    return parts;
}

// The way from the local resource directory to the executable's folder: "..", "..\.."
// and so on when the one lies below the other, otherwise the folder itself.
std::u16string FolderFromLocal(std::u16string_view exeDirectory, std::u16string_view local) {
    // The length test must come first, as it makes the index in the last test valid. That last
    // test keeps "C:\game" from being taken as the parent of "C:\gamedata". The comparison is
    // exact, so paths that differ only in letter case fall back to the absolute folder.
    if (local.size() <= exeDirectory.size() ||
        local.substr(0, exeDirectory.size()) != exeDirectory ||
        !IsPathSeparator(local[exeDirectory.size()])) {
        return std::u16string(exeDirectory);
    }
    std::u16string up;
    for (std::u16string_view part : PathParts(local.substr(exeDirectory.size() + 1))) {
        // Each part counts as one level to climb, which "." and ".." would falsify, so a path
        // holding either falls back to the absolute folder. Without them, "C:\game" and
        // "C:\game\a\b\" give "..\..".
        if (part == u"." || part == u"..") {
            return std::u16string(exeDirectory);
        }
        up += up.empty() ? u".." : u"\\..";
    }
    return up.empty() ? std::u16string(exeDirectory) : up;
}

// The way down from the executable's folder to the local resource directory ("trmq_vod",
// "a\b"), without a trailing separator; empty when the one does not lie below the other.
std::u16string WayDown(std::u16string_view exeDirectory, std::u16string_view local) {
    // FolderFromLocal hands back exeDirectory itself whenever no climb is possible, so equality
    // here means "not below". Both functions must keep agreeing on that, because the script goes
    // up by one and comes down by the other.
    if (FolderFromLocal(exeDirectory, local) == exeDirectory) {
        return std::u16string();
    }
    std::u16string way;
    for (std::u16string_view part : PathParts(local.substr(exeDirectory.size() + 1))) {
        if (!way.empty()) {
            way += u"\\";
        }
        way += part;
    }
    return way;
}

std::string Utf8(std::u16string_view text) {
    return app::Utf16ToUtf8(text);
}

}  // namespace

std::string BuildServerUrl(const std::string& server, int32_t port, const std::string& path) {
    if (server.empty()) {
        return std::string();
    }
    // A scheme given in any letter case stays as written; https stays https.
    bool hasScheme =
        StartsWithIgnoringCase(server, "http://") || StartsWithIgnoringCase(server, "https://");
    return (hasScheme ? server : "http://" + server) + ":" + std::to_string(port) + path;
}

// "2.10.3" gives 2 and 10. Without a dot, find returns npos and the first substr takes the whole
// text, leaving minor at 0.
VersionNumber ParseVersion(std::string_view text) {
    VersionNumber v;
    size_t dot = text.find('.');
    v.major = app::LeadingInt(text.substr(0, dot));
    if (dot != std::string_view::npos) {
        std::string_view rest = text.substr(dot + 1);
        v.minor = app::LeadingInt(rest.substr(0, rest.find('.')));
    }
    return v;
}

// Strictly newer, compared as numbers: 2.10 beats 2.9, while an equal or lower version starts
// nothing. Releases that differ only in a third piece, such as 1.4.1 and 1.4.2, count as equal.
bool IsNewerVersion(const VersionNumber& remote, const VersionNumber& local) {
    return remote.major > local.major ||
           (remote.major == local.major && remote.minor > local.minor);
}

VersionDocument ParseVersionDocument(std::string_view body) {
    VersionDocument doc;
    size_t pos = 0;
    doc.version = std::string(NextLine(body, pos));
    std::string_view digest = NextLine(body, pos);
    doc.signedBytes = std::string(body.substr(0, std::min(pos, body.size())));
    std::string_view signature = NextLine(body, pos);
    // The signature is read before the digest is judged, since the returns below leave early on a
    // bad digest and would otherwise lose it.
    if (signature.substr(0, kSignaturePrefix.size()) == kSignaturePrefix) {
        doc.hasSignature = true;
        doc.signature = std::string(signature.substr(kSignaturePrefix.size()));
    }
    // The line must be exactly 7 + 64 = 71 characters long, so even a trailing blank makes it
    // malformed. This length also keeps the digit indexes below in range.
    if (digest.size() != kDigestPrefix.size() + kDigestHexDigits ||
        digest.substr(0, kDigestPrefix.size()) != kDigestPrefix) {
        return doc;
    }
    digest.remove_prefix(kDigestPrefix.size());
    for (size_t i = 0; i < doc.digest.size(); ++i) {
        int high = HexValue(digest[2 * i]);
        int low = HexValue(digest[2 * i + 1]);
        // The digest may be partly filled when this returns; callers must look at hasDigest before
        // they use it.
        if (high < 0 || low < 0) {
            return doc;
        }
        // The digits 'a' and '7' give 10 * 16 + 7 = 167.
        doc.digest[i] = static_cast<uint8_t>(high * 16 + low);
    }
    doc.hasDigest = true;
    return doc;
}

std::string DigestHex(const Sha256Digest& digest) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // Two lower-case digits per byte, high half first, so 0x0A becomes "0a" and the text keeps the
    // fixed length that ParseVersionDocument demands.
    for (uint8_t b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

// The version must not contain a line break, or the digest would no longer stand on the second
// line where ParseVersionDocument looks for it.
std::string FormatVersionDocument(const std::string& version, const Sha256Digest& digest) {
    return version + "\n" + std::string(kDigestPrefix) + DigestHex(digest) + "\n";
}

std::string FormatSignedVersionDocument(const std::string& version, const Sha256Digest& digest,
                                        const UpdateSecretKey& secretKey) {
    // The signed string is the very one that is output, LF line ends included. Converting the
    // finished document to CR LF would change the signed bytes and make verification fail.
    std::string lines = FormatVersionDocument(version, digest);
    return lines + std::string(kSignaturePrefix) + SignUpdateBytes(lines, secretKey) + "\n";
}

// The key is decoded before the document is looked at, so a wrongly configured key is reported as
// such and refuses the update instead of counting as no key. The texts returned are literals that
// the caller must not free.
const char* SignatureRefusal(const VersionDocument& doc, const std::string& updateKey) {
    if (updateKey.empty()) {
        return nullptr;
    }
    UpdateKey key{};
    if (!DecodeUpdateKey(updateKey, key)) {
        return "the edition's updateKey is not the base64 text of a 32-byte Ed25519 public key";
    }
    if (!doc.hasSignature) {
        return "the version document has no \"ed25519\" line, and the edition has an update key";
    }
    if (!VerifyUpdateSignature(doc.signedBytes, doc.signature, key)) {
        return "the version document's signature does not verify with the edition's update key";
    }
    return nullptr;
}

bool IsDownloadLeftover(std::u16string_view name, const std::string& exeUrl) {
    std::u16string file = app::FileNameOf(app::Utf8ToUtf16(exeUrl));
    if (file.empty()) {
        return false;  // digits alone could be anyone's file
    }
    // The suffix comes off once at most, and a name that is nothing but ".td" is left whole.
    if (name.size() > kPartialSuffix.size() &&
        app::EqualIgnoringCase(name.substr(name.size() - kPartialSuffix.size()), kPartialSuffix)) {
        name.remove_suffix(kPartialSuffix.size());
    }
    // The name must be longer than the file name, so at least one digit has to precede it. For
    // "/dl/Launcher.exe", "5000Launcher.exe" and "5000Launcher.exe.td" match, while "Launcher.exe"
    // itself does not.
    if (name.size() <= file.size() ||
        !app::EqualIgnoringCase(name.substr(name.size() - file.size()), file)) {
        return false;
    }
    std::u16string_view tick = name.substr(0, name.size() - file.size());
    for (char16_t c : tick) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

std::u16string UpdateTargetPath(const std::u16string& localDirectory, uint32_t tick,
                                const std::string& exeUrl) {
    // The parts are joined with no separator added, so localDirectory must end with one.
    // IsDownloadLeftover recognises names of this shape, so a change to the pattern must be made
    // in both places.
    return localDirectory + app::Utf8ToUtf16(std::to_string(tick)) +
           app::FileNameOf(app::Utf8ToUtf16(exeUrl));
}

std::u16string UpdateScriptText(const std::u16string& downloaded, const std::u16string& exePath,
                                const std::u16string& localDirectory, bool utf8) {
    // Ends just after the last separator: for "C:\game\L.exe" cut is 8, which gives the name
    // "L.exe" and the directory "C:\game" without its separator. FolderFromLocal relies on that
    // missing separator.
    size_t cut = exePath.size();
    while (cut > 0 && !IsPathSeparator(exePath[cut - 1])) {
        --cut;
    }
    std::u16string_view exeName = std::u16string_view(exePath).substr(cut);
    std::u16string_view exeDirectory =
        std::u16string_view(exePath).substr(0, cut > 0 ? cut - 1 : 0);
    std::u16string folder = FolderFromLocal(exeDirectory, localDirectory);
    // From the executable's folder, the local resource directory: its way down, or itself.
    std::u16string way = WayDown(exeDirectory, localDirectory);
    if (way.empty()) {
        way = localDirectory;
        // Trailing separators go because the names below are joined on with a backslash of their
        // own.
        while (!way.empty() && IsPathSeparator(way.back())) {
            way.pop_back();
        }
    }
    // The download by its plain name when it lies in the local resource directory.
    std::u16string_view download(downloaded);
    // With the executable in "C:\game" and the local directory "C:\game\cache\", the download
    // "C:\game\cache\5000L.exe" becomes "cache\5000L.exe". A download elsewhere, or in a
    // subfolder, keeps its full path.
    std::u16string d;
    if (download.size() > localDirectory.size() &&
        download.substr(0, localDirectory.size()) == localDirectory &&
        std::none_of(download.begin() + static_cast<std::ptrdiff_t>(localDirectory.size()),
                     download.end(), IsPathSeparator)) {
        d = Quoted(way + u"\\" + std::u16string(download.substr(localDirectory.size())));
    } else {
        d = Quoted(download);
    }
    // This is the bare file name, which works only because the script has changed to the
    // executable's folder before it is used.
    const std::u16string n = Quoted(exeName);
    const std::u16string log = Quoted(way + u"\\" + kUpdateScriptLogName);
    const std::u16string err = Quoted(way + u"\\Launcher_update.err");
    const std::u16string attempts = app::Utf8ToUtf16(std::to_string(kUpdateMoveAttempts));
    // The move counts as done when the download is gone, not by an exit code. With 30 attempts,
    // attempt runs from 1 to 30 and the script pauses between tries, 29 times at most. Each try
    // overwrites the error file, so the log receives only the last error. The script's own
    // variables and the system folder keep single '%' signs so that cmd expands them, unlike the
    // names that went through Quoted. The failure branch deletes the download before it starts the
    // old launcher.
    const std::u16string lines[] = {
        u"@echo off",
        utf8 ? u"\"" + std::u16string(kSystemFolder) + u"\\chcp.com\" 65001 > nul" : u"",
        // Everything after this runs from the executable's folder, which no peer of the
        // local server can write to; a folder that cannot be entered ends the script.
        u"cd /d " + Quoted(folder),
        u"if errorlevel 1 goto :eof",
        u"set attempt=1",
        u":move",
        u"move /y " + d + u" " + n + u" > " + err + u" 2>&1",
        u"if not exist " + d + u" goto swapped",
        u"if %attempt% geq " + attempts + u" goto failed",
        u"set /a attempt+=1",
        u"\"" + std::u16string(kSystemFolder) + u"\\ping.exe\" -n 2 127.0.0.1 > nul",
        u"goto move",
        u":swapped",
        u"echo %date% %time% self-update: " + n +
            u" replaced at attempt %attempt%, starting it >> " + log,
        u"del /f /q " + err + u" > nul 2>&1",
        u"start \"\" " + n,
        u"goto :eof",
        u":failed",
        u"echo %date% %time% self-update: " + n + u" not replaced after " + attempts +
            u" attempts; download deleted, the old launcher starts with " + kUpdateFailedSwitch +
            u"; the last error follows >> " + log,
        u"type " + err + u" >> " + log,
        u"del /f /q " + d + u" " + err + u" > nul 2>&1",
        u"start \"\" " + n + u" " + kUpdateFailedSwitch,
    };
    std::u16string text;
    for (const std::u16string& line : lines) {
        // Drops the empty entry that stands in for the chcp line when the script is not UTF-8, so
        // a blank line cannot be put into the script through this table.
        if (!line.empty()) {
            text += line + u"\r\n";
        }
    }
    return text;
}

UpdateScript EncodeUpdateScript(const std::u16string& downloaded, const std::u16string& exePath,
                                const std::u16string& localDirectory, unsigned oemCodePage) {
    UpdateScript script;
    std::u16string text = UpdateScriptText(downloaded, exePath, localDirectory, false);
    script.bytes = app::Utf16ToCodePage(oemCodePage, text);
    // Converting back and comparing shows whether a character was lost or replaced in the code
    // page. An OEM code page that is already UTF-8 skips this, as it needs no chcp line.
    if (oemCodePage != app::kCodePageUtf8 &&
        app::CodePageToUtf16(oemCodePage, script.bytes) != text) {
        script.utf8 = true;
        // The text is built anew, not just encoded anew, because the UTF-8 form needs the extra
        // chcp line.
        script.bytes = Utf8(UpdateScriptText(downloaded, exePath, localDirectory, true));
    }
    return script;
}

// Only a reference to host is kept, so the host must outlive this object.
SelfUpdater::SelfUpdater(SelfUpdateSettings settings, ISelfUpdateHost& host)
    : settings_(std::move(settings)), host_(host) {}

void SelfUpdater::CheckVersion() {
    if (settings_.updateKey.empty()) {
        LogMessage(kLogInfo, "self-update: no update key; downloads are checked for damage only");
    }
    std::string url = BuildServerUrl(settings_.server, settings_.port, settings_.versionUrl);
    if (url.empty()) {
        LogMessage(kLogInfo, "self-update: no update server configured");
        return;
    }
    // Set before sending, because the answer may be dispatched on another thread before
    // SendHttpRequest returns. Set afterwards, it could overwrite the answer's clearing and leave
    // AwaitingAnswer true for good.
    awaiting_.store(true);
    if (!host_.SendHttpRequest(kVersionRequest, url, false)) {
        // No answer follows a refused request, so nothing else would clear the flag.
        awaiting_.store(false);
        LogMessage(kLogInfo, "self-update: version request to %s refused", url.c_str());
    }
}

void SelfUpdater::OnVersionAnswer(bool succeeded, const char* body, size_t length) {
    // Clears awaiting_ on each way out, and only once the function is finished. Whoever sees
    // AwaitingAnswer turn false therefore finds updating already set if a download was started.
    struct Answered {
        std::atomic<bool>& flag;
        ~Answered() { flag.store(false); }
    } answered{awaiting_};
    if (!succeeded) {
        LogMessage(kLogInfo, "self-update: version request failed, no update");
        return;
    }
    // A null body is read as empty text whatever length says. Its version parses as 0.0, so it
    // ends at the comparison below.
    VersionDocument doc = ParseVersionDocument(std::string_view(body, body ? length : 0));
    VersionNumber local = ParseVersion(settings_.version);
    VersionNumber remote = ParseVersion(doc.version);
    // The version is compared first, so a document for the current or an older launcher is passed
    // over without complaint about its digest or signature.
    if (!IsNewerVersion(remote, local)) {
        LogMessage(kLogInfo, "self-update: published %d.%d is not newer than %d.%d", remote.major,
                   remote.minor, local.major, local.minor);
        return;
    }
    if (!doc.hasDigest) {
        LogMessage(kLogInfo,
                   "self-update: %d.%d is published without a well-formed \"sha256\" line; not "
                   "downloaded",
                   remote.major, remote.minor);
        return;
    }
    if (const char* refusal = SignatureRefusal(doc, settings_.updateKey)) {
        LogMessage(kLogInfo, "self-update: %d.%d is not downloaded: %s", remote.major, remote.minor,
                   refusal);
        return;
    }
    if (!settings_.updateKey.empty()) {
        LogMessage(kLogInfo, "self-update: %d.%d is signed with the edition's update key",
                   remote.major, remote.minor);
    }
    // Download completions are dispatched only until the game opens: a download started
    // now would never be checked or used, and would only leave its files behind.
    if (host_.GameOpened()) {
        LogMessage(kLogInfo,
                   "self-update: %d.%d arrived after the game opened; not downloaded "
                   "in this run",
                   remote.major, remote.minor);
        return;
    }
    // Updating, the digest and downloading_ must all be set before StartDownload. A completion
    // that found downloading_ still false would be dropped, and updating would stay set and hold
    // back the game.
    host_.SetUpdating(true);
    expected_ = doc.digest;
    downloading_ = true;
    std::string url = BuildServerUrl(settings_.server, settings_.port, settings_.exeUrl);
    std::u16string target =
        UpdateTargetPath(host_.LocalResourceDirectory(), host_.TickCount(), settings_.exeUrl);
    LogMessage(kLogInfo, "self-update: %d.%d is newer than %d.%d; downloading %s to %s",
               remote.major, remote.minor, local.major, local.minor, url.c_str(),
               Utf8(target).c_str());
    // A refused download brings no completion, so both flags are undone here.
    if (!host_.StartDownload(kExecutableDownload, url, target)) {
        downloading_ = false;
        host_.SetUpdating(false);
        LogMessage(kLogInfo, "self-update: download refused, no update");
    }
}

void SelfUpdater::OnExecutableDownloaded(const std::u16string& path) {
    // Handles one completion per started download: a repeated or stray report must not delete a
    // file, write a script or quit.
    if (!downloading_) {
        return;
    }
    downloading_ = false;
    // Held from before the check until the process ends, and read for the check through
    // that handle: the file checked is the file that the script moves, as nothing else
    // can write, move or delete it meanwhile.
    app::IProcessControl& process = *app::Services().process;
    bool held = process.HoldOpenUntilExit(path);
    Sha256Digest actual{};
    uint64_t offset = 0;
    // Each read continues where the last one ended, as offset grows by the bytes received. A zero
    // or negative result leaves offset alone and is passed on unchanged for Sha256Of to judge. If
    // the file could not be held, nothing is read at all.
    bool read = held && Sha256Of(
                            [&](uint8_t* buffer, size_t size) {
                                int64_t got = process.ReadHeld(path, offset, buffer, size);
                                offset += got > 0 ? static_cast<uint64_t>(got) : 0;
                                return got;
                            },
                            actual);
    // read is tested first because actual is not the file's digest after a failed read.
    if (!read || actual != expected_) {
        (void)DeleteUpdateDownload(path, held);  // a file that is gone cannot be run
        host_.SetUpdating(false);
        LogMessage(
            kLogInfo,
            "self-update: %s has SHA-256 %s, which does not match the version document's %s; "
            "deleted, no update",
            Utf8(path).c_str(), read ? DigestHex(actual).c_str() : "(unreadable)",
            DigestHex(expected_).c_str());
        return;
    }
    std::u16string script = host_.LocalResourceDirectory() + kUpdateScriptName;
    // Written only after the digest has matched, so no script ever names a file that failed the
    // check.
    if (const char* why = WriteScript(path)) {
        // Nobody would move the download: without a script it must not hold the game.
        (void)DeleteUpdateDownload(path);
        host_.SetUpdating(false);
        LogMessage(kLogInfo, "self-update: %s cannot be written (%s); %s deleted, no update",
                   Utf8(script).c_str(), why, Utf8(path).c_str());
        return;
    }
    // The host must know of the script before the loops end, since it starts the script while
    // shutting down. Updating stays set on this path, which keeps the game held back until the
    // process is gone.
    host_.ScriptWritten(path);
    LogMessage(kLogInfo, "self-update: %s verified, script written; quitting", Utf8(path).c_str());
    host_.QuitMessageLoop();
}

void SelfUpdater::OnExecutableDownloadFailed(const std::u16string& path) {
    // As with a completion, a report with no download outstanding must neither delete files nor
    // clear updating.
    if (!downloading_) {
        return;
    }
    downloading_ = false;
    // Partial data of a build that could not be fetched is of no use to a later run.
    std::u16string partial = path + std::u16string(kPartialSuffix);
    (void)app::RemoveFile(partial.c_str());  // it may not exist
    (void)app::RemoveFile(path.c_str());
    // Without this the update window would go on holding back the game for a download that is no
    // longer tried.
    host_.SetUpdating(false);
    LogMessage(kLogInfo, "self-update: the download of %s failed %d times; given up, no update",
               Utf8(path).c_str(), kExecutableDownloadAttempts);
}

// Returns a literal for the caller's log line and deletes nothing itself; on failure
// OnExecutableDownloaded removes the download and clears updating.
const char* SelfUpdater::WriteScript(const std::u16string& downloaded) {
    std::u16string exe = app::Services().moduleInfo->ModuleFileName();
    const std::u16string& local = host_.LocalResourceDirectory();
    UpdateScript script = EncodeUpdateScript(downloaded, exe, local, app::OemCodePage());
    if (script.utf8) {
        LogMessage(kLogInfo,
                   "self-update: a name has no form in the OEM code page %u; the script is "
                   "written in UTF-8",
                   app::OemCodePage());
    }
    std::u16string path = local + kUpdateScriptName;
    // Checked ahead of the create so that the log can name this cause instead of a general failure
    // to create the file.
    if (app::QueryPath(path.c_str()) == app::PathKind::Directory) {
        return "a folder of that name is in the way";
    }
    qxlib::stream::CFileStream file(path.c_str(), qxlib::stream::kModeCreate);
    if (!file.IsValid()) {
        return "it cannot be created";
    }
    // A short write counts as failure, so ScriptWritten is not called for a script that is cut
    // off, for instance by a full disk.
    if (file.Write(script.bytes.data(), static_cast<int64_t>(script.bytes.size())) !=
        static_cast<int64_t>(script.bytes.size())) {
        return "it cannot be written to its end";
    }
    return nullptr;
}

bool DeleteUpdateDownload(const std::u16string& path, bool held) {
    // Removal by name is also tried when DeleteHeld fails, not only when the file is not held.
    // Success of either one gives true.
    return (held && app::Services().process->DeleteHeld(path)) || app::RemoveFile(path.c_str());
}

}  // namespace update
