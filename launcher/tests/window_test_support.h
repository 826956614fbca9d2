#pragma once
// Shared by the launcher window's and the stand-alone window's GUI tests: an edition
// written from the demo's images and a test cg.txt, the window test host started on it,
// and the two logs (the host's record and the stand-ins' lines) read back while polling.
#include <windows.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/testdriver.h"

namespace windowtest {

constexpr int kTimeoutMs = 60000;

std::vector<std::string> ReadLines(const std::filesystem::path& path);
bool HasLine(const std::filesystem::path& path, const std::string& line);
// Waits until the file holds line (exactly); false after kTimeoutMs.
bool WaitForLine(const std::filesystem::path& path, const std::string& line);
// Lines that start with prefix.
std::vector<std::string> LinesStarting(const std::filesystem::path& path,
                                       const std::string& prefix);

// cg.txt: [global] keys, then [linkN] sections; images copied from the demo edition.
struct Edition {
    std::map<std::string, std::string> global;
    struct Link {
        std::string url;
        int x = 0, y = 0, width = 0, height = 0, type = 1;
    };
    std::vector<Link> links;
    // Extra package items ("config/" + name) and demo images to leave out.
    std::map<std::string, std::string> extra;
    std::vector<std::string> omit;
};

// Writes the edition as a package (a PE image with the ZIP appended) under dir.
std::string WritePackage(const Edition& edition, const testsupport::TempDir& dir);

// Sends a stand-in's test channel text (WM_COPYDATA, dwData 0, UTF-8).
bool SendChannel(HWND control, const std::string& text);

// The first window that a child with id lives in, among pid's top-level windows.
HWND TopWindowWithChild(DWORD pid, int id, bool visibleOnly);
// The control's own window inside the host child id of parent.
HWND ControlWindow(HWND parent, int id);
// Visible top-level windows of pid.
size_t VisibleWindows(DWORD pid);

}  // namespace windowtest
