/*
 * Gives loaded documents the window's look. NavigateComplete2 leads from OnControlEvent to
 * InstallOn, which asks the event's browser object for its document and makes this object that
 * document's UI handler. The document then calls GetHostInfo, which turns the two stored settings
 * into host flags, so they should be set before it asks.
 */
#include "browser/web_ui_controller.h"

#include "browser/web_browser.h"
#include "win/com_ptr.h"

namespace {

const IID kWebBrowser2Iid = {
    0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
// mingw's uuid library lacks ICustomDoc's identifier.
const IID kCustomDocIid = {
    0x3050F3F0, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};

}  // namespace

ui::ComInterfaceTable<CWebUIController> CWebUIController::Interfaces() {
    static const ui::ComInterface<CWebUIController> kInterfaces[] = {
        {&IID_IDocHostUIHandler, ui::ComFace<CWebUIController, IDocHostUIHandler>},
    };
    return kInterfaces;
}

HRESULT CWebUIController::OnControlEvent(UINT, DISPID id, const ui::CAxEventArgs& args) {
    if (id != kDispidNavigateComplete2) {
        return S_OK;
    }
    // NavigateComplete2(pDisp, URL): pDisp is the browser object of the page or frame.
    VARIANT* browser = args.Arg(0);
    // DISPPARAMS stores arguments last to first, so with two of them Arg(0) is rgvarg[1].
    if (args.Count() != 2 || !browser || V_VT(browser) != VT_DISPATCH) {
        return E_INVALIDARG;
    }
    InstallOn(V_DISPATCH(browser));
    return S_OK;
}

void CWebUIController::InstallOn(IDispatch* browserObject) {
    if (!browserObject) {
        return;
    }
    win::ComPtr<IWebBrowser2> browser;
    if (FAILED(browserObject->QueryInterface(kWebBrowser2Iid, browser.ReceiveVoid()))) {
        return;
    }
    win::ComPtr<IDispatch> document;
    win::ComPtr<ICustomDoc> custom;
    // A document without ICustomDoc, such as one that is not HTML, is left as it is.
    if (SUCCEEDED(browser->get_Document(document.Receive())) &&
        SUCCEEDED(document.QueryInterface(kCustomDocIid, custom))) {
        // Failure leaves the control's default look; nothing to report.
        (void)custom->SetUIHandler(static_cast<IDocHostUIHandler*>(this));
    }
}

STDMETHODIMP CWebUIController::GetHostInfo(DOCHOSTUIINFO* info) {
    if (!info) {
        return E_POINTER;
    }
    // Flags are only added: DOCHOSTUIFLAG_DIALOG coming in with the border off goes out as DIALOG
    // | NO3DBORDER.
    if (!show3DBorder_) {
        info->dwFlags |= DOCHOSTUIFLAG_NO3DBORDER;
    }
    if (!showScrollBars_) {
        info->dwFlags |= DOCHOSTUIFLAG_SCROLL_NO;
    }
    return S_OK;
}
