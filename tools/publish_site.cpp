// publish_site: one command from an operator's files to the content tree that an edition's
// launchers read, and a check that reads a published tree as those launchers will.
//
//   publish_site --edition EDITION.exe --resources DIR --movie FILE [--ruffle DIR] --out SITE
//                [--launcher NEW.exe --key SECRET.key --update-out UPDATES]
//   publish_site --check SITE --edition EDITION.exe [--update UPDATES]
//
// Everything that must agree with the edition (the movie's name, the dictionary's suffix
// list, names and hash key, the update paths and key) is taken from the edition itself.
// Publishing: 0 published; 2 refused (the inputs disagree with the edition); 3 a file
// could not be read or written; 64 usage. --check: 0 clean, 1 warnings only, 2 errors,
// 64 usage. See docs/publishing.md.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/base/codepage.h"
#include "tools/edition_zip.h"
#include "tools/site_check.h"
#include "update/resource_checksum.h"
#include "update/resource_dictionary.h"
#include "update/resource_dictionary_build.h"
#include "update/self_updater.h"
#include "update/update_signature.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPublished = 0;
constexpr int kRefused = 2;
constexpr int kFileFailed = 3;
constexpr int kUsage = 64;

// Returns the status so that callers can print the help and leave in one statement.
int Usage() {
    std::fprintf(
        stderr,
        "usage: publish_site --edition EDITION.exe --resources DIR --movie FILE [--ruffle DIR]\n"
        "                    --out SITE [--launcher NEW.exe --key SECRET.key --update-out "
        "UPDATES]\n"
        "       publish_site --check SITE --edition EDITION.exe [--update UPDATES]\n"
        "SITE is the folder served at the resource base (the game page's cdnUrl); UPDATES the\n"
        "folder served at the update server's root. --check also takes http(s) addresses.\n"
        "exit status: publishing 0 done, 2 refused, 3 file not read or written; --check 0\n"
        "clean, 1 warnings only, 2 errors; 64 usage\n");
    return kUsage;
}

// Writes a file of the tree so that a reader sees the old bytes or the new ones, never a
// part: a temporary file beside it, then a rename. Equal bytes are left alone, so a second
// run over the same inputs changes nothing (not even the time stamps a server announces).
class TreeWriter {
public:
    // True means that the file now holds these bytes, whether or not anything was written. An old
    // file that is missing or cannot be read counts as different and is replaced.
    bool Put(const fs::path& file, const std::string& bytes) {
        std::string old;
        if (tools::ReadWholeFile(file.u8string(), old) && old == bytes) {
            ++unchanged;
            return true;
        }
        std::error_code ec;
        // The outcome is not tested here: if the folder could not be made, writing the temporary
        // file fails just below and reports it.
        fs::create_directories(file.parent_path(), ec);
        fs::path temp = file;
        // The temporary name extends the target's own, so both are in one folder and the rename
        // stays within one file system. The process number keeps two runs at the same time from
        // sharing a temporary file.
        temp += ".publish-" + std::to_string(getpid()) + ".tmp";
        if (!tools::WriteWholeFile(temp.u8string(), bytes)) {
            fs::remove(temp, ec);
            return Failed(file);
        }
        fs::rename(temp, file, ec);
        if (ec) {
            // Removes the temporary file, which would otherwise stay behind in the folder being
            // served.
            fs::remove(temp, ec);
            return Failed(file);
        }
        ++written;
        return true;
    }
    // Always returns false, so that Put can report and fail in one statement.
    bool Failed(const fs::path& file) {
        std::fprintf(stderr, "publish_site: cannot write %s\n", file.u8string().c_str());
        return false;
    }
    // Run prints both counts; a second run over unchanged inputs shows 0 written.
    int written = 0, unchanged = 0;
};

// Prints the reason and returns false. It does not choose the exit status: the caller must have
// set refusal_, or Run returns kFileFailed instead of kRefused.
bool Refuse(const std::string& what) {
    std::fprintf(stderr, "publish_site: refused: %s\n", what.c_str());
    return false;
}

