#pragma once
// Events of hosted controls, in place of event sink maps: the hosting window registers
// one handler per (control id, dispatch id) in a CAxEventMap, and each control reports
// its events there with its own control id, so a handler never sees the events of a
// control with another id. Everything runs on the UI thread that hosts the controls.
#include <windows.h>
#include <oaidl.h>

#include <functional>
#include <string>
#include <vector>

namespace ui {

// The arguments of one event in declaration order (IDispatch delivers them last first).
// Valid only during the handler.
class CAxEventArgs {
public:
    CAxEventArgs(DISPPARAMS* params, VARIANT* result) : params_(params), result_(result) {}

    size_t Count() const { return params_ ? params_->cArgs : 0; }
    // Argument i, with a by-reference VARIANT followed; null when i is out of range.
    VARIANT* Arg(size_t i) const;
    // Argument i as text (BSTR, by-reference BSTR or anything VariantChangeType turns into
    // text); empty when missing or not convertible.
    std::wstring String(size_t i) const;
    // Sets a by-reference VARIANT_BOOL argument (a Cancel flag); false when argument i is
    // not one.
    bool SetBoolRef(size_t i, bool value) const;
    // Where the event's return value goes, or null when the control wants none.
    VARIANT* Result() const { return result_; }

private:
    DISPPARAMS* params_;
    VARIANT* result_;
};

// The one callback through which hosted controls report their events.
class IAxEventTarget {
public:
    virtual ~IAxEventTarget() = default;
    // controlId: the id the reporting control was created with; id: the event's dispatch
    // id. The answer goes back to the control as the result of its Invoke.
    virtual HRESULT OnControlEvent(UINT controlId, DISPID id, const CAxEventArgs& args) = 0;
};

using AxEventHandler = std::function<void(const CAxEventArgs&)>;

// The hosting window's table of event handlers by control id and dispatch id.
class CAxEventMap : public IAxEventTarget {
public:
    // Registers (or replaces) the handler of event id of the control with controlId.
    void On(UINT controlId, DISPID id, AxEventHandler handler);
    void Clear() { entries_.clear(); }

    // Runs the matching handler: S_OK; DISP_E_MEMBERNOTFOUND when none is registered.
    HRESULT OnControlEvent(UINT controlId, DISPID id, const CAxEventArgs& args) override;

private:
    struct Entry {
        UINT controlId;
        DISPID id;
        AxEventHandler handler;
    };
    std::vector<Entry> entries_;
};

}  // namespace ui
