/*
 * Wraps C++ values in VARIANTs and calls IDispatch members by id with them. DispatchInvoke borrows
 * the values held by its arguments, and a result lands in the caller's CVariant through Receive.
 * The To methods convert a temporary copy and leave their output untouched on failure.
 */
#include "ui/ax_dispatch.h"

#include <vector>

namespace ui {

CVariant::CVariant(bool value) {
    VariantInit(&v_);
    V_VT(&v_) = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so the bool cannot simply be cast.
    V_BOOL(&v_) = value ? VARIANT_TRUE : VARIANT_FALSE;
}

CVariant::CVariant(int value) : CVariant(static_cast<long>(value)) {}

CVariant::CVariant(long value) {
    VariantInit(&v_);
    V_VT(&v_) = VT_I4;
    V_I4(&v_) = value;
}

CVariant::CVariant(double value) {
    VariantInit(&v_);
    V_VT(&v_) = VT_R8;
    V_R8(&v_) = value;
}

CVariant::CVariant(const wchar_t* text) {
    VariantInit(&v_);
    V_VT(&v_) = VT_BSTR;
    // A null pointer is turned into an empty string rather than a null BSTR.
    V_BSTR(&v_) = SysAllocString(text ? text : L"");
}

CVariant::CVariant(const std::wstring& text) {
    VariantInit(&v_);
    V_VT(&v_) = VT_BSTR;
    // Passing the length keeps any null characters inside the text.
    V_BSTR(&v_) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

CVariant::CVariant(IDispatch* object) {
    VariantInit(&v_);
    V_VT(&v_) = VT_DISPATCH;
    V_DISPATCH(&v_) = object;
    if (object) {
        // The variant holds a reference of its own; the caller keeps theirs.
        object->AddRef();
    }
}

CVariant::CVariant(const CVariant& other) {
    VariantInit(&v_);
    (void)VariantCopy(&v_, const_cast<VARIANT*>(&other.v_));  // out of memory leaves VT_EMPTY
}

CVariant& CVariant::operator=(const CVariant& other) {
    if (this != &other) {
        (void)VariantCopy(
            &v_, const_cast<VARIANT*>(&other.v_));  // clears v_ first; failure leaves VT_EMPTY
    }
    return *this;
}

VARIANT* CVariant::Receive() {
    // Frees the old value first, because the receiver of the pointer may overwrite it without
    // clearing.
    VariantClear(&v_);
    return &v_;
}

namespace {

// A converted copy of value, so that the held VARIANT keeps its type.
HRESULT Convert(const VARIANT& value, VARTYPE type, VARIANT& out) {
    // VariantChangeType clears its destination, so that must be a valid VARIANT beforehand.
    VariantInit(&out);
    return VariantChangeType(&out, const_cast<VARIANT*>(&value), 0, type);
}

}  // namespace

HRESULT CVariant::ToBool(bool& out) const {
    VARIANT v;
    HRESULT hr = Convert(v_, VT_BOOL, v);
    if (SUCCEEDED(hr)) {
        out = V_BOOL(&v) != VARIANT_FALSE;
    }
    return hr;
}

HRESULT CVariant::ToLong(long& out) const {
    VARIANT v;
    HRESULT hr = Convert(v_, VT_I4, v);
    if (SUCCEEDED(hr)) {
        out = V_I4(&v);
    }
    return hr;
}

HRESULT CVariant::ToString(std::wstring& out) const {
    VARIANT v;
    HRESULT hr = Convert(v_, VT_BSTR, v);
    if (SUCCEEDED(hr)) {
        // A BSTR may be null, meaning empty; SysStringLen keeps embedded nulls.
        out.assign(V_BSTR(&v) ? V_BSTR(&v) : L"", V_BSTR(&v) ? SysStringLen(V_BSTR(&v)) : 0);
        // The converted string is a separate allocation; the bool and long conversions leave
        // nothing to free.
        VariantClear(&v);
    }
    return hr;
}

HRESULT DispatchInvoke(IDispatch* object, DISPID id, WORD kind,
                       std::initializer_list<CVariant> args, CVariant* result) {
    if (!object) {
        return E_POINTER;
    }
    // IDispatch takes the arguments last first.
    std::vector<VARIANT> reversed;
    reversed.reserve(args.size());
    for (auto it = args.end(); it != args.begin();) {
        --it;
        reversed.push_back(*it->Get());  // shallow: args own the values
    }
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    // A property put must name its new value DISPID_PROPERTYPUT. Named arguments come first in
    // rgvarg, so the value has to be the last of args: {index, value} is passed as value, index.
    if (kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    EXCEPINFO exception{};
    UINT badArgument = 0;
    VARIANT* out = result ? result->Receive() : nullptr;
    HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, out, &exception,
                                &badArgument);
    if (hr == DISP_E_EXCEPTION) {
        if (exception.pfnDeferredFillIn) {
            (void)exception.pfnDeferredFillIn(&exception);  // only to learn the scode
        }
        // The caller of Invoke owns these strings.
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        // The object's own failure code replaces the generic DISP_E_EXCEPTION, which stays if
        // scode holds no failure.
        if (FAILED(exception.scode)) {
            hr = exception.scode;
        }
    }
    return hr;
}

}  // namespace ui
