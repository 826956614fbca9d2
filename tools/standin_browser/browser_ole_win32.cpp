// The stand-in browser as an OLE control: in-place activation as a windowed child of the
// host's window, the view object, the connection point container and persistence.
#include "tools/standin_browser/browser_object.h"

#include <olectl.h>

namespace standin {

namespace {

// Extents are held in HIMETRIC, hundredths of a millimetre, while windows are placed in pixels at
// a fixed 96 to the inch: a width of 25400 gives 25400 * 96 / 2540 = 960 pixels.
constexpr LONG kHimetricPerInch = 2540;
constexpr LONG kDotsPerInch = 96;

}  // namespace

STDMETHODIMP BrowserObject::SetClientSite(IOleClientSite* site) {
    // The new site gains its reference before the old one loses its own, so setting the same site
    // again cannot drop the last reference in between. Null detaches the control from its site.
    if (site)
        site->AddRef();
    if (site_)
        site_->Release();
    site_ = site;
    return S_OK;
}

STDMETHODIMP BrowserObject::GetClientSite(IOleClientSite** out) {
    if (!out)
        return E_POINTER;
    *out = site_;
    if (site_)
        site_->AddRef();
    return S_OK;
}

STDMETHODIMP BrowserObject::Close(DWORD) {
    // A closed control loads nothing more.
    Stop();
    // The window and the in-place site go before the advise sinks hear of the close. The save
    // option is ignored.
    InPlaceDeactivate();
    if (adviseHolder_)
        adviseHolder_->SendOnClose();
    return S_OK;
}

STDMETHODIMP BrowserObject::DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND parent,
                                   LPCRECT posRect) {
    switch (verb) {
        case OLEIVERB_HIDE:
            // Hiding keeps the window and the in-place state, so a later show verb finds the
            // window and does not negotiate with the site again.
            if (view_.hwnd())
                ShowWindow(view_.hwnd(), SW_HIDE);
            return S_OK;
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_OPEN:
        case OLEIVERB_INPLACEACTIVATE:
        case OLEIVERB_UIACTIVATE: {
            HRESULT hr = Activate(activeSite, parent, posRect, verb == OLEIVERB_UIACTIVATE);
            if (SUCCEEDED(hr))
                ShowWindow(view_.hwnd(), SW_SHOW);
            return hr;
        }
        default:
            // Positive verbs belong to the object, and OLEOBJ_S_INVALIDVERB is a success code for
            // one it does not know. Unknown negative verbs, which OLE itself defines, fail.
            return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
}

// Without a window this runs the whole in-place negotiation and creates one; with a window it only
// moves it. UI activation comes last in both cases, because it needs the in-place site and the
// window.
HRESULT BrowserObject::Activate(IOleClientSite* site, HWND parent, LPCRECT posRect,
                                bool uiActivate) {
    if (!site)
        site = site_;
    if (!view_.hwnd()) {
        IOleInPlaceSite* inPlace = nullptr;
        if (site)
            (void)site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace));
        // The position comes from up to three sources: the caller's rectangle first, then the one
        // from the site's window context, and otherwise the stored extent placed at the origin.
        RECT pos{0, 0, extent_.cx * kDotsPerInch / kHimetricPerInch,
                 extent_.cy * kDotsPerInch / kHimetricPerInch};
        if (posRect)
            pos = *posRect;
        HWND host = parent;
        if (inPlace) {
            // Only S_OK lets activation go on, since S_FALSE is a success code that means no.
            // Nothing has been stored yet, so releasing the local pointer is the whole cleanup.
            if (inPlace->CanInPlaceActivate() != S_OK) {
                inPlace->Release();
                return E_FAIL;
            }
            // The container learns of it whatever its answer; it only informs.
            (void)inPlace->OnInPlaceActivate();
            HWND window = nullptr;
            // The site's own window takes precedence over the parent passed to DoVerb, which
            // serves when there is no in-place site or it gives no window.
            if (SUCCEEDED(inPlace->GetWindow(&window)) && window)
                host = window;
            IOleInPlaceFrame* frame = nullptr;
            IOleInPlaceUIWindow* document = nullptr;
            RECT sitePos{}, clip{};
            OLEINPLACEFRAMEINFO info{};
            info.cb = sizeof(info);
            if (SUCCEEDED(inPlace->GetWindowContext(&frame, &document, &sitePos, &clip, &info)) &&
                !posRect)
                pos = sitePos;
            // The document window is not used, so its reference goes back at once. The frame is
            // kept for SetActiveObject.
            if (document)
                document->Release();
            // The reference from QueryInterface moves into the member without another AddRef;
            // InPlaceDeactivate releases it.
            inPlaceSite_ = inPlace;
            inPlaceFrame_ = frame;
        }
        if (!host || !view_.Create(host, pos, true)) {
            // The site has already been told of the activation, so a failure here goes through
            // InPlaceDeactivate, which sends the matching OnInPlaceDeactivate and releases the
            // site and the frame.
            InPlaceDeactivate();
            return E_FAIL;
        }
        CreateFrameWindows();
    } else if (posRect) {
        SetObjectRects(posRect, nullptr);
    }
    // Without an in-place site there is no UI activation, and the focus is not taken either. The
    // flag is set before the calls out, so a container that calls UIDeactivate from within
    // OnUIActivate finds the state to undo.
    if (uiActivate && !uiActive_ && inPlaceSite_) {
        uiActive_ = true;
        (void)inPlaceSite_->OnUIActivate();
        if (inPlaceFrame_)
            (void)inPlaceFrame_->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this),
                                                 L"Browser");
        SetFocus(view_.hwnd());
    }
    return S_OK;
}

