#pragma once
// What the stand-in browser's win64 tests share: the DLL registered once per run with
// regsvr32 (as scripts/wine-env.sh does), the pages of one test served by the ctest nginx
// fixture, and the control's log in a folder of the test's own.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/nginx_fixture.h"
#include "tests/support/temp_dir.h"

namespace browsertest {

constexpr int kTimeoutMs = 60000;

// The addresses here are ASCII.
std::wstring Wide(const std::string& s);
std::string Narrow(const std::wstring& s);

// The DLL as Wine sees it (the build tree lies on drive Z:), and regsvr32's exit code for
// it, run once before the first test.
std::wstring DllPath();
DWORD RegistrationExitCode();

// Whether the control's DLL holds no object any more (its DllCanUnloadNow).
bool ControlDllIdle();

// The test's pages on nginx:
//   index.html      title, text, a link to next.html, a target=_blank link to popup.html,
//                   an iframe of frame.html
//   frame.html      a link to frame-next.html
//   next.html, frame-next.html, popup.html   plain pages
//   self.html       a page that frames itself
//   link-only.html  one link to next.html, its first line
// and LAUNCHER_STANDIN_LOG pointing at a log of the test's own while it lives.
class BrowserSite {
public:
    BrowserSite() = default;
    ~BrowserSite();
    BrowserSite(const BrowserSite&) = delete;
    BrowserSite& operator=(const BrowserSite&) = delete;

    bool Start();
    std::wstring Url(const std::string& name) const;
    std::string U(const std::string& name) const { return Narrow(Url(name)); }
    std::vector<std::string> LogLines() const;
    // Waits (pumping messages) until the log holds `line` `count` times.
    bool WaitForLogLine(const std::string& line, int count = 1) const;

private:
    testsupport::TempDir sites_;
    testsupport::TempDir logs_;
    testsupport::NginxFixture nginx_;
    std::string dir_;
    std::filesystem::path logPath_;
};

}  // namespace browsertest
