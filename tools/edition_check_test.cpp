// The edition check against a small clean edition broken one fault at a time, and the
// check's text widths against the launcher's own configuration reader.
#include "tools/edition_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/fake_services.h"
#include "tools/edition_check_fixture.h"
#include "update/update_signature.h"

using edition_fixture::Edition;
using tools::EditionReport;
using tools::Severity;

namespace {

using Change = std::function<void(Edition&)>;

// Captures by value because the returned function outlives the arguments, which are temporaries in
// the case tables. The map's operator[] creates the section or key when it is absent, so this adds
// a key as readily as it changes one.
Change Set(const std::string& section, const std::string& key, const std::string& value) {
    return [=](Edition& e) { e.ini[section][key] = value; };
}
// Leaves the section in place even when its last key goes, so Document() still writes the header.
// Use Drop when the section itself has to vanish.
Change Unset(const std::string& section, const std::string& key) {
    return [=](Edition& e) { e.ini[section].erase(key); };
}
// Takes the header away with the keys. The expected text for [gamePic17] depends on this, since it
// says that there is no such section while picCount still counts it.
Change Drop(const std::string& section) {
    return [=](Edition& e) { e.ini.erase(section); };
}
// Works on the picture and data files alone. cg.txt is generated from ini, so removing it takes an
// empty ini, as the first case of the fault table does.
Change Remove(const std::string& file) {
    return [=](Edition& e) { e.files.erase(file); };
}
// Replaces a file or adds a new one. A name with a slash, such as skin/notes.txt, is packed as
// config/skin/notes.txt.
Change Put(const std::string& file, const std::string& content) {
    return [=](Edition& e) { e.files[file] = content; };
}

// Builds a new clean edition for each call, so changes cannot add up from one table row to the
// next.
EditionReport Check(const Change& change) {
    Edition e = edition_fixture::Clean();
    change(e);
    return tools::CheckEditionZip(e.Zip());
}

// n characters of three UTF-8 bytes each.
std::string Chinese(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += "\xe6\x8f\x90";  // 提
    }
    return s;
}

std::string Describe(const EditionReport& r) {
    return r.Format();
}

}  // namespace

// The baseline for the other tests: they count findings after one change, so anything the fixture
// itself caused would upset their counts. It also pins the plural form of the summary line for
// zero.
TEST(EditionCheck, CleanEditionGivesNoFindings) {
    EditionReport r = tools::CheckEditionZip(edition_fixture::Clean().Zip());
    EXPECT_TRUE(r.findings.empty()) << Describe(r);
    EXPECT_EQ(r.Status(), tools::kEditionClean);
    EXPECT_EQ(r.Format(), "edition: 0 errors, 0 warnings\n");
}