// The relative path under root with '/' separators, as the game client names a file.
std::string Relative(const fs::path& file, const fs::path& root) {
    // Works on the path text alone, without looking at the disk, so file must start with root as
    // the directory walk delivers it: "res/a/b.png" under "res" gives "a/b.png".
    return file.lexically_relative(root).generic_u8string();
}

bool Checksum(const fs::path& file, uint32_t* sum) {
    return update::TryResourceChecksum(app::Utf8ToUtf16(file.u8string()).c_str(), false, sum);
}

// An empty string means that the option was not given; main relies on this to find missing and
// repeated options.
struct Options {
    std::string edition, resources, movie, ruffle, out, launcher, key, updateOut;
};

// Carries out one publishing run. It keeps references to the options and the edition, which must
// outlive it, and its counters and refusal_ belong to a single call of Run.
class Publisher {
public:
    Publisher(const Options& o, const app::LauncherConfig& edition)
        : o_(o), edition_(edition), site_(fs::u8path(o.out)) {}

    // The order is the contract: check the update, copy the files, build the dictionary over the
    // copies, and last put up the new launcher and its document. The first failure stops the run,
    // and refusal_ decides between status 2 and 3.
    int Run() {
        // The launcher's own checks need the new launcher first: nothing is written for an
        // update that would be refused.
        std::string exe, document;
        if (!o_.launcher.empty() && !PrepareUpdate(exe, document)) {
            return refusal_ ? kRefused : kFileFailed;
        }
        // Must come before WriteDictionary, since BuildResourceDictionary is not given the suffix
        // list as an argument.
        update::SetExtensionList(app::Utf8ToUtf16(edition_.suffix).c_str());
        if (!CopyResources() || !CopyMovie() || !CopyRuffle()) {
            return refusal_ ? kRefused : kFileFailed;
        }
        if (!WriteDictionary()) {
            return kFileFailed;
        }
        // The executable goes up before the document that names it.
        if (!o_.launcher.empty()) {
            fs::path updates = fs::u8path(o_.updateOut);
            // Both paths come from the edition, so the files land where its launchers will ask for
            // them.
            if (!writer_.Put(updates / fs::u8path(UrlPath(edition_.exeUrl)), exe) ||
                !writer_.Put(updates / fs::u8path(UrlPath(edition_.versionUrl)), document)) {
                return kFileFailed;
            }
        }
        // The file counts include the two update files; the entry count covers the dictionary
        // alone.
        std::printf("%s: %zu dictionary entries; %d files written, %d unchanged\n", o_.out.c_str(),
                    entries_, writer_.written, writer_.unchanged);
        return kPublished;
    }

private:
    // Strips the leading slashes, so "//v/a.exe" becomes "v/a.exe" and a string of slashes alone
    // becomes empty. Without this, joining a path that starts with a slash to the updates folder
    // would discard the folder and point at the root of the disk.
    static std::string UrlPath(const std::string& url) {
        return url.substr(url.find_first_not_of('/') == std::string::npos
                              ? url.size()
                              : url.find_first_not_of('/'));
    }

    // The three files that WriteDictionary generates. Whole relative names are compared, so the
    // same file name in a subfolder is no clash. The movie's name is tested by the caller.
    bool Reserved(const std::string& name) const {
        return name == edition_.hashkey || name == edition_.hashdicttxt ||
               name == edition_.hashdictzip;
    }

    // Copies one file to a name relative to the site folder, with '/' between its parts. A read
    // failure leaves refusal_ false, so the run ends with status 3.
    bool CopyFile(const fs::path& from, const std::string& name) {
        std::string bytes;
        if (!tools::ReadWholeFile(from.u8string(), bytes)) {
            std::fprintf(stderr, "publish_site: cannot read %s\n", from.u8string().c_str());
            return false;
        }
        return writer_.Put(site_ / fs::u8path(name), bytes);
    }

