// Shell integration against the recording registry, shell and profile fakes: the
// emulation table and its failures, the shortcut rules and the desktop search's limit,
// the Run value and the folder of "config.ini".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/base/codepage.h"
#include "app/base/shared_helpers.h"
#include "app/shell_integration.h"
#include "app/tests/auto_start_toggle.h"
#include "tests/support/fake_services.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

using app::RegistryRoot;
using namespace app::shell_text;

namespace {

// A path in the native syntax from one written with '/'.
std::u16string P(const std::u16string& path) {
    std::u16string out = path;
    for (char16_t& c : out) {
        if (c == u'/') {
            c = app::kPathSeparator;
        }
    }
    return out;
}

// Only the number before the first dot counts, so 9.11.19041.0 gives 9000 whatever follows the 9.
// 8, 9 and 10 map to themselves times 1000, 11 and above to 10001, and anything below 8 or without
// a leading number to 0, which stands for "write nothing". Leading blanks are skipped, as " 12"
// shows.
TEST(ShellIntegration, EmulationValueByLeadingNumber) {
    struct Case {
        const char16_t* version;
        uint32_t value;
    } const cases[] = {
        {u"9.11.19041.0", 9000},
        {u"11.0", 10001},
        {u"8.0.7601", 8000},
        {u"7.0", 0},
        {u"10.0.1", 10000},
        {u"9.11.9600.18376", 9000},
        {u"", 0},
        {u"x9", 0},
        {u" 12", 10001},
        {u"-9", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::EmulationValue(c.version), c.value) << app::Utf16ToUtf8(c.version);
    }
}

// An empty first argument falls back to the executable's name without its last extension only, so
// "My.Game.exe" keeps its inner dot. The Run text quotes the path because it may hold blanks, and
// the switch stays outside the quotes.
TEST(ShellIntegration, ShortcutAndRunTexts) {
    EXPECT_EQ(app::ShortcutFileName("", u"C:/Games/Launcher.exe"), u"Launcher.lnk");
    EXPECT_EQ(app::ShortcutFileName("", u"C:\\Games\\My.Game.exe"), u"My.Game.lnk");
    EXPECT_EQ(app::ShortcutFileName("Demo Game", u"C:\\Games\\Launcher.exe"), u"Demo Game.lnk");
    EXPECT_EQ(app::RunValueName(u"C:\\Games\\Launcher.exe"), u"Launcher");
    EXPECT_EQ(app::RunValueText(u"C:\\My Games\\Launcher.exe"),
              u"\"C:\\My Games\\Launcher.exe\" /autorun");
}

TEST(ShellIntegration, ConfigIniFolder) {
    // The expected file for a launcher on the desktop lies in the root of the desktop's drive, not
    // on the desktop itself.
    std::u16string root = app::DriveRoot(P(u"/users/me/Desktop"));
    // The folder is compared with the desktop as exact text. A different case or a trailing
    // separator makes it an ordinary folder, and "config.ini" is then expected inside it.
    struct Case {
        const char* what;
        bool switching;
        std::u16string folder;
        std::u16string desktop;
        std::u16string ini;
    } const cases[] = {
        {"switch: next to the executable", true, P(u"/Games/Demo"), P(u"/users/me/Desktop"),
         P(u"/Games/Demo/config.ini")},
        {"switch: on the desktop", true, P(u"/users/me/Desktop"), P(u"/users/me/Desktop"),
         root + u"config.ini"},
        {"switch: case matters", true, P(u"/users/me/desktop"), P(u"/users/me/Desktop"),
         P(u"/users/me/desktop/config.ini")},
        {"read: current directory", false, P(u"/Games/Demo"), P(u"/users/me/Desktop"),
         P(u"/Games/Demo/config.ini")},
        {"read: on the desktop", false, P(u"/users/me/Desktop"), P(u"/users/me/Desktop"),
         root + u"config.ini"},
        {"read: trailing separator differs", false, P(u"/users/me/Desktop/"),
         P(u"/users/me/Desktop"), P(u"/users/me/Desktop/config.ini")},
    };
    for (const Case& c : cases) {
        std::u16string ini = c.switching ? app::AutoStartIniForSwitch(c.folder, c.desktop)
                                         : app::AutoStartIniForRead(c.folder, c.desktop);
        EXPECT_EQ(ini, c.ini) << c.what;
    }
}

// Runs SetBrowserEmulation against fakes built anew for each test. The version is planted under
// the local machine root and the result is looked up under the current user root, with the file
// name of the module path as the value's name.
class BrowserEmulation : public ::testing::Test {
protected:
    void SetUp() override { fake_.module.path = P(u"/Games/Demo/Launcher.exe"); }
    void Installed(const std::u16string& version) {
        fake_.registry.PutString(RegistryRoot::LocalMachine, kIeKey, kIeVersion, version);
    }
    // Null when no value was written, so callers check it before they read the number.
    const testsupport::FakeRegistry::Value* Written() {
        return fake_.registry.Find(RegistryRoot::CurrentUser, kEmulationKey, u"Launcher.exe");
    }
    testsupport::ScopedFakeServices fake_;
};

TEST_F(BrowserEmulation, WritesTheTableValueNamedAfterTheExecutable) {
    struct Case {
        const char16_t* version;
        uint32_t value;
    } const cases[] = {{u"9.11.19041.0", 9000}, {u"11.0", 10001}, {u"8.0.7601", 8000}};
    // All three versions go through the same registry, so the second and third runs also show that
    // an existing value is replaced.
    for (const Case& c : cases) {
        Installed(c.version);
        EXPECT_TRUE(app::SetBrowserEmulation());
        const auto* value = Written();
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(value->isDword);
        EXPECT_EQ(value->dword, c.value);
    }
    EXPECT_TRUE(fake_.box.shown.empty());
    // Zero means that each key opened during the three runs was closed again.
    EXPECT_EQ(fake_.registry.openKeys, 0);
    EXPECT_EQ(fake_.journal.front(),
              "registry open SOFTWARE\\Microsoft\\Internet Explorer all-access");
}

TEST_F(BrowserEmulation, OldOrUnreadableVersionWritesNothing) {
    // The last version has 26 characters, 52 bytes in UTF-16 even before a terminator. Its leading
    // 9 would otherwise give 9000, so an empty result shows that the text was refused and not cut
    // short.
    for (const char16_t* version : {u"7.0", u"6", u"abc", u"9.11.9600.18376.1234567890"}) {
        Installed(version);  // the last does not fit 50 bytes
        EXPECT_TRUE(app::SetBrowserEmulation());
    }
    // The key itself must be absent, not merely the value: nothing is created before a usable
    // version is known.
    EXPECT_EQ(fake_.registry.keys.count({RegistryRoot::CurrentUser, kEmulationKey}), 0u);
    EXPECT_TRUE(fake_.box.shown.empty());
}

TEST_F(BrowserEmulation, KeyThatCannotBeOpenedIsReportedAndStartUpGoesOn) {
    Installed(u"11.0");
    fake_.registry.failOpen.insert(kIeKey);
    // Failing to open the version key is not fatal: the user sees one box, but the result stays
    // true and no exit is requested.
    EXPECT_TRUE(app::SetBrowserEmulation());
    ASSERT_EQ(fake_.box.shown.size(), 1u);
    EXPECT_EQ(fake_.box.shown[0].text, "无法判断IE版本信息");
    EXPECT_EQ(fake_.box.shown[0].caption, "Error");
    EXPECT_EQ(Written(), nullptr);
    EXPECT_TRUE(fake_.process.exitCodes.empty());
}

// Unlike an unreadable version, a failure to create the feature key or to write its value is
// fatal: one box, then exit code -1.
TEST_F(BrowserEmulation, FeatureKeyOrValueFailuresEndTheProcess) {
    struct Case {
        bool failCreate;
        const char* text;
    } const cases[] = {{true, "Failed to open registry!"}, {false, "Write the registry failed!"}};
    for (const Case& c : cases) {
        // A fresh set of fakes for each case keeps the box count, exit codes and journal free of
        // the previous case's entries.
        testsupport::ScopedFakeServices fake;
        fake.module.path = P(u"/Games/Demo/Launcher.exe");
        fake.registry.PutString(RegistryRoot::LocalMachine, kIeKey, kIeVersion, u"9.11");
        (c.failCreate ? fake.registry.failCreate : fake.registry.failWrite).insert(kEmulationKey);
        // The fake process only records the exit code and returns, which is why the false result
        // can be seen here at all.
        EXPECT_FALSE(app::SetBrowserEmulation());
        ASSERT_EQ(fake.box.shown.size(), 1u);
        EXPECT_EQ(fake.box.shown[0].text, c.text);
        EXPECT_EQ(fake.box.shown[0].caption, "Error");
        EXPECT_EQ(fake.process.exitCodes, std::vector<int>{-1});
        EXPECT_EQ(fake.registry.openKeys, 0);
        // The box comes before the end of the process.
        EXPECT_EQ(fake.journal.back(), "process exit -1");
    }
}

// A desktop folder on disk (the search lists it) with links the fake shell resolves.
class DesktopShortcut : public ::testing::Test {
protected:
    // The desktop folder has to exist on disk before Link can put files in it. The executable is
    // only a path used for comparison; no file is made for it.
    void SetUp() override {
        desktop_ = app::Utf8ToUtf16(dir_ / "Desktop");
        app::CreateDirectoryChain(desktop_.c_str());
        fake_.shell.desktop = desktop_;
        exe_ = app::Utf8ToUtf16(dir_ / "Games") + app::kPathSeparator + u"Launcher.exe";
        fake_.module.path = exe_;
    }
    // A link file in the desktop folder pointing at target.
    void Link(const std::u16string& name, const std::u16string& target) {
        // The link needs both halves: the file on disk so that the folder listing finds it, and
        // the entry under the same full path so that the fake shell can resolve it. The file's
        // content plays no part.
        std::u16string path = app::WithTrailingSeparator(desktop_) + name;
        testsupport::WriteFile(app::Utf16ToUtf8(path), "link");
        fake_.shell.links[path] = target;
    }
    testsupport::TempDir dir_;
    testsupport::ScopedFakeServices fake_;
    std::u16string desktop_;
    std::u16string exe_;
};

TEST_F(DesktopShortcut, CreatesOneNamedAfterInitnameOrTheExecutable) {
    struct Case {
        std::string initname;
        const char16_t* file;
    } const cases[] = {{"", u"Launcher.lnk"}, {"Demo Game", u"Demo Game.lnk"}};
    for (const Case& c : cases) {
        // The first case's shortcut points at the same executable, so it is forgotten before the
        // second case, which must again start with no matching link.
        fake_.shell.links.clear();
        fake_.shell.created.clear();
        app::EnsureDesktopShortcut(c.initname);
        ASSERT_EQ(fake_.shell.created.size(), 1u);
        EXPECT_EQ(fake_.shell.created[0], app::WithTrailingSeparator(desktop_) + c.file);
        EXPECT_EQ(fake_.shell.links[fake_.shell.created[0]], exe_);
    }
    EXPECT_EQ(fake_.journal.back(), "shortcut " +
                                        app::Utf16ToUtf8(app::WithTrailingSeparator(desktop_)) +
                                        "Demo Game.lnk -> " + app::Utf16ToUtf8(exe_) + " icon 0");
}

TEST_F(DesktopShortcut, NoneWhenALinkUnderAnotherNamePointsAtTheExecutable) {
    Link(u"broken.lnk", u"");
    // The file stays on disk while its entry goes, so the shell cannot load it. The search has to
    // pass over such a link and over one with another target. The match in "My Game.LNK" also
    // shows that the extension's case does not matter.
    fake_.shell.links.erase(app::WithTrailingSeparator(desktop_) + u"broken.lnk");  // unloadable
    Link(u"other.lnk", u"C:\\elsewhere.exe");
    Link(u"My Game.LNK", exe_);
    app::EnsureDesktopShortcut("");
    EXPECT_TRUE(fake_.shell.created.empty());
}

TEST_F(DesktopShortcut, NoneWhenTheExecutableSitsOnTheDesktop) {
    fake_.module.path = app::WithTrailingSeparator(desktop_) + u"Launcher.exe";
    app::EnsureDesktopShortcut("");
    EXPECT_TRUE(fake_.shell.created.empty());
    // Nothing was read either: the folder check comes before the search and makes it needless.
    EXPECT_TRUE(fake_.shell.read.empty());
}

TEST_F(DesktopShortcut, SearchExaminesAtMost1001Links) {
    std::u16string folder = app::WithTrailingSeparator(desktop_);
    // Names run from l0000 to l1000, zero-padded so that name order equals number order, which
    // fills the limit exactly.
    for (int i = 0; i < 1001; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "l%04d.lnk", i);
        Link(app::Utf8ToUtf16(name), u"C:\\other.exe");
    }
    // Linking an existing name again only changes its target; the number of files stays 1001.
    Link(u"l1000.lnk", exe_);  // the 1001st file in order
    EXPECT_TRUE(app::FindDesktopShortcut(exe_, folder));
    Link(u"l1000.lnk", u"C:\\other.exe");
    // "z.lnk" sorts after every "l" name, so the matching link lies just past the limit and is not
    // found.
    Link(u"z.lnk", exe_);  // the 1002nd
    EXPECT_FALSE(app::FindDesktopShortcut(exe_, folder));
    // Each of the two searches read 1001 links: the first found its match in the last one, the
    // second stopped at the limit.
    EXPECT_EQ(fake_.shell.read.size(), 1001u + 1001u);
    // An empty executable path or an empty folder finds nothing.
    EXPECT_FALSE(app::FindDesktopShortcut(u"", folder));
    EXPECT_FALSE(app::FindDesktopShortcut(exe_, u""));
}

