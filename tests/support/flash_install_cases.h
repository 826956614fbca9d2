// Which Flash installer address a Windows version gets, with the ';' that stands for '&' in
// the configuration. Both windows that offer the installation (the launcher window and the
// game window) follow this one table.
#pragma once

namespace testsupport {

constexpr const char* kWin7FlashUrl = "http://get.example/7?a=1;b=2;c";
constexpr const char* kWin10FlashUrl = "http://get.example/10?a=1;b=2";

struct FlashInstallCase {
    unsigned major, minor;
    const char* address;
};

constexpr FlashInstallCase kFlashInstallCases[] = {
    {5, 1, "http://get.example/7?a=1&b=2&c"}, {6, 0, "http://get.example/7?a=1&b=2&c"},
    {6, 1, "http://get.example/7?a=1&b=2&c"}, {6, 2, "http://get.example/10?a=1&b=2"},
    {6, 3, "http://get.example/10?a=1&b=2"},  {10, 0, "http://get.example/10?a=1&b=2"},
};

}  // namespace testsupport
