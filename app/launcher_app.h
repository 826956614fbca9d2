#pragma once
// The application object: runs the whole start-up on the user-interface thread, owns
// the configuration and the package, and is the hub through which the windows reach
// shared state. One global instance (TheApp).
#include <windows.h>

#include <cstdint>
#include <string>

#include "app/launcher_config.h"

namespace Gdiplus {
class Bitmap;
}

class LauncherApp {
public:
    LauncherApp();
    ~LauncherApp();

    // Start-up; always FALSE once the first window has closed or a step failed.
    BOOL InitInstance();
    // Tear-down; the process exit code.
    int ExitInstance();

    app::LauncherConfig& Config() { return config_; }
    Gdiplus::Bitmap* Background() const { return background_; }
    Gdiplus::Bitmap* Logo() const { return logo_; }
    const std::wstring& ExecutableDirectory() const { return exeDirectory_; }

private:
    void DeleteLeftovers();
    void LogEdition();

    ULONG_PTR gdiplusToken_ = 0;
    app::LauncherConfig config_;
    Gdiplus::Bitmap* background_ = nullptr;
    Gdiplus::Bitmap* logo_ = nullptr;
    std::wstring exeDirectory_;  // ends with '\'
    bool oleStarted_ = false;
    bool socketsStarted_ = false;
};

LauncherApp& TheApp();
