// The ActiveX container against a control that records what the host does: creation and
// in-place activation inside the host window, layout and visibility through the host,
// teardown in order with every reference returned, clean failures, events routed by
// control id, dispatch calls and their HRESULTs, and keys with the control's
// accelerators in the dialog's pre-translation chain. The system's WebBrowser shows
// that any event interface connects.
#include <gtest/gtest.h>

#include <windows.h>
#include <exdisp.h>
#include <exdispid.h>
#include <olectl.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/testdriver.h"
#include "ui/ax_host.h"
#include "ui/tests/fake_control.h"
#include "ui/tests/pump.h"
#include "ui/tests/scripted_dialog.h"

namespace {

using uitest::FakeControl;
using uitest::FakeControlClass;
using uitest::FakeMode;
using uitest::kFakeControlClassId;
using uitest::kFakeEventsIid;
using uitest::PumpUntil;

// The comma expression runs UseUnmanagedWindows while the globals are initialised, before a test
// makes its first window. The true only gives the constant a value to hold.
const bool g_unmanaged = (testdriver::UseUnmanagedWindows(), true);

constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE;
constexpr DISPID kSomeEvent = 7;
// A second id, so that one control can have a handler for an event that the other lacks.
constexpr DISPID kOtherEvent = 8;

// Walks the sibling chain and counts direct children only; the control's own window, a grandchild
// of the dialog, doesn't add to it.
int ChildCount(HWND parent) {
    int n = 0;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        ++n;
    }
    return n;
}

