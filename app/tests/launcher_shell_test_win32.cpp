// The real Launcher.exe under Wine with editions appended, read back from outside: the
// browser emulation value, the desktop shortcut, the local resource directory, the
// leftovers, the first window and autorun (from LAUNCHER_LOG); and the auto-start switch
// against Wine's registry and profile files. Each start is ended once its log shows what
// the test looks at, since its first window stays open.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <utility>
#include <vector>

#include "app/base/codepage.h"
#include "app/base/shared_helpers.h"
#include "app/shell_integration.h"
#include "app/base/system_services.h"
#include "app/tests/auto_start_toggle.h"
#include "app/tests/launcher_process_win32.h"
#include "tests/support/temp_dir.h"

using namespace launchertest;

namespace {

const wchar_t* const kEmulationKey =
    L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
const wchar_t* const kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A name no other test run uses.
std::wstring Unique(const std::wstring& stem) {
    static int count = 0;
    return stem + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++count);
}

std::string Edition(const std::string& globals) {
    return "[global]\nlinkCount=1\n" + globals + "[link1]\ntype=4\n";
}

std::wstring DesktopFolder() {
    wchar_t path[MAX_PATH] = L"";
    SHGetSpecialFolderPathW(nullptr, path, CSIDL_DESKTOPDIRECTORY, FALSE);
    return path;
}

bool ReadDword(const wchar_t* key, const std::wstring& name, DWORD& value) {
    DWORD size = sizeof value;
    return RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), RRF_RT_REG_DWORD, nullptr, &value,
                        &size) == ERROR_SUCCESS;
}

bool ReadString(HKEY root, const wchar_t* key, const std::wstring& name, std::wstring& value) {
    wchar_t buf[1024] = L"";
    DWORD size = sizeof buf;
    if (RegGetValueW(root, key, name.c_str(), RRF_RT_REG_SZ, nullptr, buf, &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    value = buf;
    return true;
}

// The link files on the desktop that point at target.
std::vector<std::wstring> LinksTo(const std::wstring& target) {
    std::vector<std::wstring> found;
    std::u16string desktop = app::Utf8ToUtf16(Utf8(DesktopFolder()));
    for (const std::u16string& name : app::ListFiles(desktop, u".lnk")) {
        std::u16string linked;
        std::u16string path = desktop;
        path += u"\\";
        path += name;
        if (app::Services().shell->ReadShortcutTarget(path, linked) &&
            linked == std::u16string(target.begin(), target.end())) {
            found.emplace_back(path.begin(), path.end());
        }
    }
    return found;
}

// A folder of its own for each test, in Windows syntax.
class LauncherShell : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = Wide(temp_.path());
        for (wchar_t& c : folder_) {
            c = c == L'/' ? L'\\' : c;
        }
        log_ = folder_ + L"\\launcher.log";
    }
    std::wstring Exe(const std::wstring& name, const std::string& globals) {
        std::wstring exe = folder_ + L"\\" + name;
        WriteLauncher(exe, Edition(globals));
        return exe;
    }
    // Runs the launcher until its log holds stopWhen, then ends it: every start now opens
    // a window that stays until the player closes it. Start-up's shell work is done by the
    // time the first window is chosen.
    std::string RunAndLog(const std::wstring& exe, const std::wstring& args = L"",
                          const std::string& stopWhen = "window chosen: ") {
        DeleteFileW(log_.c_str());
        Outcome run = RunLauncher(exe, args, log_, 60000, stopWhen);
        EXPECT_TRUE(run.stopped) << stopWhen << "\n" << ReadText(log_);
        EXPECT_TRUE(run.boxes.empty()) << run.boxes[0];
        return ReadText(log_);
    }

    testsupport::TempDir temp_;
    std::wstring folder_;
    std::wstring log_;
};

TEST_F(LauncherShell, BrowserEmulationValueNamedAfterTheExecutable) {
    std::wstring ieVersion;
    ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", L"Version",
               ieVersion);
    std::wstring name = Unique(L"Emulation") + L".exe";
    std::string log = RunAndLog(Exe(name, "BoRegedit=1\n"));
    DWORD value = 0;
    ASSERT_TRUE(ReadDword(kEmulationKey, name, value)) << log;
    // Wine's Internet Explorer reports 9.11..., so 9000.
    EXPECT_EQ(value, 9000u) << "Internet Explorer " << Utf8(ieVersion);
    EXPECT_NE(log.find("browser emulation: Internet Explorer \"" + Utf8(ieVersion) + "\", " +
                       Utf8(name) + " = 9000"),
              std::string::npos)
        << log;
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kEmulationKey, name.c_str());
}

