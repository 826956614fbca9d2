/*
 * Builds edition packages for window tests and observes the process that runs them. WritePackage
 * combines the demo images with a generated cg.txt into an executable-shaped file. The log helpers
 * reread a whole file on each call, so they keep no position between calls, and the window helpers
 * find a process's windows by child id and pass text to a control.
 */
#include "launcher/tests/window_test_support.h"

#include <fstream>
#include <sstream>

#include "tests/support/files.h"
#include "tests/support/pe_image.h"
#include "tools/edition_zip.h"

namespace windowtest {

// Strips a trailing carriage return, so logs with either line ending compare equal. Blank lines
// are kept.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

bool HasLine(const std::filesystem::path& path, const std::string& line) {
    for (const std::string& l : ReadLines(path)) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

bool WaitForLine(const std::filesystem::path& path, const std::string& line) {
    // Each poll searches from the start of the file, so a line written before the call counts too,
    // and a repeated line can't be told from its first occurrence.
    return testdriver::WaitUntil([&] { return HasLine(path, line); }, kTimeoutMs);
}

std::vector<std::string> LinesStarting(const std::filesystem::path& path,
                                       const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& l : ReadLines(path)) {
        if (l.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(l);
        }
    }
    return found;
}

std::string WritePackage(const Edition& edition, const testsupport::TempDir& dir) {
    tools::EditionZip zip;
    for (const auto& entry : std::filesystem::directory_iterator(LAUNCHER_DEMO_EDITION)) {
        std::string name = entry.path().filename().string();
        // The demo's own cg.txt is left out because a generated one is added under the same name
        // below.
        bool omitted = name == "cg.txt";
        for (const std::string& o : edition.omit) {
            omitted = omitted || o == name;
        }
        if (!omitted) {
            zip.Add("config/" + name, testsupport::ReadFile(entry.path()));
        }
    }
    std::ostringstream cg;
    cg << "[global]\n";
    for (const auto& [key, value] : edition.global) {
        cg << key << "=" << value << "\n";
    }
    cg << "linkCount=" << edition.links.size() << "\n";
    for (size_t i = 0; i < edition.links.size(); ++i) {
        const Edition::Link& l = edition.links[i];
        // Sections count from 1, so links[0] becomes [link1].
        cg << "[link" << i + 1 << "]\n";
        // An empty url leaves the key out altogether instead of writing it without a value.
        if (!l.url.empty()) {
            cg << "url=" << l.url << "\n";
        }
        cg << "x=" << l.x << "\ny=" << l.y << "\nwidth=" << l.width << "\nheight=" << l.height
           << "\ntype=" << l.type << "\n";
    }
    zip.Add("config/cg.txt", cg.str());
    for (const auto& [name, bytes] : edition.extra) {
        zip.Add("config/" + name, bytes);
    }
    // Gives each package of this process its own name, edition0.exe and then edition1.exe, so a
    // later one never overwrites one still in use.
    static int counter = 0;
    std::string path = dir / ("edition" + std::to_string(counter++) + ".exe");
    tools::WriteWholeFile(path, testsupport::MakePeImage({}) + zip.Finish());
    return path;
}

bool SendChannel(HWND control, const std::string& text) {
    COPYDATASTRUCT data{};
    data.dwData = 0;
    data.cbData = static_cast<DWORD>(text.size());
    data.lpData = const_cast<char*>(text.data());
    DWORD_PTR answer = 0;
    // The call blocks until the receiver has answered, so the text stays valid meanwhile. A
    // timeout and an answer other than TRUE both give false.
    return SendMessageTimeoutW(control, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                               SMTO_NORMAL, kTimeoutMs, &answer) != 0 &&
           answer == TRUE;
}

HWND TopWindowWithChild(DWORD pid, int id, bool visibleOnly) {
    for (HWND top : testdriver::TopWindows(pid, visibleOnly)) {
        // GetDlgItem looks at direct children only, so a control nested deeper is not found.
        if (GetDlgItem(top, id)) {
            return top;
        }
    }
    return nullptr;
}

HWND ControlWindow(HWND parent, int id) {
    HWND host = GetDlgItem(parent, id);
    // Null when the host child is missing or has no window inside it yet.
    return host ? GetWindow(host, GW_CHILD) : nullptr;
}

size_t VisibleWindows(DWORD pid) {
    return testdriver::TopWindows(pid, true).size();
}

}  // namespace windowtest
