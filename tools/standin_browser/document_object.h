#pragma once
// The document of one page of the stand-in browser control, as the control's Document
// property gives it: a dispatch object that also answers ICustomDoc, whose SetUIHandler
// keeps the host's IDocHostUIHandler for this page. The control asks that handler before
// showing its own context menu and takes the border and scroll bar flags from its
// GetHostInfo. UI thread only; the page's browser object owns it and orphans it when the
// page goes.
#include <windows.h>
#include <mshtmhst.h>

#include <string>

namespace standin {

class BrowserObject;

class DocumentObject final : public IDispatch, public ICustomDoc {
public:
    DocumentObject(BrowserObject* owner, std::wstring url);
    DocumentObject(const DocumentObject&) = delete;
    DocumentObject& operator=(const DocumentObject&) = delete;

    // The page is gone: the handler is let go, and later calls reach no browser.
    void Orphan();
    // A right click at `screen`: true when the handler took it (S_OK), false when there is
    // no handler or it declined, so the control shows its own menu.
    bool OfferContextMenu(POINT screen);
    const std::wstring& url() const { return url_; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IDispatch: the page's script objects are not modelled.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** out) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) override;
    // ICustomDoc
    STDMETHODIMP SetUIHandler(IDocHostUIHandler* handler) override;

private:
    ~DocumentObject();

    LONG refs_ = 1;
    BrowserObject* owner_;
    std::wstring url_;
    IDocHostUIHandler* handler_ = nullptr;
};

}  // namespace standin