TEST(EditionCheck, OneFaultGivesOneFinding) {
    const std::string longUrl = "http://127.0.0.1/" + std::string(256 - 17, 'a');
    update::UpdateKey publicKey{};
    update::UpdateSecretKey secretKey{};
    // The secret is generated here and written out by the update code's own formatter, so the rows
    // look for the format that code really produces and no key has to be stored in the test.
    ASSERT_TRUE(update::MakeUpdateKeyPair(publicKey, secretKey));
    const std::string secretFile = update::FormatSecretKeyFile(secretKey);
    // Drops the first line, the file's header, and keeps the key text, to show that the key is
    // recognised by its content. Its first 20 characters also serve as a bad updateKey: 20 base64
    // characters carry at most 15 bytes, far short of 32.
    const std::string secretLine = secretFile.substr(secretFile.find('\n') + 1);
    // Each row must cause exactly one finding. The rectangle rows follow from the fixture's 32 x
    // 32 sheet: gamePic4 moved to x 30 with width 4 ends at 34, and gamePic9 with interval 4
    // stacks three images of height 6 with two gaps, 8 + 18 + 8 = 34.
    const struct {
        const char* fault;
        Change change;
        Severity severity;
        const char* where;
        const char* problem;  // the start of the finding's text
    } cases[] = {
        // Errors: a start or a window breaks.
        {"no cg.txt", [](Edition& e) { e.ini.clear(); }, Severity::Error, "cg.txt", "missing"},
        {"linkCount 0", Set("global", "linkCount", "0"), Severity::Error, "[global] linkCount",
         "is 0 (absent counts as 0)"},
        {"no linkCount", Unset("global", "linkCount"), Severity::Error, "[global] linkCount",
         "is 0 (absent counts as 0)"},
        {"aesKey of 15 bytes", Set("global", "aesKey", "0123456789abcde"), Severity::Error,
         "[global] aesKey", "is 15 bytes long"},
        {"aesKey of 17 bytes", Set("global", "aesKey", "0123456789abcdefg"), Severity::Error,
         "[global] aesKey", "is 17 bytes long"},
        {"no main1.png", Remove("main1.png"), Severity::Error, "main1.png",
         "missing: the launcher window's background"},
        {"no update.png", Remove("update.png"), Severity::Error, "update.png",
         "missing: the update window's background"},
        {"no style.png", Remove("style.png"), Severity::Error, "style.png",
         "missing: the skin sheet"},
        {"no logo.png", Remove("logo.png"), Severity::Error, "logo.png",
         "missing: the game window's logo"},
        {"main1.png not a PNG", Put("main1.png", "GIF89a not a png at all"), Severity::Error,
         "main1.png", "not a PNG image"},
        {"Style.png: the package's names are exact",
         [](Edition& e) {
             // Copy before erasing. The other way round, operator[] would create an empty
             // style.png again and copy that, so the row would no longer test a valid picture
             // under a name that differs only in case.
             e.files["Style.png"] = e.files["style.png"];
             e.files.erase("style.png");
         },
         Severity::Error, "style.png", "missing"},
        {"no pressed image of a link button", Remove("1_d.png"), Severity::Error, "1_d.png",
         "missing: the pressed image of [link1]'s button (type 1)"},
        {"no image of a minimise button",
         [](Edition& e) {
             // The picture is still 1_n.png with type 2, so its number comes from the link and not
             // from the type. 1_d.png stays in the edition, which keeps the row at one finding.
             e.ini["link1"]["type"] = "2";
             e.files.erase("1_n.png");
         },
         Severity::Error, "1_n.png", "missing: the normal image of [link1]'s button (type 2)"},
        {"no image of the update window's close button", Remove("3_n.png"), Severity::Error,
         "3_n.png", "missing: the normal image of the update window's close button"},
        {"no bar rectangle section", Drop("gamePic17"), Severity::Error, "[gamePic17]",
         "missing (there is no [gamePic17] section): the update window's progress bar rectangle"},
        {"no bar image section", Drop("gamePic18"), Severity::Error, "[gamePic18]",
         "missing (there is no [gamePic18] section): the update window's progress bar image"},
        {"picCount short of the close button", Set("global", "picCount", "18"), Severity::Error,
         "[gamePic19]", "missing (picCount is 18): the update window's close button"},
        {"edge names no entry", Set("global", "edgeImage3", "25"), Severity::Error,
         "[global] edgeImage3", "names picture entry 25, which does not exist (picCount is 19)"},
        {"edge names an entry without a section", Set("global", "edgeImage6", "12"),
         Severity::Error, "[global] edgeImage6",
         "names picture entry 12, which does not exist (there is no [gamePic12] section)"},
        {"edge piece outside the sheet", Set("gamePic4", "x", "30"), Severity::Error, "[gamePic4]",
         "takes x 30 to 34, y 0 to 4, outside style.png (32 x 32); cut for edgeImage4 (left edge)"},
        {"bar image outside the sheet", Set("gamePic18", "width", "40"), Severity::Error,
         "[gamePic18]",
         "takes x 0 to 40, y 28 to 32, outside style.png (32 x 32); cut for the "
         "progress bar image"},
        {"third button image below the sheet", Set("gamePic9", "interval", "4"), Severity::Error,
         "[gamePic9]",
         "takes x 0 to 6, y 8 to 34, outside style.png (32 x 32); cut for [gamebutton1]'s three "
         "images, [gamebutton2]'s three images"},
        {"unused entry outside the sheet",
         [](Edition& e) {
             // Entry 12 has no section in the clean edition but lies within picCount 19, so adding
             // the section is enough to have it checked although no edge or button names it. With
             // y left out the range starts at 0, and x runs from -1 to -1 + 2 = 1.
             e.ini["gamePic12"] = {{"x", "-1"}, {"width", "2"}, {"height", "2"}};
         },
         Severity::Error, "[gamePic12]", "takes x -1 to 1, y 0 to 2, outside style.png (32 x 32)"},
        {"game button image names no entry", Set("gamebutton1", "image", "30"), Severity::Error,
         "[gamebutton1] image", "names picture entry 30, which does not exist (picCount is 19)"},
        {"a secret update key file", Put("update-secret.key", secretFile), Severity::Error,
         "update-secret.key", "holds a secret update key"},
        {"a secret key under another name, without its header", Put("skin/notes.txt", secretLine),
         Severity::Error, "skin/notes.txt", "holds a secret update key"},
        {"updateKey that is no public key", Set("global", "updateKey", secretLine.substr(0, 20)),
         Severity::Error, "[global] updateKey", "is not the base64 text of a 32-byte Ed25519"},
        {"BoPlaySwf without its movie", Set("global", "BoPlaySwf", "1"), Severity::Error,
         "launcher.swf", "missing while BoPlaySwf is on"},
        {"title longer than its field", Set("global", "title", std::string(128, 't')),
         Severity::Error, "[global] title", "is 128 bytes long; its field holds 127"},
        {"spid longer than its field", Set("global", "spid", std::string(20, 's')), Severity::Error,
         "[global] spid", "is 20 bytes long; its field holds 19"},
        {"link address longer than its field", Set("link1", "url", longUrl), Severity::Error,
         "[link1] url", "is 256 bytes long; its field holds 255"},
        {"game button tip longer than its field", Set("gamebutton1", "tips", std::string(32, 'p')),
         Severity::Error, "[gamebutton1] tips", "is 32 bytes long; its field holds 31"},
        {"menu title longer than its field", Set("menu1", "title", std::string(40, 'm')),
         Severity::Error, "[menu1] title", "is 40 bytes long; its field holds 31"},
        // Warnings: works, but probably not as meant.
        {"link button with an ftp address", Set("link1", "url", "ftp://127.0.0.1/news"),
         Severity::Warning, "[link1] url",
         "\"ftp://127.0.0.1/news\" is not an http or https address; the button opens nothing"},
        {"link button without an address", Unset("link1", "url"), Severity::Warning, "[link1] url",
         "\"_blank\" is not an http or https address"},
        {"login page without a scheme", Set("link2", "url", "127.0.0.1/login"), Severity::Warning,
         "[link2] url", "\"127.0.0.1/login\" is not an http or https address; the login page"},
        {"game button address without a scheme", Set("gamebutton2", "url", "www.example.com"),
         Severity::Warning, "[gamebutton2] url", "\"www.example.com\" is not an http or https"},
        {"Flash installer address without a scheme",
         Set("global", "win10FlashUrl", "get.adobe.com/flashplayer"), Severity::Warning,
         "[global] win10FlashUrl", "\"get.adobe.com/flashplayer\" is not an http or https"},
        {"game address without a scheme", Set("global", "firstUrl", "127.0.0.1/game.php"),
         Severity::Warning, "[global] firstUrl", "\"127.0.0.1/game.php\" is not an http or https"},
        {"firstUrl of one character", Set("global", "firstUrl", "x"), Severity::Warning,
         "[global] firstUrl", "has exactly one character"},
        {"connectPort 0", Set("global", "connectPort", "0"), Severity::Warning,
         "[global] connectPort", "is 0: the update window cannot start the local resource server"},
        {"no connectPort", Unset("global", "connectPort"), Severity::Warning,
         "[global] connectPort", "is 0:"},
        {"connectPort too close to 65535", Set("global", "connectPort", "65337"), Severity::Warning,
         "[global] connectPort", "is 65337: its range of 200 ports runs past 65535"},
        {"server without exeUrl", Unset("global", "exeUrl"), Severity::Warning, "[global] server",
         "is set but exeUrl is empty"},
        {"server without either address",
         [](Edition& e) {
             // server stays set while both addresses go. The two gaps must come back as one
             // finding that names both keys, not as two findings.
             e.ini["global"].erase("exeUrl");
             e.ini["global"].erase("versionUrl");
         },
         Severity::Warning, "[global] server", "is set but versionUrl and exeUrl are empty"},
        {"server without updateKey", Unset("global", "updateKey"), Severity::Warning,
         "[global] updateKey", "is not set: the self-update checks downloads for damage only"},
        {"empty gameheader with a login page", Unset("global", "gameheader"), Severity::Warning,
         "[global] gameheader", "is empty while a link of type 4 shows a login page"},
        {"no gameHosts with a login page", Unset("global", "gameHosts"), Severity::Warning,
         "[global] gameHosts", "is empty while a link of type 4 shows a login page"},
        {"gameHosts of blanks and commas", Set("global", "gameHosts", " , "), Severity::Warning,
         "[global] gameHosts", "is empty while a link of type 4 shows a login page"},
        {"gameHosts longer than its field", Set("global", "gameHosts", std::string(512, 'h')),
         Severity::Error, "[global] gameHosts", "is 512 bytes long; its field holds 511"},
        {"unknown player runtime", Set("global", "playerRuntime", "flash"), Severity::Warning,
         "[global] playerRuntime", "\"flash\" is not control, web or auto"},
    };
    // The port rows rest on a range of 200 ports counted from connectPort: 65337 + 199 = 65536 is
    // one too many, while 65336, accepted in the next test, ends exactly at 65535.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        EditionReport r = Check(c.change);
        // An ASSERT, because the next line indexes the vector. It leaves the whole test on
        // failure, so the rows after a failing one do not run; the trace names the row that
        // stopped it.
        ASSERT_EQ(r.findings.size(), 1u) << Describe(r);
        const tools::EditionFinding& f = r.findings[0];
        EXPECT_EQ(f.severity, c.severity);
        EXPECT_EQ(f.where, c.where);
        // rfind with position 0 can match at the very start and nowhere else, which makes this a
        // test for a prefix. The rows can then leave out the end of a long message.
        EXPECT_EQ(f.problem.rfind(c.problem, 0), 0u) << f.problem;
        // The advice is checked for presence alone; its wording is pinned for one finding in the
        // report test further down.
        EXPECT_FALSE(f.fix.empty());
        EXPECT_EQ(r.Status(),
                  c.severity == Severity::Error ? tools::kEditionErrors : tools::kEditionWarnings);
    }
}

