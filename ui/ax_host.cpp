#include "ui/ax_host.h"

#include <olectl.h>

#include "ui/ax_site.h"
#include "win/scoped_gdi.h"

namespace ui {
namespace {

constexpr int kHimetricPerInch = 2540;
constexpr int kDefaultDpi = 96;  // without a screen DC

SIZEL PixelsToHimetric(int cx, int cy) {
    win::ScopedWindowDC screen(nullptr);
    int dpiX = screen ? GetDeviceCaps(screen, LOGPIXELSX) : kDefaultDpi;
    int dpiY = screen ? GetDeviceCaps(screen, LOGPIXELSY) : kDefaultDpi;
    return SIZEL{MulDiv(cx, kHimetricPerInch, dpiX), MulDiv(cy, kHimetricPerInch, dpiY)};
}

}  // namespace

CAxHost::CAxHost() = default;

CAxHost::~CAxHost() {
    // While this is still a CAxHost: the base destructor would no longer reach
    // WindowProc's teardown.
    if (hWnd_ && IsWindow(hWnd_)) {
        ::DestroyWindow(hWnd_);
    }
    DestroyControl();
}

BOOL CAxHost::CreateControl(REFCLSID clsid, const wchar_t* windowName, DWORD style,
                            const RECT& rect, CWnd* parent, UINT id) {
    if (hWnd_ || unknown_) {
        return FALSE;
    }
    // The control paints all of the host; clipping keeps the host from painting over it.
    if (!CreateEx(0, nullptr, windowName, style | WS_CLIPCHILDREN, rect,
                  parent ? parent->hWnd_ : nullptr, id)) {
        return FALSE;
    }
    controlId_ = id;
    if (!Activate(clsid)) {
        DestroyControl();
        DestroyWindow();
        return FALSE;
    }
    return TRUE;
}

bool CAxHost::Activate(REFCLSID clsid) {
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                unknown_.ReceiveVoid())) ||
        FAILED(unknown_.QueryInterface(IID_IOleObject, object_))) {
        return false;
    }
    site_.Attach(new CAxSite(this));
    IOleClientSite* site = site_.Get();
    DWORD misc = 0;
    (void)object_->GetMiscStatus(DVASPECT_CONTENT, &misc);  // 0 when it has none
    bool siteFirst = (misc & OLEMISC_SETCLIENTSITEFIRST) != 0;
    if (siteFirst && FAILED(object_->SetClientSite(site))) {
        return false;
    }
    // A new control without persisted state starts from its defaults.
    win::ComPtr<IPersistStreamInit> persist;
    if (SUCCEEDED(unknown_.QueryInterface(IID_IPersistStreamInit, persist))) {
        (void)persist->InitNew();  // a control that refuses keeps its own defaults
    }
    if (!siteFirst && FAILED(object_->SetClientSite(site))) {
        return false;
    }
    RECT client = GetClientRect();
    SIZEL extent = PixelsToHimetric(client.right - client.left, client.bottom - client.top);
    (void)object_->SetExtent(DVASPECT_CONTENT, &extent);  // a hint; the rectangles rule
    if (FAILED(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, hWnd_, &client))) {
        return false;
    }
    if (FAILED(unknown_.QueryInterface(IID_IOleInPlaceObject, inPlace_)) ||
        FAILED(inPlace_->GetWindow(&controlWindow_)) || !controlWindow_) {
        // Only windowed controls are hosted: input and layout go through the window.
        return false;
    }
    (void)unknown_.QueryInterface(IID_IDispatch,
                                  dispatch_);  // a control without one has no members
    Layout();
    return true;
}

void CAxHost::DestroyControl() {
    // Members are cleared before each call out, so a control that calls back into the
    // site meanwhile finds the host already without it. The control's window goes first:
    // when it is destroyed with the focus, the focus lands on the host, which must not
    // activate the control again.
    controlWindow_ = nullptr;
    std::vector<Connection> connections;
    connections.swap(connections_);
    for (Connection& c : connections) {
        (void)c.point->Unadvise(c.cookie);  // a control that refuses is released anyway
        c.sink->Detach();
    }
    connections.clear();
    SetActiveObject(nullptr);
    if (win::ComPtr<IOleInPlaceObject> inPlace = std::move(inPlace_)) {
        (void)inPlace->UIDeactivate();  // teardown goes on whatever these answer
        (void)inPlace->InPlaceDeactivate();
    }
    if (win::ComPtr<IOleObject> object = std::move(object_)) {
        (void)object->Close(OLECLOSE_NOSAVE);
        (void)object->SetClientSite(nullptr);
    }
    dispatch_.Reset();
    unknown_.Reset();
    if (site_) {
        site_->Detach();
        site_.Reset();
    }
    // Once more, now that the site is cut loose: a control may have set one meanwhile.
    SetActiveObject(nullptr);
}

