#pragma once
// CWebUIController makes every document of one WebBrowser control look like part of the
// window: it listens to the control's events and, on each NavigateComplete2 (frames
// included), installs itself as the document's IDocHostUIHandler, which answers no context
// menu and the border and scroll bar flags. A reference-counted COM object: made with new
// (the creator holds the first reference) and freed by the last Release, so that a
// document which keeps it as its handler never reaches a freed object. Its CWebBrowserEx
// holds one reference. UI thread only.
#include <windows.h>
#include <exdisp.h>
#include <mshtmhst.h>

class CWebUIController : public IDispatch, public IDocHostUIHandler {
public:
    CWebUIController() = default;
    CWebUIController(const CWebUIController&) = delete;
    CWebUIController& operator=(const CWebUIController&) = delete;

    void SetShow3DBorder(bool show) { show3DBorder_ = show; }
    void SetShowScrollBars(bool show) { showScrollBars_ = show; }
    // Connects the event sink to browser's DWebBrowserEvents2 (an earlier connection is
    // dropped first); the result of Advise.
    HRESULT Connect(IWebBrowser2* browser);
    // Drops the connection and the browser; before the control goes.
    void Disconnect();
    bool IsConnected() const { return browser_ != nullptr; }
    ULONG References() const { return refs_; }

    // IUnknown (one for both interfaces).
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override;

    // IDispatch: the event sink.
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        UINT*) override;

    // IDocHostUIHandler.
    STDMETHODIMP ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_OK; }
    STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override;
    STDMETHODIMP ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                        IOleInPlaceUIWindow*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP HideUI() override { return E_NOTIMPL; }
    STDMETHODIMP UpdateUI() override { return E_NOTIMPL; }
    STDMETHODIMP EnableModeless(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetOptionKeyPath(LPOLESTR*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetDropTarget(IDropTarget*, IDropTarget**) override { return E_NOTIMPL; }
    STDMETHODIMP GetExternal(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateUrl(DWORD, LPWSTR, LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP FilterDataObject(IDataObject*, IDataObject**) override { return E_NOTIMPL; }

protected:
    // Only the last Release frees it; never on the stack.
    virtual ~CWebUIController();

private:
    void InstallOn(IDispatch* browserObject);

    ULONG refs_ = 1;
    IWebBrowser2* browser_ = nullptr;  // one reference
    IDispatch* external_ = nullptr;    // never set: pages find no external object
    DWORD cookie_ = 0;
    bool show3DBorder_ = true;
    bool showScrollBars_ = true;
};
