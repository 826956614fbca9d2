#pragma once
// CWebBrowserEx: a CWebBrowser with its own CWebUIController, which the attach operation
// connects to the created control so that every page it loads gets the window's look.
// UI thread only.
#include "browser/web_browser.h"
#include "browser/web_ui_controller.h"

class CWebBrowserEx : public CWebBrowser {
public:
    ~CWebBrowserEx() override;
    // After Create: no 3-D border, no scroll bars unless keepScrollBars, and the controller
    // connected. False without a control or without IWebBrowser2; nothing changes then.
    bool AttachUIController(bool keepScrollBars);
    CWebBrowserEx();
    CWebBrowserEx(const CWebBrowserEx&) = delete;
    CWebBrowserEx& operator=(const CWebBrowserEx&) = delete;
    CWebUIController& Controller() { return *controller_; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    CWebUIController* controller_;  // one reference; documents may hold more
};