    // Lists the whole folder before it copies anything, so a tree that cannot be walked is
    // reported before the first file reaches the site.
    bool CopyResources() {
        fs::path root = fs::u8path(o_.resources);
        std::error_code ec;
        std::vector<fs::path> files;
        // The forms with an error code do not throw. An error in opening or advancing ends the
        // loop through ec, which is examined after it.
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end;
             it.increment(ec)) {
            // Kept apart from ec: an entry whose type cannot be determined, such as a dangling
            // link, is skipped and does not end the walk.
            std::error_code kind;
            if (it->is_regular_file(kind)) {
                files.push_back(it->path());
            }
        }
        if (ec) {
            std::fprintf(stderr, "publish_site: cannot read the folder %s\n", o_.resources.c_str());
            return false;
        }
        // Directory order is unspecified; sorting makes each run copy in the same order and stop
        // at the same first problem.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::string name = Relative(file, root);
            // Such a file would be overwritten later in the same run, by CopyMovie or
            // WriteDictionary, and the operator's version would be lost without a word.
            if (Reserved(name) || name == edition_.swf) {
                refusal_ = true;
                return Refuse(name + " in " + o_.resources + " has the name of a file that " +
                              "publish_site writes (the edition's hashkey, hashdicttxt, " +
                              "hashdictzip or swf); rename or remove it");
            }
            if (!CopyFile(file, name)) {
                return false;
            }
        }
        return true;
    }

    // The movie is stored under the edition's name for it, whatever the operator's file is called.
    bool CopyMovie() { return CopyFile(fs::u8path(o_.movie), edition_.swf); }

    // Ruffle's package folder, flat and with its names unchanged, under webplayer/.
    bool CopyRuffle() {
        // The player is optional, so leaving out --ruffle counts as success.
        if (o_.ruffle.empty()) {
            return true;
        }
        std::error_code ec;
        fs::path root = fs::u8path(o_.ruffle);
        // Also catches a folder that does not exist, so a mistyped path is a refusal (status 2)
        // and not a read failure.
        if (!fs::is_regular_file(root / "ruffle.js", ec)) {
            refusal_ = true;
            return Refuse(o_.ruffle +
                          " holds no ruffle.js: give the folder of Ruffle's npm "
                          "package (scripts/fetch_ruffle.sh)");
        }
        std::vector<fs::path> files;
        // Looks at the top level only and leaves out subfolders and names that start with a dot.
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().u8string();
            std::error_code kind;
            if (it->is_regular_file(kind) && name[0] != '.') {
                files.push_back(it->path());
            }
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            if (!CopyFile(file, "webplayer/" + file.filename().u8string())) {
                return false;
            }
        }
        // ec still holds the outcome of the listing, because the loop tests files through kind. A
        // folder that became unreadable halfway therefore fails the run.
        return !ec;
    }

    // The dictionary over everything the site serves, under the edition's suffix list and
    // names; the hashkey last, since launchers read it first.
    bool WriteDictionary() {
        update::ResourceChecksumMap entries;
        std::string error;
        // Reads the site folder itself and not the inputs, so every copy must be finished by now.
        if (!update::BuildResourceDictionary(
                o_.out, {edition_.hashkey, edition_.hashdicttxt, edition_.hashdictzip}, &entries,
                &error)) {
            std::fprintf(stderr, "publish_site: %s\n", error.c_str());
            return false;
        }
        entries_ = entries.size();
        std::string text = update::FormatResourceDictionary(entries);
        tools::EditionZip zip;
        // The archive holds one item, the same text as the plain file and under the plain file's
        // name, so both forms carry equal contents.
        zip.Add(edition_.hashdicttxt, text);
        fs::path textFile = site_ / fs::u8path(edition_.hashdicttxt);
        uint32_t movieSum = 0, dictSum = 0;
        if (!writer_.Put(textFile, text) ||
            !writer_.Put(site_ / fs::u8path(edition_.hashdictzip), zip.Finish())) {
            return false;
        }
        // The sums are taken from the files in the site folder, which are the bytes that launchers
        // will receive. The dictionary's text must therefore be on disk already.
        if (!Checksum(site_ / fs::u8path(edition_.swf), &movieSum) ||
            !Checksum(textFile, &dictSum)) {
            std::fprintf(stderr, "publish_site: cannot checksum the movie or the dictionary\n");
            return false;
        }
        // The movie's sum goes first and the dictionary's second; both have the same type, so the
        // compiler would not notice a swap.
        return writer_.Put(site_ / fs::u8path(edition_.hashkey),
                           update::FormatHashKey(movieSum, dictSum));
    }

    // Checks that the new launcher can follow the edition, then fills exe with its bytes and
    // document with the signed version document. It writes no file itself; Run does that after the
    // site is complete.
    bool PrepareUpdate(std::string& exe, std::string& document) {
        // Most ways out from here are refusals, so the flag is set in advance. The two read
        // failures below clear it, which turns their status from 2 into 3.
        refusal_ = true;
        const app::LauncherConfig& e = edition_;
        if (e.server.empty() || e.versionUrl.empty() || e.exeUrl.empty()) {
            return Refuse(
                "the edition has no self-update (server, versionUrl or exeUrl is "
                "empty): its launchers never ask for " +
                o_.launcher);
        }
        app::LauncherConfig next;
        std::string error;
        // Reads the edition inside the new launcher. Its spid, updateKey and version are compared
        // with those of the edition being published.
        if (!tools::LoadEditionOf(o_.launcher, next, error)) {
            return Refuse("the edition of " + o_.launcher + " cannot be read (" + error +
                          "): pack it with pack_edition, then sign it, then publish it");
        }
        if (next.spid != e.spid) {
            return Refuse(o_.launcher + " has spid \"" + next.spid + "\", the edition \"" + e.spid +
                          "\": it would be another edition");
        }
        if (next.updateKey != e.updateKey) {
            return Refuse(o_.launcher +
                          " has another updateKey than the edition; rotate keys by hand "
                          "(docs/self-update.md)");
        }
        // The new version goes first and the current one second; exchanging them would let only
        // older launchers through.
        if (!update::IsNewerVersion(update::ParseVersion(next.version),
                                    update::ParseVersion(e.version))) {
            return Refuse(o_.launcher + " has version \"" + next.version +
                          "\", which is not newer than the edition's \"" + e.version +
                          "\": no launcher would update to it; raise version in its cg.txt "
                          "and pack it again");
        }
        std::string keyText;
        update::UpdateSecretKey key{};
        update::UpdateKey publicKey{};
        // The key file is opened only after the two editions agree, so a mismatch between them is
        // reported without reading it.
        if (!tools::ReadWholeFile(o_.key, keyText)) {
            refusal_ = false;
            std::fprintf(stderr, "publish_site: cannot read %s\n", o_.key.c_str());
            return false;
        }
        // The public half is derived from the parsed secret, so the comparison below needs no
        // separate public key file.
        if (!update::ParseSecretKeyFile(keyText, key) || !update::PublicKeyOf(key, publicKey)) {
            return Refuse(o_.key +
                          " is not a secret key file made by make_version_doc "
                          "--make-key");
        }
        // The edition stores its key as Base64 text, so the derived key is encoded the same way
        // before the comparison.
        if (update::Base64(publicKey.data(), publicKey.size()) != e.updateKey) {
            key.fill(0);
            return Refuse(o_.key +
                          "'s public half is not the edition's updateKey: launchers "
                          "would refuse every document it signs");
        }
        update::Sha256Digest digest{};
        // exe keeps the bytes that Run will publish, and the digest goes into the document. The
        // launcher must therefore be in its final, signed form: signing it afterwards would change
        // the file and break the match.
        if (!tools::ReadWholeFile(o_.launcher, exe) ||
            !update::Sha256OfFile(app::Utf8ToUtf16(o_.launcher), digest)) {
            key.fill(0);
            refusal_ = false;
            std::fprintf(stderr, "publish_site: cannot read %s\n", o_.launcher.c_str());
            return false;
        }
        // The document's version is the executable's own, so the two cannot disagree.
        document = update::FormatSignedVersionDocument(next.version, digest, key);
        key.fill(0);
        // Cleared on success, so that a later failure to copy a file is not reported as a refusal.
        refusal_ = false;
        return true;
    }

    const Options& o_;
    const app::LauncherConfig& edition_;
    // Root of all site output; update files go under o_.updateOut instead.
    fs::path site_;
    TreeWriter writer_;
    size_t entries_ = 0;
    // Tells Run whether the latest failure was a refusal (true) or a file that could not be read
    // or written (false).
    bool refusal_ = false;
};

