#include "browser/web_browser_ex.h"

CWebBrowserEx::CWebBrowserEx() : controller_(new CWebUIController) {}

CWebBrowserEx::~CWebBrowserEx() {
    controller_->Disconnect();
    controller_->Release();
}

bool CWebBrowserEx::AttachUIController(bool keepScrollBars) {
    IUnknown* control = GetControlUnknown();
    if (!control) {
        return false;
    }
    IWebBrowser2* browser = nullptr;
    if (FAILED(control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)))) {
        return false;
    }
    controller_->SetShow3DBorder(false);
    controller_->SetShowScrollBars(keepScrollBars);
    HRESULT hr = controller_->Connect(browser);
    browser->Release();
    return SUCCEEDED(hr);
}

LRESULT CWebBrowserEx::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    // The controller's connection goes before the host tears the control down.
    if (msg == WM_DESTROY) {
        controller_->Disconnect();
    }
    return CWebBrowser::WindowProc(msg, wp, lp);
}
