// Runs the edition packer on folders: the check's exit statuses, packing that refuses an
// edition with errors unless forced, and packages that the launcher's reader opens.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/base/codepage.h"
#include "app/base/launcher_config.h"
#include "tests/support/fake_services.h"
#include "tests/support/files.h"
#include "tests/support/pe_image.h"
#include "tests/support/temp_dir.h"
#include "tools/edition_check.h"
#include "tools/edition_check_fixture.h"
#include "tools/tool_run_fixture.h"
#include "update/update_signature.h"

using edition_fixture::Edition;
using testsupport::ReadFile;

namespace {

// Path of the packer under test. main sets it from argv[1] before any test runs, and Pack hands it
// to the runner.
std::string g_tool;

using tool_fixture::ToolRun;

// Runs the packer once with args, one string in which the tests join options and paths with
// spaces. The result carries the exit status and both output streams.
ToolRun Pack(const testsupport::TempDir& temp, const std::string& args) {
    return tool_fixture::RunTool(g_tool, temp, args);
}

// The clean fixture with one change, written to temp/edition; returns the edition.
Edition WriteEdition(const testsupport::TempDir& temp, void (*change)(Edition&)) {
    // The change is made before the folder is written, so the returned object describes what is on
    // disk and its Zip() can serve as the expected package.
    Edition e = edition_fixture::Clean();
    change(e);
    e.WriteTo(temp / "edition");
    return e;
}

}  // namespace

// Each row changes the clean fixture in one way and expects a status from --check. The last row
// shows that an error outranks a warning: with one of each the status is 2, not 1.
TEST(PackEditionTool, CheckExitStatusTellsCleanWarningsAndErrors) {
    const struct {
        const char* edition;
        // A plain function pointer, so the lambdas in the table cannot capture anything; they work
        // only on the edition passed to them.
        void (*change)(Edition&);
        int status;
        // Text that must occur somewhere in the report on standard output, not the whole report.
        const char* output;
    } cases[] = {
        {"clean", [](Edition&) {}, 0, "edition: 0 errors, 0 warnings\n"},
        {"one warning", [](Edition& e) { e.ini["global"]["firstUrl"] = "x"; }, 1,
         "warning: [global] firstUrl: has exactly one character"},
        {"one error", [](Edition& e) { e.files.erase("update.png"); }, 2,
         "error: update.png: missing: the update window's background"},
        {"errors and warnings",
         [](Edition& e) {
             e.files.erase("update.png");
             e.ini["global"]["firstUrl"] = "x";
         },
         2, "edition: 1 error, 1 warning\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edition);
        // A new folder for each row. In a shared one, the update.png written by an earlier row
        // could hide that a later row leaves it out.
        testsupport::TempDir temp;
        WriteEdition(temp, c.change);
        ToolRun r = Pack(temp, "--check " + (temp / "edition"));
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.output), std::string::npos) << r.out;
    }
}

