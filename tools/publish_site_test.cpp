// Runs publish_site: a site published from an edition's files checks clean, from a folder
// and over http against nginx; a second run changes nothing; each way a site can disagree
// with its edition is refused by the check with the file named; and the publisher refuses
// a new launcher or key that would never update anyone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "app/base/codepage.h"
#include "tests/support/files.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/pe_image.h"
#include "tests/support/temp_dir.h"
#include "tools/edition_check_fixture.h"
#include "tools/site_check.h"
#include "tools/tool_run_fixture.h"
#include "update/resource_checksum.h"
#include "update/resource_dictionary.h"
#include "update/resource_dictionary_build.h"
#include "update/self_updater.h"
#include "update/update_signature.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Path of the tool under test. main fills it from the first argument before the tests start, and
// the tests only read it.
std::string g_tool;

using tool_fixture::ToolRun;

// Takes all arguments as one string separated by spaces, the form that PublishArgs and CheckArgs
// build.
ToolRun RunTool(const testsupport::TempDir& temp, const std::string& args) {
    return tool_fixture::RunTool(g_tool, temp, args);
}

// Each object makes a fresh pair, so a second KeyPair in a test serves as a key that the edition
// does not know.
struct KeyPair {
    KeyPair() { (void)update::MakeUpdateKeyPair(publicKey, secretKey); }
    // The public half as Base64 text, the form in which an edition carries it under updateKey.
    std::string UpdateKey() const { return update::Base64(publicKey.data(), publicKey.size()); }
    update::UpdateKey publicKey{};
    update::UpdateSecretKey secretKey{};
};

// An operator's files in one folder: the edition, a newer build, the key, the resources,
// the movie and a stand-in of Ruffle's package (a loader naming its two wasm files).
class Operator {
public:
    // Keeps a reference to temp, so the folder object must outlive the Operator. Both members are
    // set up before this body runs, which WriteExe relies on: it reads key and temp_.
    explicit Operator(const testsupport::TempDir& temp) : temp_(temp) {
        WriteFile(temp / "publisher.key", update::FormatSecretKeyFile(key.secretKey));
        WriteExe("Edition.exe", "1.0");
        WriteExe("New.exe", "1.1");
        // The tool gets the outer res folder, so this file is published as res/a.dat below the
        // site. It is 3007 bytes long, the value a dictionary holds for it when dat is not in the
        // suffix list.
        WriteFile(temp / "res/res/a.dat", std::string(3000, 'a') + "payload");
        WriteFile(temp / "res/res/b.dat", std::string(700, 'b'));
        WriteFile(temp / "res/res/ui/c.txt", "level text\n");
        WriteFile(temp / "res/res/skin.png", std::string(90, 'p'));  // unlisted: its size
        // The name differs from the edition's swf on purpose: the site must hold these bytes as
        // GameFrame.swf.
        WriteFile(temp / "Game.swf", "CWS\x0a movie bytes");
        WriteFile(temp / "ruffle/ruffle.js",
                  "load(\"72a20ef1c0b8ceb37720.wasm\");load('826bb0938097485a2c9d.wasm')");
        WriteFile(temp / "ruffle/72a20ef1c0b8ceb37720.wasm", "asm one");
        WriteFile(temp / "ruffle/826bb0938097485a2c9d.wasm", "asm two");
        WriteFile(temp / "ruffle/core.ruffle.abc.js", "core");
        // A marker that does not belong to the player's files; the first test expects it to stay
        // out of webplayer/.
        WriteFile(temp / "ruffle/.done", "");
    }

