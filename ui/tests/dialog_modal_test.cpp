// Modal loops in real windows: results, nesting from timers and command handlers, the
// pre-translate walk for Enter and Esc, owners disabled while a child runs, and message
// boxes with and without an owner.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tools/testdriver.h"
#include "ui/tests/scripted_dialog.h"
#include "ui/wnd.h"

namespace {

using uitest::ScriptedDialog;

constexpr UINT_PTR kStep = 1;

// Before the first window: hides must not wait for a window manager.
const bool g_unmanaged = (testdriver::UseUnmanagedWindows(), true);

TEST(DialogModal, EndDialogFromTimerReturnsResultAndDestroysWindow) {
    ScriptedDialog dlg;
    HWND seen = nullptr;
    dlg.onInit = [&](ScriptedDialog& d) {
        seen = d.hWnd_;
        d.SetTimer(kStep, 20);
    };
    dlg.onTimer = [&](ScriptedDialog& d, UINT_PTR) {
        EXPECT_TRUE(IsWindowVisible(d.hWnd_));
        d.EndDialog(42);
    };
    EXPECT_EQ(dlg.DoModal(), 42);
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(IsWindow(seen));
    EXPECT_EQ(dlg.hWnd_, nullptr);
    // The object is reusable, as the product's windows are.
    EXPECT_EQ(dlg.DoModal(), 42);
}

TEST(DialogModal, EndDialogDuringInitEndsBeforeShowing) {
    ScriptedDialog dlg;
    dlg.onInit = [](ScriptedDialog& d) { d.EndDialog(5); };
    EXPECT_EQ(dlg.DoModal(), 5);
}

TEST(DialogModal, MissingTemplateFails) {
    ScriptedDialog dlg(4242);
    EXPECT_EQ(dlg.DoModal(), -1);
}

// The update window runs the game window from inside its timer; the game window ends
// the update window while it initialises, and the outer loop ends only after the inner
// one has returned.
TEST(DialogModal, NestedFromTimerWithOuterEndedByInner) {
    std::vector<std::string> log;
    ScriptedDialog outer, inner;
    outer.onInit = [](ScriptedDialog& d) { d.SetTimer(kStep, 20); };
    outer.onTimer = [&](ScriptedDialog& d, UINT_PTR id) {
        d.KillTimer(id);
        log.push_back("outer timer");
        INT_PTR r = inner.DoModal();
        log.push_back("inner returned " + std::to_string(r));
        EXPECT_FALSE(d.IsModalRunning());
    };
    inner.onInit = [&](ScriptedDialog& d) {
        log.push_back("inner init");
        outer.EndDialog(IDCANCEL);
        EXPECT_FALSE(IsWindowVisible(outer.hWnd_));
        EXPECT_TRUE(IsWindow(outer.hWnd_));
        d.SetTimer(kStep, 50);
    };
    inner.onTimer = [&](ScriptedDialog& d, UINT_PTR) {
        log.push_back("inner timer");
        // The outer loop is ended but cannot return while this one runs.
        EXPECT_TRUE(IsWindow(outer.hWnd_));
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    std::vector<std::string> want = {"outer timer", "inner init", "inner timer",
                                     "inner returned 1"};
    EXPECT_EQ(log, want);
}

TEST(DialogModal, NestedFromCommandHandlerKeepsOuterRunning) {
    ScriptedDialog outer;
    ScriptedDialog inner(IDD_UI_TEST, &outer);
    INT_PTR innerResult = 0;
    outer.onInit = [](ScriptedDialog& d) { d.SetTimer(kStep, 20); };
    outer.onTimer = [](ScriptedDialog& d, UINT_PTR id) {
        d.KillTimer(id);
        d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                      reinterpret_cast<LPARAM>(d.GetDlgItem(IDOK)));
    };
    int okCount = 0;
    outer.onOk = [&](ScriptedDialog& d) {
        if (++okCount == 1) {
            // A second dialog from inside a button handler; the outer one, its owner,
            // is disabled while it runs.
            inner.onInit = [&](ScriptedDialog& i) {
                EXPECT_FALSE(IsWindowEnabled(d.hWnd_));
                i.SetTimer(kStep, 20);
            };
            inner.onTimer = [](ScriptedDialog& i, UINT_PTR) { i.EndDialog(77); };
            innerResult = inner.DoModal();
            EXPECT_TRUE(IsWindowEnabled(d.hWnd_));
            EXPECT_TRUE(d.IsModalRunning());
            d.SetTimer(kStep, 20);  // click OK again
        } else {
            d.EndDialog(IDOK);
        }
    };
    EXPECT_EQ(outer.DoModal(), IDOK);
    EXPECT_EQ(innerResult, 77);
    EXPECT_EQ(okCount, 2);
}

TEST(DialogModal, DestroyedWhileModalReturnsFailure) {
    ScriptedDialog dlg;
    dlg.onInit = [](ScriptedDialog& d) { d.SetTimer(kStep, 20); };
    dlg.onTimer = [](ScriptedDialog& d, UINT_PTR) { ::DestroyWindow(d.hWnd_); };
    EXPECT_EQ(dlg.DoModal(), -1);
}

TEST(DialogModal, QuitMessageEndsEveryLoopAndIsPostedAgain) {
    ScriptedDialog outer, inner;
    INT_PTR innerResult = 0;
    outer.onInit = [](ScriptedDialog& d) { d.SetTimer(kStep, 20); };
    outer.onTimer = [&](ScriptedDialog& d, UINT_PTR id) {
        d.KillTimer(id);
        innerResult = inner.DoModal();
    };
    inner.onInit = [](ScriptedDialog&) { PostQuitMessage(3); };
    EXPECT_EQ(outer.DoModal(), -1);
    EXPECT_EQ(innerResult, -1);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
}

// Enter and Esc as each window chooses through its pre-translate hook.
constexpr UINT_PTR kAfterKeys = 2;
constexpr INT_PTR kStillOpen = -78;  // the keys left the dialog open

struct KeyCase {
    const char* name;
    UINT key;
    bool dialogSwallowsEnterEsc;  // like the update, launcher and game windows
    INT_PTR want;
};

class DialogKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DialogKeys, EnterAndEscThroughPreTranslate) {
    const KeyCase& c = GetParam();
    ScriptedDialog dlg;
    std::vector<std::string> seen;
    if (c.dialogSwallowsEnterEsc) {
        dlg.preTranslate = [&](ScriptedDialog& d, MSG* msg) -> BOOL {
            if (msg->message == WM_KEYDOWN &&
                (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
                seen.push_back("swallowed");
                return FALSE;  // dispatched normally, without the dialog's own handling
            }
            return d.DefaultPreTranslate(msg);
        };
    }
    dlg.onInit = [](ScriptedDialog& d) { d.SetTimer(kStep, 30); };
    dlg.onTimer = [&](ScriptedDialog& d, UINT_PTR id) {
        d.KillTimer(id);
        if (id == kAfterKeys) {
            d.EndDialog(kStillOpen);
            return;
        }
        HWND edit = d.GetDlgItem(IDC_UI_TEST_EDIT);
        ::SetFocus(edit);
        ::PostMessageW(edit, WM_KEYDOWN, c.key, 1);
        ::PostMessageW(edit, WM_KEYUP, c.key, 0xC0000001);
        // Posted messages come before timer messages: this one arrives only after both
        // keys were handled, however busy the machine.
        d.SetTimer(kAfterKeys, 1);
    };
    EXPECT_EQ(dlg.DoModal(), c.want);
    EXPECT_EQ(seen.size(), c.dialogSwallowsEnterEsc ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, DialogKeys,
                         ::testing::Values(KeyCase{"EnterIsOk", VK_RETURN, false, IDOK},
                                           KeyCase{"EscIsCancel", VK_ESCAPE, false, IDCANCEL},
                                           KeyCase{"EnterSwallowed", VK_RETURN, true, kStillOpen},
                                           KeyCase{"EscSwallowed", VK_ESCAPE, true, kStillOpen}),
                         [](const auto& info) { return std::string(info.param.name); });

// A child's own hook sees the key before the dialog; when it takes the key the dialog
// never does.
class KeyEatingEdit : public ui::CWnd {
public:
    std::vector<std::string>* log = nullptr;
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
            log->push_back("edit took esc");
            return TRUE;
        }
        return FALSE;
    }
};