// The counterpart of the fault table: values right at a limit, and settings that look odd but that
// the launcher takes. A check that became too strict would fail here.
TEST(EditionCheck, WhatTheLauncherAcceptsGivesNoFindings) {
    const struct {
        const char* edition;
        Change change;
    } cases[] = {
        {"names of sections and keys in any case",
         [](Edition& e) {
             // The fixture's map is case sensitive, so a rename is a copy followed by an erase.
             // Without the erase the document would carry the section under both spellings, and
             // the test could pass on the lower-case one. The same holds for picCount below.
             e.ini["GLOBAL"] = e.ini["global"];
             e.ini.erase("global");
             e.ini["GLOBAL"].erase("picCount");
             e.ini["GLOBAL"]["PicCount"] = "19";
         }},
        {"texts that fill their fields",
         [](Edition& e) {
             // 127 bytes plus the terminating NUL fill the title's field; the fault table shows
             // 128 being refused.
             e.ini["global"]["title"] = std::string(127, 't');
             // 21 characters of three bytes make 63 bytes. Widths count bytes and not characters,
             // so text outside ASCII reaches its limit much sooner than its length on screen
             // suggests.
             e.ini["global"]["closeMsg"] = Chinese(21);
         }},
        {"aesKey of exactly 16 bytes", Set("global", "aesKey", "0123456789abcdef")},
        {"last port range that fits", Set("global", "connectPort", "65336")},
        {"bar rectangle beyond the sheet: it is in window coordinates",
         Set("gamePic17", "x", "400")},
        {"close button position beyond the sheet", Set("gamePic19", "y", "400")},
        {"no self-update",
         [](Edition& e) {
             // All three keys go together, because server left alone would bring the warning about
             // empty addresses. The updateKey that remains must not cause a finding by itself.
             e.ini["global"].erase("server");
             e.ini["global"].erase("versionUrl");
             e.ini["global"].erase("exeUrl");
         }},
        {"a minimise button needs no address",
         [](Edition& e) {
             // link3 lies beyond the fixture's linkCount of 2, so the count has to rise with it
             // for the new section to belong to the edition.
             e.ini["global"]["linkCount"] = "3";
             e.ini["link3"] = {{"type", "2"}, {"x", "50"}, {"y", "2"}};
             e.files["3_n.png"] = edition_fixture::Png(6, 6);
         }},
        {"an address button that the movie fills",
         [](Edition& e) {
             e.ini["gamebutton2"]["type"] = "12";
             e.ini["gamebutton2"].erase("url");
         }},
        {"https addresses", Set("link1", "url", "HTTPS://127.0.0.1/news")},
        {"web player runtime", Set("global", "playerRuntime", "web")},
        {"control player runtime in capitals", Set("global", "playerRuntime", "CONTROL")},
        {"BoPlaySwf with its movie",
         [](Edition& e) {
             e.ini["global"]["BoPlaySwf"] = "1";
             // The content is no playable movie. With BoPlaySwf on, the row needs the item to be
             // present and does not expect its bytes to be examined.
             e.files["launcher.swf"] = "FWS movie";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edition);
        Edition e = edition_fixture::Clean();
        c.change(e);
        EditionReport r = tools::CheckEditionZip(e.Zip());
        // An EXPECT is enough here since nothing is indexed afterwards, so one failing row does
        // not hide the others.
        EXPECT_TRUE(r.findings.empty()) << Describe(r);
    }
}

TEST(EditionCheck, ReadsOnPastWhatStopsTheLauncher) {
    // aesKey and linkCount stop the launcher's reader; the faults after them still show.
    Edition e = edition_fixture::Clean();
    // Five bytes where an aesKey must have exactly 16. This and linkCount 0 are the two stops; the
    // three faults below are seen only if the check keeps reading past them.
    e.ini["global"]["aesKey"] = "short";
    e.ini["global"]["linkCount"] = "0";
    // 40 lies beyond picCount 19. The entry number can be judged without the sheet, so this
    // finding must appear although style.png is erased below.
    e.ini["global"]["edgeImage2"] = "40";
    e.ini["global"]["connectPort"] = "0";
    e.files.erase("style.png");
    EditionReport r = tools::CheckEditionZip(e.Zip());
    std::vector<std::string> where;
    for (const auto& f : r.findings) {
        where.push_back(f.where);
    }
    // Compares the full list in order, so additional findings fail as well. In particular the
    // missing style.png must be reported once, without a further finding for each picture entry
    // that would be cut from it.
    EXPECT_EQ(where, (std::vector<std::string>{"[global] aesKey", "[global] linkCount", "style.png",
                                               "[global] edgeImage2", "[global] connectPort"}))
        << Describe(r);
    // The four errors are aesKey, linkCount, style.png and edgeImage2; connectPort 0 is the
    // warning. One error is enough to decide the status, whatever else was found.
    EXPECT_EQ(r.Errors(), 4);
    EXPECT_EQ(r.Warnings(), 1);
    EXPECT_EQ(r.Status(), tools::kEditionErrors);
}

TEST(EditionCheck, ReportPutsErrorsFirstWithTheirFixes) {
    Edition e = edition_fixture::Clean();
    // One warning and one error, so that the order in the text shows the sorting by severity and
    // the summary has to use both singular forms.
    e.ini["global"]["firstUrl"] = "x";
    e.files.erase("logo.png");
    std::string text = tools::CheckEditionZip(e.Zip()).Format();
    EXPECT_EQ(text.find("error: logo.png: missing: the game window's logo"), 0u) << text;
    // Pins the layout across the boundary between two findings: the advice sits on an indented
    // line of its own and the next finding follows without a blank line.
    EXPECT_NE(text.find("\n    fix: add logo.png to the folder as a PNG image.\n"
                        "warning: [global] firstUrl: has exactly one character"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nedition: 1 error, 1 warning\n"), std::string::npos) << text;
}

TEST(EditionCheck, UnreadableFolderIsAnError) {
    // Filled beforehand so that the last assertion proves the function empties the string on
    // failure instead of merely leaving it alone.
    std::string zip = "left over";
    EditionReport r = tools::CheckEditionFolder("/nonexistent/edition", zip);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].where, "/nonexistent/edition");
    EXPECT_EQ(r.Status(), tools::kEditionErrors);
    EXPECT_TRUE(zip.empty());
}

TEST(EditionCheck, PackageThatIsNoZipIsAnError) {
    // Begins with the two letters that open a ZIP record, so a look at the first bytes alone would
    // not be enough to refuse it.
    EditionReport r = tools::CheckEditionZip("PK but not an archive");
    ASSERT_EQ(r.findings.size(), 1u) << Describe(r);
    EXPECT_EQ(r.findings[0].where, "package");
}

TEST(EditionCheck, LeavesTheProcessServicesAsTheyWere) {
    // Must be installed before the check runs. The check swaps in services of its own, and what it
    // has to put back is this fake, not the defaults.
    testsupport::ScopedFakeServices fake;
    Edition e = edition_fixture::Clean();
    // A missing picture gives the launcher's code a reason to complain while its services are
    // swapped.
    e.files.erase("main1.png");
    tools::CheckEditionZip(e.Zip());
    // Two separate promises: the pointer shows that the earlier services are back in place, and
    // the empty list below shows that no message box reached them during the check.
    EXPECT_EQ(app::Services().messageBox, &fake.box);
    EXPECT_TRUE(fake.box.shown.empty());
}

// The check's widths are the launcher's: a value of width - 1 bytes is kept whole, one
// byte more is cut back to it.
TEST(EditionCheck, TextWidthsAreTheLaunchersWidths) {
    // Finds the record member that a TextField describes. Numbered sections are read at index 0,
    // because the document built below has just section 1 of each kind; at() throws if the reader
    // produced no record.
    auto field = [](const app::LauncherConfig& c, const tools::TextField& f) -> std::string {
        const std::string key = f.key, section = f.section;
        // Any key of a link section yields url. A second measured link text would need a choice by
        // key here, as the game buttons have; the same goes for menus.
        if (section == "link%d") {
            return c.links.at(0).url;
        }
        if (section == "menu%d") {
            return c.menus.at(0).title;
        }
        if (section == "gamebutton%d") {
            const app::GameButtonRecord& b = c.gameButtons.at(0);
            return key == "title" ? b.title : key == "url" ? b.url : b.tips;
        }
        // Pointers to members tie each key to its string in the record. A global text field added
        // to TextFields() needs a row here too; without one the lookup returns "<unknown key>" and
        // the comparison fails under that key's trace.
        const std::map<std::string, std::string app::LauncherConfig::*> globals = {
            {"gameheader", &app::LauncherConfig::gameheader},
            {"title", &app::LauncherConfig::title},
            {"loginPhpName", &app::LauncherConfig::loginPhpName},
            {"gameClientPhpName", &app::LauncherConfig::gameClientPhpName},
            {"from", &app::LauncherConfig::from},
            {"initname", &app::LauncherConfig::initname},
            {"firstUrl", &app::LauncherConfig::firstUrl},
            {"notityTitle", &app::LauncherConfig::notityTitle},
            {"notifyCloseTitle", &app::LauncherConfig::notifyCloseTitle},
            {"clearFlashTitle", &app::LauncherConfig::clearFlashTitle},
            {"clearFlashMsg", &app::LauncherConfig::clearFlashMsg},
            {"versionUrl", &app::LauncherConfig::versionUrl},
            {"exeUrl", &app::LauncherConfig::exeUrl},
            {"updateKey", &app::LauncherConfig::updateKey},
            {"server", &app::LauncherConfig::server},
            {"version", &app::LauncherConfig::version},
            {"closeMsg", &app::LauncherConfig::closeMsg},
            {"spid", &app::LauncherConfig::spid},
            {"hashkey", &app::LauncherConfig::hashkey},
            {"hashdicttxt", &app::LauncherConfig::hashdicttxt},
            {"hashdictzip", &app::LauncherConfig::hashdictzip},
            {"swf", &app::LauncherConfig::swf},
            {"suffix", &app::LauncherConfig::suffix},
            {"logintexts", &app::LauncherConfig::logintexts},
            {"flashMsg", &app::LauncherConfig::flashMsg},
            {"win7FlashUrl", &app::LauncherConfig::win7FlashUrl},
            {"win10FlashUrl", &app::LauncherConfig::win10FlashUrl},
            {"logoImg", &app::LauncherConfig::logoImg},
            {"gameHosts", &app::LauncherConfig::gameHosts},
        };
        auto it = globals.find(key);
        return it == globals.end() ? "<unknown key>" : c.*(it->second);
    };
    for (const tools::TextField& f : tools::TextFields()) {
        SCOPED_TRACE(std::string(f.section) + " " + f.key);
        std::string section = f.section;
        if (section.find("%d") != std::string::npos) {
            section.replace(section.find("%d"), 2, "1");
        }
        // For title, whose width is 128, this tries 127 bytes, which must survive whole, and 128
        // bytes, which must come back as 127. A width that is one too large or too small in the
        // check's table fails one of the two.
        for (int size : {f.width - 1, f.width}) {
            // linkCount must not be 0 or Load would stop, and the other counts make Load read the
            // first menu and game button. For a global field the document opens [global] twice, so
            // the test relies on the parser taking keys from both blocks. The filler is ASCII, one
            // byte per character, so its length is its size in bytes.
            std::string doc = "[global]\nlinkCount=1\nmenuCount=1\ngameButtonCount=1\n[" + section +
                              "]\n" + f.key + "=" + std::string(static_cast<size_t>(size), 'w') +
                              "\n";
            // A new record for each size, so a value left from the shorter text cannot make the
            // longer one pass. Parsing comes first because Load reads what ParseDocument has taken
            // in.
            app::LauncherConfig c;
            ASSERT_TRUE(c.ParseDocument(doc.data(), doc.size()));
            ASSERT_TRUE(c.Load());
            EXPECT_EQ(field(c, f), std::string(static_cast<size_t>(f.width - 1), 'w'));
        }
    }
}

TEST(EditionCheck, PngSizeReadsTheHeader) {
    int w = 0, h = 0;
    EXPECT_TRUE(tools::PngSize(edition_fixture::Png(720, 460), w, h));
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 460);
    std::string png = edition_fixture::Png(3, 2);
    // The cuts follow the PNG layout: signature in bytes 0 to 7, chunk length in 8 to 11, "IHDR"
    // in 12 to 15, width in 16 to 19 and height in 20 to 23. Twenty bytes therefore hold the width
    // but no height.
    const struct {
        const char* bytes;
        std::string data;
    } refused[] = {
        {"cut inside the header", png.substr(0, 20)},
        {"no signature", "\x89PNX" + png.substr(4)},
        {"first chunk not IHDR", png.substr(0, 12) + "IDAT" + png.substr(16)},
        {"zero width", png.substr(0, 16) + std::string(4, '\0') + png.substr(20)},
        {"empty", ""},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.bytes);
        EXPECT_FALSE(tools::PngSize(r.data, w, h));
    }
}

