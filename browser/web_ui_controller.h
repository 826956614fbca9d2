#pragma once
// CWebUIController makes every document of one WebBrowser control look like part of the
// window: the control's host passes it the control's events (ui::CAxHost::ConnectEvents
// with it as the target), and on each NavigateComplete2 (frames included) it installs
// itself as the document's IDocHostUIHandler, which answers no context menu and the border
// and scroll bar flags. A ui::CComObject: made with new (the creator holds the first
// reference) and freed by the last Release, so that a document which keeps it as its
// handler never reaches a freed object. Its CWebBrowserEx holds one reference. UI thread
// only.
#include <windows.h>
#include <exdisp.h>
#include <mshtmhst.h>

#include "ui/ax_events.h"
#include "ui/com_object.h"

class CWebUIController : public ui::CComObject<CWebUIController, IDocHostUIHandler>,
                         public ui::IAxEventTarget {
public:
    CWebUIController() = default;

    void SetShow3DBorder(bool show) { show3DBorder_ = show; }
    void SetShowScrollBars(bool show) { showScrollBars_ = show; }

    ui::ComInterfaceTable<CWebUIController> Interfaces();

    // The control's DWebBrowserEvents2: NavigateComplete2 installs the handler on the
    // page's (or frame's) document; S_OK, E_INVALIDARG when it comes without its browser
    // object. Other events are not this object's business: S_OK.
    HRESULT OnControlEvent(UINT controlId, DISPID id, const ui::CAxEventArgs& args) override;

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
    ~CWebUIController() override = default;

private:
    void InstallOn(IDispatch* browserObject);

    bool show3DBorder_ = true;
    bool showScrollBars_ = true;
};
