// The stand-in browser control under wine64: registered with regsvr32 in place of the
// system's WebBrowser control, hosted in place in a plain window, loading pages with a
// link, a new-window link and a frame from nginx on loopback. Checks the events and their
// arguments, the test channel, the UI handler's say over the context menu and the look,
// and the log lines that other tests read.
#include <winsock2.h>
#include <windows.h>
#include <exdispid.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/standin_browser/tests/browser_fixture.h"
#include "tools/standin_browser/tests/browser_host.h"
#include "tools/testdriver.h"

namespace {

using browsertest::BrowserEvent;
using browsertest::BrowserHost;
using browsertest::BrowserSite;
using browsertest::ControlDllIdle;
using browsertest::DllPath;
using browsertest::kTimeoutMs;
using browsertest::Narrow;

// Relative to HKEY_CLASSES_ROOT. The class id is that of the WebBrowser control, and the key's
// default value is the path of the DLL that serves it.
constexpr wchar_t kClassKey[] = L"CLSID\\{8856F961-340A-11D0-A96B-00C04FD705A2}\\InprocServer32";
// ContextMenuTest looks for the control's own menu by this window class, so it must match the
// class that the control registers.
constexpr wchar_t kMenuClass[] = L"LauncherStandinBrowserMenu";

// A null value name reads the key's default value. A missing value, a wrong type or a text too
// long for the buffer all give an empty string, which then fails the caller's comparison.
std::wstring RegistryText(const wchar_t* value) {
    wchar_t buffer[1024] = {};
    // The size is in bytes and leaves out the last character: 2048 - 2 = 2046. As the buffer
    // starts zeroed, the text is terminated whatever is read.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CLASSES_ROOT, kClassKey, value, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return L"";
    return buffer;
}

// A loopback port where nothing listens.
int ClosedPort() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port stays 0, so bind() picks a free one and getsockname() writes it back into addr. The
    // socket never listens, which is why a connection to that port is refused.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof(addr);
    bool bound = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                 getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    closesocket(s);
    WSACleanup();
    // Checked only after the socket and Winsock are released. A failure here does not stop the
    // caller, which then gets port 0.
    EXPECT_TRUE(bound);
    return bound ? ntohs(addr.sin_port) : 0;
}

// GoogleTest builds a new fixture object for each test, so each has its own site and host. Tests
// that compare the whole log or count events from the start rely on this.
class StandinBrowserTest : public ::testing::Test {
protected:
    // The control can be created only once its DLL is registered and OLE is initialized on this
    // thread. A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_EQ(browsertest::RegistrationExitCode(), 0u) << "regsvr32 of " << Narrow(DllPath());
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        ASSERT_TRUE(site_.Start());
        ASSERT_TRUE(host_.Create());
    }

    void TearDown() override {
        // Some tests have already destroyed the host when they get here, so Destroy() must stand
        // being called again. The control has to go before OleUninitialize() ends COM on this
        // thread.
        host_.Destroy();
        OleUninitialize();
    }

    // Url() gives the wide form that events and navigation calls use, U() the narrow form for log
    // lines and test commands.
    std::wstring Url(const std::string& name) const { return site_.Url(name); }
    std::string U(const std::string& name) const { return site_.U(name); }
    std::vector<std::string> LogLines() const { return site_.LogLines(); }
    bool WaitForLogLine(const std::string& line, int count = 1) const {
        return site_.WaitForLogLine(line, count);
    }

    // Loads index.html (with its frame) and waits for the page's DocumentComplete.
    void LoadIndex() {
        // Taken before the navigation, so that the wait matches only events from this load and not
        // an earlier completion of the same page. An assertion that fails in this helper returns
        // from the helper only; the calling test goes on.
        size_t from = host_.sink.events.size();
        ASSERT_EQ(host_.NavigateByDispatch(Url("index.html")), S_OK);
        ASSERT_TRUE(host_.WaitForEvent(from, DISPID_DOCUMENTCOMPLETE, Url("index.html"), true));
    }

    // A navigation that the host lets through, to prove that what came before it is over:
    // the control runs its work in order.
    void Settle() {
        // This leaves about:blank in place of the page and adds its own events and log lines, so
        // tests call it once they are done with the page.
        size_t from = host_.sink.events.size();
        ASSERT_EQ(host_.NavigateByDispatch(L"about:blank"), S_OK);
        ASSERT_TRUE(host_.WaitForEvent(from, DISPID_DOCUMENTCOMPLETE, L"about:blank", true));
    }

    BrowserSite site_;
    BrowserHost host_;
};

