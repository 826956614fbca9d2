/*
 * Compares a published site, and optionally its update server, with the edition that launchers
 * carry. CheckSite gives a Checker the edition and the readers; it fetches through the SiteReader
 * interface, so folders and web addresses pass the same tests. Fetched bytes go to a scratch
 * folder where the launcher's own functions sum, hash and open them. The suffix list is set first
 * because checksums depend on it, and the dictionary pass precedes the web player pass, which
 * skips names already tried. Findings collect in one SiteReport, and a failed step ends only the
 * steps that need its result.
 */
#include "tools/site_check.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <zlib.h>

#include "app/base/codepage.h"
#include "app/base/system_services.h"
#include "app/base/web_address.h"
#include "tools/edition_zip.h"
#include "update/body_caps.h"
#include "update/curl_http_client.h"
#include "update/resource_checksum.h"
#include "update/resource_dictionary.h"
#include "update/self_updater.h"
#include "update/update_flow.h"
#include "update/zip_memory.h"
#include "resserver/web_endpoint.h"
#include "webplayer/web_route.h"

namespace fs = std::filesystem;

namespace tools {

namespace {

// The launcher's message boxes become the reason a read failed.
class LastBox : public app::IMessageBox {
public:
    // Answers OK at once instead of waiting for a user, so the launcher's loading code can run
    // inside a command line tool.
    int Show(void*, const char16_t* text, const char16_t*, unsigned) override {
        last = app::Utf16ToUtf8(text);
        return app::kIdOk;
    }
    // Holds the latest text only. Empty after a failed load means that no box was shown, which
    // LoadEditionOf words differently.
    std::string last;
};

// Reads a site from a local folder, with the same four outcomes as the HTTP reader, so Checker
// does not know which one it has.
class FolderReader : public SiteReader {
public:
    explicit FolderReader(fs::path root) : root_(std::move(root)) {}

    Got Get(const std::string& path, int64_t cap, std::string& bytes, std::string& why) override {
        // Paths are UTF-8 with forward slashes, as in the dictionary and in web addresses.
        fs::path file = root_ / fs::u8path(path);
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            why = "no file " + file.u8string();
            return Got::Missing;
        }
        uintmax_t size = fs::file_size(file, ec);
        // The size is compared before anything is read, so an oversized file is never loaded into
        // memory. A file of exactly cap bytes is accepted.
        if (ec || static_cast<int64_t>(size) > cap) {
            why = std::to_string(size) + " bytes";
            return Got::TooLarge;
        }
        if (!ReadWholeFile(file.u8string(), bytes)) {
            why = "cannot read " + file.u8string();
            return Got::Failed;
        }
        return Got::Ok;
    }

private:
    fs::path root_;
};

// One GET at a time through the launcher's HTTP client, the answer taken on this thread
// when the client's waker says it has arrived.
class HttpReader : public SiteReader {
public:
    HttpReader(std::string base, update::CCurlHttpClient* client)
        : base_(std::move(base)), client_(client) {
        if (base_.empty() || base_.back() != '/') {
            base_ += '/';
        }
        // The client keeps this pointer for its wake-ups, so the reader must stay at one address
        // until its owner is closed.
        owner_ = client_->OpenOwner(&HttpReader::Wake, this);
    }
    // Still calls the client, so readers must be destroyed before CloseHttp shuts it down.
    ~HttpReader() override { client_->CloseOwner(owner_); }