TEST(DialogModal, ChildPreTranslateRunsBeforeDialog) {
    std::vector<std::string> log;
    ScriptedDialog dlg;
    KeyEatingEdit edit;
    edit.log = &log;
    dlg.log = &log;
    dlg.preTranslate = [&](ScriptedDialog& d, MSG* msg) -> BOOL {
        if (msg->message == WM_KEYDOWN) {
            log.push_back("dialog saw " + std::to_string(msg->wParam));
        }
        return d.DefaultPreTranslate(msg);
    };
    dlg.onInit = [&](ScriptedDialog& d) {
        ASSERT_TRUE(edit.SubclassDlgItem(IDC_UI_TEST_EDIT, &d));
        d.SetTimer(kStep, 30);
    };
    dlg.onTimer = [&](ScriptedDialog& d, UINT_PTR id) {
        d.KillTimer(id);
        ::SetFocus(edit.hWnd_);
        edit.PostMessage(WM_KEYDOWN, VK_ESCAPE, 1);
        edit.PostMessage(WM_KEYDOWN, VK_RETURN, 1);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    std::vector<std::string> want = {"edit took esc", "dialog saw 13", "ok"};
    EXPECT_EQ(log, want);
}

// Finds a visible message box of this process with the caption, from another thread.
HWND WaitForBox(const wchar_t* caption, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        HWND box = FindWindowW(L"#32770", caption);
        if (box && IsWindowVisible(box)) {
            return box;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

struct BoxCase {
    const char* name;
    bool owned;
    UINT flags;
    WPARAM press;
};

class DialogMessageBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(DialogMessageBox, OwnerIsDisabledWhileShownAndAnswerReturns) {
    const BoxCase& c = GetParam();
    std::wstring caption =
        L"box " + std::to_wstring(GetCurrentThreadId()) + (c.owned ? L" owned" : L" free");
    ScriptedDialog dlg;
    std::atomic<HWND> boxOwner{reinterpret_cast<HWND>(-1)};
    std::atomic<bool> ownerEnabledDuringBox{true};
    std::atomic<bool> found{false};
    std::thread presser([&] {
        HWND box = WaitForBox(caption.c_str(), testdriver::kWaitMs);
        if (!box) {
            return;
        }
        found = true;
        boxOwner = GetWindow(box, GW_OWNER);
        ownerEnabledDuringBox = dlg.hWnd_ && IsWindowEnabled(dlg.hWnd_);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(c.press, BN_CLICKED), 0);
    });
    int answer = 0;
    dlg.onInit = [](ScriptedDialog& d) { d.SetTimer(kStep, 20); };
    dlg.onTimer = [&](ScriptedDialog& d, UINT_PTR id) {
        d.KillTimer(id);
        answer = c.owned ? d.MessageBox(L"question", caption.c_str(), c.flags)
                         : ui::MessageBoxNoOwner(L"question", caption.c_str(), c.flags);
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    presser.join();
    ASSERT_TRUE(found);
    EXPECT_EQ(answer, static_cast<int>(c.press));
    if (c.owned) {
        EXPECT_NE(boxOwner.load(), nullptr);
        EXPECT_FALSE(ownerEnabledDuringBox);
    } else {
        EXPECT_EQ(boxOwner.load(), nullptr);
        EXPECT_TRUE(ownerEnabledDuringBox);
    }
}

INSTANTIATE_TEST_SUITE_P(Boxes, DialogMessageBox,
                         ::testing::Values(BoxCase{"OwnedOkCancelAnsweredOk", true, 0x3101, IDOK},
                                           BoxCase{"OwnedOkCancelAnsweredCancel", true, 0x3101,
                                                   IDCANCEL},
                                           BoxCase{"NoOwnerOk", false, MB_OK, IDOK}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HookedBox {
    HWND owner;
    std::wstring text, caption;
    UINT flags;
};
std::vector<HookedBox> g_hooked;

int RecordBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
    g_hooked.push_back({owner, text, caption, flags});
    return IDCANCEL;
}

// The application's hook takes every box of the framework (no system box shows) with its
// owner, and its answer comes back; null gives the system's box back.
TEST(MessageBoxHook, TakesTheFrameworksBoxes) {
    g_hooked.clear();
    ui::SetMessageBoxHook(RecordBox);
    ScriptedDialog dlg;
    HWND owner = nullptr;
    int owned = 0, unowned = 0;
    dlg.onInit = [](ScriptedDialog& d) { d.SetTimer(kStep, 20); };
    dlg.onTimer = [&](ScriptedDialog& d, UINT_PTR id) {
        d.KillTimer(id);
        owner = d.hWnd_;
        owned = d.MessageBox(L"owned", nullptr, MB_OKCANCEL);
        unowned = ui::MessageBoxNoOwner(L"free", L"caption", MB_ICONSTOP);
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ui::SetMessageBoxHook(nullptr);
    EXPECT_EQ(owned, IDCANCEL);
    EXPECT_EQ(unowned, IDCANCEL);
    ASSERT_EQ(g_hooked.size(), 2u);
    EXPECT_NE(owner, nullptr);
    EXPECT_EQ(g_hooked[0].owner, owner);
    EXPECT_EQ(g_hooked[0].text, L"owned");
    EXPECT_EQ(g_hooked[0].caption, L"");  // no caption: an empty one
    EXPECT_EQ(g_hooked[0].flags, static_cast<UINT>(MB_OKCANCEL));
    EXPECT_EQ(g_hooked[1].owner, nullptr);
    EXPECT_EQ(g_hooked[1].text, L"free");
    EXPECT_EQ(g_hooked[1].caption, L"caption");
    EXPECT_EQ(g_hooked[1].flags, static_cast<UINT>(MB_ICONSTOP));
}

}  // namespace