    // A packed executable of the fixture edition with this version and these changes.
    std::string WriteExe(const std::string& name, const std::string& version,
                         const std::function<void(edition_fixture::Edition&)>& change = {}) {
        // Starts from a clean edition each time, so changes made for one executable do not carry
        // over to the next. An existing file of that name is replaced, which is how tests alter
        // Edition.exe or New.exe after construction.
        edition_fixture::Edition e = edition_fixture::Clean();
        auto& g = e.ini["global"];
        g["version"] = version;
        g["spid"] = "site_game";
        g["swf"] = "GameFrame.swf";
        g["suffix"] = "cbp,swf,zip,txt,dat";
        g["server"] = "127.0.0.1";
        // The leading slash is dropped when the path is looked up below the update folder, so
        // findings name this file as upd/version.txt.
        g["versionUrl"] = "/upd/version.txt";
        g["exeUrl"] = "/upd/Launcher.exe";
        g["updateKey"] = key.UpdateKey();
        // Runs after the settings above, so a test can override any of them, the version included.
        if (change) {
            change(e);
        }
        std::string path = temp_ / name;
        // The zip with the edition follows the executable image directly, in one file.
        WriteFile(path, testsupport::MakePeImage({}) + e.Zip());
        return path;
    }

    // Only builds the text. The files are read when the tool runs, so a test may still replace
    // New.exe or publisher.key before that.
    std::string PublishArgs(const std::string& site, const std::string& updates) const {
        return "--edition " + (temp_ / "Edition.exe") + " --resources " + (temp_ / "res") +
               " --movie " + (temp_ / "Game.swf") + " --ruffle " + (temp_ / "ruffle") + " --out " +
               site + " --launcher " + (temp_ / "New.exe") + " --key " + (temp_ / "publisher.key") +
               " --update-out " + updates;
    }
    // site and updates may be folders or web addresses; the edition is a local file in both cases.
    std::string CheckArgs(const std::string& site, const std::string& updates) const {
        return "--check " + site + " --edition " + (temp_ / "Edition.exe") + " --update " + updates;
    }

    // Public so that a test can sign a version document with the key that the edition accepts.
    KeyPair key;

private:
    const testsupport::TempDir& temp_;
};

// Every file below root with its modification time.
std::map<std::string, fs::file_time_type> Times(const std::string& root) {
    std::map<std::string, fs::file_time_type> times;
    // The iterator yields folders too, so they are compared along with the files in them.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        times[entry.path().u8string()] = entry.last_write_time();
    }
    return times;
}

// Rebuilds the site's dictionary and hashkey by hand, consistent with each other, under
// another suffix list and without the files below `leaveOut`.
void RewriteDictionary(const std::string& site, const char16_t* suffix,
                       const std::string& leaveOut) {
    // The suffix list is state of the whole process and decides how a file is summed, so it must
    // be set before the dictionary is built and the two checksums below are taken.
    update::SetExtensionList(suffix);
    update::ResourceChecksumMap entries;
    std::string error;
    // The three generated files are left out: a dictionary that listed itself would change its own
    // checksum.
    ASSERT_TRUE(update::BuildResourceDictionary(
        site, {"hashkey.txt", "hashdict.txt", "hashdict.zip"}, &entries, &error));
    for (auto it = entries.begin(); it != entries.end();) {
        // rfind at position 0 is a test for a prefix. An empty prefix would match every name, so
        // it is ruled out first and keeps all entries. erase already returns the next entry, so
        // only the other branch steps forward.
        it = !leaveOut.empty() && it->first.rfind(leaveOut, 0) == 0 ? entries.erase(it) : ++it;
    }
    std::string text = update::FormatResourceDictionary(entries);
    tools::EditionZip zip;
    zip.Add("hashdict.txt", text);
    // The plain text is written as well because the checksum in hashkey.txt is taken from a file
    // holding the unpacked text, not from the zip.
    WriteFile(site + "/hashdict.txt", text);
    WriteFile(site + "/hashdict.zip", zip.Finish());
    // Both sums use the list set above. The shortened list of the suffix case still contains swf
    // and txt, so hashkey.txt stays right there and the dictionary's dat entries are what the
    // check objects to.
    uint32_t movie =
        update::ResourceChecksum(app::Utf8ToUtf16(site + "/GameFrame.swf").c_str(), false);
    uint32_t dict =
        update::ResourceChecksum(app::Utf8ToUtf16(site + "/hashdict.txt").c_str(), false);
    WriteFile(site + "/hashkey.txt", update::FormatHashKey(movie, dict));
    // The other code in this process expects the default list again.
    update::SetExtensionList(update::kDefaultExtensionList);
}

}  // namespace