    Got Get(const std::string& path, int64_t cap, std::string& bytes, std::string& why) override {
        auto request = std::make_unique<update::CCurlHttpRequest>();
        request->kind = 0;
        // The body is kept in memory and handed over through Answer; Checker writes it to disk
        // itself where a file is needed.
        request->saveToFile = false;
        request->url = base_ + path;
        request->user = this;
        request->callback = &HttpReader::Answer;
        request->maxBodyBytes = cap;
        request->owner = owner_;
        // Must be cleared before the request is handed over. Left true from the previous fetch, it
        // would end the loop below at once and return the old result.
        answered_ = false;
        // A refused request brings no answer, so the wait below must not be entered.
        if (client_->AddRequest(std::move(request)) != 0) {
            why = "the HTTP client refused the request";
            return Got::Failed;
        }
        // A wake-up only says that there is something to dispatch. The loop ends when Answer has
        // run, so an early or empty wake-up just costs another round.
        while (!answered_) {
            {
                // The block releases the lock before DispatchResponses is called, so Wake never
                // has to wait for a callback to finish. A wake-up that arrives before the wait is
                // not lost: the predicate sees wake_ already set.
                std::unique_lock<std::mutex> lock(mutex_);
                // The waker ends the wait; the second only bounds a missed one.
                woken_.wait_for(lock, std::chrono::seconds(1), [this] { return wake_; });
                wake_ = false;
            }
            client_->DispatchResponses(owner_);
        }
        // Avoids copying a large body. body_ is left with the caller's old content, which the next
        // Answer overwrites.
        bytes.swap(body_);
        if (succeeded_) {
            return Got::Ok;
        }
        // Both codes say that the file is not there. Other failures keep their status in the
        // message, because the remedy lies with the server.
        if (status_ == 404 || status_ == 410) {
            why = Address(path) + " answers " + std::to_string(status_);
            return Got::Missing;
        }
        // The server answered 200 and yet the request failed; this is taken as a body that went
        // past maxBodyBytes.
        if (status_ == 200) {
            why = "more than " + std::to_string(cap) + " bytes";
            return Got::TooLarge;
        }
        // Status 0 means that no HTTP answer came at all, so the client's error text is given in
        // place of a code.
        why = Address(path) +
              (status_ != 0 ? " answers " + std::to_string(status_) : " fails: " + error_);
        return Got::Failed;
    }

private:
    std::string Address(const std::string& path) const { return base_ + path; }

    // Static because the client takes a plain function and a context pointer. The flag is set
    // under the mutex, so the waiting thread cannot check it and fall asleep in between; the
    // answer itself is not touched here.
    static void Wake(void* context) {
        auto* self = static_cast<HttpReader*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->wake_ = true;
        self->woken_.notify_one();
    }
    // Copies everything that Get needs out of the response, so nothing refers to it once the
    // callback has returned.
    static void Answer(void* user, update::CCurlHttpResponse* response) {
        auto* self = static_cast<HttpReader*>(user);
        self->answered_ = true;
        self->succeeded_ = response->succeeded;
        self->status_ = response->statusCode;
        self->error_ = response->errorText;
        self->body_.assign(response->body.begin(), response->body.end());
    }