TEST_F(StandinBrowserTest, TakesTheWebBrowserClassIdAndActivatesInPlace) {
    // Windows paths ignore case, so the comparison does too.
    EXPECT_EQ(_wcsicmp(RegistryText(nullptr).c_str(), DllPath().c_str()), 0);
    EXPECT_NE(RegistryText(L"LauncherStandinPrevious").find(L"ieframe.dll"), std::wstring::npos);
    // The class id is served in process, so creating the control in SetUp must have loaded the DLL
    // into the test itself.
    EXPECT_NE(GetModuleHandleW(L"standin_browser.dll"), nullptr);

    HWND control = host_.ControlWindow();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), host_.site.window);
    EXPECT_TRUE(GetWindowLongW(control, GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(IsWindowVisible(control));
    EXPECT_EQ(host_.site.inPlaceActivations, 1);
    RECT r{};
    GetClientRect(host_.site.window, &r);
    RECT c{};
    // The window rectangle includes any border of the control, and taking differences removes its
    // screen position, so the sizes can be compared with the host's client area.
    GetWindowRect(control, &c);
    EXPECT_EQ(c.right - c.left, r.right);
    EXPECT_EQ(c.bottom - c.top, r.bottom);
}

// The launcher's order: about:blank, Silent, the page. The first load is superseded; the
// page's frame navigates on its own and the page completes after it.
TEST_F(StandinBrowserTest, LoadsThePageAndItsFrameWithTheStandardEvents) {
    // The calls return before the pages have loaded. That is how the second navigation can
    // overtake the first, which then has a BeforeNavigate2 but no completion.
    ASSERT_EQ(host_.NavigateByDispatch(L"about:blank"), S_OK);
    ASSERT_EQ(host_.PutSilentByDispatch(true), S_OK);
    ASSERT_EQ(host_.NavigateByDispatch(Url("index.html")), S_OK);
    ASSERT_TRUE(host_.WaitForEvent(0, DISPID_DOCUMENTCOMPLETE, Url("index.html"), true));

    struct Expected {
        DISPID id;
        bool top;
        std::wstring url;
    };
    // The frame's three events all fall between the page's NavigateComplete2 and its
    // DocumentComplete, so the top-level DocumentComplete marks the end of the whole load.
    const std::vector<Expected> expected = {
        {DISPID_BEFORENAVIGATE2, true, L"about:blank"},
        {DISPID_BEFORENAVIGATE2, true, Url("index.html")},
        {DISPID_NAVIGATECOMPLETE2, true, Url("index.html")},
        {DISPID_BEFORENAVIGATE2, false, Url("frame.html")},
        {DISPID_NAVIGATECOMPLETE2, false, Url("frame.html")},
        {DISPID_DOCUMENTCOMPLETE, false, Url("frame.html")},
        {DISPID_DOCUMENTCOMPLETE, true, Url("index.html")},
    };
    const auto& events = host_.sink.events;
    // Equal sizes are required first: the loop indexes both lists, and a surplus event must fail
    // the test as well.
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_TRUE(events[i].layoutOk);
        EXPECT_EQ(events[i].id, expected[i].id);
        EXPECT_EQ(events[i].top, expected[i].top);
        EXPECT_EQ(events[i].url, expected[i].url);
    }
    // pDisp of the frame's completion is the frame's own browser object.
    EXPECT_EQ(events[4].context, Url("frame.html"));
    // The frame navigated last, yet the control's address stays that of the top page.
    EXPECT_EQ(host_.LocationUrl(), Url("index.html"));
    EXPECT_TRUE(host_.GetSilentByDispatch());

    IDispatch* document = nullptr;
    ASSERT_EQ(host_.browser()->get_Document(&document), S_OK);
    ASSERT_NE(document, nullptr);
    ICustomDoc* custom = nullptr;
    // A host sets its UI handler through ICustomDoc, so the document must offer it. This is EXPECT
    // rather than ASSERT so that a failure still reaches the Release() of the document.
    EXPECT_EQ(document->QueryInterface(__uuidof(ICustomDoc), reinterpret_cast<void**>(&custom)),
              S_OK);
    if (custom)
        custom->Release();
    document->Release();

    wchar_t title[64] = {};
    GetWindowTextW(host_.ControlWindow(), title, 64);
    EXPECT_STREQ(title, L"Stand-in test page");
    EXPECT_NE(host_.FrameWindow(0), nullptr);

    // The whole log is compared, order included. Only the host's own calls write a "navigate"
    // line; the frame's load starts with "before-navigate". The value 0xc is
    // DOCHOSTUIFLAG_NO3DBORDER (4) plus DOCHOSTUIFLAG_SCROLL_NO (8), asked for once by the page
    // and once by its frame.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "navigate about:blank",
                              "before-navigate about:blank cancelled=0",
                              "silent 1",
                              "navigate " + U("index.html"),
                              "before-navigate " + U("index.html") + " cancelled=0",
                              "navigate-complete " + U("index.html") + " frame=0",
                              "ui-handler " + U("index.html"),
                              "host-info 0xc",
                              "before-navigate " + U("frame.html") + " cancelled=0",
                              "navigate-complete " + U("frame.html") + " frame=1",
                              "ui-handler " + U("frame.html"),
                              "host-info 0xc",
                              "document-complete " + U("frame.html"),
                              "document-complete " + U("index.html"),
                          }));
}

