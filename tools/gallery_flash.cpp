// gallery --flash: a dialog that hosts the movie player registered under the Flash class
// id (the stand-in in the test prefix) through CShockwaveFlash, playing a CWS movie
// loaded by the game loader, with a little bridge traffic both ways so that the control
// has something to show. scripts/gallery.sh screenshots it.
#include "tools/gallery_flash.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "game/flash_loader_win32.h"
#include "game/shockwave_flash.h"
#include "res/resource.h"
#include "tests/support/swf_writer.h"
#include "ui/dialog.h"

namespace {

constexpr UINT kControlId = 170;
constexpr UINT_PTR kSettleTimer = 1, kCloseTimer = 2;
constexpr int kLeft = 80, kTop = 60, kWidth = 760, kHeight = 560;

// OnInitDialog does the whole setup in order: window, event map, control, movie, then one call
// each way over the bridge. Two one-shot timers do the rest through OnTimer, which reports the
// window's place and later closes the dialog.
class FlashGalleryDialog : public ui::CDialog {
public:
    FlashGalleryDialog(std::wstring movie, std::wstring readyFile, int seconds)
        : CDialog(IDD_UI_TEST),
          movie_(std::move(movie)),
          readyFile_(std::move(readyFile)),
          seconds_(seconds) {}

protected:
    BOOL OnInitDialog() override {
        SetWindowText(L"Flash host: stand-in playing a CWS movie");
        for (int id : {IDC_UI_TEST_EDIT, IDOK, IDCANCEL}) {
            ::ShowWindow(GetDlgItem(id), SW_HIDE);
        }
        // Has to come before GetClientRect, because the control is created to fill the client area
        // of the final size.
        SetWindowPos(HWND_TOPMOST, kLeft, kTop, kWidth, kHeight, SWP_SHOWWINDOW);
        RECT client = GetClientRect();
        // Registered before Create receives the map, so that a call from the movie finds a handler
        // from the start; this one does nothing.
        events_.On(kControlId, game::kDispidFlashCall, [](const ui::CAxEventArgs&) {});
        if (!flash_.Create(L"", WS_CHILD | WS_VISIBLE, client, this, kControlId, &events_)) {
            MessageBox(L"The Flash control is not registered.", L"gallery");
            EndDialog(IDABORT);
            return TRUE;
        }
        // Not fatal: once the message box is dismissed the setup goes on, and the exit code can
        // still be 0.
        if (!game::LoadGameMovie(&flash_, movie_)) {
            MessageBox(L"The movie could not be loaded.", L"gallery");
        }
        (void)flash_.CallFunction(
            L"<invoke name=\"_InitGameParams\" returntype=\"xml\"><arguments>"
            L"<string>server=demo&amp;spid=gallery</string></arguments></invoke>");
        const char request[] =
            "FlashCall <invoke name=\"JsCallClient\" returntype=\"xml\"><arguments>"
            "<number>6</number><string>Level 1</string></arguments></invoke>";
        // The length leaves out the terminating zero that sizeof counts. The text lies on the
        // stack, which is enough because SendMessageW returns only after the receiver has handled
        // it.
        COPYDATASTRUCT data{0, sizeof request - 1, const_cast<char*>(request)};
        ::SendMessageW(flash_.GetControlWindow(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        ::SetFocus(flash_.hWnd_);
        SetTimer(kSettleTimer, 1500);
        SetTimer(kCloseTimer, static_cast<UINT>(seconds_) * 1000);
        return FALSE;  // focus set above
    }

    void OnTimer(UINT_PTR id) override {
        KillTimer(id);
        if (id == kCloseTimer) {
            EndDialog(IDOK);
            return;
        }
        if (readyFile_.empty()) {
            return;
        }
        // The screenshot's rectangle: the whole dialog as the screen shows it.
        RECT r = GetWindowRect();
        if (FILE* f = _wfopen(readyFile_.c_str(), L"w")) {
            // Gives 760x560+80+60 while the window stands where OnInitDialog put it.
            std::fprintf(f, "%ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, r.left, r.top);
            std::fclose(f);
        }
    }

private:
    std::wstring movie_;
    std::wstring readyFile_;
    int seconds_;
    // flash_ is given a pointer to this map. Members are destroyed in reverse order, so keep it
    // declared before flash_ to outlive it.
    ui::CAxEventMap events_;
    game::CShockwaveFlash flash_;
};

}  // namespace

int RunFlashGallery(const std::wstring& readyFile, int seconds) {
    // Hosting an ActiveX control needs OLE on this thread.
    if (FAILED(OleInitialize(nullptr))) {
        return 1;
    }
    wchar_t folder[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, folder);
    std::wstring movie = std::wstring(folder) + L"gallery-movie.swf";
    testsupport::SwfMovie spec;
    spec.compressed = true;
    spec.version = 11;
    spec.widthPx = 640;
    spec.heightPx = 480;
    spec.frameRate = 24.0;
    spec.frameCount = 240;
    spec.payloadBytes = 30000;
    std::string bytes = testsupport::WriteSwf(spec);
    if (FILE* f = _wfopen(movie.c_str(), L"wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    INT_PTR result = 0;
    {
        // The scope destroys the dialog and its control before the movie file is deleted and OLE
        // is shut down.
        FlashGalleryDialog dialog(movie, readyFile, seconds);
        result = dialog.DoModal();
    }
    DeleteFileW(movie.c_str());
    OleUninitialize();
    // The close timer ends the dialog with IDOK; IDABORT, from a control that could not be
    // created, gives 1.
    return result == IDOK ? 0 : 1;
}