SIZE ClientSize(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// Sets up OLE, then the fake's class, then a visible dialog, and takes them down in reverse. A
// CAxHost local to a test body is destroyed before TearDown runs, so its control is released while
// all three still exist.
class AxHost : public ::testing::Test {
protected:
    void SetUp() override {
        // S_FALSE, for a thread already initialised, passes too and needs its OleUninitialize just
        // the same. A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        fakes_ = std::make_unique<FakeControlClass>();
        ASSERT_TRUE(dialog_.Create());
        dialog_.ShowWindow(SW_SHOW);
    }
    void TearDown() override {
        dialog_.DestroyWindow();
        fakes_.reset();
        OleUninitialize();
    }

    // A fake hosted in the dialog with its events connected.
    FakeControl* Host(ui::CAxHost& host, UINT id, const RECT& rect = RECT{10, 10, 210, 110}) {
        // Null means that either step failed. When only ConnectEvents fails, the control stays
        // created in host. Callers don't release the returned pointer, so it is good only while
        // something else keeps the fake alive.
        if (!host.CreateControl(kFakeControlClassId, L"fake host", kChildStyle, rect, &dialog_,
                                id) ||
            FAILED(host.ConnectEvents(kFakeEventsIid))) {
            return nullptr;
        }
        return FakeControlClass::From(host.GetControlUnknown());
    }

    std::unique_ptr<FakeControlClass> fakes_;
    uitest::ScriptedDialog dialog_;
};

TEST_F(AxHost, CreatesTheControlInPlaceInsideTheHostWindow) {
    ui::CAxHost host;
    FakeControl* fake = Host(host, 170);
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(dialog_.GetDlgItem(170), host.hWnd_);
    EXPECT_EQ(host.GetControlId(), 170u);
    EXPECT_EQ(host.GetWindowText(), L"fake host");
    HWND control = host.GetControlWindow();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(fake->Window(), control);
    EXPECT_EQ(GetParent(control), host.hWnd_);
    // The default rect runs from 10,10 to 210,110, so the control has to fill 200 by 100.
    EXPECT_EQ(ClientSize(control).cx, 200);
    EXPECT_EQ(ClientSize(control).cy, 100);
    // The site comes first when the control asks for it, then in-place activation.
    std::vector<std::string> want = {"SetClientSite", "DoVerb -5", "Advise"};
    EXPECT_EQ(FakeControlClass::Log(), want);
}

TEST_F(AxHost, AmbientPropertiesSayUserMode) {
    ui::CAxHost host;
    ASSERT_NE(Host(host, 170), nullptr);
    ui::CVariant value;
    // Each call passes an ambient property id to the fake and reads back the value expected from
    // the host: user mode true, UI dead false.
    ASSERT_EQ(
        host.InvokeMethod(uitest::kFakeAmbient, {ui::CVariant(DISPID_AMBIENT_USERMODE)}, &value),
        S_OK);
    bool userMode = false;
    ASSERT_EQ(value.ToBool(userMode), S_OK);
    EXPECT_TRUE(userMode);
    ASSERT_EQ(
        host.InvokeMethod(uitest::kFakeAmbient, {ui::CVariant(DISPID_AMBIENT_UIDEAD)}, &value),
        S_OK);
    // userMode is still true from the check above, so a false below shows that this conversion
    // really wrote it.
    EXPECT_EQ(value.ToBool(userMode), S_OK);
    EXPECT_FALSE(userMode);
    // An ambient id that the host doesn't serve has to give an error, not an empty value with
    // S_OK.
    EXPECT_EQ(host.InvokeMethod(uitest::kFakeAmbient, {ui::CVariant(-5512)}, &value),
              DISP_E_MEMBERNOTFOUND);
}

TEST_F(AxHost, MoveAndShowGoThroughTheHostWindow) {
    ui::CAxHost host;
    ASSERT_NE(Host(host, 170), nullptr);
    HWND control = host.GetControlWindow();
    // The last two arguments are width and height, unlike the right and bottom of the creation
    // rect. Read as edges they would give 280 by 120 instead of the expected 300 by 150.
    host.MoveWindow(20, 30, 300, 150);
    EXPECT_EQ(ClientSize(control).cx, 300);
    EXPECT_EQ(ClientSize(control).cy, 150);
    host.ShowWindow(SW_HIDE);
    // IsWindowVisible also looks at the ancestors, so hiding the host window is enough. For the
    // same reason the check after SW_SHOW needs the dialog that SetUp made visible.
    EXPECT_FALSE(IsWindowVisible(control));
    host.ShowWindow(SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(control));
}

// Every way a control goes ends the same: events disconnected, deactivated, closed, the
// site cleared and every reference returned (the fake is freed).
struct TeardownCase {
    const char* name;
    // Takes the unique_ptr by reference, so that a case can delete the host itself and leave the
    // pointer null.
    void (*teardown)(std::unique_ptr<ui::CAxHost>& host, uitest::ScriptedDialog& dialog);
    // True for DestroyControl alone, which removes the control but keeps its host window; the
    // other three ways take the window along.
    bool hostWindowStays;
};

class AxHostTeardown : public AxHost, public ::testing::WithParamInterface<TeardownCase> {};

TEST_P(AxHostTeardown, DisconnectsClosesClearsTheSiteAndReleasesEverything) {
    auto host = std::make_unique<ui::CAxHost>();
    FakeControl* fake = Host(*host, 170);
    ASSERT_NE(fake, nullptr);
    // Both handles are saved now, because after the teardown the host may be gone and the fake is
    // freed.
    HWND control = host->GetControlWindow();
    HWND hostWindow = host->hWnd_;
    // UI-active, so that the control also holds the frame and the host its active object.
    ::SetFocus(hostWindow);
    // The focus was given to the host window, so this also checks that the host passes it on to
    // the control.
    ASSERT_EQ(::GetFocus(), control);
    // Drops the entries of creation and activation, so that the comparison below covers the
    // teardown calls alone, in their exact order.
    FakeControlClass::Log().clear();

    GetParam().teardown(host, dialog_);

    std::vector<std::string> want = {"Unadvise", "UIDeactivate", "InPlaceDeactivate", "Close",
                                     "SetClientSite null"};
    EXPECT_EQ(FakeControlClass::Log(), want);
    // This is the leak check: a single reference left behind would keep the fake alive and
    // counted. From here on the fake pointer must not be used.
    EXPECT_EQ(FakeControlClass::LiveObjects(), 0);
    EXPECT_FALSE(IsWindow(control));
    EXPECT_EQ(IsWindow(hostWindow) != FALSE, GetParam().hostWindowStays);
    // Null in the HostDeleted case. In the others the host object outlives its control and has to
    // answer as an empty one, with E_POINTER for calls.
    if (host) {
        EXPECT_EQ(host->GetControlUnknown(), nullptr);
        EXPECT_EQ(host->GetControlWindow(), nullptr);
        EXPECT_EQ(host->InvokeMethod(uitest::kFakeEcho, {ui::CVariant(L"x")}), E_POINTER);
    }
}

// The last argument turns each row's name into the end of the test's name, so names must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Ways, AxHostTeardown,
    ::testing::Values(
        TeardownCase{
            "DestroyControl",
            [](std::unique_ptr<ui::CAxHost>& h, uitest::ScriptedDialog&) { h->DestroyControl(); },
            true},
        TeardownCase{
            "HostWindowDestroyed",
            [](std::unique_ptr<ui::CAxHost>& h, uitest::ScriptedDialog&) { h->DestroyWindow(); },
            false},
        TeardownCase{
            "DialogDestroyed",
            [](std::unique_ptr<ui::CAxHost>&, uitest::ScriptedDialog& d) { d.DestroyWindow(); },
            false},
        TeardownCase{"HostDeleted",
                     [](std::unique_ptr<ui::CAxHost>& h, uitest::ScriptedDialog&) { h.reset(); },
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// One row per cause: either the class id can't be created, or the class is fine and the mode makes
// the control refuse.
struct FailureCase {
    const char* name;
    CLSID clsid;
    FakeMode mode;
};

class AxHostFailure : public AxHost, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AxHostFailure, CreationFailsWithNothingLeftBehind) {
    FakeControlClass::SetMode(GetParam().mode);
    // Counted beforehand and compared afterwards, so the check holds whatever children the dialog
    // already has. A host window left over from the failed creation would make it one more.
    int children = ChildCount(dialog_.hWnd_);
    ui::CAxHost host;
    EXPECT_FALSE(
        host.CreateControl(GetParam().clsid, L"", kChildStyle, RECT{0, 0, 50, 50}, &dialog_, 170));
    EXPECT_EQ(host.hWnd_, nullptr);
    EXPECT_EQ(host.GetControlUnknown(), nullptr);
    EXPECT_EQ(ChildCount(dialog_.hWnd_), children);
    EXPECT_EQ(FakeControlClass::LiveObjects(), 0);
    EXPECT_EQ(host.InvokeMethod(uitest::kFakeEcho), E_POINTER);
    // The object can try again.
    FakeControlClass::SetMode(FakeMode::Normal);
    // Uses the fake's class id instead of the row's, since an unregistered class would fail again.
    // Success shows that the failed attempt left the same host object ready for creation.
    EXPECT_TRUE(host.CreateControl(kFakeControlClassId, L"", kChildStyle, RECT{0, 0, 50, 50},
                                   &dialog_, 170));
}

INSTANTIATE_TEST_SUITE_P(
    Causes, AxHostFailure,
    ::testing::Values(
        // {6A3C1F0E-2B1D-4E57-9C11-5B0D7E2A9FFF}: registered nowhere.
        FailureCase{"ClassNotRegistered",
                    {0x6A3C1F0E, 0x2B1D, 0x4E57, {0x9C, 0x11, 0x5B, 0x0D, 0x7E, 0x2A, 0x9F, 0xFF}},
                    FakeMode::Normal},
        FailureCase{"ActivationRefused", kFakeControlClassId, FakeMode::RefuseActivation}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AxHost, ControlWithoutEventsStillExists) {
    FakeControlClass::SetMode(FakeMode::NoEvents);
    ui::CAxHost host;
    // Calls CreateControl directly, because Host returns null when the events can't be connected,
    // and that is the expected outcome here. The failed connection must not take the control down.
    ASSERT_TRUE(host.CreateControl(kFakeControlClassId, L"", kChildStyle, RECT{0, 0, 50, 50},
                                   &dialog_, 170));
    EXPECT_EQ(host.ConnectEvents(kFakeEventsIid), E_NOINTERFACE);
    EXPECT_NE(host.GetControlWindow(), nullptr);
}

TEST_F(AxHost, EventsReachOnlyTheHandlerOfTheirControlId) {
    ui::CAxHost a, b;
    FakeControl* fakeA = Host(a, 170, RECT{0, 0, 100, 100});
    FakeControl* fakeB = Host(b, 500, RECT{100, 0, 200, 100});
    ASSERT_TRUE(fakeA && fakeB);
    // Both hosts share this one map, so only the control id tells their events apart.
    ui::CAxEventMap events;
    a.SetEventTarget(&events);
    b.SetEventTarget(&events);
    std::vector<std::wstring> seen;
    // String(0) is the first argument as the event declares it, although DISPPARAMS stores
    // arguments last to first: raising first and second has to log "170:first,second".
    events.On(170, kSomeEvent, [&](const ui::CAxEventArgs& args) {
        seen.push_back(L"170:" + args.String(0) + L"," + args.String(1));
    });
    events.On(500, kSomeEvent, [&](const ui::CAxEventArgs& args) {
        seen.push_back(L"500:" + args.String(0) + L"," + args.String(1));
    });
    events.On(500, kOtherEvent, [&](const ui::CAxEventArgs& args) {
        seen.push_back(L"500 other:" + args.String(0));
    });

    EXPECT_EQ(fakeA->Raise(kSomeEvent, {L"first", L"second"}), S_OK);
    EXPECT_EQ(fakeB->Raise(kSomeEvent, {L"命令", L""}), S_OK);
    // The map has this event for 500 but not for 170, so the pair of ids finds no handler. The
    // result differs from that of a host without a target, which answers S_OK below.
    EXPECT_EQ(fakeA->Raise(kOtherEvent, {L"not for 170"}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(fakeB->Raise(kOtherEvent, {L"x"}), S_OK);
    std::vector<std::wstring> want = {L"170:first,second", L"500:命令,", L"500 other:x"};
    EXPECT_EQ(seen, want);

    // No target: events are dropped.
    a.SetEventTarget(nullptr);
    EXPECT_EQ(fakeA->Raise(kSomeEvent, {L"a", L"b"}), S_OK);
    EXPECT_EQ(seen.size(), want.size());
}

TEST_F(AxHost, HandlerMayDestroyItsOwnControl) {
    ui::CAxHost host;
    FakeControl* fake = Host(host, 170);
    ASSERT_NE(fake, nullptr);
    ui::CAxEventMap events;
    host.SetEventTarget(&events);
    int calls = 0;
    events.On(170, kSomeEvent, [&](const ui::CAxEventArgs&) {
        ++calls;
        // Runs while the fake is still inside Raise, so the host and its sink have to survive
        // being torn down in the middle of their own call.
        host.DestroyWindow();
    });
    // Without this extra reference the handler's DestroyWindow would free the fake, and the rest
    // of Raise and the checks below would use a dead object.
    fake->AddRefForTest();
    EXPECT_EQ(fake->Raise(kSomeEvent, {}), S_OK);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(host.GetControlUnknown(), nullptr);
    EXPECT_EQ(fake->Connections(), 0);
    // A late event from the control goes nowhere.
    EXPECT_EQ(fake->Raise(kSomeEvent, {}), S_OK);
    EXPECT_EQ(calls, 1);
    fake->ReleaseForTest();
    EXPECT_EQ(FakeControlClass::LiveObjects(), 0);
}

TEST_F(AxHost, DispatchCallsReturnTheControlsResult) {
    ui::CAxHost host;
    ASSERT_NE(Host(host, 170), nullptr);
    ui::CVariant result;
    ASSERT_EQ(
        host.InvokeMethod(uitest::kFakeEcho, {ui::CVariant(L"<invoke name=\"x\"/>")}, &result),
        S_OK);
    std::wstring text;
    ASSERT_EQ(result.ToString(text), S_OK);
    EXPECT_EQ(text, L"<invoke name=\"x\"/>");

    // The next four calls each fail differently, and the caller must see which: the method's own
    // HRESULT, the scode of a raised exception, an unknown id, and a missing argument.
    EXPECT_EQ(host.InvokeMethod(uitest::kFakeFail), E_ACCESSDENIED);
    EXPECT_EQ(host.InvokeMethod(uitest::kFakeThrow), E_ABORT);  // the exception's scode
    EXPECT_EQ(host.InvokeMethod(0x4242), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(host.InvokeMethod(uitest::kFakeEcho), DISP_E_BADPARAMCOUNT);

    ASSERT_EQ(host.PutProperty(uitest::kFakeValue, ui::CVariant(42)), S_OK);
    ui::CVariant value;
    ASSERT_EQ(host.GetProperty(uitest::kFakeValue, value), S_OK);
    long n = 0;
    ASSERT_EQ(value.ToLong(n), S_OK);
    EXPECT_EQ(n, 42);
    bool b = false;
    // The same 42 read as a flag: a nonzero number converts to true.
    EXPECT_EQ(value.ToBool(b), S_OK);
    EXPECT_TRUE(b);
    EXPECT_TRUE(FAILED(ui::CVariant(L"not a number").ToLong(n)));
}

// Keys posted to the control's window pass the dialog's pre-translation: the dialog's
// own filter first, then the control's accelerators, then the control's window.
TEST_F(AxHost, KeysReachTheControlAfterTheDialogAndTheAccelerators) {
    ui::CAxHost host;
    FakeControl* fake = Host(host, 170);
    ASSERT_NE(fake, nullptr);
    std::vector<WPARAM> filtered;
    dialog_.preTranslate = [&](uitest::ScriptedDialog& d, MSG* msg) -> BOOL {
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_F5) {
            filtered.push_back(msg->wParam);
            // TRUE ends the handling of F5 here, so neither the accelerators nor the control's
            // window gets it.
            return TRUE;
        }
        return d.DefaultPreTranslate(msg);
    };
    ::SetFocus(host.hWnd_);
    ASSERT_EQ(::GetFocus(), host.GetControlWindow());
    // Four keys with three destinations: F5 stops in the filter, the accelerator key in the
    // control's accelerators, and A and B go through to its window.
    for (UINT key : {UINT{'A'}, UINT{VK_F5}, UINT{uitest::kFakeAcceleratorKey}, UINT{'B'}}) {
        testdriver::PostKey(::GetFocus(), key);
    }
    // Posted messages arrive in order and B is the last, so once the control has two keys, the F5
    // and the accelerator key before it have been dealt with.
    ASSERT_TRUE(PumpUntil([&] { return fake->Keys().size() >= 2; }));
    EXPECT_EQ(fake->Keys(), (std::vector<UINT>{'A', 'B'}));
    EXPECT_EQ(fake->Accelerators(), (std::vector<UINT>{uitest::kFakeAcceleratorKey}));
    EXPECT_EQ(filtered, (std::vector<WPARAM>{VK_F5}));
}

// The system's WebBrowser: created by class id, its DWebBrowserEvents2 connected like
// any other event interface, BeforeNavigate2 delivered with its arguments and its Cancel
// flag honoured.
TEST_F(AxHost, HostsTheWebBrowserWithItsEventInterface) {
    ui::CAxHost host;
    if (!host.CreateControl(CLSID_WebBrowser, L"", kChildStyle, RECT{0, 0, 300, 200}, &dialog_,
                            150)) {
        // A system without the control skips the test, so a failed creation here doesn't count as
        // a failure.
        GTEST_SKIP() << "no WebBrowser control in this prefix";
    }
    ASSERT_EQ(host.ConnectEvents(DIID_DWebBrowserEvents2), S_OK);
    ui::CAxEventMap events;
    host.SetEventTarget(&events);
    std::wstring url;
    events.On(150, DISPID_BEFORENAVIGATE2, [&](const ui::CAxEventArgs& args) {
        url = args.String(1);  // pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel
        // Index 6 is Cancel, an argument passed by reference: setting it stops the navigation
        // before the address is contacted.
        EXPECT_TRUE(args.SetBoolRef(6, true));
    });
    const wchar_t kUrl[] = L"http://127.0.0.1:9/blocked";
    EXPECT_EQ(host.InvokeMethod(0x68 /* Navigate */, {ui::CVariant(kUrl)}), S_OK);
    // The event may come only after Navigate has returned, so messages are pumped until the
    // handler has stored the URL.
    EXPECT_TRUE(PumpUntil([&] { return !url.empty(); }));
    EXPECT_EQ(url, kUrl);
}

}  // namespace
