#pragma once
// CAxHost hosts one ActiveX control, created by class id, as a windowed child of one of
// our dialogs, in place of MFC's control containment. The host is a child window of its
// own (with the caller's style, rectangle and control id) and the control is activated in
// place inside it, filling it: MoveWindow and ShowWindow of the host lay out and show the
// control like any child. The control's events go to one IAxEventTarget tagged with the
// host's control id; dispatch calls return the control's HRESULT. UI thread only; the
// control lives from CreateControl until DestroyControl or the host window's destruction.
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

#include <initializer_list>
#include <vector>

#include "ui/ax_dispatch.h"
#include "ui/ax_events.h"
#include "win/com_ptr.h"
#include "ui/wnd.h"

namespace ui {

class CAxSite;
class CAxEventSink;

class CAxHost : public CWnd {
public:
    CAxHost();
    ~CAxHost() override;

    // Creates the host window and, in it, the control of class clsid (no persisted
    // state, no licence key), activated in place. FALSE when the class is not registered
    // or the control cannot be activated; then no window, COM object or reference is
    // left behind. OleInitialize must have run on this thread.
    BOOL CreateControl(REFCLSID clsid, const wchar_t* windowName, DWORD style, const RECT& rect,
                       CWnd* parent, UINT id);
    // Orderly teardown: disconnects the events, deactivates and closes the control,
    // clears its client site and releases every reference. The host window stays. Also
    // runs when the host window is destroyed.
    void DestroyControl();

    // The control's object (no reference added), or null when there is none.
    IUnknown* GetControlUnknown() const { return unknown_.Get(); }
    // The control's own window inside the host, or null.
    HWND GetControlWindow() const { return controlWindow_; }
    UINT GetControlId() const { return controlId_; }

    // Connects to the control's event interface events through IConnectionPointContainer;
    // may be called for several interfaces, and for one interface several times. The
    // events of this connection go to target, or to the event target below when target is
    // null; a target given here must stay until DestroyControl. The control's HRESULT on
    // failure.
    HRESULT ConnectEvents(REFIID events, IAxEventTarget* target = nullptr);
    // Where this control's events go (the hosting window's CAxEventMap, usually); null
    // drops them. The target must outlive the control or be reset first.
    void SetEventTarget(IAxEventTarget* target) { eventTarget_ = target; }

    // Dispatch calls on the control's IDispatch; E_POINTER without a control.
    HRESULT InvokeMethod(DISPID id, std::initializer_list<CVariant> args = {},
                         CVariant* result = nullptr);
    HRESULT GetProperty(DISPID id, CVariant& value);
    HRESULT PutProperty(DISPID id, const CVariant& value);

    // Gives the control's accelerators their turn on a keyboard message
    // (IOleInPlaceActiveObject::TranslateAccelerator); TRUE when the control took it.
    BOOL TranslateAccelerator(MSG* msg);

protected:
    // An ambient property that the control asks for; false when there is none (the
    // control then uses its default). The base answers user mode (true), UI dead
    // (false), show hatching and grab handles (false) and the locale.
    virtual bool GetAmbientProperty(DISPID id, VARIANT* value);

    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    friend class CAxSite;
    friend class CAxEventSink;

    bool Activate(REFCLSID clsid);
    void Layout();
    HRESULT FireEvent(IAxEventTarget* target, DISPID id, DISPPARAMS* params, VARIANT* result);
    void SetActiveObject(IOleInPlaceActiveObject* active);

    struct Connection {
        win::ComPtr<IConnectionPoint> point;
        DWORD cookie;
        win::ComPtr<CAxEventSink> sink;
    };

    win::ComPtr<CAxSite> site_;
    win::ComPtr<IUnknown> unknown_;
    win::ComPtr<IOleObject> object_;
    win::ComPtr<IOleInPlaceObject> inPlace_;
    win::ComPtr<IOleInPlaceActiveObject> active_;  // set by the control when UI-active
    win::ComPtr<IDispatch> dispatch_;
    HWND controlWindow_ = nullptr;
    UINT controlId_ = 0;
    IAxEventTarget* eventTarget_ = nullptr;
    std::vector<Connection> connections_;
    bool layingOut_ = false;  // SetObjectRects may call OnPosRectChange back
};

// Offers a keyboard message to the hosted control on the way from msg->hwnd up to
// dialog (the control that holds the focus); TRUE when its accelerators took it.
// CDialog::PreTranslateMessage calls it before its own keyboard handling.
BOOL PreTranslateHostedControl(HWND dialog, MSG* msg);

}  // namespace ui
