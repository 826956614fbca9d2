/*
 * Ties one UI controller to a browser: made with it, connected to the control's events once the
 * control exists, and released after the destructor has taken the control down.
 */
#include "browser/web_browser_ex.h"

CWebBrowserEx::CWebBrowserEx() {
    // Attach takes over the creator's reference without adding one, so the count stays 1.
    controller_.Attach(new CWebUIController);
}

CWebBrowserEx::~CWebBrowserEx() {
    // The control's connections go before the controller they report to.
    if (hWnd_ && IsWindow(hWnd_)) {
        ::DestroyWindow(hWnd_);
    }
    DestroyControl();
}

bool CWebBrowserEx::AttachUIController(bool keepScrollBars) {
    win::ComPtr<IWebBrowser2> browser;
    IUnknown* control = GetControlUnknown();
    if (!control || FAILED(control->QueryInterface(IID_IWebBrowser2, browser.ReceiveVoid()))) {
        return false;
    }
    if (!controllerConnected_) {
        if (FAILED(ConnectEvents(kWebBrowserEventsIid, controller_.Get()))) {
            return false;
        }
        controllerConnected_ = true;
    }
    controller_->SetShow3DBorder(false);
    controller_->SetShowScrollBars(keepScrollBars);
    return true;
}