TEST_F(LauncherShell, BoRegeditOffWritesNothing) {
    std::wstring name = Unique(L"NoEmulation") + L".exe";
    std::string log = RunAndLog(Exe(name, ""));
    DWORD value = 0;
    EXPECT_FALSE(ReadDword(kEmulationKey, name, value));
    EXPECT_NE(log.find("browser emulation: BoRegedit off, registry untouched"), std::string::npos)
        << log;
}

TEST_F(LauncherShell, DesktopShortcutOnceAndOnlyOnce) {
    struct Case {
        std::wstring exeName;
        std::string initname;
        std::wstring link;
    };
    std::wstring initname = Unique(L"Demo Game ");
    std::wstring plain = Unique(L"Plain");
    const Case cases[] = {
        {Unique(L"Named") + L".exe", Utf8(initname), initname + L".lnk"},
        {plain + L".exe", "", plain + L".lnk"},
    };
    for (const Case& c : cases) {
        std::wstring exe = Exe(c.exeName, "BoLihk=1\ninitname=" + c.initname + "\n");
        std::string log = RunAndLog(exe);
        std::vector<std::wstring> links = LinksTo(exe);
        ASSERT_EQ(links.size(), 1u) << log;
        EXPECT_EQ(links[0], DesktopFolder() + L"\\" + c.link);
        // A second start finds it and makes no other.
        log = RunAndLog(exe);
        EXPECT_EQ(LinksTo(exe).size(), 1u);
        EXPECT_NE(log.find("desktop shortcut: one already points at " + Utf8(exe)),
                  std::string::npos)
            << log;
        DeleteFileW(links[0].c_str());
    }
}

TEST_F(LauncherShell, ExecutableOnTheDesktop) {
    std::wstring desktop = DesktopFolder();
    std::wstring spid = Unique(L"desk_spid_");
    std::wstring exe = desktop + L"\\" + Unique(L"OnDesktop") + L".exe";
    WriteLauncher(exe, Edition("BoLihk=1\nspid=" + Utf8(spid) + "\n"));
    std::string log = RunAndLog(exe);
    EXPECT_TRUE(LinksTo(exe).empty());
    EXPECT_NE(log.find("desktop shortcut: the executable sits on the desktop"), std::string::npos)
        << log;
    // The local resource directory is the user's local application data followed by
    // spid; the drive's root, which earlier versions used and every user can write to, is
    // left as it is.
    wchar_t appData[MAX_PATH] = L"";
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, appData, CSIDL_LOCAL_APPDATA, FALSE));
    std::wstring local = std::wstring(appData) + L"\\" + spid + L"\\";
    std::wstring shared = desktop.substr(0, 3) + spid + L"\\";
    EXPECT_NE(log.find("local resource directory: " + Utf8(local) + "\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("moved to the user's local application data: " + Utf8(local) + " (" +
                       Utf8(shared) + " was not used)"),
              std::string::npos)
        << log;
    EXPECT_TRUE(Exists(local));
    EXPECT_FALSE(Exists(shared));
    // An old shared folder stays where it is, and its files with it.
    ASSERT_TRUE(CreateDirectoryW(shared.c_str(), nullptr));
    WriteText(shared + L"GameFrame.swf", "old");
    log = RunAndLog(exe);
    EXPECT_NE(log.find("(" + Utf8(shared) + " is left as it is)"), std::string::npos) << log;
    EXPECT_EQ(ReadText(shared + L"GameFrame.swf"), "old");
    DeleteFileW((shared + L"GameFrame.swf").c_str());
    RemoveDirectoryW(shared.c_str());
    RemoveDirectoryW(local.c_str());
    DeleteFileW(exe.c_str());
}

TEST_F(LauncherShell, LeftoversAreDeleted) {
    std::wstring exe = Exe(L"Launcher.exe", "spid=left_ed\n");
    std::wstring local = folder_ + L"\\left_ed";
    CreateDirectoryW(local.c_str(), nullptr);
    const std::wstring leftovers[] = {folder_ + L"\\Launcher_back_up.exe",
                                      folder_ + L"\\Launcher_update.bat",
                                      local + L"\\Launcher_update.bat"};
    for (const std::wstring& path : leftovers) {
        WriteText(path, "old");
    }
    std::string log = RunAndLog(exe);
    for (const std::wstring& path : leftovers) {
        EXPECT_FALSE(Exists(path)) << Utf8(path);
        EXPECT_NE(log.find("leftover " + Utf8(path) + " deleted"), std::string::npos) << log;
    }
}

