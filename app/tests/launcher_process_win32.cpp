#include "app/tests/launcher_process_win32.h"

#include <chrono>
#include <cstdio>

#include "app/codepage.h"
#include "tests/support/tiny_png.h"
#include "tools/edition_zip.h"
#include "tools/testdriver.h"

namespace launchertest {

namespace {
std::wstring g_launcher;
}  // namespace

std::wstring Wide(const std::string& utf8) {
    std::u16string w = app::Utf8ToUtf16(utf8);
    return std::wstring(w.begin(), w.end());
}

std::string Utf8(const std::wstring& wide) {
    return app::Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

void SetLauncherPath(const char* unixPath) {
    // Wine maps the Linux root to drive Z:.
    std::wstring path = Wide(unixPath);
    if (!path.empty() && path[0] == L'/') {
        path = L"Z:" + path;
    }
    for (wchar_t& c : path) {
        c = c == L'/' ? L'\\' : c;
    }
    g_launcher = path;
}

std::string ReadText(const std::wstring& path) {
    std::string out;
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
            out.append(buf, n);
        }
        fclose(f);
    }
    return out;
}

void WriteText(const std::wstring& path, const std::string& data) {
    if (FILE* f = _wfopen(path.c_str(), L"wb")) {
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

const std::string& LauncherImage() {
    static const std::string image = ReadText(g_launcher);
    return image;
}

void WriteLauncher(const std::wstring& path, const std::string& cg) {
    tools::EditionZip zip;
    zip.Add("config/cg.txt", cg);
    zip.Add("config/main1.png", testsupport::TinyPng());
    WriteText(path, LauncherImage() + zip.Finish());
}

Outcome RunLauncher(const std::wstring& exe, const std::wstring& args, const std::wstring& log,
                    int timeoutMs) {
    Outcome outcome;
    SetEnvironmentVariableW(L"LAUNCHER_LOG", log.empty() ? nullptr : log.c_str());
    std::wstring line = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &si, &pi);
    SetEnvironmentVariableW(L"LAUNCHER_LOG", nullptr);
    if (!started) {
        return outcome;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) {
            outcome.exited = true;
            break;
        }
        if (HWND box = testdriver::FindTopWindow(pi.dwProcessId, L"#32770", nullptr)) {
            outcome.boxes.push_back(Utf8(testdriver::Describe(box).text));
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            testdriver::WaitUntil([&] { return !IsWindowVisible(box); }, 5000);
        }
    }
    if (!outcome.exited) {
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 5000);
    }
    GetExitCodeProcess(pi.hProcess, &outcome.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return outcome;
}

bool WaitForText(const std::wstring& path, const std::string& needle, int timeoutMs) {
    return testdriver::WaitUntil([&] { return ReadText(path).find(needle) != std::string::npos; },
                                 timeoutMs);
}

}  // namespace launchertest
