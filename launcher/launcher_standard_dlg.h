#pragma once
// CLauncherStandardDlg: the launcher window's colour-keyed companion. It builds the link
// buttons and the login page areas from the configuration, paints the hint text until the
// page has loaded, checks the Flash control, watches the login page for a game link and
// hands over to the update window, and keeps the tray icon of an autorun start. Made by
// CLauncherTranslucentDlg; UI thread only.
#include <memory>
#include <vector>

#include "browser/web_browser_ex.h"
#include "launcher/launcher_rules.h"
#include "launcher/launcher_window_host.h"
#include "skin/skin_button.h"
#include "skin/standard_dialog.h"
#include "ui/ax_events.h"
#include "win/scoped_gdi.h"

namespace launcher {

constexpr COLORREF kCompanionColorKey = RGB(0, 255, 0);
constexpr UINT kButtonIdBase = 200;  // + the link type
constexpr UINT kCommandMinimise = 202;
constexpr UINT kCommandClose = 203;
constexpr UINT kPageIdBase = 150;  // + the page area's number
constexpr UINT kTrayMessage = 2025;
constexpr UINT kTrayIconId = 128;
constexpr DWORD kTrayRecordSize = 936;  // the version-2 layout
constexpr UINT kMessageFlags = 0x3101;  // OK/Cancel, question, Cancel default

// A link button that opens its address through the host.
class CLinkButton : public skin::CxSkinButton {
public:
    explicit CLinkButton(ILauncherWindowHost& host) : host_(host) {}

protected:
    void ShellOpen(const std::wstring& url) override { host_.ShellOpen(url, L""); }

private:
    ILauncherWindowHost& host_;
};

}  // namespace launcher

class CLauncherStandardDlg : public skin::CStandardDialog {
public:
    CLauncherStandardDlg(launcher::ILauncherWindowHost& host, ui::CWnd* parent);
    ~CLauncherStandardDlg() override;

    void ReleaseChildren() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    size_t PageAreaCount() const { return pages_.size(); }
    size_t ButtonCount() const { return buttons_.size(); }

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL OnCommand(WPARAM wp, LPARAM lp) override;
    void OnWindowPosChanging(WINDOWPOS* pos) override;
    void OnPaint() override;

private:
    bool BuildButton(const app::LinkRecord& link, int number);
    bool BuildPageArea(const app::LinkRecord& link);
    void Reload();
    // Whether BeforeNavigate2's browser object is the page itself or a frame, and the
    // documents that the game link rule compares.
    launcher::NavigationSource SourceOf(const ui::CAxEventArgs& args) const;
    void OnBeforeNavigate(const ui::CAxEventArgs& args);
    void OnDocumentComplete();
    void OnNewWindow(const ui::CAxEventArgs& args);
    bool FlashCheck();
    void FlashPrompt();
    void Close();
    void OnTrayIcon(WPARAM id, LPARAM mouse);
    void FillTrayRecord(NOTIFYICONDATAW& record);
    void ShowPair(int cmd);

    launcher::ILauncherWindowHost& host_;
    std::vector<std::unique_ptr<launcher::CLinkButton>> buttons_;
    std::vector<std::unique_ptr<CWebBrowserEx>> pages_;
    uint32_t completedPages_ = 0;
    bool pageLoaded_ = false;
    win::ScopedFont hintFont_;
    ui::CAxEventMap events_;
};