HRESULT CAxHost::ConnectEvents(REFIID events, IAxEventTarget* target) {
    win::ComPtr<IConnectionPointContainer> container;
    HRESULT hr = unknown_.QueryInterface(IID_IConnectionPointContainer, container);
    if (FAILED(hr)) {
        return hr;
    }
    win::ComPtr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(events, point.Receive());
    if (FAILED(hr)) {
        return hr;
    }
    win::ComPtr<CAxEventSink> sink;
    sink.Attach(new CAxEventSink(this, events, target));
    DWORD cookie = 0;
    hr = point->Advise(sink.Get(), &cookie);
    if (FAILED(hr)) {
        sink->Detach();
        return hr;
    }
    connections_.push_back(Connection{std::move(point), cookie, std::move(sink)});
    return S_OK;
}

HRESULT CAxHost::InvokeMethod(DISPID id, std::initializer_list<CVariant> args, CVariant* result) {
    return DispatchMethod(dispatch_.Get(), id, args, result);
}

HRESULT CAxHost::GetProperty(DISPID id, CVariant& value) {
    return DispatchGet(dispatch_.Get(), id, value);
}

HRESULT CAxHost::PutProperty(DISPID id, const CVariant& value) {
    return DispatchPut(dispatch_.Get(), id, value);
}

BOOL CAxHost::TranslateAccelerator(MSG* msg) {
    // A copy: the control may change its active object while it handles the key.
    win::ComPtr<IOleInPlaceActiveObject> active = active_;
    if (!active && FAILED(unknown_.QueryInterface(IID_IOleInPlaceActiveObject, active))) {
        return FALSE;
    }
    return active->TranslateAccelerator(msg) == S_OK;
}

void CAxHost::SetActiveObject(IOleInPlaceActiveObject* active) {
    active_ = win::ComPtr<IOleInPlaceActiveObject>(active);
}

bool CAxHost::GetAmbientProperty(DISPID id, VARIANT* value) {
    switch (id) {
        case DISPID_AMBIENT_USERMODE:
            V_VT(value) = VT_BOOL;
            V_BOOL(value) = VARIANT_TRUE;
            return true;
        case DISPID_AMBIENT_UIDEAD:
        case DISPID_AMBIENT_SHOWHATCHING:
        case DISPID_AMBIENT_SHOWGRABHANDLES:
        case DISPID_AMBIENT_MESSAGEREFLECT:
        case DISPID_AMBIENT_DISPLAYASDEFAULT:
            V_VT(value) = VT_BOOL;
            V_BOOL(value) = VARIANT_FALSE;
            return true;
        case DISPID_AMBIENT_LOCALEID:
            V_VT(value) = VT_I4;
            V_I4(value) = static_cast<LONG>(GetUserDefaultLCID());
            return true;
        default:
            return false;
    }
}

void CAxHost::Layout() {
    if (!inPlace_ || !hWnd_ || layingOut_) {
        return;
    }
    layingOut_ = true;
    RECT client = GetClientRect();
    (void)inPlace_->SetObjectRects(&client, &client);  // a control that refuses keeps its place
    layingOut_ = false;
}

HRESULT CAxHost::FireEvent(IAxEventTarget* target, DISPID id, DISPPARAMS* params, VARIANT* result) {
    // The handler may destroy this host: nothing here touches it afterwards.
    if (!target) {
        target = eventTarget_;
    }
    if (!target) {
        return S_OK;
    }
    return target->OnControlEvent(controlId_, id, CAxEventArgs(params, result));
}

LRESULT CAxHost::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SIZE:
            Layout();
            break;
        case WM_SETFOCUS:
            // Focus given to the host (dialog navigation, SetFocus) belongs to the control.
            if (object_ && controlWindow_) {
                RECT client = GetClientRect();
                (void)object_->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site_.Get(), 0, hWnd_, &client);
                HWND focus = ::GetFocus();
                if (focus != controlWindow_ && !::IsChild(controlWindow_, focus)) {
                    ::SetFocus(controlWindow_);
                }
                return 0;
            }
            break;
        case WM_ERASEBKGND:
            if (controlWindow_) {
                return TRUE;  // the control covers the host
            }
            break;
        case WM_DESTROY:
            DestroyControl();
            break;
        default:
            break;
    }
    return CWnd::WindowProc(msg, wp, lp);
}

BOOL PreTranslateHostedControl(HWND dialog, MSG* msg) {
    if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) {
        return FALSE;
    }
    for (HWND hwnd = msg->hwnd; hwnd && hwnd != dialog; hwnd = ::GetParent(hwnd)) {
        if (auto* host = dynamic_cast<CAxHost*>(CWnd::FromHandlePermanent(hwnd))) {
            return host->TranslateAccelerator(msg);
        }
    }
    return FALSE;
}

}  // namespace ui