    std::string base_;
    // Not owned: readers share one client, which CloseHttp shuts down.
    update::CCurlHttpClient* client_;
    uint32_t owner_ = 0;
    std::mutex mutex_;
    std::condition_variable woken_;
    // Guarded by mutex_, as it is set by Wake and cleared by Get.
    bool wake_ = false;
    // Written by Answer, which runs inside DispatchResponses on this thread.
    bool answered_ = false, succeeded_ = false;
    int32_t status_ = 0;
    std::string error_, body_;
};

// A folder of this run's own for the files that the launcher's checks read from disk.
class Scratch {
public:
    Scratch() {
        std::error_code ec;
        // The object's address and the clock together keep runs that share one temp folder apart.
        std::string name =
            "publish_site." + std::to_string(reinterpret_cast<uintptr_t>(this)) + "." +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        dir_ = fs::temp_directory_path(ec) / name;
        // A failure is not reported here; it shows up in Write, which returns an empty path when
        // the file cannot be written.
        fs::create_directories(dir_, ec);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The destructor deletes the folder, so a copy would take the files away from the other
    // object.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // Writes bytes to a file named like `name`'s last component would be checksummed:
    // the same extension, so that the launcher's rule picks the same branch.
    std::string Write(const std::string& name, const std::string& bytes) {
        // Without a slash, npos + 1 is 0 and the whole name is kept. For "upd/Launcher.exe" the
        // last component is "Launcher.exe" and the file becomes item.exe; a name without a dot
        // gives plain "item".
        std::string last = name.substr(name.find_last_of('/') + 1);
        size_t dot = last.find_last_of('.');
        // Files with the same extension share one name, so a returned path is good only until the
        // next Write with that extension.
        fs::path file = dir_ / ("item" + (dot == std::string::npos ? "" : last.substr(dot)));
        return WriteWholeFile(file.u8string(), bytes) ? file.u8string() : std::string();
    }

private:
    fs::path dir_;
};

// Eight digits with leading zeros, so that two checksums in a message line up: 42 gives 0000002a.
// The numbers of hashkey.txt are shown in decimal instead, as that file holds them.
std::string Hex8(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

class Checker {
public:
    // Stores references, so the edition, the readers and the report must outlive the Checker. A
    // null updates means that the update server is not to be checked.
    Checker(const app::LauncherConfig& edition, SiteReader& site, SiteReader* updates,
            SiteReport& report)
        : edition_(edition), site_(site), updates_(updates), report_(report) {}

    void Run() {
        // Sets the launcher's global list to the edition's own, so that files are summed here as a
        // launcher of this edition would sum them. It must precede the first Checksum call.
        update::SetExtensionList(app::Utf8ToUtf16(edition_.suffix).c_str());
        // Comes before the web player check because it fills tried_, which that check reads.
        CheckDictionary();
        CheckWebPlayer();
        if (updates_ != nullptr) {
            CheckUpdate();
        }
    }

private:
    // Only records the finding. The caller decides whether the checks that depend on the item can
    // go on; fix is the advice shown to the operator.
    void Error(std::string where, std::string problem, std::string fix) {
        report_.findings.push_back(
            {Severity::Error, std::move(where), std::move(problem), std::move(fix)});
    }
    void Warn(std::string where, std::string problem, std::string fix) {
        report_.findings.push_back(
            {Severity::Warning, std::move(where), std::move(problem), std::move(fix)});
    }

    // Fetches a file of the site once; false (with the error written) when it is not
    // there as the launcher needs it.
    bool Fetch(SiteReader& reader, const std::string& path, int64_t cap, const std::string& role,
               std::string& bytes) {
        std::string why;
        // Each outcome gets its own advice, since a missing file, an oversized one and a failing
        // server are mended in different places. role tells the operator what goes wrong in the
        // launcher without this file.
        switch (reader.Get(path, cap, bytes, why)) {
            case SiteReader::Got::Ok:
                return true;
            case SiteReader::Got::Missing:
                Error(path, "missing (" + why + "): " + role,
                      "publish it (publish_site writes it), or check the base address");
                return false;
            case SiteReader::Got::TooLarge:
                Error(path,
                      "is larger than the launcher takes for it (" + why + ", at most " +
                          std::to_string(cap) + "): " + role,
                      "make it smaller, or split it into files the game asks for one by one");
                return false;
            case SiteReader::Got::Failed:
                break;
        }
        // Reached for Failed only, for example a server error or a connection that could not be
        // made.
        Error(path, "cannot be read (" + why + "): " + role, "make the server answer it with 200");
        return false;
    }

    // The launcher's function sums a file by path, so the bytes take a detour over the scratch
    // folder. name matters only for its extension. False means that no sum could be taken, and
    // there is nothing to compare.
    bool Checksum(const std::string& name, const std::string& bytes, uint32_t* sum) {
        std::string file = scratch_.Write(name, bytes);
        return !file.empty() &&
               update::TryResourceChecksum(app::Utf8ToUtf16(file).c_str(), false, sum);
    }

    void CheckDictionary() {
        std::string hashkeyText, zip, movie;
        uint32_t movieKey = 0, dictKey = 0;
        // From here on hashkey says whether the two numbers can be relied on. When the file is
        // missing or malformed, both staleness comparisons are skipped, while the movie and the
        // dictionary are still examined on their own.
        bool hashkey = Fetch(site_, edition_.hashkey, update::kDocumentBodyCap,
                             "the launcher never loads the dictionary and downloads the movie "
                             "at every start",
                             hashkeyText);
        if (hashkey && !update::ParseHashKey(hashkeyText, &movieKey, &dictKey)) {
            Error(edition_.hashkey, "is not two decimal numbers: the launcher ignores it",
                  "write it with publish_site");
            hashkey = false;
        }
        uint32_t movieSum = 0;
        // The order of the conditions matters: the movie is fetched even without a usable
        // hashkey.txt, because its absence is a finding in itself. The comparison comes last and
        // needs both sums.
        if (Fetch(site_, edition_.swf, update::kLargeBodyCap,
                  "the game movie (the edition's swf); the update window never opens the game",
                  movie) &&
            Checksum(edition_.swf, movie, &movieSum) && hashkey && movieKey != movieSum) {
            Error(edition_.hashkey,
                  "is stale: it names the movie's checksum " + std::to_string(movieKey) + ", but " +
                      edition_.swf + " has " + std::to_string(movieSum) +
                      "; every start downloads the movie again",
                  "publish the site again with publish_site, which writes both together");
        }
        std::string text;
        // Without the zip there are no entries, so the rest of this method has nothing to work on.
        if (!Fetch(site_, edition_.hashdictzip, update::kDocumentBodyCap,
                   "the dictionary; every cached resource counts as stale", zip)) {
            return;
        }
        // The entry must carry the name the edition expects; a zip with the right text under
        // another name fails here. The cap applies to the unpacked text, separately from the cap
        // on the zip.
        if (!update::ReadZipEntry(zip.data(), zip.size(), edition_.hashdicttxt.c_str(),
                                  update::kDictionaryTextCap, &text)) {
            Error(edition_.hashdictzip,
                  "holds no readable entry named " + edition_.hashdicttxt + " (at most " +
                      std::to_string(update::kDictionaryTextCap) +
                      " bytes): the launcher keeps its old dictionary",
                  "build it with the edition's hashdicttxt name (publish_site takes it from "
                  "the edition)");
            return;
        }
        uint32_t dictSum = 0;
        // The sum is that of the unpacked text, not of the zip, and the text's own name picks the
        // rule. With a key one higher than the real sum, as after a hand edit, the two differ and
        // the finding prints both.
        if (hashkey && Checksum(edition_.hashdicttxt, text, &dictSum) && dictKey != dictSum) {
            Error(edition_.hashkey,
                  "is stale: it names the dictionary's checksum " + std::to_string(dictKey) +
                      ", but the " + edition_.hashdicttxt + " in " + edition_.hashdictzip +
                      " has " + std::to_string(dictSum) +
                      "; launchers that hold a dictionary of that checksum never refresh it, "
                      "the others fetch it at every start",
                  "publish the site again with publish_site, which writes both together");
        }
        update::ResourceChecksumMap entries;
        std::string error;
        if (!update::ParseResourceDictionary(text, &entries, &error)) {
            Error(edition_.hashdictzip,
                  "its " + edition_.hashdicttxt + " does not parse (" + error +
                      "): the launcher keeps its old dictionary",
                  "build it with publish_site");
            return;
        }
        CheckEntries(entries);
    }

    void CheckEntries(const update::ResourceChecksumMap& entries) {
        // Names whose entry fits the other way of summing. They are gathered into one finding, as
        // a wrong suffix list affects every file of an extension and would otherwise flood the
        // report.
        std::vector<std::string> otherSuffix;
        for (const auto& entry : entries) {
            const std::string& name = entry.first;
            std::string bytes;
            // Noted before the fetch, so a file that turns out to be missing is not reported a
            // second time by CheckWebPlayer.
            tried_.insert(name);
            if (!Fetch(site_, name, update::kLargeBodyCap,
                       "listed in the dictionary; the game's request for it fails", bytes)) {
                continue;
            }
            uint32_t sum = 0;
            if (!Checksum(name, bytes, &sum) || sum == entry.second) {
                continue;
            }
            // Summed by the other branch of the rule: the dictionary was built with a
            // suffix list that treats this extension differently.
            uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0),
                                                       reinterpret_cast<const Bytef*>(bytes.data()),
                                                       static_cast<uInt>(bytes.size())));
            uint32_t size = static_cast<uint32_t>(bytes.size());
            // If the launcher's sum is the CRC of the content, the other way is the size;
            // otherwise it is the CRC. Take a 700 byte .dat file while the edition lists dat: sum
            // is the CRC and other is 700, so an entry of 700 reveals a dictionary built without
            // dat.
            uint32_t other = sum == crc && crc != size ? size : crc;
            // When CRC and size happen to coincide, other equals sum and the two ways cannot be
            // told apart, so the entry is treated as a changed file.
            if (entry.second == other && other != sum) {
                otherSuffix.push_back(name);
                continue;
            }
            // The entry matches neither way of summing. This is where a file ends up whose content
            // was replaced by other content of the same length.
            Error(name,
                  "has checksum " + Hex8(sum) + ", the dictionary expects " + Hex8(entry.second) +
                      ": it changed after the dictionary was built, so every start downloads "
                      "it again",
                  "publish the site again with publish_site (it rebuilds the dictionary)");
        }
        if (!otherSuffix.empty()) {
            Error(edition_.hashdictzip,
                  "was built with another suffix list than the edition's \"" + edition_.suffix +
                      "\" (" + std::to_string(otherSuffix.size()) + " entries, " +
                      otherSuffix.front() +
                      " the first): every cached file looks stale and every start downloads "
                      "everything again",
                  "build the dictionary with the edition's suffix (publish_site takes it from "
                  "the edition)");
        }
    }

