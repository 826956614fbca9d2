#pragma once
// Copies of the real Launcher.exe with an edition appended, started and watched from
// outside, for the win64 tests that run the executable under Wine.
#include <windows.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace launchertest {

// The freshly built Launcher.exe (from the test's first argument, a Linux path).
void SetLauncherPath(const char* unixPath);
const std::string& LauncherImage();

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
// A path with '\\' for '/'; FromLinuxPath also puts a Linux path (one that ctest hands over)
// on Wine's drive Z:.
std::wstring WindowsPath(const std::string& path);
std::wstring FromLinuxPath(const std::string& path);

// Writes Launcher.exe's bytes with an edition of cg.txt and a decodable main1.png.
void WriteLauncher(const std::wstring& path, const std::string& cg);
// The configuration text with these keys of [global] replaced (or added).
std::string WithGlobals(const std::string& cg, const std::map<std::string, std::string>& keys);
// An edition from a folder (such as demo/edition): every file as "config/<name>", with cg
// in place of the folder's cg.txt.
std::string EditionFromFolder(const std::filesystem::path& folder, const std::string& cg);

std::string ReadText(const std::wstring& path);
void WriteText(const std::wstring& path, const std::string& data);
bool Exists(const std::wstring& path);

struct Outcome {
    bool exited = false;
    bool stopped = false;  // ended by the caller's stopWhen
    DWORD exitCode = 0;
    std::vector<std::string> boxes;  // captions of the message boxes it showed
};

// Starts "exe" args with LAUNCHER_LOG naming log, answers any message box with OK and
// waits for the end (killing the process after timeoutMs). With stopWhen, the process is
// ended as soon as the log holds that text (a window that runs until closed).
Outcome RunLauncher(const std::wstring& exe, const std::wstring& args, const std::wstring& log,
                    int timeoutMs = 60000, const std::string& stopWhen = "");

// Ends every process whose executable is exe (started by others, such as the update
// script); how many of them have ended (one that does not end is not counted).
int EndProcessesOf(const std::wstring& exe);

// Polls the file until it holds needle; false after timeoutMs.
bool WaitForText(const std::wstring& path, const std::string& needle, int timeoutMs);

}  // namespace launchertest