TEST(PublishSite, PublishedSiteChecksCleanAndASecondRunChangesNothing) {
    testsupport::TempDir temp;
    Operator op(temp);
    // The site lies inside the update tree, so one walk over www covers both outputs, and a single
    // web root can serve them.
    std::string site = temp / "www/cdn", updates = temp / "www";
    ToolRun publish = RunTool(temp, op.PublishArgs(site, updates));
    ASSERT_EQ(publish.status, 0) << publish.err;

    // Laid out as the edition's addresses expect, names and movie from the edition.
    for (const char* name :
         {"res/a.dat", "res/ui/c.txt", "GameFrame.swf", "hashkey.txt", "hashdict.zip",
          "webplayer/ruffle.js", "webplayer/72a20ef1c0b8ceb37720.wasm",
          "webplayer/core.ruffle.abc.js"}) {
        EXPECT_TRUE(fs::exists(site + "/" + name)) << name;
    }
    EXPECT_FALSE(fs::exists(site + "/webplayer/.done"));
    // The copy must match byte for byte, since the version document names the digest of the whole
    // executable.
    EXPECT_EQ(ReadFile(updates + "/upd/Launcher.exe"), ReadFile(temp / "New.exe"));
    update::VersionDocument doc =
        update::ParseVersionDocument(ReadFile(updates + "/upd/version.txt"));
    // 1.1 is the version inside New.exe; Edition.exe carries 1.0. The published version is thus
    // read from the launcher and not from the edition.
    EXPECT_EQ(doc.version, "1.1");
    // A null result means that the signature is accepted; otherwise the function returns the
    // reason.
    EXPECT_EQ(update::SignatureRefusal(doc, op.key.UpdateKey()), nullptr);

    ToolRun check = RunTool(temp, op.CheckArgs(site, updates));
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("site: 0 errors, 0 warnings\n"), std::string::npos) << check.out;

    // Taken after the check, so a difference found below can only come from the second publishing
    // run.
    auto before = Times(temp / "www");
    ToolRun again = RunTool(temp, op.PublishArgs(site, updates));
    ASSERT_EQ(again.status, 0) << again.err;
    // The leading space matters: without it, "10 files written" would match as well.
    EXPECT_NE(again.out.find(" 0 files written"), std::string::npos) << again.out;
    // Equal times show that unchanged files were left alone, not written again with the same
    // content.
    EXPECT_EQ(Times(temp / "www"), before);
}

// Something that works but is probably not meant is a warning: status 1, as pack_edition.
TEST(PublishSite, CheckWarnsWithStatusOne) {
    testsupport::TempDir temp;
    Operator op(temp);
    std::string site = temp / "www/cdn", updates = temp / "www";
    // Published while the edition still names its server, so the site itself is whole and the
    // single warning comes from the edition replaced afterwards.
    ASSERT_EQ(RunTool(temp, op.PublishArgs(site, updates)).status, 0);
    // The same edition without a self-update: the update tree given to --check is not read.
    op.WriteExe("Edition.exe", "1.0",
                [](edition_fixture::Edition& e) { e.ini["global"]["server"] = ""; });
    ToolRun check = RunTool(temp, op.CheckArgs(site, updates));
    // The check's status is 0 for a clean site, 1 when there are only warnings and 2 as soon as
    // there is an error.
    EXPECT_EQ(check.status, 1) << check.out << check.err;
    EXPECT_NE(check.out.find("warning: [global] server: the edition has no self-update"),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("site: 0 errors, 1 warning\n"), std::string::npos) << check.out;
}

