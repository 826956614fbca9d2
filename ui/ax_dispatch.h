#pragma once
// Calls into a control's IDispatch by dispatch id, with typed arguments and results, in
// place of an invoke helper that throws: every call returns the HRESULT of the control
// (or of the argument conversion), so callers decide which failures matter. UI thread.
#include <windows.h>
#include <oleauto.h>

#include <initializer_list>
#include <string>

namespace ui {

// An owning VARIANT: cleared when it goes, copied with VariantCopy. Typed construction
// for the arguments the hosts pass, typed reads (with conversion) for the results.
class CVariant {
public:
    CVariant() { VariantInit(&v_); }
    CVariant(bool value);
    CVariant(int value);
    CVariant(long value);
    CVariant(double value);
    CVariant(const wchar_t* text);  // null gives an empty string
    CVariant(const std::wstring& text);
    CVariant(IDispatch* object);  // adds a reference
    CVariant(const CVariant& other);
    CVariant& operator=(const CVariant& other);
    ~CVariant() { VariantClear(&v_); }

    // Reads the value as the type asked for (VariantChangeType rules); the HRESULT of the
    // conversion, with out unchanged on failure.
    HRESULT ToBool(bool& out) const;
    HRESULT ToLong(long& out) const;
    HRESULT ToString(std::wstring& out) const;

    VARTYPE Type() const { return V_VT(&v_); }
    const VARIANT* Get() const { return &v_; }
    // Clears the value and hands out the VARIANT for a callee to fill.
    VARIANT* Receive();

private:
    VARIANT v_;
};

// Dispatch call kinds (DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT).
// Calls member id of object with args in declaration order; the result goes to result
// when given. A control's exception (DISP_E_EXCEPTION) comes back as its own scode when
// it set one; its texts are freed here.
HRESULT DispatchInvoke(IDispatch* object, DISPID id, WORD kind,
                       std::initializer_list<CVariant> args, CVariant* result);

inline HRESULT DispatchMethod(IDispatch* object, DISPID id,
                              std::initializer_list<CVariant> args = {},
                              CVariant* result = nullptr) {
    return DispatchInvoke(object, id, DISPATCH_METHOD, args, result);
}
inline HRESULT DispatchGet(IDispatch* object, DISPID id, CVariant& value) {
    return DispatchInvoke(object, id, DISPATCH_PROPERTYGET, {}, &value);
}
inline HRESULT DispatchPut(IDispatch* object, DISPID id, const CVariant& value) {
    return DispatchInvoke(object, id, DISPATCH_PROPERTYPUT, {value}, nullptr);
}

}  // namespace ui