    void CheckWebPlayer() {
        webplayer::PlayerRuntime runtime = webplayer::PlayerRuntime::Auto;
        // Only a setting that parses and says Control skips the check, because the web player is
        // not needed then. A value that does not parse is checked like the other modes.
        if (webplayer::ParsePlayerRuntime(edition_.playerRuntime, runtime) &&
            runtime == webplayer::PlayerRuntime::Control) {
            return;
        }
        const std::string role =
            "players without the Flash control get the installation "
            "prompt instead of the web player (playerRuntime=" +
            edition_.playerRuntime + ")";
        std::string ruffle;
        if (!Fetch(site_, std::string(resserver::kWebPlayerFolder) + "ruffle.js",
                   update::kDocumentBodyCap, role, ruffle)) {
            return;
        }
        // The module names are taken from the loader itself, so they are looked for even when the
        // dictionary does not list them.
        std::vector<std::string> wasm = RuffleWasmNames(ruffle);
        // No return is needed after this finding: the loop below has no names to go through.
        if (wasm.empty()) {
            Error(std::string(resserver::kWebPlayerFolder) + "ruffle.js",
                  "names no .wasm file: it is not Ruffle's loader; " + role,
                  "publish the files of Ruffle's npm package unchanged (publish_site --ruffle)");
        }
        for (const std::string& name : wasm) {
            std::string path = std::string(resserver::kWebPlayerFolder) + name;
            std::string bytes;
            // A name already tried was either fetched or reported by the dictionary pass. For the
            // others only presence and size count, so the bytes are dropped.
            if (tried_.count(path) == 0) {
                (void)Fetch(site_, path, update::kLargeBodyCap, role, bytes);
            }
        }
    }

