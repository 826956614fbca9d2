// make_version_doc as a child process: the version from the appended edition or from
// --version, the digest as coreutils' sha256sum computes it, and its failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/files.h"
#include "tests/support/pe_image.h"
#include "tests/support/temp_dir.h"
#include "tools/edition_zip.h"
#include "update/self_updater.h"
#include "update/update_signature.h"

namespace {

// Path of the program under test; main sets it before any test runs.
std::string g_tool;

// Runs through the shell, so callers quote their own paths. The shell empties stdoutFile at each
// run, which lets a test compare it with "" for a silent run. Messages on stderr are dropped, and
// only the exit code is returned.
int RunTool(const std::string& args, const std::string& stdoutFile) {
    return WEXITSTATUS(
        std::system(("\"" + g_tool + "\" " + args + " >'" + stdoutFile + "' 2>/dev/null").c_str()));
}

// An independent SHA-256: coreutils.
std::string Sha256Sum(const std::string& path, const testsupport::TempDir& temp) {
    std::string out = temp / "sum.txt";
    EXPECT_EQ(std::system(("sha256sum '" + path + "' >'" + out + "'").c_str()), 0);
    // sha256sum prints the 64 digits first and then the file's name, which is cut off here.
    return testsupport::ReadFile(out).substr(0, 64);
}

// Puts the zip straight after the PE image, which is how the tool expects to find an edition.
std::string Executable(const std::string& cg) {
    tools::EditionZip zip;
    zip.Add("config/cg.txt", cg);
    return testsupport::MakePeImage({}) + zip.Finish();
}

// Each case runs twice, once to stdout and once to a file, and must give the same document. The
// second case shows that --version 2.0 wins over the edition's 1.54, while the digest stays the
// same because the executable does.
TEST(MakeVersionDoc, WritesVersionAndDigest) {
    testsupport::TempDir temp;
    std::string exe = temp / "Launcher.exe";
    testsupport::WriteFile(exe, Executable("[global]\nversion=1.54\nlinkCount=1\n"));
    std::string hex = Sha256Sum(exe, temp);
    struct Case {
        std::string args;
        std::string version;
    } const cases[] = {
        {"'" + exe + "'", "1.54"},
        {"--version 2.0 '" + exe + "'", "2.0"},
    };
    for (const Case& c : cases) {
        std::string printed = temp / "printed.txt";
        ASSERT_EQ(RunTool(c.args, printed), 0) << c.args;
        EXPECT_EQ(testsupport::ReadFile(printed), c.version + "\nsha256 " + hex + "\n");
        std::string written = temp / "version.txt";
        ASSERT_EQ(RunTool(c.args + " '" + written + "'", printed), 0);
        EXPECT_EQ(testsupport::ReadFile(written), c.version + "\nsha256 " + hex + "\n");
        // With OUT given, nothing may go to stdout.
        EXPECT_EQ(testsupport::ReadFile(printed), "");
    }
}

// Separates exit code 2, a command line with no EXE or too many arguments, from 1, a failure in
// the work. The last case gives a version and a readable file, so only the write into the missing
// directory can fail.
TEST(MakeVersionDoc, Failures) {
    testsupport::TempDir temp;
    std::string bare = temp / "bare.exe";
    testsupport::WriteFile(bare, testsupport::MakePeImage({}));
    std::string unversioned = temp / "unversioned.exe";
    testsupport::WriteFile(unversioned, Executable("[global]\nlinkCount=1\n"));
    struct Case {
        std::string args;
        int code;
    } const cases[] = {
        {"", 2},
        {"a b c", 2},
        {"'" + bare + "'", 1},         // no edition
        {"'" + unversioned + "'", 1},  // no version
        {"--version 1.0 '" + temp / "gone.exe" + "'", 1},
        {"--version 1.0 '" + bare + "' '" + temp / "no/such/dir/v.txt" + "'", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunTool(c.args, temp / "out.txt"), c.code) << c.args;
    }
}

// --version takes two numbers joined by a dot and nothing else: a line end or other text
// in it would be signed as part of the document.
TEST(MakeVersionDoc, VersionIsDigitsDotDigits) {
    testsupport::TempDir temp;
    std::string exe = temp / "Launcher.exe";
    testsupport::WriteFile(exe, Executable("[global]\nversion=1.54\nlinkCount=1\n"));
    struct Case {
        std::string version;
        bool taken;
    } const cases[] = {
        {"1.54", true},       {"0.0", true},     {"10.012", true},
        {"1", false},         {"1.", false},     {".5", false},
        {"1.5.4", false},     {"1.54x", false},  {" 1.54", false},
        {"1.54 ", false},     {"-1.54", false},  {"+1.54", false},
        {"1,54", false},      {"1..54", false},  {"v1.54", false},
        {"1.54\n2.0", false}, {"1.54\r", false}, {"\xef\xbc\x91.5", false},  // a full-width 1
    };
    for (const Case& c : cases) {
        std::string out = temp / "version.txt";
        // Removes what an accepted case before this one wrote; otherwise that text would still be
        // there when a refused case expects nothing.
        std::remove(out.c_str());
        // The argument in single quotes: the shell passes line ends and blanks unchanged.
        std::string args = "--version '";
        args.append(c.version).append("' '").append(exe).append("' '").append(out).append("'");
        int code = RunTool(args, temp / "printed.txt");
        EXPECT_EQ(code, c.taken ? 0 : 2) << c.version;
        if (c.taken) {
            // Only the first line is compared; the added 1 takes in its line end, so a longer
            // version would not match.
            EXPECT_EQ(testsupport::ReadFile(out).substr(0, c.version.size() + 1), c.version + "\n");
        } else {
            EXPECT_EQ(testsupport::ReadFile(out), "") << c.version;
        }
    }
}

// --make-key writes an owner-only secret file and prints the edition's key line; --key
// signs lines 1 and 2 so that the launcher's check accepts the document under that key.
TEST(MakeVersionDoc, MakesAKeyPairAndSigns) {
    testsupport::TempDir temp;
    std::string secret = temp / "update.key";
    std::string printed = temp / "printed.txt";
    ASSERT_EQ(RunTool("--make-key '" + secret + "'", printed), 0);
    std::string keyLine = testsupport::ReadFile(printed);
    // rfind with position 0 matches only at the start of the text.
    ASSERT_EQ(keyLine.rfind("updateKey=", 0), 0u) << keyLine;
    ASSERT_EQ(keyLine.back(), '\n');
    // "updateKey=" has 10 characters and the line end is 1 more, so the key is the size less 11,
    // taken from index 10.
    std::string keyText = keyLine.substr(10, keyLine.size() - 11);
    update::UpdateKey key{};
    EXPECT_TRUE(update::DecodeUpdateKey(keyText, key)) << keyText;
    struct stat info {};
    ASSERT_EQ(stat(secret.c_str(), &info), 0);
    // The mask leaves the permission bits and drops the file type. Read and write for the owner
    // must be the only ones set.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string secretText = testsupport::ReadFile(secret);
    update::UpdateSecretKey secretKey{};
    ASSERT_TRUE(update::ParseSecretKeyFile(secretText, secretKey));
    update::UpdateKey derived{};
    // Ties the two outputs together: the public key worked out from the secret file must be the
    // one that was printed.
    ASSERT_TRUE(update::PublicKeyOf(secretKey, derived));
    EXPECT_EQ(derived, key);
    // An existing file is never overwritten.
    EXPECT_EQ(RunTool("--make-key '" + secret + "'", printed), 1);
    // The refused second run must also leave the first key's text unchanged.
    EXPECT_EQ(testsupport::ReadFile(secret), secretText);

    std::string exe = temp / "Launcher.exe";
    testsupport::WriteFile(exe, Executable("[global]\nversion=1.54\nlinkCount=1\n"));
    std::string hex = Sha256Sum(exe, temp);
    // The version comes once from the edition and twice from the command line, with the two
    // options in both orders. All three must give the same first two lines.
    const std::string runs[] = {"--key '" + secret + "' '" + exe + "'",
                                "--version 1.54 --key '" + secret + "' '" + exe + "'",
                                "--key '" + secret + "' --version 1.54 '" + exe + "'"};
    for (const std::string& args : runs) {
        ASSERT_EQ(RunTool(args, printed), 0) << args;
        std::string doc = testsupport::ReadFile(printed);
        std::string lines = "1.54\nsha256 " + hex + "\n";
        ASSERT_EQ(doc.substr(0, lines.size()), lines) << doc;
        update::VersionDocument parsed = update::ParseVersionDocument(doc);
        ASSERT_TRUE(parsed.hasSignature) << doc;
        // Rebuilds the document from its parts, which shows that the signature line is the last
        // and nothing follows it.
        EXPECT_EQ(doc, lines + "ed25519 " + parsed.signature + "\n");
        // A null result means that the check found no reason to refuse the document under the
        // printed key.
        EXPECT_EQ(update::SignatureRefusal(parsed, keyText), nullptr) << doc;
    }

    // A readable file that holds the public key line instead of a secret key. It must fail in
    // parsing, unlike the missing file in the next check, which fails in reading.
    std::string stray = temp / "stray.key";
    testsupport::WriteFile(stray, "updateKey=" + keyText + "\n");
    EXPECT_EQ(RunTool("--key '" + stray + "' '" + exe + "'", printed), 1);
    EXPECT_EQ(RunTool("--key '" + (temp / "gone.key") + "' '" + exe + "'", printed), 1);
    EXPECT_EQ(RunTool("--make-key '" + (temp / "no/such/dir/k") + "'", printed), 1);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, so the first argument left is
    // the tool's path.
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_version_doc_test MAKE_VERSION_DOC\n");
        return 2;
    }
    g_tool = argv[1];
    return RUN_ALL_TESTS();
}