// Compares a published tree with an edition. Inputs that cannot be opened become findings too, so
// every outcome is printed as a report on standard output and the status comes from that report.
int Check(const std::string& site, const std::string& editionExe, const std::string& updates) {
    app::LauncherConfig edition;
    std::string error;
    tools::SiteReport report;
    if (!tools::LoadEditionOf(editionExe, edition, error)) {
        // Without the edition there are no names or keys to compare with, so this one finding is
        // the whole report.
        report.findings.push_back({tools::Severity::Error, editionExe,
                                   "its edition cannot be read (" + error + ")",
                                   "give the packed (and signed) EDITION.exe"});
        std::fputs(report.Format().c_str(), stdout);
        return report.Status();
    }
    std::unique_ptr<tools::SiteReader> siteReader = tools::SiteReader::Open(site, error);
    std::unique_ptr<tools::SiteReader> updateReader;
    // The updates are opened only if the site was. Otherwise a second attempt could replace the
    // site's message in error.
    if (siteReader && !updates.empty()) {
        updateReader = tools::SiteReader::Open(updates, error);
    }
    if (!siteReader || (!updates.empty() && !updateReader)) {
        // Names the place that failed: the site if it has no reader, otherwise the updates. error
        // holds the message that belongs to it.
        report.findings.push_back({tools::Severity::Error, siteReader ? updates : site,
                                   "cannot be read (" + error + ")",
                                   "give a folder or an http(s) base address"});
    } else {
        // The update reader is null when --update was not given.
        report = tools::CheckSite(edition, *siteReader, updateReader.get());
    }
    // Both readers are released before CloseHttp; left to their scope, they would be destroyed
    // only after it.
    updateReader.reset();
    siteReader.reset();
    tools::SiteReader::CloseHttp();
    std::fputs(report.Format().c_str(), stdout);
    return report.Status();
}

}  // namespace

