#pragma once
// The seam between the application object and its four windows (launcher, stand-alone
// Flash, update and game window). The application creates each window once through the
// factory, runs it modally, reuses it and deletes it at exit; each window's own code
// lives in its folder and is wired into the factory of the Win32 front. UI thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Gdiplus {
class Bitmap;
}

namespace app {

class IAppWindow {
public:
    virtual ~IAppWindow() = default;
    // Runs the window's modal loop; the dialog result.
    virtual intptr_t RunModal() = 0;
};

// The update window also takes the game address and the answers routed to it.
class IUpdateWindow : public IAppWindow {
public:
    virtual void SetGameAddress(const std::string& address) = 0;
    // An HTTP answer (numbers 1, 5 and any other but 6), on the dispatching thread; status
    // is the HTTP status, 0 when no answer came.
    virtual void OnRequestDone(int32_t number, bool succeeded, const char* body, size_t length,
                               const char* url, int32_t status) = 0;
    // A completed download (number 4 and any other but 7), on the UI thread.
    virtual void OnDownloadDone(int32_t number) = 0;
    // Ends the modal loop as cancelled.
    virtual void EndCancelled() = 0;
};

// A game in the web player: its page is served by the local server, whose work thread
// may call it until the file service stops, so the application keeps it until then.
class IWebGame {
public:
    virtual ~IWebGame() = default;
    // Starts the browser and returns when the game has ended; false when it could not
    // start (no game ran).
    virtual bool Run() = 0;
};

// Makes the window objects, each owned by the caller. Null means the window is not part of this
// build: the application logs its choice and goes on as if the window had closed.
class IWindowFactory {
public:
    virtual ~IWindowFactory() = default;
    virtual std::unique_ptr<IUpdateWindow> CreateUpdateWindow() = 0;
    virtual std::unique_ptr<IAppWindow> CreateGameWindow() = 0;
    // The launcher window owns both bitmaps from here on (logo may be null).
    virtual std::unique_ptr<IAppWindow> CreateLauncherWindow(Gdiplus::Bitmap* background,
                                                             Gdiplus::Bitmap* logo) = 0;
    virtual std::unique_ptr<IAppWindow> CreateFlashWindow() = 0;
    // browser: the program found for the web player.
    virtual std::unique_ptr<IWebGame> CreateWebGame(const std::u16string& browser) = 0;
};

}  // namespace app
