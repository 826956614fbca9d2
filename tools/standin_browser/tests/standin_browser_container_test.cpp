// The stand-in browser control in the launcher's own ActiveX container (ui::CAxHost) inside
// a dialog, used the way the launcher's browser host uses the WebBrowser control: created
// hidden with id 150, "about:blank", Silent, the login page; the UI handler installed on
// every NavigateComplete2; shown after the first DocumentComplete; new windows cancelled;
// and the container dropped from inside BeforeNavigate2 when the page hands over.
#include <windows.h>
#include <exdisp.h>
#include <exdispid.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/standin_browser/tests/browser_fixture.h"
#include "tools/standin_browser/tests/browser_host.h"
#include "tools/testdriver.h"
#include "ui/ax_host.h"
#include "ui/tests/pump.h"
#include "ui/tests/scripted_dialog.h"

namespace {

using browsertest::BrowserSite;
using browsertest::HostAnswers;
using browsertest::kTimeoutMs;
using browsertest::UiHandler;
using uitest::PumpUntil;

constexpr UINT kPageId = 150;

class StandinBrowserInContainer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(browsertest::RegistrationExitCode(), 0u);
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        ASSERT_TRUE(site_.Start());
        ASSERT_TRUE(dialog_.Create());
        dialog_.ShowWindow(SW_SHOW);
        // Hidden until the first page is complete, as the launcher creates its page areas.
        ASSERT_TRUE(host_.CreateControl(CLSID_WebBrowser, L"", WS_CHILD, RECT{10, 10, 410, 310},
                                        &dialog_, kPageId));
        ASSERT_EQ(host_.ConnectEvents(DIID_DWebBrowserEvents2), S_OK);
        host_.SetEventTarget(&events_);
        events_.On(kPageId, DISPID_BEFORENAVIGATE2, [this](const ui::CAxEventArgs& args) {
            navigations_.push_back(args.String(1));
            if (onBeforeNavigate_)
                onBeforeNavigate_(args.String(1));
        });
        events_.On(kPageId, DISPID_NAVIGATECOMPLETE2, [this](const ui::CAxEventArgs& args) {
            VARIANT* browser = args.Arg(0);
            if (browser && browser->vt == VT_DISPATCH)
                browsertest::InstallUiHandler(browser->pdispVal, &handler_);
        });
        events_.On(kPageId, DISPID_DOCUMENTCOMPLETE, [this](const ui::CAxEventArgs& args) {
            completed_.push_back(args.String(1));
            if (completed_.size() == 1)
                host_.ShowWindow(SW_SHOW);
        });
        events_.On(kPageId, DISPID_NEWWINDOW3, [this](const ui::CAxEventArgs& args) {
            newWindows_.push_back(args.String(4));  // ppDisp, Cancel, dwFlags, context, url
            EXPECT_TRUE(args.SetBoolRef(1, true));
        });
    }

    void TearDown() override {
        host_.DestroyControl();
        dialog_.DestroyWindow();
        OleUninitialize();
    }

    // The launcher's order of calls for one page area.
    void OpenLoginPage() {
        ASSERT_EQ(host_.InvokeMethod(0x68, {ui::CVariant(L"about:blank")}), S_OK);
        ASSERT_EQ(host_.PutProperty(0x227, ui::CVariant(true)), S_OK);
        ASSERT_EQ(host_.InvokeMethod(0x68, {ui::CVariant(site_.Url("index.html"))}), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return !completed_.empty(); }, kTimeoutMs));
    }

    bool Command(const std::string& text) {
        COPYDATASTRUCT data{0, static_cast<DWORD>(text.size()), const_cast<char*>(text.data())};
        return SendMessageW(host_.GetControlWindow(), WM_COPYDATA, 0,
                            reinterpret_cast<LPARAM>(&data)) == TRUE;
    }

    BrowserSite site_;
    HostAnswers answers_;
    UiHandler handler_{answers_};
    uitest::ScriptedDialog dialog_;
    ui::CAxHost host_;
    ui::CAxEventMap events_;
    std::vector<std::wstring> navigations_;
    std::vector<std::wstring> completed_;
    std::vector<std::wstring> newWindows_;
    std::function<void(const std::wstring&)> onBeforeNavigate_;
};

TEST_F(StandinBrowserInContainer, ShowsTheLoginPageWithTheHandlersLook) {
    EXPECT_FALSE(IsWindowVisible(host_.GetControlWindow()));
    OpenLoginPage();
    // The frame completes first; the page area shows at the first DocumentComplete.
    EXPECT_EQ(completed_.front(), site_.Url("frame.html"));
    ASSERT_TRUE(PumpUntil([&] { return completed_.size() == 2; }, kTimeoutMs));
    EXPECT_EQ(completed_.back(), site_.Url("index.html"));
    EXPECT_TRUE(IsWindowVisible(host_.GetControlWindow()));
    RECT r{};
    GetClientRect(host_.GetControlWindow(), &r);
    EXPECT_EQ(r.right, 400);
    EXPECT_EQ(r.bottom, 300);
    for (const char* page : {"index.html", "frame.html"}) {
        EXPECT_TRUE(site_.WaitForLogLine("ui-handler " + site_.U(page)));
    }
    EXPECT_TRUE(site_.WaitForLogLine("host-info 0xc", 2));
    EXPECT_TRUE(site_.WaitForLogLine("silent 1"));
    EXPECT_EQ(GetWindowLongW(host_.GetControlWindow(), GWL_STYLE) & WS_VSCROLL, 0);
    EXPECT_EQ(GetWindowLongW(host_.GetControlWindow(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);

    // No context menu on the page or in its frame.
    ASSERT_TRUE(Command("rclick"));
    ASSERT_TRUE(Command("rclick " + site_.U("frame.html")));
    EXPECT_TRUE(site_.WaitForLogLine("context-menu shown=0", 2));
    EXPECT_EQ(handler_.contextMenus, 2);

    // New windows are cancelled.
    ASSERT_TRUE(Command("click popup.html"));
    EXPECT_TRUE(site_.WaitForLogLine("new-window " + site_.U("popup.html") + " cancelled=1"));
    EXPECT_EQ(newWindows_, std::vector<std::wstring>{site_.Url("popup.html")});
}

// The launcher closes its window, and with it the container, from inside BeforeNavigate2
// of a game link; the navigation is not cancelled.
TEST_F(StandinBrowserInContainer, ContainerMayGoInsideBeforeNavigate2) {
    OpenLoginPage();
    onBeforeNavigate_ = [this](const std::wstring& url) {
        if (url == site_.Url("next.html"))
            host_.DestroyControl();
    };
    ASSERT_TRUE(Command("click next.html"));
    ASSERT_TRUE(PumpUntil(browsertest::ControlDllIdle, kTimeoutMs));
    EXPECT_EQ(navigations_.back(), site_.Url("next.html"));
    EXPECT_EQ(handler_.refs(), 0u);
    EXPECT_TRUE(site_.WaitForLogLine("before-navigate " + site_.U("next.html") + " cancelled=0"));
}

}  // namespace