TEST(PublishSite, CheckOverHttpReadsWhatNginxServes) {
    testsupport::TempDir temp;
    Operator op(temp);
    std::string root = temp / "www";
    ASSERT_EQ(RunTool(temp, op.PublishArgs(root + "/cdn", root)).status, 0);
    testsupport::NginxFixture nginx;
    ASSERT_TRUE(nginx.Start(root));
    // The same two arguments as for folders, now as addresses: the site below /cdn/ and the update
    // tree at the server's root.
    ToolRun clean = RunTool(temp, op.CheckArgs(nginx.Url("/cdn/"), nginx.Url("/")));
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    EXPECT_NE(clean.out.find("site: 0 errors, 0 warnings\n"), std::string::npos) << clean.out;
    // Every file was read from the server, the big ones included.
    std::string log;
    for (const std::string& line : nginx.AccessLog()) {
        log += line + "\n";
    }
    // One path for each kind of fetch: hashkey, dictionary, resource, player module, version
    // document and launcher. The 200 is part of the text searched for, so a request that failed
    // does not count.
    for (const char* path :
         {"/cdn/hashkey.txt", "/cdn/hashdict.zip", "/cdn/res/ui/c.txt",
          "/cdn/webplayer/826bb0938097485a2c9d.wasm", "/upd/version.txt", "/upd/Launcher.exe"}) {
        EXPECT_NE(log.find(std::string("GET ") + path + " 200"), std::string::npos) << path << "\n"
                                                                                    << log;
    }

    // Removed under the running server, which then answers 404. The reader must turn that into
    // "missing" and not into the broader "cannot be read".
    fs::remove(root + "/cdn/webplayer/826bb0938097485a2c9d.wasm");
    ToolRun broken = RunTool(temp, op.CheckArgs(nginx.Url("/cdn/"), nginx.Url("/")));
    EXPECT_EQ(broken.status, 2) << broken.out;
    EXPECT_NE(broken.out.find("error: webplayer/826bb0938097485a2c9d.wasm: missing"),
              std::string::npos)
        << broken.out;
}

