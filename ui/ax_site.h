#pragma once
// The COM faces that CAxHost shows its control: the client site (client site, in-place
// site, in-place frame and UI window, control site, ambient properties) and the event
// sink of one connection. Both are CComObjects; the host holds one reference and cuts
// them loose (Detach) when it tears the control down, so a control that keeps a reference
// too long reaches an inert object instead of a freed host. UI thread only.
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include "ui/com_object.h"
#include "ui/dispatch_by_id.h"

namespace ui {

class CAxHost;
class IAxEventTarget;

class CAxSite final : public CComObject<CAxSite, IOleClientSite, IOleInPlaceSite, IOleInPlaceFrame,
                                        IOleControlSite, CDispatchByIdOnly> {
public:
    explicit CAxSite(CAxHost* host) : host_(host) {}
    void Detach() override { host_ = nullptr; }
    ComInterfaceTable<CAxSite> Interfaces();

    // IOleClientSite
    STDMETHODIMP SaveObject() override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHODIMP GetContainer(IOleContainer** container) override;
    STDMETHODIMP ShowObject() override;
    STDMETHODIMP OnShowWindow(BOOL show) override;
    STDMETHODIMP RequestNewObjectLayout() override;

    // IOleWindow (shared by the in-place site and the frame)
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override;
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override;
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                  RECT* position, RECT* clip, OLEINPLACEFRAMEINFO* info) override;
    STDMETHODIMP Scroll(SIZE extent) override;
    STDMETHODIMP OnUIDeactivate(BOOL undoable) override;
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override;
    STDMETHODIMP DeactivateAndUndo() override;
    STDMETHODIMP OnPosRectChange(const RECT* position) override;

    // IOleInPlaceUIWindow
    STDMETHODIMP GetBorder(RECT* border) override;
    STDMETHODIMP RequestBorderSpace(const BORDERWIDTHS* widths) override;
    STDMETHODIMP SetBorderSpace(const BORDERWIDTHS* widths) override;
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* active, LPCOLESTR name) override;

    // IOleInPlaceFrame
    STDMETHODIMP InsertMenus(HMENU menu, OLEMENUGROUPWIDTHS* widths) override;
    STDMETHODIMP SetMenu(HMENU menu, HOLEMENU shared, HWND activeObject) override;
    STDMETHODIMP RemoveMenus(HMENU menu) override;
    STDMETHODIMP SetStatusText(LPCOLESTR text) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;
    STDMETHODIMP TranslateAccelerator(MSG* msg, WORD id) override;

    // IOleControlSite
    STDMETHODIMP OnControlInfoChanged() override;
    STDMETHODIMP LockInPlaceActive(BOOL lock) override;
    STDMETHODIMP GetExtendedControl(IDispatch** object) override;
    STDMETHODIMP TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) override;
    STDMETHODIMP TranslateAccelerator(MSG* msg, DWORD modifiers) override;
    STDMETHODIMP OnFocus(BOOL gotFocus) override;
    STDMETHODIMP ShowPropertyFrame() override;

    // IDispatch: the ambient properties
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* exception, UINT* badArgument) override;

private:
    ~CAxSite() override = default;

    CAxHost* host_;
};

// Receives the events of one connection point as IDispatch and passes them to the host,
// for target (or, when null, the host's event target); answers QueryInterface for the
// event interface it was advised under.
class CAxEventSink final : public CComObject<CAxEventSink, CDispatchByIdOnly> {
public:
    CAxEventSink(CAxHost* host, REFIID events, IAxEventTarget* target);
    void Detach() override { host_ = nullptr; }
    ComInterfaceTable<CAxEventSink> Interfaces() { return interfaces_; }

    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* exception, UINT* badArgument) override;

private:
    ~CAxEventSink() override = default;

    CAxHost* host_;
    IAxEventTarget* target_;
    const IID events_;
    const ComInterface<CAxEventSink> interfaces_[2];
};

}  // namespace ui