// Pixels the windows do not show as drawn: the game window's logo is a plain bitmap
// (no alpha) beside the title, and the update window's white colour key makes holes.
TEST(EditionCheck, PixelsThatAWindowCannotShowAreWarnedAbout) {
    using edition_fixture::kOpaqueBlue;
    using edition_fixture::Png;
    // Colours are red, green, blue, alpha from the highest byte down, so 0xffffff00 further below
    // is white with no alpha at all, and 0xfffffeff is opaque with blue one step short of white.
    const uint32_t kWhite = 0xffffffff;
    const struct {
        const char* fault;
        Change change;
        const char* where;    // "" when nothing is wrong
        const char* problem;  // the start of the warning
    } cases[] = {
        {"a transparent logo pixel", Put("logo.png", Png(8, 8, kOpaqueBlue, 7, 7, 0x00000000)),
         "logo.png", "1 of its pixels are transparent or partly transparent"},
        {"a half transparent logo pixel", Put("logo.png", Png(8, 8, kOpaqueBlue, 0, 3, 0x1e6fd980)),
         "logo.png", "1 of its pixels are transparent or partly transparent"},
        {"a logo of the usual translucent blue", Put("logo.png", Png(4, 2)), "logo.png",
         "8 of its pixels are transparent"},
        {"the logo over the title's start", Set("global", "logx", "8"), "[global] logx",
         "logo.png at logx 8, logy 0 (8 x 8) covers the title at titlex 12, titley 0"},
        {"the title's text runs under the logo",
         [](Edition& e) {
             // The logo spans x 40 to 48. The title starts at 12, and a logo at 54 passes as clear
             // of it, so the estimated text reaches past 40 but not past 54; 42 pixels for 7
             // characters would be 6 each.
             e.ini["global"]["logx"] = "40";  // "Fixture": 7 characters from 12
             // The logo then covers y -4 to 4 and still meets the title's row at y 0, so a
             // negative position must not hide the overlap.
             e.ini["global"]["logy"] = "-4";
         },
         "[global] logx", "logo.png at logx 40, logy -4 (8 x 8) covers the title"},
        {"the title just below the logo", Set("global", "titley", "8"), "", ""},
        {"the title's first line reaches down onto the logo",
         [](Edition& e) {
             e.ini["global"]["titley"] = "-11";
             // Needed along with titley: at logx 0 the logo ends at 8, left of the title's 12, and
             // the heights would not matter. From 14 to 22 it lies in the title's span, so the row
             // turns on the line starting at -11 reaching y 0.
             e.ini["global"]["logx"] = "14";
         },
         "[global] logx", "logo.png at logx 14, logy 0 (8 x 8) covers the title"},
        {"the logo just left of the title", Set("global", "logx", "4"), "", ""},
        {"the logo right of the title's estimate", Set("global", "logx", "54"), "", ""},
        {"no title to cover",
         [](Edition& e) {
             // With the logo at the title's own start, the absent text is the one thing that
             // prevents the overlap warning.
             e.ini["global"].erase("title");
             e.ini["global"]["logx"] = "12";  // where the title would begin
         },
         "", ""},
        {"a white pixel in update.png", Put("update.png", Png(48, 24, kOpaqueBlue, 47, 0, kWhite)),
         "update.png",
         "1 of its pixels are pure white (255, 255, 255); it is the update "
         "window's background"},
        {"white is white without alpha too",
         Put("update.png", Png(48, 24, kOpaqueBlue, 3, 3, 0xffffff00)), "update.png",
         "1 of its pixels are pure white"},
        {"one shade off white", Put("update.png", Png(48, 24, kOpaqueBlue, 3, 3, 0xfffffeff)), "",
         ""},
        {"a white cross on the close button", Put("3_d.png", Png(6, 6, kOpaqueBlue, 2, 2, kWhite)),
         "3_d.png",
         "1 of its pixels are pure white (255, 255, 255); it is the update window's "
         "close button"},
        {"white on a launcher button, whose key is green",
         Put("1_n.png", Png(8, 4, kOpaqueBlue, 1, 1, kWhite)), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Edition e = edition_fixture::Clean();
        c.change(e);
        EditionReport r = tools::CheckEditionZip(e.Zip());
        // An empty where marks a row that must stay without findings. It has to be handled before
        // the size assertion below, which expects exactly one.
        if (*c.where == '\0') {
            EXPECT_TRUE(r.findings.empty()) << Describe(r);
            continue;
        }
        ASSERT_EQ(r.findings.size(), 1u) << Describe(r);
        EXPECT_EQ(r.findings[0].severity, Severity::Warning);
        EXPECT_EQ(r.findings[0].where, c.where);
        EXPECT_EQ(r.findings[0].problem.rfind(c.problem, 0), 0u) << r.findings[0].problem;
    }
}
