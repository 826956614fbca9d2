#include "app/window_factory_win32.h"

#include <windows.h>

#include "app/diagnostic_log.h"
#include "app/launcher_app.h"

namespace app {

namespace {

// The update window's pump interval.
constexpr DWORD kPumpMs = 1000;

// Stands in for the update window until it is wired in: dispatches both transports'
// answers once a second on the UI thread, as the update window's timer does, ends on
// the quit message that a verified self-update posts, and opens the game window once
// the self-update holds nothing back.
class UpdateWindowStandIn : public IUpdateWindow {
public:
    intptr_t RunModal() override {
        LauncherApp& app = TheApp();
        ended_ = false;
        DiagnosticLine("update window stand-in: pumping answers every %lu ms",
                       static_cast<unsigned long>(kPumpMs));
        DWORD next = GetTickCount() + kPumpMs;
        while (!ended_) {
            LONG left = static_cast<LONG>(next - GetTickCount());
            MsgWaitForMultipleObjects(0, nullptr, FALSE, left > 0 ? static_cast<DWORD>(left) : 0,
                                      QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    PostQuitMessage(static_cast<int>(msg.wParam));  // for any outer loop
                    DiagnosticLine("update window stand-in: quit");
                    return IDCANCEL;
                }
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (static_cast<LONG>(GetTickCount() - next) < 0) {
                continue;
            }
            next += kPumpMs;
            app.DispatchAnswers();
            SelfUpdater* updater = app.Updater();
            if (!app.IsUpdating() && !(updater != nullptr && updater->AwaitingAnswer())) {
                DiagnosticLine("update window stand-in: nothing held back, the game starts");
                app.OpenGameWindow();
                return IDOK;
            }
        }
        return IDCANCEL;
    }
    void SetGameAddress(const std::string&) override {}
    void OnRequestDone(int32_t number, bool, const char*, size_t, const char*) override {
        DiagnosticLine("update window stand-in: answer %d not used", number);
    }
    void OnDownloadDone(int32_t number) override {
        DiagnosticLine("update window stand-in: download %d not used", number);
    }
    void EndCancelled() override { ended_ = true; }

private:
    bool ended_ = false;
};

}  // namespace

IUpdateWindow* WindowFactory::CreateUpdateWindow() {
    return new UpdateWindowStandIn();
}

IAppWindow* WindowFactory::CreateGameWindow() {
    return nullptr;
}

IAppWindow* WindowFactory::CreateLauncherWindow(Gdiplus::Bitmap*, Gdiplus::Bitmap*) {
    return nullptr;
}

IAppWindow* WindowFactory::CreateFlashWindow() {
    return nullptr;
}

}  // namespace app