// Each case breaks one thing of a published site the way an operator's hand would.
TEST(PublishSite, CheckRefusesEachBrokenSiteNamingTheFile) {
    using Break = std::function<void(Operator&, const std::string& site, const std::string& upd,
                                     const testsupport::TempDir&)>;
    // site labels the case in traces and printed output, apply damages a freshly published site,
    // and error is text that the check must print. The texts stop before checksums and digests,
    // which this table does not know.
    const struct {
        const char* site;
        Break apply;
        const char* error;
    } cases[] = {
        {"dictionary with another suffix",
         [](Operator&, const std::string& site, const std::string&, const testsupport::TempDir&) {
             // build_dictionary run without the edition's "dat": .dat files hold their size.
             RewriteDictionary(site, u"cbp,swf,zip,txt", "");
         },
         "error: hashdict.zip: was built with another suffix list than the edition's"},
        {"stale hashkey.txt",
         [](Operator&, const std::string& site, const std::string&, const testsupport::TempDir&) {
             uint32_t movie = 0, dict = 0;
             ASSERT_TRUE(update::ParseHashKey(ReadFile(site + "/hashkey.txt"), &movie, &dict));
             // The movie's number is kept and only the dictionary's is moved by one, so the
             // complaint has to come from the dictionary comparison.
             WriteFile(site + "/hashkey.txt", update::FormatHashKey(movie, dict + 1));
         },
         "error: hashkey.txt: is stale: it names the dictionary's checksum"},
        {"altered executable",
         [](Operator&, const std::string&, const std::string& upd, const testsupport::TempDir&) {
             std::string exe = ReadFile(upd + "/upd/Launcher.exe");
             exe[0x300] ^= 1;  // inside a section's raw data: still a readable edition
             // version.txt still names the digest of the original bytes, so one flipped bit is
             // enough for the two to disagree.
             WriteFile(upd + "/upd/Launcher.exe", exe);
         },
         "error: upd/Launcher.exe: has SHA-256"},
        {"document signed with another key",
         [](Operator&, const std::string&, const std::string& upd, const testsupport::TempDir&) {
             KeyPair other;
             update::VersionDocument doc =
                 update::ParseVersionDocument(ReadFile(upd + "/upd/version.txt"));
             // Version and digest stay true and only the signer changes, so nothing but the
             // signature can cause the refusal.
             WriteFile(upd + "/upd/version.txt", update::FormatSignedVersionDocument(
                                                     doc.version, doc.digest, other.secretKey));
         },
         "error: upd/version.txt: is refused by the edition's updateKey"},
        {"new launcher with the wrong version",
         [](Operator& op, const std::string&, const std::string& upd,
            const testsupport::TempDir& temp) {
             // Packed at 1.2 but published by hand as 1.1, correctly signed.
             std::string exe = op.WriteExe("Wrong.exe", "1.2");
             update::Sha256Digest digest{};
             // This is the digest of the 1.2 executable itself, so the signature and digest
             // comparisons pass and the check gets as far as the version inside the edition.
             ASSERT_TRUE(update::Sha256OfFile(app::Utf8ToUtf16(exe), digest));
             WriteFile(upd + "/upd/Launcher.exe", ReadFile(exe));
             WriteFile(upd + "/upd/version.txt",
                       update::FormatSignedVersionDocument("1.1", digest, op.key.secretKey));
             (void)temp;
         },
         "error: upd/Launcher.exe: its edition's version is \"1.2\", but upd/version.txt "
         "publishes \"1.1\""},
        {"missing wasm",
         [](Operator&, const std::string& site, const std::string&, const testsupport::TempDir&) {
             // The dictionary still lists this file, so the pass over its entries is what finds
             // the gap.
             fs::remove(site + "/webplayer/72a20ef1c0b8ceb37720.wasm");
         },
         "error: webplayer/72a20ef1c0b8ceb37720.wasm: missing"},
        {"missing wasm that the dictionary does not list",
         [](Operator&, const std::string& site, const std::string&, const testsupport::TempDir&) {
             // Removed before the dictionary is rebuilt without webplayer/, so no entry leads to
             // the file any more. Only the names inside ruffle.js can reveal that it is gone.
             fs::remove(site + "/webplayer/826bb0938097485a2c9d.wasm");
             RewriteDictionary(site, update::kDefaultExtensionList, "webplayer/");
         },
         "error: webplayer/826bb0938097485a2c9d.wasm: missing (no file"},
        {"resource changed after the dictionary was built",
         [](Operator&, const std::string& site, const std::string&, const testsupport::TempDir&) {
             // The length stays at 700 bytes, so a size comparison would see no change. dat is in
             // the edition's suffix list, so the content is summed and differs.
             WriteFile(site + "/res/b.dat", std::string(700, 'c'));
         },
         "error: res/b.dat: has checksum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        // A new folder and a new publishing run for each case, so the damage of one cannot hide or
        // cause the finding of another.
        testsupport::TempDir temp;
        Operator op(temp);
        std::string site = temp / "www/cdn", updates = temp / "www";
        ASSERT_EQ(RunTool(temp, op.PublishArgs(site, updates)).status, 0);
        c.apply(op, site, updates, temp);
        ToolRun check = RunTool(temp, op.CheckArgs(site, updates));
        EXPECT_EQ(check.status, 2) << check.out << check.err;
        EXPECT_NE(check.out.find(c.error), std::string::npos) << check.out;
        // Prints the label and the first line of the output. Without a newline, npos + 1 wraps to
        // 0 and the label stands alone.
        std::printf("[%s] %s", c.site, check.out.substr(0, check.out.find('\n') + 1).c_str());
    }
}

// The publisher refuses a new launcher or key that no launcher would update with, and then
// writes nothing at all.
TEST(PublishSite, RefusesAnUpdateThatWouldNeverApply) {
    // prepare replaces an input file before the tool runs, and refusal is text expected on the
    // error stream. Findings of --check, by contrast, are looked for in the standard output.
    const struct {
        const char* launcher;
        std::function<void(Operator&, const testsupport::TempDir&)> prepare;
        const char* refusal;
    } cases[] = {
        {"not newer",
         [](Operator& op, const testsupport::TempDir&) { op.WriteExe("New.exe", "1.0"); },
         "which is not newer than the edition's \"1.0\""},
        {"another spid",
         [](Operator& op, const testsupport::TempDir&) {
             op.WriteExe("New.exe", "1.1",
                         [](edition_fixture::Edition& e) { e.ini["global"]["spid"] = "other"; });
         },
         "has spid \"other\""},
        {"another updateKey",
         [](Operator& op, const testsupport::TempDir&) {
             // Only New.exe gets this key. publisher.key still fits Edition.exe, so the refusal is
             // about the launcher and not about the signing key.
             KeyPair other;
             std::string key = other.UpdateKey();
             op.WriteExe("New.exe", "1.1",
                         [&](edition_fixture::Edition& e) { e.ini["global"]["updateKey"] = key; });
         },
         "has another updateKey than the edition"},
        {"no edition to read",
         [](Operator&, const testsupport::TempDir& temp) {
             // A bare executable image without the zip behind it, so there is no edition to open.
             WriteFile(temp / "New.exe", testsupport::MakePeImage({}));
         },
         "cannot be read"},
        {"a key that is not the edition's",
         [](Operator&, const testsupport::TempDir& temp) {
             // The file is well formed and holds a real secret key, but its public half is not the
             // one that Edition.exe carries.
             KeyPair other;
             WriteFile(temp / "publisher.key", update::FormatSecretKeyFile(other.secretKey));
         },
         "public half is not the edition's updateKey"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.launcher);
        testsupport::TempDir temp;
        Operator op(temp);
        c.prepare(op, temp);
        ToolRun r = RunTool(temp, op.PublishArgs(temp / "www/cdn", temp / "www"));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(temp / "www")) << "written despite the refusal";
    }
}