    void CheckUpdate() {
        // All three settings are needed to find and fetch an update. Past this point they are
        // known to be non-empty, which the [0] lookups below rely on.
        if (edition_.server.empty() || edition_.versionUrl.empty() || edition_.exeUrl.empty()) {
            Warn("[global] server",
                 "the edition has no self-update (server, versionUrl or exeUrl empty); the "
                 "update server is not checked",
                 "set server, versionUrl and exeUrl, or leave --update out");
            return;
        }
        // The comparison yields 1 or 0 and so drops one leading slash, if there is one:
        // "/upd/version.txt" and "upd/version.txt" both become "upd/version.txt", relative to the
        // reader's base.
        std::string versionPath = edition_.versionUrl.substr(edition_.versionUrl[0] == '/');
        std::string exePath = edition_.exeUrl.substr(edition_.exeUrl[0] == '/');
        std::string body;
        if (!Fetch(*updates_, versionPath, update::kDocumentBodyCap,
                   "the version document; no launcher finds an update", body)) {
            return;
        }
        update::VersionDocument doc = update::ParseVersionDocument(body);
        // Everything further down is measured against this digest, so there is no point in going
        // on without it.
        if (!doc.hasDigest) {
            Error(versionPath,
                  "has no well-formed \"sha256 \" line: launchers never download the update",
                  "write it with publish_site --launcher");
            return;
        }
        // Neither an absent key nor a refused signature ends the check: the executable is still
        // compared, so one run shows the operator both problems.
        if (edition_.updateKey.empty()) {
            Warn("[global] updateKey", "is not set: launchers check the update for damage only",
                 "make a key pair with make_version_doc --make-key and sign with publish_site");
        } else if (const char* why = update::SignatureRefusal(doc, edition_.updateKey)) {
            Error(versionPath,
                  std::string("is refused by the edition's updateKey (") + why +
                      "): no launcher ever updates",
                  "sign it with the secret key whose public half is the edition's updateKey "
                  "(publish_site --key)");
        }
        std::string exe;
        if (!Fetch(*updates_, exePath, update::kLargeBodyCap,
                   "the new launcher named by " + versionPath + "; downloads keep failing", exe)) {
            return;
        }
        // Written to disk because both the hashing and the loading of the edition work on a path.
        // No other Write follows in this method, so the file stays in place for both.
        std::string file = scratch_.Write(exePath, exe);
        update::Sha256Digest digest{};
        if (file.empty() || !update::Sha256OfFile(app::Utf8ToUtf16(file), digest)) {
            Error(exePath, "cannot be hashed here", "check the disk space of the temp folder");
            return;
        }
        // Bytes that differ from the document end the check, so the edition inside is judged only
        // for the executable that the document names.
        if (digest != doc.digest) {
            Error(exePath,
                  "has SHA-256 " + update::DigestHex(digest) + ", but " + versionPath + " names " +
                      update::DigestHex(doc.digest) +
                      ": every launcher downloads it, refuses it and downloads it again at "
                      "the next start",
                  "publish the very file the document was written for (sign first, then "
                  "publish_site --launcher)");
            return;
        }
        app::LauncherConfig next;
        std::string error;
        if (!LoadEditionOf(file, next, error)) {
            Error(exePath, "its edition cannot be read (" + error + "): the new launcher stops",
                  "pack it with pack_edition, sign it, and publish it with publish_site");
            return;
        }
        // The document can be correctly signed and still be wrong here: an executable packed as
        // 1.2 but published as 1.1 passes the digest test and is caught by this comparison.
        if (next.version != doc.version) {
            Error(exePath,
                  "its edition's version is \"" + next.version + "\", but " + versionPath +
                      " publishes \"" + doc.version +
                      "\": the new launcher finds an update again at every start",
                  "publish it with publish_site --launcher, which writes the document from "
                  "the executable's own version");
        }
        // A warning and not an error, since a change of key can be intended. If both values
        // differ, the text names spid.
        if (next.spid != edition_.spid || next.updateKey != edition_.updateKey) {
            Warn(exePath,
                 "its edition has another " +
                     std::string(next.spid != edition_.spid ? "spid" : "updateKey") +
                     " than the checked edition's: players lose their cache, or (for a key "
                     "rotation) the next document must be signed with the new key",
                 "keep spid and updateKey, unless you rotate the key on purpose");
        }
    }

