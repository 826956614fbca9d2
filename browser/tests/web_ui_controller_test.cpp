// The UI controller's COM answers without a control: its interface, its reference count
// (freed by the last Release), the host flags it asks for and the events it refuses.
#include <gtest/gtest.h>

#include <windows.h>

#include "browser/web_browser.h"
#include "browser/web_browser_ex.h"
#include "browser/web_ui_controller.h"

namespace {

// A controller that says when it is freed.
class WatchedController : public CWebUIController {
public:
    explicit WatchedController(bool* freed) : freed_(freed) {}

protected:
    ~WatchedController() override { *freed_ = true; }

private:
    bool* freed_;
};

// The test's own reference, released at the end of the scope.
struct HeldController {
    CWebUIController* object = new CWebUIController;
    ~HeldController() { object->Release(); }
};

TEST(WebUIController, AnswersItsHandlerInterfaceAndIsFreedByTheLastRelease) {
    bool freed = false;
    CWebUIController& controller = *new WatchedController(&freed);
    struct Case {
        IID iid;
        void* expected;
    };
    const Case cases[] = {
        {IID_IDocHostUIHandler, static_cast<IDocHostUIHandler*>(&controller)},
        {IID_IUnknown, static_cast<IDocHostUIHandler*>(&controller)},
    };
    ULONG expectedRefs = 1;  // the creator's
    EXPECT_EQ(controller.References(), expectedRefs);
    for (const Case& c : cases) {
        void* out = nullptr;
        EXPECT_EQ(controller.QueryInterface(c.iid, &out), S_OK);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(controller.References(), ++expectedRefs);
    }
    // The events reach it through its host's sink, so it is no event sink of its own.
    for (const IID& iid : {kWebBrowserEventsIid, IID_IDispatch, IID_IOleClientSite}) {
        void* out = &controller;
        EXPECT_EQ(controller.QueryInterface(iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(controller.References(), expectedRefs);
    }
    for (ULONG i = expectedRefs; i > 1; --i) {
        EXPECT_EQ(controller.Release(), i - 1);
        EXPECT_FALSE(freed);
    }
    // The last reference, held by a page's document after its browser went, frees it.
    EXPECT_EQ(controller.Release(), 0u);
    EXPECT_TRUE(freed);
}

TEST(WebUIController, HostFlagsFollowBorderAndScrollBars) {
    struct Case {
        bool border, scroll;
        DWORD added;
    };
    const Case cases[] = {{true, true, 0},
                          {false, true, DOCHOSTUIFLAG_NO3DBORDER},
                          {true, false, DOCHOSTUIFLAG_SCROLL_NO},
                          {false, false, DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO}};
    for (const Case& c : cases) {
        HeldController held;
        CWebUIController& controller = *held.object;
        controller.SetShow3DBorder(c.border);
        controller.SetShowScrollBars(c.scroll);
        DOCHOSTUIINFO info{};
        info.cbSize = sizeof(info);
        info.dwFlags = DOCHOSTUIFLAG_DIALOG;
        info.dwDoubleClick = DOCHOSTUIDBLCLK_SHOWCODE;
        EXPECT_EQ(controller.GetHostInfo(&info), S_OK);
        EXPECT_EQ(info.dwFlags, DOCHOSTUIFLAG_DIALOG | c.added);
        EXPECT_EQ(info.dwDoubleClick, static_cast<DWORD>(DOCHOSTUIDBLCLK_SHOWCODE));
    }
}

// What a page may do in the window: no context menu of the browser's, and no object of
// ours for its scripts as window.external. The other handler methods keep the browser's
// defaults and are not pinned here.
TEST(WebUIController, NoContextMenuAndNoExternalObject) {
    HeldController held;
    CWebUIController& controller = *held.object;
    POINT pt{1, 1};
    EXPECT_EQ(controller.ShowContextMenu(0, &pt, nullptr, nullptr), S_OK)
        << "S_OK tells the browser the menu was handled, so it shows none";
    IDispatch* external = nullptr;
    EXPECT_TRUE(FAILED(controller.GetExternal(&external)));
    EXPECT_EQ(external, nullptr);
}

TEST(WebUIController, EventAnswers) {
    HeldController held;
    CWebUIController& controller = *held.object;
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    V_VT(&args[1]) = VT_I4;
    V_I4(&args[1]) = 7;
    DISPPARAMS two{args, nullptr, 2, 0};
    DISPPARAMS one{args, nullptr, 1, 0};
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    struct Case {
        DISPID id;
        DISPPARAMS* params;
        HRESULT answer;
    };
    const Case cases[] = {
        {kDispidNavigateComplete2, nullptr, E_INVALIDARG},
        {kDispidDocumentComplete, nullptr, S_OK},
        {kDispidDocumentComplete, &none, S_OK},
        {kDispidBeforeNavigate2, &two, S_OK},
        {kDispidNavigateComplete2, &none, E_INVALIDARG},
        {kDispidNavigateComplete2, &one, E_INVALIDARG},
        {kDispidNavigateComplete2, &two, E_INVALIDARG},  // pDisp not a dispatch pointer
    };
    for (const Case& c : cases) {
        EXPECT_EQ(controller.OnControlEvent(1, c.id, ui::CAxEventArgs(c.params, nullptr)), c.answer)
            << c.id;
    }
    V_VT(&args[1]) = VT_DISPATCH;
    V_DISPATCH(&args[1]) = nullptr;  // a null object: nothing to install on
    EXPECT_EQ(
        controller.OnControlEvent(1, kDispidNavigateComplete2, ui::CAxEventArgs(&two, nullptr)),
        S_OK);
}

TEST(WebUIController, AttachWithoutControlFails) {
    CWebBrowserEx browser;
    EXPECT_FALSE(browser.AttachUIController(false));
    EXPECT_EQ(browser.Controller().References(), 1u);  // the browser's own
}

}  // namespace