// A path that does not exist is not a regular file, so the tool takes it for a folder. The problem
// then comes out as a finding on standard output with status 2, not as the file failure 3.
TEST(PackEditionTool, CheckOfAMissingFolderIsAnError) {
    testsupport::TempDir temp;
    ToolRun r = Pack(temp, "--check " + (temp / "nothing-here"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("not a folder"), std::string::npos) << r.out;
}

// Packing treats warnings differently from --check: the edition with a warning is written and the
// status is 0, where --check would return 1.
TEST(PackEditionTool, PackingRefusesErrorsUnlessForced) {
    const struct {
        const char* edition;
        void (*change)(Edition&);
        // Placed directly before "--dir", so the forced row needs its trailing space: without it
        // the tool would see the single unknown option "--force--dir" and return 64.
        const char* flags;
        int status;
        bool written;
    } cases[] = {
        {"clean", [](Edition&) {}, "", 0, true},
        {"with a warning", [](Edition& e) { e.ini["global"]["connectPort"] = "0"; }, "", 0, true},
        {"with an error", [](Edition& e) { e.ini["global"]["aesKey"] = "short"; }, "", 2, false},
        {"with an error, forced", [](Edition& e) { e.ini["global"]["aesKey"] = "short"; },
         "--force ", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edition);
        testsupport::TempDir temp;
        Edition e = WriteEdition(temp, c.change);
        std::string zip = temp / "edition.zip";
        ToolRun r =
            Pack(temp, std::string(c.flags) + "--dir " + (temp / "edition") + " --zip " + zip);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // A refusal must leave no output at all, not an empty or partial package, so the file's
        // existence is checked as well as the status.
        EXPECT_EQ(std::filesystem::exists(zip), c.written);
        if (c.written) {
            // The package holds exactly the folder's files, as the check read them.
            EXPECT_EQ(ReadFile(zip), e.Zip());
        }
    }
}

// A secret update key in the folder would ship to every player: the check fails and
// nothing is packed, whatever the file is called.
TEST(PackEditionTool, AFolderWithASecretKeyIsRefused) {
    update::UpdateKey publicKey{};
    update::UpdateSecretKey secretKey{};
    ASSERT_TRUE(update::MakeUpdateKeyPair(publicKey, secretKey));
    testsupport::TempDir temp;
    // The edition is otherwise clean, so the key file added next is the only possible cause of the
    // error.
    WriteEdition(temp, [](Edition&) {});
    testsupport::WriteFile(temp / "edition/readme.txt", update::FormatSecretKeyFile(secretKey));
    ToolRun check = Pack(temp, "--check " + (temp / "edition"));
    EXPECT_EQ(check.status, 2) << check.out;
    EXPECT_NE(check.out.find("error: readme.txt: holds a secret update key"), std::string::npos)
        << check.out;
    std::string zip = temp / "edition.zip";
    ToolRun pack = Pack(temp, "--dir " + (temp / "edition") + " --zip " + zip);
    EXPECT_EQ(pack.status, 2) << pack.err;
    EXPECT_FALSE(std::filesystem::exists(zip));
}

// Goes the whole way from folder to launcher: the tool appends the edition to an image, then
// LauncherConfig opens the result and reads both settings and a picture out of it.
TEST(PackEditionTool, PackedExecutableOpensInTheLaunchersReader) {
    // Records the message boxes that loading would show; the last expectation needs it to prove
    // that there were none.
    testsupport::ScopedFakeServices fake;
    testsupport::TempDir temp;
    WriteEdition(temp, [](Edition&) {});
    // A minimal executable image is enough, since the packer only copies the launcher's bytes and
    // puts the ZIP behind them.
    testsupport::WriteFile(temp / "Launcher.exe", testsupport::MakePeImage({}));
    std::string out = temp / "Edition.exe";
    ToolRun r = Pack(temp, "--exe " + (temp / "Launcher.exe") + " --dir " + (temp / "edition") +
                               " --out " + out);
    // Stops here on failure, because the steps below need the packed file.
    ASSERT_EQ(r.status, 0) << r.err;

    app::LauncherConfig config;
    // The order matters: the package must be open before its document can be loaded, and the
    // document loaded before Load fills in settings such as the title.
    ASSERT_TRUE(config.Package().OpenFile(app::Utf8ToUtf16(out)));
    ASSERT_TRUE(config.LoadDocument("config/cg.txt"));
    ASSERT_TRUE(config.Load());
    EXPECT_EQ(config.title, "Fixture");
    app::PackageItem style;
    EXPECT_TRUE(config.Package().ReadItem("config/style.png", style));
    EXPECT_TRUE(fake.box.shown.empty());
}

// A signed executable carries its certificate table after the package; the check reads
// the edition through it, as the launcher does, and finds its problems.
TEST(PackEditionTool, CheckReadsASignedExecutablesEdition) {
    const struct {
        const char* edition;
        void (*change)(Edition&);
        int status;
        const char* output;
    } cases[] = {
        {"clean", [](Edition&) {}, 0, "edition: 0 errors, 0 warnings\n"},
        {"one error", [](Edition& e) { e.files.erase("update.png"); }, 2,
         "error: update.png: missing: the update window's background"},
    };
    // What a DER blob may hold: bytes that look like a ZIP's end record.
    const std::string signature = std::string("PK\x05\x06", 4) + std::string(60, '\x7F');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edition);
        testsupport::TempDir temp;
        Edition e = WriteEdition(temp, c.change);
        std::string exe = temp / "Signed.exe";
        // The signed file is put together from the fixture's own ZIP and not by the packer, so
        // this test depends only on the reading side.
        testsupport::WriteFile(exe, testsupport::WithCertificateTable(
                                        testsupport::MakePeImage({}) + e.Zip(), signature));
        ToolRun r = Pack(temp, "--check " + exe);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.output), std::string::npos) << r.out;
    }
    // An executable without a package is an error too: the check must not take "nothing found" for
    // a clean edition.
    testsupport::TempDir temp;
    testsupport::WriteFile(temp / "Bare.exe", testsupport::MakePeImage({}));
    ToolRun bare = Pack(temp, "--check " + (temp / "Bare.exe"));
    EXPECT_EQ(bare.status, 2);
    EXPECT_NE(bare.out.find("has no edition appended"), std::string::npos) << bare.out;
}

// The tool turns these down before it opens anything, so a, b, c and d need not exist. They cover
// a missing value, --check mixed with packing options, no output, two outputs, --out without
// --exe, and an unknown option.
TEST(PackEditionTool, UsageErrors) {
    const char* cases[] = {
        "",
        "--check",
        "--check a --dir b",
        "--check a --force",
        "--dir a",
        "--dir a --zip b --out c --exe d",
        "--dir a --out c",
        "--bogus a",
    };
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        testsupport::TempDir temp;
        ToolRun r = Pack(temp, args);
        EXPECT_EQ(r.status, 64);
        EXPECT_NE(r.err.find("usage: pack_edition --check FOLDER"), std::string::npos);
    }
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Tested after InitGoogleTest, which removes its own flags from argv, so that argv[1] is the
    // packer's path even when a test filter is given.
    if (argc < 2) {
        std::fprintf(stderr, "usage: pack_edition_test PACK_EDITION\n");
        return 2;
    }
    g_tool = argv[1];
    return RUN_ALL_TESTS();
}