    const app::LauncherConfig& edition_;
    SiteReader& site_;
    // Null when no update server was given; Run then leaves CheckUpdate out.
    SiteReader* updates_;
    SiteReport& report_;
    // Lives as long as the Checker, so the temporary files disappear when the check is over.
    Scratch scratch_;
    std::set<std::string> tried_;  // dictionary entries, each fetched once
};

}  // namespace

// Loads an edition out of an executable with the launcher's own code, so it accepts what a
// launcher would accept. On failure error holds a reason that fits into a sentence, and config
// should not be used.
bool LoadEditionOf(const std::string& exePath, app::LauncherConfig& config, std::string& error) {
    LastBox box;
    // The services are shared by the whole process. They are saved as a whole and put back below
    // on success and failure alike, because box is a local and must not stay registered after the
    // return.
    app::SystemServices saved = app::Services();
    app::Services().messageBox = &box;
    // The steps build on each other and stop at the first failure: open the package in the
    // executable, read its configuration document, then take over the settings.
    bool ok = config.Package().OpenFile(app::Utf8ToUtf16(exePath)) &&
              config.LoadDocument("config/cg.txt") && config.Load();
    app::Services() = saved;
    if (!ok) {
        error =
            box.last.empty() ? "no edition found" : "the launcher stops with \"" + box.last + "\"";
    }
    return ok;
}

