#pragma once
// A dialog whose handlers are set by the test, for driving modal loops from timers and
// commands. A watchdog timer ends it with kTimedOut so that a broken loop fails the
// test instead of hanging it.
#include <functional>
#include <string>
#include <vector>

#include "res/resource.h"
#include "tools/testdriver.h"
#include "ui/dialog.h"

namespace uitest {

constexpr INT_PTR kTimedOut = -77;
constexpr UINT_PTR kWatchdogTimer = 0x7777;

class ScriptedDialog : public ui::CDialog {
public:
    explicit ScriptedDialog(UINT templateId = IDD_UI_TEST, ui::CWnd* parent = nullptr)
        : CDialog(templateId, parent) {}

    std::function<void(ScriptedDialog&)> onInit;
    std::function<void(ScriptedDialog&, UINT_PTR)> onTimer;
    std::function<BOOL(ScriptedDialog&, MSG*)> preTranslate;  // empty: the dialog's own
    std::function<void(ScriptedDialog&)> onOk, onCancel;      // empty: end with IDOK/IDCANCEL
    std::vector<std::string>* log = nullptr;
    UINT watchdogMs = testdriver::kWatchdogMs;

    using CDialog::EndDialog;

protected:
    BOOL OnInitDialog() override {
        SetTimer(kWatchdogTimer, watchdogMs);
        if (onInit) {
            onInit(*this);
        }
        return TRUE;
    }
    void OnTimer(UINT_PTR id) override {
        if (id == kWatchdogTimer) {
            KillTimer(id);
            EndDialog(kTimedOut);
        } else if (onTimer) {
            onTimer(*this, id);
        }
    }
    BOOL PreTranslateMessage(MSG* msg) override {
        if (preTranslate) {
            return preTranslate(*this, msg);
        }
        return CDialog::PreTranslateMessage(msg);
    }
    void OnOK() override {
        Log("ok");
        onOk ? onOk(*this) : CDialog::OnOK();
    }
    void OnCancel() override {
        Log("cancel");
        onCancel ? onCancel(*this) : CDialog::OnCancel();
    }

public:
    void Log(const std::string& line) {
        if (log) {
            log->push_back(line);
        }
    }
    BOOL DefaultPreTranslate(MSG* msg) { return CDialog::PreTranslateMessage(msg); }
};

}  // namespace uitest
