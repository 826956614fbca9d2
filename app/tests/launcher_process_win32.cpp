/*
 * Builds test copies of a launcher executable, runs them and reports what they did, as seen
 * through their log file, message boxes and exit code. SetLauncherPath has to come first, because
 * the executable's bytes are read once and then reused by each WriteLauncher call. The copies are
 * made by putting a zip behind those bytes; RunLauncher then starts one and polls it until it
 * exits, logs a wanted text or runs out of time. Paths travel as wide Windows strings, file
 * contents as plain bytes.
 */
#include "app/tests/launcher_process_win32.h"

#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "app/base/codepage.h"
#include "tests/support/files.h"
#include "tests/support/start_process.h"
#include "tests/support/tiny_png.h"
#include "tools/edition_zip.h"
#include "tools/testdriver.h"

namespace launchertest {

namespace {

std::wstring g_launcher;

// Message boxes have a caption; the launcher's own dialogs are captionless.
HWND FindMessageBox(DWORD pid) {
    for (HWND hwnd : testdriver::TopWindows(pid, true)) {
        // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together, so the masked style is
        // compared with the whole value; a plain non-zero test would also accept a dialog with
        // only a border.
        if (testdriver::Describe(hwnd).className == L"#32770" &&
            (GetWindowLongW(hwnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION) {
            return hwnd;
        }
    }
    return nullptr;
}

}  // namespace

std::wstring Wide(const std::string& utf8) {
    // Copying unit by unit is enough, since wchar_t is 16 bits on Windows, as char16_t is;
    // surrogate pairs stay intact.
    std::u16string w = app::Utf8ToUtf16(utf8);
    return std::wstring(w.begin(), w.end());
}

std::string Utf8(const std::wstring& wide) {
    return app::Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

std::wstring WindowsPath(const std::string& path) {
    std::wstring out = Wide(path);
    for (wchar_t& c : out) {
        c = c == L'/' ? L'\\' : c;
    }
    return out;
}

std::wstring FromLinuxPath(const std::string& path) {
    // Wine maps the Linux root to drive Z:.
    return !path.empty() && path[0] == '/' ? L"Z:" + WindowsPath(path) : WindowsPath(path);
}

void SetLauncherPath(const char* unixPath) {
    g_launcher = FromLinuxPath(unixPath);
}

std::string ReadText(const std::wstring& path) {
    return testsupport::ReadFile(std::filesystem::path(path));
}

void WriteText(const std::wstring& path, const std::string& data) {
    testsupport::WriteFile(std::filesystem::path(path), data);
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

const std::string& LauncherImage() {
    // Read at the first call and kept for the whole run, so a later SetLauncherPath no longer
    // changes the image.
    static const std::string image = ReadText(g_launcher);
    return image;
}

void WriteLauncher(const std::wstring& path, const std::string& cg) {
    tools::EditionZip zip;
    zip.Add("config/cg.txt", cg);
    zip.Add("config/main1.png", testsupport::TinyPng());
    WriteText(path, LauncherImage() + zip.Finish());
}

// With a=9, "[global] a=1 b=2 [link1] a=3" (one item a line) becomes "[global] a=9 b=2 [link1]
// a=3": new values go right under the header, old lines of the same key are dropped, other
// sections stay. Without a [global] section nothing is added. Keys must match exactly up to the
// '='.
std::string WithGlobals(const std::string& cg, const std::map<std::string, std::string>& keys) {
    std::istringstream in(cg);
    std::string out, line;
    bool global = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            global = line.rfind("[global]", 0) == 0;
            out += line + "\n";
            if (global) {
                for (const auto& key : keys) {
                    out += key.first + "=" + key.second + "\n";
                }
            }
            continue;
        }
        size_t eq = line.find('=');
        if (global && eq != std::string::npos && keys.count(line.substr(0, eq))) {
            continue;
        }
        out += line + "\n";
    }
    return out;
}

std::string EditionFromFolder(const std::filesystem::path& folder, const std::string& cg) {
    tools::EditionZip zip;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        // The given cg goes in only where the folder has a cg.txt to replace; it is not added
        // otherwise.
        zip.Add("config/" + name, name == "cg.txt" ? cg : testsupport::ReadFile(entry.path()));
    }
    return zip.Finish();
}

Outcome RunLauncher(const std::wstring& exe, const std::wstring& args, const std::wstring& log,
                    int timeoutMs, const std::string& stopWhen) {
    Outcome outcome;
    // Set just around the start, because a child takes its environment when it is created; a null
    // value removes the variable.
    SetEnvironmentVariableW(L"LAUNCHER_LOG", log.empty() ? nullptr : log.c_str());
    std::wstring line = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    PROCESS_INFORMATION pi{};
    bool started = testsupport::StartProcess(exe.c_str(), line, &pi);
    SetEnvironmentVariableW(L"LAUNCHER_LOG", nullptr);
    if (!started) {
        return outcome;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // The 50 ms wait also paces the loop. Exit is checked first, so a process that ended by
        // itself counts as exited even if its log holds stopWhen.
        if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) {
            outcome.exited = true;
            break;
        }
        if (!stopWhen.empty() && ReadText(log).find(stopWhen) != std::string::npos) {
            outcome.stopped = true;
            break;
        }
        if (HWND box = FindMessageBox(pi.dwProcessId)) {
            // Recorded before OK is posted, as the box and its text are gone afterwards.
            outcome.boxes.push_back(Utf8(testdriver::Describe(box).text));
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            // Gone before looking for the next one, however long a busy machine takes.
            testdriver::WaitUntil([&] { return !IsWindowVisible(box); }, testdriver::kWaitMs);
        }
    }
    // Reached after a timeout as well as after stopWhen; a timeout leaves both exited and stopped
    // false.
    if (!outcome.exited) {
        TerminateProcess(pi.hProcess, 99);
        // Its exit code means something only once it has ended.
        if (WaitForSingleObject(pi.hProcess, testdriver::kWaitMs) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "RunLauncher: process %lu did not end when terminated\n",
                         pi.dwProcessId);
        }
    }
    GetExitCodeProcess(pi.hProcess, &outcome.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return outcome;
}

int EndProcessesOf(const std::wstring& exe) {
    int ended = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        HANDLE process =
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                        entry.th32ProcessID);
        if (process == nullptr) {
            continue;
        }
        wchar_t path[MAX_PATH] = L"";
        DWORD size = MAX_PATH;
        // The whole path is compared, ignoring case, so exe must be a full path with drive letter
        // and backslashes.
        if (QueryFullProcessImageNameW(process, 0, path, &size) &&
            _wcsicmp(path, exe.c_str()) == 0) {
            TerminateProcess(process, 1);
            // Counted only once it has ended, however long a busy machine takes.
            if (WaitForSingleObject(process, testdriver::kWaitMs) == WAIT_OBJECT_0) {
                ++ended;
            }
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return ended;
}

bool WaitForText(const std::wstring& path, const std::string& needle, int timeoutMs) {
    return testdriver::WaitUntil([&] { return ReadText(path).find(needle) != std::string::npos; },
                                 timeoutMs);
}

}  // namespace launchertest
