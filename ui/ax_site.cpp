/*
 * Answers the calls a hosted control makes on its container and passes its events on. Requests
 * about layout, the active object and ambient properties go from CAxSite back into CAxHost, while
 * much of the rest gets a fixed answer. Events enter through CAxEventSink::Invoke and leave
 * through CAxHost::FireEvent. Both classes keep a plain host_ pointer that Detach sets to null at
 * teardown, so methods test it before use.
 */
#include "ui/ax_site.h"

#include "ui/ax_host.h"
#include "win/com_ptr.h"

namespace ui {

// --- client site ---

ComInterfaceTable<CAxSite> CAxSite::Interfaces() {
    // IOleWindow is a base of both the in-place site and the frame, so its entry has to name one
    // of the two paths. IOleInPlaceUIWindow is reached through the frame, which derives from it.
    static const ComInterface<CAxSite> kInterfaces[] = {
        {&IID_IOleClientSite, ComFace<CAxSite, IOleClientSite>},
        {&IID_IOleWindow, ComFace<CAxSite, IOleInPlaceSite>},
        {&IID_IOleInPlaceSite, ComFace<CAxSite, IOleInPlaceSite>},
        {&IID_IOleInPlaceUIWindow, ComFace<CAxSite, IOleInPlaceFrame>},
        {&IID_IOleInPlaceFrame, ComFace<CAxSite, IOleInPlaceFrame>},
        {&IID_IOleControlSite, ComFace<CAxSite, IOleControlSite>},
        {&IID_IDispatch, ComFace<CAxSite, IDispatch>},
    };
    return kInterfaces;
}

// Nothing is stored for the control: CAxHost closes it with OLECLOSE_NOSAVE.
STDMETHODIMP CAxSite::SaveObject() {
    return E_NOTIMPL;
}
STDMETHODIMP CAxSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker) {
        *moniker = nullptr;
    }
    return E_NOTIMPL;
}
STDMETHODIMP CAxSite::GetContainer(IOleContainer** container) {
    if (container) {
        *container = nullptr;
    }
    return E_NOINTERFACE;
}
STDMETHODIMP CAxSite::ShowObject() {
    return S_OK;
}
STDMETHODIMP CAxSite::OnShowWindow(BOOL) {
    return S_OK;
}
STDMETHODIMP CAxSite::RequestNewObjectLayout() {
    return E_NOTIMPL;
}

STDMETHODIMP CAxSite::GetWindow(HWND* window) {
    if (!window) {
        return E_POINTER;
    }
    *window = host_ ? host_->hWnd_ : nullptr;
    // Fails once the site is detached, and also while the host has no window.
    return *window ? S_OK : E_FAIL;
}
STDMETHODIMP CAxSite::ContextSensitiveHelp(BOOL) {
    return E_NOTIMPL;
}

// --- in-place site ---

STDMETHODIMP CAxSite::CanInPlaceActivate() {
    return host_ && host_->hWnd_ ? S_OK : S_FALSE;
}
STDMETHODIMP CAxSite::OnInPlaceActivate() {
    return host_ ? S_OK : E_UNEXPECTED;
}
STDMETHODIMP CAxSite::OnUIActivate() {
    return host_ ? S_OK : E_UNEXPECTED;
}

STDMETHODIMP CAxSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                       RECT* position, RECT* clip, OLEINPLACEFRAMEINFO* info) {
    if (!frame || !document || !position || !clip || !info) {
        return E_POINTER;
    }
    *frame = nullptr;
    *document = nullptr;
    // Both interface pointers are already null here, so a control that ignores the failure finds
    // no stale pointer to release.
    if (!host_ || !host_->hWnd_) {
        return E_UNEXPECTED;
    }
    // The dialog is the frame; there is no separate document window.
    *frame = win::ComPtr<IOleInPlaceFrame>(this).Detach();
    *position = host_->GetClientRect();
    *clip = *position;
    info->fMDIApp = FALSE;
    // The top-level ancestor of the host window, not the host itself.
    info->hwndFrame = ::GetAncestor(host_->hWnd_, GA_ROOT);
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
}

STDMETHODIMP CAxSite::Scroll(SIZE) {
    return S_FALSE;
}
STDMETHODIMP CAxSite::OnUIDeactivate(BOOL) {
    // After this the host has no stored active object, and CAxHost::TranslateAccelerator asks the
    // control for the interface instead.
    if (host_) {
        host_->SetActiveObject(nullptr);
    }
    return S_OK;
}
STDMETHODIMP CAxSite::OnInPlaceDeactivate() {
    return S_OK;
}
STDMETHODIMP CAxSite::DiscardUndoState() {
    return S_OK;
}
STDMETHODIMP CAxSite::DeactivateAndUndo() {
    return S_OK;
}
STDMETHODIMP CAxSite::OnPosRectChange(const RECT* position) {
    // The host decides the control's place: it keeps filling the host window.
    if (!position) {
        return E_POINTER;
    }
    // Layout may itself cause this call through SetObjectRects; its layingOut_ flag makes the
    // nested call return at once, which ends the recursion.
    if (host_) {
        host_->Layout();
    }
    return S_OK;
}