// Sorts the command line into the two modes. Each combination of options is checked before the
// edition is opened, so a usage error never touches a file.
int main(int argc, char** argv) {
    Options o;
    std::string check, updates;
    // Each option takes one value and maps to the string that receives it. The keys are
    // std::string, so argv is compared by its text and not by its address.
    const std::map<std::string, std::string*> names = {
        {"--edition", &o.edition}, {"--resources", &o.resources},
        {"--movie", &o.movie},     {"--ruffle", &o.ruffle},
        {"--out", &o.out},         {"--launcher", &o.launcher},
        {"--key", &o.key},         {"--update-out", &o.updateOut},
        {"--check", &check},       {"--update", &updates},
    };
    for (int i = 1; i < argc; ++i) {
        auto it = names.find(argv[i]);
        // Rejects an unknown option, an option without a value, and one given twice: "--out a
        // --out b" stops at the second, since its string is already filled.
        if (it == names.end() || i + 1 >= argc || !it->second->empty()) {
            return Usage();
        }
        *it->second = argv[++i];
    }
    // Both modes take their names and keys from the edition.
    if (o.edition.empty()) {
        return Usage();
    }
    if (!check.empty()) {
        // With --check, any publishing option is an error, so a check cannot turn into a run that
        // writes.
        bool publishing = !o.resources.empty() || !o.movie.empty() || !o.ruffle.empty() ||
                          !o.out.empty() || !o.launcher.empty() || !o.key.empty() ||
                          !o.updateOut.empty();
        return publishing ? Usage() : Check(check, o.edition, updates);
    }
    // The three update options go together: --launcher and --key without --update-out give the
    // usage text and status 64.
    bool update = !o.launcher.empty() || !o.key.empty() || !o.updateOut.empty();
    if (o.resources.empty() || o.movie.empty() || o.out.empty() || !updates.empty() ||
        (update && (o.launcher.empty() || o.key.empty() || o.updateOut.empty()))) {
        return Usage();
    }
    app::LauncherConfig edition;
    std::string error;
    if (!tools::LoadEditionOf(o.edition, edition, error)) {
        std::fprintf(stderr, "publish_site: refused: the edition of %s cannot be read (%s)\n",
                     o.edition.c_str(), error.c_str());
        // An unreadable edition counts as refused (2) and not as a file failure (3), whatever the
        // reason.
        return kRefused;
    }
    // The publisher refers to o and edition, which live until main returns and so outlast it.
    return Publisher(o, edition).Run();
}