// The shared body against the recording registry and profile files.
class FakeAutoStart : public autostart_test::Backend {
public:
    explicit FakeAutoStart(testsupport::ScopedFakeServices& fake) : fake_(fake) {}
    // Has to agree with the module path the test sets, since the Run value's name and the folder
    // of "config.ini" used below follow from it.
    std::u16string Executable() override { return P(u"/Games/Demo/Launcher.exe"); }
    // The result tells a missing value from an empty one; the text is cleared when there is none.
    bool RunValue(std::u16string& text) override {
        const auto* run = fake_.registry.Find(RegistryRoot::CurrentUser, kRunKey, u"Launcher");
        text = run != nullptr ? run->text : u"";
        return run != nullptr;
    }
    // Gives -1 when the entry was never written, which keeps that apart from a stored 0. Looking
    // up the file creates an empty record for it if there was none.
    int AutoBoot() override {
        auto& ini = fake_.profile.files[P(u"/Games/Demo/config.ini")];
        auto it = ini.find(u"Setup/AutoBoot");
        return it == ini.end() ? -1 : std::stoi(app::Utf16ToUtf8(it->second));
    }

private:
    // Held by reference, so the fakes must outlive the backend; the test declares them first.
    testsupport::ScopedFakeServices& fake_;
};

TEST(AutoStart, ToggledTwiceLeavesNoRunValueAndAutoBootZero) {
    testsupport::ScopedFakeServices fake;
    fake.module.path = P(u"/Games/Demo/Launcher.exe");
    // The switch writes next to the executable while reading goes by the current directory. Both
    // are the same folder here, so they reach one "config.ini".
    fake.module.currentDirectory = P(u"/Games/Demo");
    fake.shell.desktop = P(u"/users/me/Desktop");
    // Naming the key in the map is enough to create it empty, so that the Run key can be opened.
    // The next test leaves this out.
    fake.registry.keys[{RegistryRoot::CurrentUser, kRunKey}];
    FakeAutoStart backend(fake);
    autostart_test::ToggleTwice(backend);
    EXPECT_EQ(fake.registry.openKeys, 0);
}

TEST(AutoStart, WithoutARunKeyTheIniIsStillWritten) {
    testsupport::ScopedFakeServices fake;
    fake.module.path = P(u"/Games/Demo/Launcher.exe");
    fake.shell.desktop = P(u"/users/me/Desktop");
    bool state = false;
    // The state is passed by reference and flips to true although there is no Run key to hold the
    // value.
    app::ToggleAutoStart(state);
    EXPECT_TRUE(state);
    EXPECT_EQ(fake.profile.files[P(u"/Games/Demo/config.ini")][u"Setup/AutoBoot"], u"1");
}

}  // namespace
