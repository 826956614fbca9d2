/*
 * Connects a page's document to the host's UI handler. SetUIHandler stores the handler, asks it
 * for its host flags and passes them to the owning browser, and OfferContextMenu later sends right
 * clicks to the same handler. Orphan cuts the links to both the browser and the handler, and the
 * destructor runs it again for a document that was never orphaned. The handler may call back
 * during these calls, so members are cleared or extra references taken around them.
 */
#include "tools/standin_browser/document_object.h"

#include <cstdio>
#include <utility>

#include "tools/standin_browser/browser_object.h"
#include "tools/standin_browser/text_win32.h"
#include "tools/standin_common/com_server_win32.h"

namespace standin {

DocumentObject::DocumentObject(BrowserObject* owner, std::wstring url)
    : owner_(owner), url_(std::move(url)) {
    // Paired with ModuleRelease in the destructor, so a document that a host still holds counts
    // for the module after its page has gone.
    ModuleAddRef();
}

DocumentObject::~DocumentObject() {
    Orphan();
    ModuleRelease();
}

void DocumentObject::Orphan() {
    // The owner is a plain pointer without a reference, so it is only forgotten, not released.
    owner_ = nullptr;
    if (handler_) {
        IDocHostUIHandler* handler = handler_;
        // Cleared before the release, so a handler that calls back while it is let go is not
        // released twice.
        handler_ = nullptr;
        handler->Release();
    }
}

bool DocumentObject::OfferContextMenu(POINT screen) {
    if (!handler_)
        return false;
    IDocHostUIHandler* handler = handler_;
    // The handler may replace itself or close the page while its menu is open, which drops the
    // reference in handler_. This one keeps it alive until the call returns.
    handler->AddRef();
    HRESULT hr =
        handler->ShowContextMenu(CONTEXT_MENU_DEFAULT, &screen, static_cast<IDispatch*>(this),
                                 static_cast<IDispatch*>(this));
    handler->Release();
    // S_FALSE is a success code too, but it means that the handler declined, so SUCCEEDED would be
    // the wrong test.
    return hr == S_OK;
}

STDMETHODIMP DocumentObject::QueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    // Both bases derive from IUnknown, so one of them must be chosen. COM compares objects by this
    // pointer, and it has to be the same at each query.
    if (iid == IID_IUnknown || iid == IID_IDispatch)
        *out = static_cast<IDispatch*>(this);
    else if (iid == __uuidof(ICustomDoc))  // not in mingw's uuid library
        *out = static_cast<ICustomDoc*>(this);
    else
        *out = nullptr;
    if (!*out)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) DocumentObject::AddRef() {
    return static_cast<ULONG>(++refs_);
}

STDMETHODIMP_(ULONG) DocumentObject::Release() {
    // The count is copied because the member is gone once the object has been deleted.
    LONG left = --refs_;
    if (left == 0) {
        refs_ = kDestroyingRefs;  // the handler released in the destructor may call back
        delete this;
    }
    return static_cast<ULONG>(left);
}

STDMETHODIMP DocumentObject::GetTypeInfoCount(UINT* count) {
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP DocumentObject::GetTypeInfo(UINT, LCID, ITypeInfo** out) {
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP DocumentObject::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP DocumentObject::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                    UINT*) {
    return DISP_E_MEMBERNOTFOUND;
}

STDMETHODIMP DocumentObject::SetUIHandler(IDocHostUIHandler* handler) {
    // AddRef comes before Release in case the host sets the same handler again. Null removes the
    // handler and sends flags of 0 to the owner.
    if (handler)
        handler->AddRef();
    if (handler_)
        handler_->Release();
    handler_ = handler;
    // Without a handler's answer the page has the border and the scroll bars.
    DWORD flags = 0;
    if (handler) {
        Log("ui-handler " + Utf8(url_));
        DOCHOSTUIINFO info{};
        info.cbSize = sizeof(info);
        info.dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
        handler->AddRef();
        HRESULT hr = handler->GetHostInfo(&info);
        handler->Release();
        // The handler may hand over style texts that become ours to free.
        CoTaskMemFree(info.pchHostCss);
        CoTaskMemFree(info.pchHostNS);
        if (hr == S_OK) {
            flags = info.dwFlags;
            char line[32];
            std::snprintf(line, sizeof(line), "host-info 0x%lx", static_cast<unsigned long>(flags));
            Log(line);
        }
    }
    // Tested after GetHostInfo, because the handler may have orphaned this document during that
    // call. Flags of 0 are sent as well, which clears those of an earlier handler.
    if (owner_)
        owner_->ApplyHostFlags(this, flags);
    return S_OK;
}

}  // namespace standin
