/*
 * Registers the control's DLL before the first test and gives each test its own pages and log. A
 * global googletest environment runs regsvr32 and keeps its exit code for the tests to check.
 * BrowserSite::Start brings up nginx, writes the pages into a folder of their own and points the
 * log variable at a fresh path. LogLines and WaitForLogLine then read that file back.
 */
#include "tools/standin_browser/tests/browser_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/files.h"
#include "tests/support/start_process.h"
#include "tools/testdriver.h"

namespace browsertest {

namespace {

// Stays 0xFFFFFFFF until SetUp has run, and also when regsvr32 cannot be started or does not end
// within kTimeoutMs.
DWORD g_registrationExit = 0xFFFFFFFF;

DWORD RunRegsvr32() {
    std::wstring command = L"C:\\windows\\system32\\regsvr32.exe /s \"" + DllPath() + L"\"";
    PROCESS_INFORMATION pi{};
    DWORD code = 0xFFFFFFFF;
    if (!testsupport::StartProcess(nullptr, command, &pi))
        return code;
    if (WaitForSingleObject(pi.hProcess, kTimeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

class Registration : public ::testing::Environment {
public:
    void SetUp() override { g_registrationExit = RunRegsvr32(); }
};

// The initializer runs before main, early enough for RUN_ALL_TESTS to see the environment.
// Googletest owns and deletes the object.
const auto* g_registration = ::testing::AddGlobalTestEnvironment(new Registration);

}  // namespace

std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

std::string Narrow(const std::wstring& s) {
    return std::string(s.begin(), s.end());
}

std::wstring DllPath() {
    // A build path such as /build/x.dll becomes Z:\build\x.dll.
    std::wstring path = L"Z:" + Wide(STANDIN_BROWSER_DLL);
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

DWORD RegistrationExitCode() {
    (void)g_registration;
    return g_registrationExit;
}

bool ControlDllIdle() {
    using DllCanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
    HMODULE dll = GetModuleHandleW(L"standin_browser.dll");
    // A DLL that is not loaded holds no objects, so it counts as idle.
    if (!dll)
        return true;
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(
        reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
    return canUnload && canUnload() == S_OK;
}

BrowserSite::~BrowserSite() {
    // A null value removes the variable. This happens before the members are destroyed, so nothing
    // is logged into the folder while it goes away.
    SetEnvironmentVariableW(L"LAUNCHER_STANDIN_LOG", nullptr);
}

bool BrowserSite::Start() {
    if (!nginx_.StartOrAttach(sites_ / "www"))
        return false;
    // Process id and counter together keep the folders apart, both between sites of one process
    // and between test processes that share an nginx root.
    static int counter = 0;
    dir_ = "standin-browser-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter++);
    const std::pair<const char*, const char*> pages[] = {
        {"index.html",
         "<html><head><title>Stand-in test page</title></head><body>"
         "<p>Welcome to the stand-in.</p>"
         "<a href=\"next.html\">Next page</a>"
         "<a href=\"popup.html\" target=\"_blank\">Pop-up</a>"
         "<iframe src=\"frame.html\"></iframe></body></html>"},
        {"frame.html", "<title>Frame</title><a href=\"frame-next.html\">Frame next</a>"},
        {"frame-next.html", "<title>Frame next</title><p>Moved on.</p>"},
        {"next.html", "<title>Next</title><p>Second page</p>"},
        {"popup.html", "<title>Pop-up</title>"},
        {"self.html", "<title>Self</title><iframe src=\"self.html\"></iframe>"},
        {"link-only.html", "<a href=\"next.html\">Next</a>"},
    };
    for (const auto& page : pages)
        testsupport::WriteFile(std::filesystem::path(nginx_.root()) / dir_ / page.first,
                               page.second);
    logPath_ = std::filesystem::path(logs_.path()) / "standin.log";
    return SetEnvironmentVariableW(L"LAUNCHER_STANDIN_LOG", logPath_.wstring().c_str()) != FALSE;
}

std::wstring BrowserSite::Url(const std::string& name) const {
    return Wide(nginx_.Url("/" + dir_ + "/" + name));
}

std::vector<std::string> BrowserSite::LogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::ReadFile(logPath_));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool BrowserSite::WaitForLogLine(const std::string& line, int count) const {
    return testdriver::WaitUntil(
        [&] {
            int n = 0;
            // Each match adds 1. The whole file is read again on every poll, and more matches than
            // `count` also satisfy the wait.
            for (const std::string& l : LogLines())
                n += l == line;
            return n >= count;
        },
        kTimeoutMs);
}

}  // namespace browsertest
