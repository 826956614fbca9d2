/*
 * Unpacks the arguments of a control's event and routes the event to its registered handler.
 * CAxHost::FireEvent wraps the raw DISPPARAMS in a CAxEventArgs and calls OnControlEvent, which
 * searches the entries and runs the match. The handler then reads arguments by declaration index;
 * String and SetBoolRef both go through Arg for that.
 */
#include "ui/ax_events.h"

#include <oleauto.h>

namespace ui {

VARIANT* CAxEventArgs::Arg(size_t i) const {
    if (!params_ || i >= params_->cArgs) {
        return nullptr;
    }
    // With cArgs 3, argument 0 is rgvarg[2] and argument 2 is rgvarg[0].
    VARIANT* v = &params_->rgvarg[params_->cArgs - 1 - i];
    if (V_VT(v) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(v)) {
        v = V_VARIANTREF(v);
    }
    return v;
}

std::wstring CAxEventArgs::String(size_t i) const {
    VARIANT* v = Arg(i);
    if (!v) {
        return std::wstring();
    }
    // Borrowed from the argument in both direct cases, so it is not freed here.
    BSTR text = nullptr;
    if (V_VT(v) == VT_BSTR) {
        text = V_BSTR(v);
    } else if (V_VT(v) == (VT_BYREF | VT_BSTR) && V_BSTRREF(v)) {
        text = *V_BSTRREF(v);
    } else {
        VARIANT converted;
        VariantInit(&converted);
        if (FAILED(VariantChangeType(&converted, v, 0, VT_BSTR))) {
            return std::wstring();
        }
        // Copied before VariantClear frees the BSTR; a null BSTR becomes an empty string.
        std::wstring out(V_BSTR(&converted) ? V_BSTR(&converted) : L"",
                         V_BSTR(&converted) ? SysStringLen(V_BSTR(&converted)) : 0);
        VariantClear(&converted);
        return out;
    }
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

bool CAxEventArgs::SetBoolRef(size_t i, bool value) const {
    VARIANT* v = Arg(i);
    if (!v || V_VT(v) != (VT_BYREF | VT_BOOL) || !V_BOOLREF(v)) {
        return false;
    }
    *V_BOOLREF(v) = value ? VARIANT_TRUE : VARIANT_FALSE;
    return true;
}

void CAxEventMap::On(UINT controlId, DISPID id, AxEventHandler handler) {
    // Replacing in place keeps one entry per pair, so the first match in OnControlEvent is the
    // only one.
    for (Entry& e : entries_) {
        if (e.controlId == controlId && e.id == id) {
            e.handler = std::move(handler);
            return;
        }
    }
    entries_.push_back(Entry{controlId, id, std::move(handler)});
}

HRESULT CAxEventMap::OnControlEvent(UINT controlId, DISPID id, const CAxEventArgs& args) {
    for (const Entry& e : entries_) {
        // An entry with an empty handler counts as not registered.
        if (e.controlId == controlId && e.id == id && e.handler) {
            // A copy: the handler may change the map (or end the window that owns it).
            AxEventHandler handler = e.handler;
            handler(args);
            return S_OK;
        }
    }
    return DISP_E_MEMBERNOTFOUND;
}

}  // namespace ui
