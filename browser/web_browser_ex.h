#pragma once
// CWebBrowserEx: a CWebBrowser with its own CWebUIController, which the attach operation
// connects to the created control's events so that every page it loads gets the window's
// look. UI thread only.
#include "browser/web_browser.h"
#include "browser/web_ui_controller.h"
#include "win/com_ptr.h"

class CWebBrowserEx : public CWebBrowser {
public:
    CWebBrowserEx();
    ~CWebBrowserEx() override;
    CWebBrowserEx(const CWebBrowserEx&) = delete;
    CWebBrowserEx& operator=(const CWebBrowserEx&) = delete;

    // After Create: no 3-D border, no scroll bars unless keepScrollBars, and the controller
    // connected (once; a second call changes only the flags). False without a control,
    // without IWebBrowser2 or without the control's events; nothing changes then.
    bool AttachUIController(bool keepScrollBars);
    CWebUIController& Controller() { return *controller_.Get(); }

private:
    win::ComPtr<CWebUIController> controller_;  // documents may hold more references
    bool controllerConnected_ = false;
};