TEST_F(StandinBrowserTest, SilentGoesBothWaysThroughDispatch) {
    ASSERT_EQ(host_.PutSilentByDispatch(true), S_OK);
    EXPECT_TRUE(host_.GetSilentByDispatch());
    ASSERT_EQ(host_.PutSilentByDispatch(false), S_OK);
    EXPECT_FALSE(host_.GetSilentByDispatch());
    // Exactly two lines: setting the property is logged, reading it back is not.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"silent 1", "silent 0"}));
}

TEST_F(StandinBrowserTest, CancelledBeforeNavigate2KeepsThePage) {
    LoadIndex();
    // Set after LoadIndex() and limited to one address, so neither the first load nor the
    // about:blank of Settle() is cancelled.
    host_.answers.cancelNavigation = [this](const std::wstring& url) {
        return url == Url("next.html");
    };
    size_t from = host_.sink.events.size();
    ASSERT_TRUE(host_.Command("click next.html"));
    ASSERT_TRUE(host_.WaitForEvent(from, DISPID_BEFORENAVIGATE2, Url("next.html"), true));
    // That something did not happen can be checked only when the control is done with the click;
    // without this the count could be 0 just because it was read too early.
    Settle();
    EXPECT_EQ(host_.Count(DISPID_NAVIGATECOMPLETE2, Url("next.html")), 0);
    EXPECT_TRUE(WaitForLogLine("before-navigate " + U("next.html") + " cancelled=1"));
}

// A click follows the link where it is: on the page, or inside the frame.
struct ClickCase {
    const char* name;
    bool absolute;  // the command names the resolved address instead of the href
    const char* href;
    bool inFrame;
};

// StandinBrowserTest is a plain fixture, so the parameter comes from WithParamInterface as a
// second base.
class ClickTest : public StandinBrowserTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickTest, FollowsTheLink) {
    const ClickCase& c = GetParam();
    LoadIndex();
    size_t from = host_.sink.events.size();
    std::string target = c.absolute ? U(c.href) : std::string(c.href);
    ASSERT_TRUE(host_.Command("click " + target));
    // The last argument asks for a top-level event, so a click in the frame must end in a
    // completion that belongs to the frame.
    ASSERT_TRUE(host_.WaitForEvent(from, DISPID_DOCUMENTCOMPLETE, Url(c.href), !c.inFrame));
    const auto& events = host_.sink.events;
    // BeforeNavigate2, NavigateComplete2 and DocumentComplete make at least three events; the
    // check also guards the indexing below.
    ASSERT_GE(events.size(), from + 3);
    EXPECT_EQ(events[from].id, DISPID_BEFORENAVIGATE2);
    EXPECT_EQ(events[from].top, !c.inFrame);
    EXPECT_EQ(events[from + 1].id, DISPID_NAVIGATECOMPLETE2);
    EXPECT_EQ(events[from + 1].url, Url(c.href));
    // A link followed inside the frame changes the frame only, so the control still reports
    // index.html.
    EXPECT_EQ(host_.LocationUrl(), c.inFrame ? Url("index.html") : Url(c.href));
    EXPECT_TRUE(
        WaitForLogLine("navigate-complete " + U(c.href) + (c.inFrame ? " frame=1" : " frame=0")));
    if (c.inFrame) {
        // Only the frame's document completes; the page's stays as it was.
        EXPECT_EQ(host_.Count(DISPID_DOCUMENTCOMPLETE, Url("index.html")), 1);
    }
}