TEST_F(LauncherShell, FirstWindowChoice) {
    struct Case {
        const char* firstUrl;
        const wchar_t* args;
        const char* chosen;  // the log line's start
    } const cases[] = {
        {"", L"",
         "window chosen: launcher window (firstUrl of 0 bytes, game address \"\", autorun 0)"},
        {"", L"/autorun",
         "window chosen: launcher window (firstUrl of 0 bytes, game address \"\", autorun 1)"},
        {"", L"/AUTORUN",
         "window chosen: launcher window (firstUrl of 0 bytes, game address \"\", autorun 0)"},
        {"", L"http://127.0.0.1/g",
         "window chosen: launcher window (firstUrl of 0 bytes, game address \"\", autorun 0)"},
        {"1", L"",
         "window chosen: launcher window (firstUrl of 1 bytes, game address \"\", autorun 0)"},
        {"1", L"/autorun http://127.0.0.1/g",
         "window chosen: update window (firstUrl of 1 bytes, game address \"http://127.0.0.1/g\", "
         "autorun 0)"},
        {"ab", L"",
         "window chosen: update window (firstUrl of 2 bytes, game address \"ab\", autorun 0)"},
        {"ab", L"http://127.0.0.1/g",
         "window chosen: update window (firstUrl of 2 bytes, game address \"ab\", autorun 0)"},
    };
    for (const Case& c : cases) {
        std::wstring exe =
            Exe(Unique(L"Choice") + L".exe", std::string("firstUrl=") + c.firstUrl + "\n");
        // The chosen window stays until it is closed: the test ends it once it runs.
        bool update = std::string(c.chosen).find("update window") != std::string::npos;
        std::string log =
            RunAndLog(exe, c.args, update ? "update window: running" : "launcher window: running");
        EXPECT_NE(log.find(c.chosen), std::string::npos) << Utf8(c.args) << "\n" << log;
        EXPECT_EQ(log.find("update window: game address") != std::string::npos, update) << log;
    }
}

// The auto-start switch in this process, against Wine's registry and profile files; the
// executable's path is a pretend one in the test's folder.
class PretendModule : public app::IModuleInfo {
public:
    explicit PretendModule(std::u16string path) : path_(std::move(path)) {}
    std::u16string ModuleFileName() override { return path_; }
    std::u16string CurrentDirectory() override { return app::DirectoryOf(path_); }
    std::vector<std::u16string> CommandLineArguments() override { return {path_}; }

private:
    std::u16string path_;
};

// The shared body against Wine's registry and profile files, for an executable of this
// test's own name in its own folder.
class WineAutoStart : public autostart_test::Backend {
public:
    WineAutoStart(std::wstring exe, std::wstring name, std::wstring ini)
        : exe_(std::move(exe)), name_(std::move(name)), ini_(std::move(ini)) {}
    std::u16string Executable() override { return std::u16string(exe_.begin(), exe_.end()); }
    bool RunValue(std::u16string& text) override {
        std::wstring value;
        bool found = ReadString(HKEY_CURRENT_USER, kRunKey, name_, value);
        text.assign(value.begin(), value.end());
        return found;
    }
    int AutoBoot() override {
        return static_cast<int>(GetPrivateProfileIntW(L"Setup", L"AutoBoot", -1, ini_.c_str()));
    }

private:
    std::wstring exe_, name_, ini_;
};

TEST_F(LauncherShell, AutoStartToggledTwice) {
    std::wstring stem = Unique(L"AutoStart");
    std::wstring exe = folder_ + L"\\" + stem + L".exe";
    PretendModule module(std::u16string(exe.begin(), exe.end()));
    app::IModuleInfo* real = app::Services().moduleInfo;
    app::Services().moduleInfo = &module;
    WineAutoStart backend(exe, stem, folder_ + L"\\config.ini");
    autostart_test::ToggleTwice(backend);
    app::Services().moduleInfo = real;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: launcher_shell_test LAUNCHER.EXE\n");
        return 2;
    }
    SetLauncherPath(argv[1]);
    CoInitialize(nullptr);  // the shortcut reader relies on it, as in the launcher
    int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