STDMETHODIMP BrowserObject::GetUserClassID(CLSID* out) {
    if (!out)
        return E_POINTER;
    *out = CLSID_WebBrowser;
    return S_OK;
}

STDMETHODIMP BrowserObject::SetExtent(DWORD aspect, SIZEL* size) {
    if (!size)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_FAIL;
    extent_ = *size;
    return S_OK;
}

STDMETHODIMP BrowserObject::GetExtent(DWORD aspect, SIZEL* size) {
    if (!size)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_FAIL;
    *size = extent_;
    return S_OK;
}

STDMETHODIMP BrowserObject::Advise(IAdviseSink* sink, DWORD* cookie) {
    // The holder is created on the first Advise, which is why the other users of adviseHolder_
    // test it for null.
    if (!adviseHolder_ && FAILED(CreateOleAdviseHolder(&adviseHolder_)))
        return E_OUTOFMEMORY;
    return adviseHolder_->Advise(sink, cookie);
}

STDMETHODIMP BrowserObject::Unadvise(DWORD cookie) {
    return adviseHolder_ ? adviseHolder_->Unadvise(cookie) : OLE_E_NOCONNECTION;
}

STDMETHODIMP BrowserObject::EnumAdvise(IEnumSTATDATA** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // With no holder there are no connections, and the answer is S_OK with a null enumerator.
    return adviseHolder_ ? adviseHolder_->EnumAdvise(out) : S_OK;
}

STDMETHODIMP BrowserObject::GetMiscStatus(DWORD, DWORD* status) {
    if (!status)
        return E_POINTER;
    *status = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
              OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;
    return S_OK;
}

STDMETHODIMP BrowserObject::GetWindow(HWND* out) {
    if (!out)
        return E_POINTER;
    *out = view_.hwnd();
    // Before activation and after deactivation there is no window, and the caller gets a null
    // handle with E_FAIL.
    return *out ? S_OK : E_FAIL;
}

STDMETHODIMP BrowserObject::InPlaceDeactivate() {
    // UI deactivation comes first because it still needs the frame and the site that are released
    // below.
    UIDeactivate();
    // The frames' windows are its children and go with it.
    view_.Destroy();
    if (inPlaceSite_) {
        // The member is cleared before the site is called, so a container that deactivates again
        // from OnInPlaceDeactivate finds no site and is not told twice. The local pointer carries
        // the reference until the release.
        IOleInPlaceSite* site = inPlaceSite_;
        inPlaceSite_ = nullptr;
        (void)site->OnInPlaceDeactivate();
        site->Release();
    }
    if (inPlaceFrame_) {
        inPlaceFrame_->Release();
        inPlaceFrame_ = nullptr;
    }
    return S_OK;
}