TEST(PublishSite, RuffleWasmNamesComeFromItsLoader) {
    // Its texts name the file kind too, quoted or after an escaped quotation mark.
    EXPECT_EQ(tools::RuffleWasmNames("a(\"x1.wasm\");b('y-2.wasm');c(\"x1.wasm\") .wasm "
                                     "\\u201e.wasm\\u201c \".wasm\" \\\".wasm\\\" `z.wasm`"),
              (std::vector<std::string>{"x1.wasm", "y-2.wasm", "z.wasm"}));
    // An empty result is what the site check takes as the sign that a file is not Ruffle's loader.
    EXPECT_TRUE(tools::RuffleWasmNames("no modules here").empty());
}

TEST(PublishSite, UsageErrors) {
    // Incomplete, mixed or unknown options. The named files do not exist, so the tool has to
    // refuse on the arguments alone, with a status of its own that differs from the 2 of a refused
    // publication.
    const char* cases[] = {
        "",
        "--check site",
        "--edition e.exe",
        "--edition e.exe --resources r --movie m",
        "--check s --edition e --out o",
        "--edition e --resources r --movie m --out o --launcher n",
        "--edition e --resources r --movie m --out o --update u",
        "--bogus a",
    };
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        testsupport::TempDir temp;
        ToolRun r = RunTool(temp, args);
        EXPECT_EQ(r.status, 64);
        EXPECT_NE(r.err.find("usage: publish_site"), std::string::npos);
    }
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, so what remains is the program
    // name and the tool's path.
    if (argc < 2) {
        std::fprintf(stderr, "usage: publish_site_test PUBLISH_SITE\n");
        return 2;
    }
    g_tool = argv[1];
    return RUN_ALL_TESTS();
}