// Chooses the reader by the form of base. Returns null with the reason in why if the base itself
// is unusable; single files that are missing come up later as findings.
std::unique_ptr<SiteReader> SiteReader::Open(const std::string& base, std::string& why) {
    if (app::IsWebAddress(base)) {
        // The second reader (the update server's) shares the client the first started.
        bool started = update::CCurlHttpClient::Existing() != nullptr;
        update::CCurlHttpClient* client = update::CCurlHttpClient::Instance();
        // Only the first reader starts the client. started was read before Instance was called,
        // since afterwards a first use could no longer be told from a second.
        if (client == nullptr || (!started && !client->Start())) {
            why = "the HTTP client cannot start";
            return nullptr;
        }
        return std::make_unique<HttpReader>(base, client);
    }
    std::error_code ec;
    // A wrong folder is refused here once, instead of as a "missing" finding for every file.
    if (!fs::is_directory(fs::u8path(base), ec)) {
        why = "no folder " + base;
        return nullptr;
    }
    return std::make_unique<FolderReader>(fs::u8path(base));
}

// To be called after the readers are gone, as their destructors still use the client. Does nothing
// when no client exists, so a run on folders alone may call it too.
void SiteReader::CloseHttp() {
    if (update::CCurlHttpClient::Existing() != nullptr) {
        update::CCurlHttpClient::Shutdown();
    }
}

// The Checker is a temporary, so its scratch folder is already removed when the report is
// returned. The process keeps this edition's suffix list afterwards.
SiteReport CheckSite(const app::LauncherConfig& edition, SiteReader& site, SiteReader* updates) {
    SiteReport report;
    Checker(edition, site, updates, report).Run();
    return report;
}

std::vector<std::string> RuffleWasmNames(const std::string& ruffleJs) {
    // Only quoted names: the loader's texts also mention ".wasm" in many languages, with
    // escapes such as \u201e right before it.
    std::vector<std::string> names;
    const std::string suffix = ".wasm";
    // The characters a module name may consist of. Quotation marks, slashes and backslashes are
    // not among them, so the walk back stops there. The cast is needed because isalnum is
    // undefined for negative char values.
    auto isNameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    };
    for (size_t at = ruffleJs.find(suffix); at != std::string::npos;
         at = ruffleJs.find(suffix, at + 1)) {
        // In load("x1.wasm") the suffix is found at 8. The walk back stops at the quotation mark
        // at 5, so begin is 6 and end is 13, where the closing mark stands; the name is x1.wasm.
        size_t begin = at, end = at + suffix.size();
        while (begin > 0 && isNameChar(ruffleJs[begin - 1])) {
            --begin;
        }
        // Skips a bare suffix without a name, and matches at either edge of the text where there
        // is no room for a quotation mark. This also keeps the two index lookups below inside the
        // string.
        if (begin == at || begin == 0 || end >= ruffleJs.size()) {
            continue;
        }
        char quote = ruffleJs[begin - 1];
        if ((quote != '"' && quote != '\'' && quote != '`') || ruffleJs[end] != quote) {
            continue;
        }
        std::string name = ruffleJs.substr(begin, end - begin);
        // The loader may mention a module more than once. Each is returned once, in the order of
        // first appearance, so a missing file gives one finding.
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace tools