// --- frame and UI window: no menus, tool space or status line to share ---

STDMETHODIMP CAxSite::GetBorder(RECT*) {
    return INPLACE_E_NOTOOLSPACE;
}
STDMETHODIMP CAxSite::RequestBorderSpace(const BORDERWIDTHS*) {
    return INPLACE_E_NOTOOLSPACE;
}
STDMETHODIMP CAxSite::SetBorderSpace(const BORDERWIDTHS* widths) {
    // Null widths mean the control wants no border space, which can be granted; a structure is
    // refused whatever its values, even all zeros.
    return widths ? INPLACE_E_NOTOOLSPACE : S_OK;
}
STDMETHODIMP CAxSite::SetActiveObject(IOleInPlaceActiveObject* active, LPCOLESTR) {
    // A null active object clears the stored one. After Detach the call is ignored but still
    // reports success.
    if (host_) {
        host_->SetActiveObject(active);
    }
    return S_OK;
}
STDMETHODIMP CAxSite::InsertMenus(HMENU, OLEMENUGROUPWIDTHS*) {
    return S_OK;
}
STDMETHODIMP CAxSite::SetMenu(HMENU, HOLEMENU, HWND) {
    return S_OK;
}
STDMETHODIMP CAxSite::RemoveMenus(HMENU) {
    return S_OK;
}
STDMETHODIMP CAxSite::SetStatusText(LPCOLESTR) {
    return S_OK;
}
STDMETHODIMP CAxSite::EnableModeless(BOOL) {
    return S_OK;
}
STDMETHODIMP CAxSite::TranslateAccelerator(MSG*, WORD) {
    // S_FALSE tells the control that the frame did not use the key.
    return S_FALSE;
}

// --- control site ---

STDMETHODIMP CAxSite::OnControlInfoChanged() {
    return S_OK;
}
STDMETHODIMP CAxSite::LockInPlaceActive(BOOL) {
    return S_OK;
}
STDMETHODIMP CAxSite::GetExtendedControl(IDispatch** object) {
    if (object) {
        *object = nullptr;
    }
    return E_NOTIMPL;
}
STDMETHODIMP CAxSite::TransformCoords(POINTL*, POINTF*, DWORD) {
    return E_NOTIMPL;
}
STDMETHODIMP CAxSite::TranslateAccelerator(MSG*, DWORD) {
    return S_FALSE;
}
STDMETHODIMP CAxSite::OnFocus(BOOL) {
    return S_OK;
}
STDMETHODIMP CAxSite::ShowPropertyFrame() {
    return E_NOTIMPL;
}

// --- ambient properties ---

STDMETHODIMP CAxSite::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                             EXCEPINFO*, UINT*) {
    // Tests the bit, not equality: DISPATCH_METHOD | DISPATCH_PROPERTYGET (1 | 2 = 3) passes,
    // while DISPATCH_PROPERTYPUT (4) is refused, so ambient properties are read-only.
    if (!(flags & DISPATCH_PROPERTYGET)) {
        return DISP_E_MEMBERNOTFOUND;
    }
    if (!result) {
        return E_POINTER;
    }
    // GetAmbientProperty writes the value only for ids it knows, so for an unknown id the control
    // gets VT_EMPTY along with the error.
    VariantInit(result);
    return host_ && host_->GetAmbientProperty(id, result) ? S_OK : DISP_E_MEMBERNOTFOUND;
}

// --- event sink ---

CAxEventSink::CAxEventSink(CAxHost* host, REFIID events, IAxEventTarget* target)
    : host_(host),
      target_(target),
      events_(events),
      interfaces_{{&IID_IDispatch, ComFace<CAxEventSink, IDispatch>},
                  {&events_, ComFace<CAxEventSink, IDispatch>}} {}

STDMETHODIMP CAxEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                  VARIANT* result, EXCEPINFO*, UINT*) {
    // The host detaches the sink after Unadvise, or when Advise fails, so a control that still
    // holds it can call here without reaching the host.
    if (!host_) {
        return S_OK;  // disconnected: a late event goes nowhere
    }
    // The handler may tear the host down; this object stays alive until we return.
    win::ComPtr<CAxEventSink> self(this);
    // A null target_ makes FireEvent use the host's event target as it is at that moment. Nothing
    // may read host_ after this call, since the handler can destroy the host.
    return host_->FireEvent(target_, id, params, result);
}

}  // namespace ui