STDMETHODIMP BrowserObject::UIDeactivate() {
    if (!uiActive_)
        return S_OK;
    // Clearing the flag first turns a nested call from the frame or the site into a no-op.
    uiActive_ = false;
    if (inPlaceFrame_)
        (void)inPlaceFrame_->SetActiveObject(nullptr, nullptr);
    if (inPlaceSite_)
        (void)inPlaceSite_->OnUIDeactivate(FALSE);
    return S_OK;
}

STDMETHODIMP BrowserObject::SetObjectRects(LPCRECT pos, LPCRECT) {
    if (!pos)
        return E_POINTER;
    // The pixel size becomes the extent, so GetExtent reports what the container last set: 192
    // pixels are stored as 192 * 2540 / 96 = 5080. This happens without a window too, and the next
    // activation can start from it.
    extent_.cx = (pos->right - pos->left) * kHimetricPerInch / kDotsPerInch;
    extent_.cy = (pos->bottom - pos->top) * kHimetricPerInch / kDotsPerInch;
    if (view_.hwnd())
        SetWindowPos(view_.hwnd(), nullptr, pos->left, pos->top, pos->right - pos->left,
                     pos->bottom - pos->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

STDMETHODIMP BrowserObject::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc,
                                 LPCRECTL bounds, LPCRECTL, WINBOOL(STDMETHODCALLTYPE*)(ULONG_PTR),
                                 ULONG_PTR) {
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!dc || !bounds)
        return E_INVALIDARG;
    // The bounds are in the coordinates of the caller's device context, not of the control's
    // window, and are handed on unchanged.
    RECT r{bounds->left, bounds->top, bounds->right, bounds->bottom};
    view_.PaintInto(dc, r);
    return S_OK;
}

STDMETHODIMP BrowserObject::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
    // There is one view sink at a time: a new one replaces the old, and null removes it. The
    // AddRef comes first in case both are the same object.
    if (sink)
        sink->AddRef();
    if (viewSink_)
        viewSink_->Release();
    viewSink_ = sink;
    viewAspects_ = aspects;
    viewAdviseFlags_ = flags;
    return S_OK;
}

STDMETHODIMP BrowserObject::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
    // Each of the three results is optional. A sink that is returned carries a reference for the
    // caller to release.
    if (aspects)
        *aspects = viewAspects_;
    if (flags)
        *flags = viewAdviseFlags_;
    if (sink) {
        *sink = viewSink_;
        if (viewSink_)
            viewSink_->AddRef();
    }
    return S_OK;
}

STDMETHODIMP BrowserObject::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
    // The view object reports the same extent as the OLE object, so the piece index and the target
    // device make no difference.
    return GetExtent(aspect, size);
}

STDMETHODIMP BrowserObject::EnumConnectionPoints(IEnumConnectionPoints** out) {
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP BrowserObject::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The control offers a single event interface, the same one that GetGUID names as its default
    // source.
    if (iid != DIID_DWebBrowserEvents2)
        return CONNECT_E_NOCONNECTION;
    *out = &events_;
    events_.AddRef();
    return S_OK;
}

STDMETHODIMP BrowserObject::GetClassID(CLSID* out) {
    return GetUserClassID(out);
}

STDMETHODIMP BrowserObject::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    // Zero tells the container that the control needs no room in a stream for its saved state.
    size->QuadPart = 0;
    return S_OK;
}

STDMETHODIMP BrowserObject::GetClassInfo(ITypeInfo** out) {
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP BrowserObject::GetGUID(DWORD kind, GUID* out) {
    if (!out)
        return E_POINTER;
    // A host can ask for this id and pass it straight to FindConnectionPoint, so the two must name
    // the same interface.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID)
        return E_INVALIDARG;
    *out = DIID_DWebBrowserEvents2;
    return S_OK;
}

}  // namespace standin
