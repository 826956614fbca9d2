#include "browser/web_ui_controller.h"

#include <ocidl.h>

#include "browser/web_browser.h"

namespace {

const IID kWebBrowser2Iid = {
    0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
// mingw's uuid library lacks ICustomDoc's identifier.
const IID kCustomDocIid = {
    0x3050F3F0, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};

IConnectionPoint* EventsPoint(IWebBrowser2* browser) {
    IConnectionPointContainer* container = nullptr;
    if (FAILED(browser->QueryInterface(IID_IConnectionPointContainer,
                                       reinterpret_cast<void**>(&container)))) {
        return nullptr;
    }
    IConnectionPoint* point = nullptr;
    if (FAILED(container->FindConnectionPoint(kWebBrowserEventsIid, &point))) {
        point = nullptr;
    }
    container->Release();
    return point;
}

}  // namespace

CWebUIController::~CWebUIController() {
    Disconnect();
}

HRESULT CWebUIController::Connect(IWebBrowser2* browser) {
    Disconnect();
    if (!browser) {
        return E_POINTER;
    }
    browser_ = browser;
    browser_->AddRef();
    IConnectionPoint* point = EventsPoint(browser_);
    if (!point) {
        return E_NOINTERFACE;
    }
    HRESULT hr = point->Advise(static_cast<IDispatch*>(this), &cookie_);
    point->Release();
    if (FAILED(hr)) {
        cookie_ = 0;
    }
    return hr;
}

void CWebUIController::Disconnect() {
    if (!browser_) {
        return;
    }
    if (cookie_) {
        if (IConnectionPoint* point = EventsPoint(browser_)) {
            (void)point->Unadvise(cookie_);  // a control already closed holds no sink
            point->Release();
        }
        cookie_ = 0;
    }
    browser_->Release();
    browser_ = nullptr;
}

STDMETHODIMP_(ULONG) CWebUIController::Release() {
    ULONG left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

STDMETHODIMP CWebUIController::QueryInterface(REFIID iid, void** out) {
    if (!out) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, kWebBrowserEventsIid) || IsEqualIID(iid, IID_IDispatch)) {
        *out = static_cast<IDispatch*>(this);
    } else if (IsEqualIID(iid, IID_IDocHostUIHandler) || IsEqualIID(iid, IID_IUnknown)) {
        *out = static_cast<IDocHostUIHandler*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP CWebUIController::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                      EXCEPINFO*, UINT*) {
    if (!params) {
        return E_INVALIDARG;
    }
    if (id != kDispidNavigateComplete2) {
        return S_OK;
    }
    // Arguments arrive last first: [1] is pDisp, the browser object of the page or frame.
    if (params->cArgs >= 2 && V_VT(&params->rgvarg[1]) == VT_DISPATCH) {
        InstallOn(V_DISPATCH(&params->rgvarg[1]));
        return S_OK;
    }
    return E_INVALIDARG;
}

void CWebUIController::InstallOn(IDispatch* browserObject) {
    if (!browserObject) {
        return;
    }
    IWebBrowser2* browser = nullptr;
    if (FAILED(
            browserObject->QueryInterface(kWebBrowser2Iid, reinterpret_cast<void**>(&browser)))) {
        return;
    }
    IDispatch* document = nullptr;
    if (SUCCEEDED(browser->get_Document(&document)) && document) {
        ICustomDoc* custom = nullptr;
        if (SUCCEEDED(document->QueryInterface(kCustomDocIid, reinterpret_cast<void**>(&custom)))) {
            // Failure leaves the control's default look; nothing to report.
            (void)custom->SetUIHandler(static_cast<IDocHostUIHandler*>(this));
            custom->Release();
        }
        document->Release();
    }
    browser->Release();
}

STDMETHODIMP CWebUIController::GetHostInfo(DOCHOSTUIINFO* info) {
    if (!info) {
        return E_POINTER;
    }
    if (!show3DBorder_) {
        info->dwFlags |= DOCHOSTUIFLAG_NO3DBORDER;
    }
    if (!showScrollBars_) {
        info->dwFlags |= DOCHOSTUIFLAG_SCROLL_NO;
    }
    return S_OK;
}