// The first two rows follow the same link, named once as the page writes it and once by its
// resolved address.
INSTANTIATE_TEST_SUITE_P(Links, ClickTest,
                         ::testing::Values(ClickCase{"PageLinkByHref", false, "next.html", false},
                                           ClickCase{"PageLinkByAddress", true, "next.html", false},
                                           ClickCase{"FrameLink", false, "frame-next.html", true}),
                         [](const ::testing::TestParamInfo<ClickCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(StandinBrowserTest, UnknownCommandsAndLinksAreRefused) {
    LoadIndex();
    // In order: a link that the page lacks, a click without a link, a right click on an address
    // that is not loaded, an unknown word and an empty command. Unlike "click", "rclick" may stand
    // alone and then means the page.
    for (const char* command :
         {"click missing.html", "click", "rclick http://127.0.0.1:1/x", "dance", ""}) {
        EXPECT_FALSE(host_.Command(command)) << command;
    }
}

TEST_F(StandinBrowserTest, RealLeftClickOnALinkFollowsIt) {
    size_t from = host_.sink.events.size();
    ASSERT_EQ(host_.NavigateByDispatch(Url("link-only.html")), S_OK);
    ASSERT_TRUE(host_.WaitForEvent(from, DISPID_DOCUMENTCOMPLETE, Url("link-only.html"), true));
    // Moved past the first load, so that only events caused by the mouse click can satisfy the
    // wait below.
    from = host_.sink.events.size();
    // The only line of the page, a margin in from the corner.
    testdriver::PostLButton(host_.ControlWindow(), WM_LBUTTONDOWN, 14, 14);
    // The release is at the same point as the press, so together they form a click on the link.
    testdriver::PostLButton(host_.ControlWindow(), WM_LBUTTONUP, 14, 14);
    EXPECT_TRUE(host_.WaitForEvent(from, DISPID_NAVIGATECOMPLETE2, Url("next.html"), true));
}

struct NewWindowCase {
    const char* name;
    bool cancel;
};

class NewWindowTest : public StandinBrowserTest,
                      public ::testing::WithParamInterface<NewWindowCase> {};

TEST_P(NewWindowTest, BlankTargetRaisesNewWindow3AndLeavesThePage) {
    LoadIndex();
    host_.answers.cancelNewWindow = GetParam().cancel;
    size_t from = host_.sink.events.size();
    ASSERT_TRUE(host_.Command("click popup.html"));
    ASSERT_TRUE(testdriver::WaitUntil(
        [&] { return host_.Count(DISPID_NEWWINDOW3, Url("popup.html")) == 1; }, kTimeoutMs));
    // The first event after the command must already be NewWindow3; a BeforeNavigate2 ahead of it
    // would land at this index and fail the checks below.
    const BrowserEvent& e = host_.sink.events[from];
    EXPECT_TRUE(e.layoutOk);
    EXPECT_EQ(e.context, Url("index.html"));
    EXPECT_EQ(e.flags, 0x6u);  // NWMF_USERINITED | NWMF_FIRST
    Settle();
    // Holds for both answers: even when the host allows the new window, this control does not load
    // the address itself.
    EXPECT_EQ(host_.Count(DISPID_BEFORENAVIGATE2, Url("popup.html")), 0);
    EXPECT_TRUE(WaitForLogLine("new-window " + U("popup.html") +
                               " cancelled=" + (GetParam().cancel ? "1" : "0")));
}

INSTANTIATE_TEST_SUITE_P(Answers, NewWindowTest,
                         ::testing::Values(NewWindowCase{"Cancelled", true},
                                           NewWindowCase{"Allowed", false}),
                         [](const ::testing::TestParamInfo<NewWindowCase>& info) {
                             return std::string(info.param.name);
                         });

// The handler decides first; the control's own menu shows only without one or when it
// declines.
struct MenuCase {
    const char* name;
    bool installHandler;
    // S_OK means that the handler has dealt with the menu, S_FALSE that it leaves it to the
    // control. Without a handler the value is not used.
    HRESULT answer;
    bool inFrame;
    bool ownMenu;
};

class ContextMenuTest : public StandinBrowserTest,
                        public ::testing::WithParamInterface<MenuCase> {};

TEST_P(ContextMenuTest, HandlerAnswersFirst) {
    const MenuCase& c = GetParam();
    // The answers must be in place before the load, because the handler is installed while the
    // page and its frame load.
    host_.answers.installHandler = c.installHandler;
    host_.answers.contextMenuAnswer = c.answer;
    LoadIndex();
    ASSERT_TRUE(host_.Command(c.inFrame ? "rclick " + U("frame.html") : std::string("rclick")));
    std::string line = std::string("context-menu shown=") + (c.ownMenu ? "1" : "0");
    ASSERT_TRUE(WaitForLogLine(line));
    EXPECT_EQ(host_.handler.contextMenus, c.installHandler ? 1 : 0);
    // The lookup covers top-level windows only. The null test comes first, so a menu that was
    // never created counts as not shown.
    HWND menu = FindWindowW(kMenuClass, nullptr);
    EXPECT_EQ(menu != nullptr && IsWindowVisible(menu), c.ownMenu);

    // A right button released over the page takes the same way.
    HWND target = c.inFrame ? host_.FrameWindow(0) : host_.ControlWindow();
    // Posted rather than sent, so it arrives through the message queue like real input; the point
    // is in client coordinates of the page or the frame.
    PostMessageW(target, WM_RBUTTONUP, 0, MAKELPARAM(20, 20));
    // The command above already wrote this line once, so the second occurrence is the one to wait
    // for.
    ASSERT_TRUE(WaitForLogLine(line, 2));
    EXPECT_EQ(host_.handler.contextMenus, c.installHandler ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, ContextMenuTest,
    ::testing::Values(MenuCase{"HandlerTakesIt", true, S_OK, false, false},
                      MenuCase{"HandlerDeclines", true, S_FALSE, false, true},
                      MenuCase{"NoHandler", false, S_OK, false, true},
                      MenuCase{"FrameHandlerTakesIt", true, S_OK, true, false},
                      MenuCase{"FrameHandlerDeclines", true, S_FALSE, true, true}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

// The border is read from WS_EX_CLIENTEDGE and the scroll bar from WS_VSCROLL, each expected to be
// the same on the page's window and on the frame's.
struct ChromeCase {
    const char* name;
    bool installHandler;
    DWORD flags;
    bool border;
    bool scrollBar;
};

class ChromeTest : public StandinBrowserTest, public ::testing::WithParamInterface<ChromeCase> {};

TEST_P(ChromeTest, HostInfoFlagsDecideBorderAndScrollBars) {
    const ChromeCase& c = GetParam();
    host_.answers.installHandler = c.installHandler;
    host_.answers.hostFlags = c.flags;
    LoadIndex();
    for (HWND w : {host_.ControlWindow(), host_.FrameWindow(0)}) {
        ASSERT_NE(w, nullptr);
        EXPECT_EQ((GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0, c.border);
        EXPECT_EQ((GetWindowLongW(w, GWL_STYLE) & WS_VSCROLL) != 0, c.scrollBar);
    }
    if (c.installHandler) {
        char line[32];
        // Lower-case hex without padding, as in the log: both flags give "host-info 0xc" and no
        // flags give "host-info 0x0". Eight digits at most make 20 characters, which fit the
        // buffer.
        std::snprintf(line, sizeof(line), "host-info 0x%lx", static_cast<unsigned long>(c.flags));
        EXPECT_TRUE(WaitForLogLine(line));
        EXPECT_EQ(host_.handler.hostInfos, 2);  // the page and its frame
    }
}

// Having no handler and having one that returns no flags must look the same: border and scroll bar
// both present. Each flag then takes away one of the two without touching the other.
INSTANTIATE_TEST_SUITE_P(
    Flags, ChromeTest,
    ::testing::Values(ChromeCase{"NoHandler", false, 0, true, true},
                      ChromeCase{"NoFlags", true, 0, true, true},
                      ChromeCase{"No3DBorder", true, DOCHOSTUIFLAG_NO3DBORDER, false, true},
                      ChromeCase{"ScrollNo", true, DOCHOSTUIFLAG_SCROLL_NO, true, false},
                      ChromeCase{"Both", true, DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO,
                                 false, false}),
    [](const ::testing::TestParamInfo<ChromeCase>& info) { return std::string(info.param.name); });

TEST_F(StandinBrowserTest, FramesWithinFramesStopAtTheDepthLimit) {
    size_t from = host_.sink.events.size();
    ASSERT_EQ(host_.NavigateByDispatch(Url("self.html")), S_OK);
    ASSERT_TRUE(host_.WaitForEvent(from, DISPID_DOCUMENTCOMPLETE, Url("self.html"), true));
    int frames = 0;
    // Each comparison adds 0 or 1, so this counts the completed navigations of frames and leaves
    // out the top page.
    for (const BrowserEvent& e : host_.sink.events)
        frames += e.id == DISPID_NAVIGATECOMPLETE2 && !e.top;
    EXPECT_EQ(frames, 3);
    // The top page and its three nested frames share one address: 1 + 3 = 4 completions. The top
    // page completes last, so after the wait above the others are already recorded.
    EXPECT_EQ(host_.Count(DISPID_DOCUMENTCOMPLETE, Url("self.html")), 4);
}

// Addresses the control cannot load (a game link, a dead server) end in NavigateError and
// never complete; the game link reaches the host unchanged first.
TEST_F(StandinBrowserTest, UnloadableAddressesReportNavigateError) {
    // The first address has a scheme that the control does not load; the second is well formed,
    // but the connection to it fails.
    const std::wstring urls[] = {
        L"client://loadgame|abc",
        L"http://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/index.html",
    };
    for (const std::wstring& url : urls) {
        SCOPED_TRACE(Narrow(url));
        size_t from = host_.sink.events.size();
        ASSERT_EQ(host_.NavigateByDispatch(url), S_OK);
        ASSERT_TRUE(host_.WaitForEvent(from, DISPID_NAVIGATEERROR, url, true));
        // The first event of each attempt is BeforeNavigate2 with the address exactly as passed
        // in, so the host sees it before the load fails.
        EXPECT_EQ(host_.sink.events[from].id, DISPID_BEFORENAVIGATE2);
        EXPECT_EQ(host_.sink.events[from].url, url);
        EXPECT_EQ(host_.Count(DISPID_NAVIGATECOMPLETE2, url), 0);
    }
}

// The launcher closes its window, and with it the control, from inside BeforeNavigate2.
TEST_F(StandinBrowserTest, HostMayDropTheControlInsideBeforeNavigate2) {
    LoadIndex();
    // Installed after LoadIndex() and tied to one address, so the control is dropped by the click
    // and not by the first load.
    host_.answers.duringBeforeNavigate = [this](const std::wstring& url) {
        if (url == Url("next.html"))
            host_.Destroy();
    };
    ASSERT_TRUE(host_.Command("click next.html"));
    // The control is still running its own event call when the host lets go of it, so its last
    // releases may come later; the test waits for the DLL to become idle before it reads the
    // counts.
    ASSERT_TRUE(testdriver::WaitUntil(ControlDllIdle, kTimeoutMs));
    EXPECT_EQ(host_.sink.refs(), 0u);
    EXPECT_EQ(host_.handler.refs(), 0u);
    // Destroy() is called again in TearDown, but at this point the control must have been
    // deactivated exactly once.
    EXPECT_EQ(host_.site.inPlaceDeactivations, 1);
}

TEST_F(StandinBrowserTest, ClosingReleasesEverything) {
    LoadIndex();
    host_.Destroy();
    // There is no wait here: outside an event, Destroy() must have released everything by the time
    // it returns. A count above zero would mean that the control still holds the host's sink or
    // handler.
    EXPECT_TRUE(ControlDllIdle());
    EXPECT_EQ(host_.sink.refs(), 0u);
    EXPECT_EQ(host_.handler.refs(), 0u);
}

}  // namespace
