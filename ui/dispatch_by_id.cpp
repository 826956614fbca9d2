/*
 * Answers IDispatch's type information and name queries with nothing: a count of zero, a null
 * ITypeInfo, and E_NOTIMPL for names.
 */
#include "ui/dispatch_by_id.h"

namespace ui {

STDMETHODIMP CDispatchByIdOnly::GetTypeInfoCount(UINT* count) {
    if (count) {
        *count = 0;
    }
    return S_OK;
}
STDMETHODIMP CDispatchByIdOnly::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) {
        *info = nullptr;
    }
    return E_NOTIMPL;
}
STDMETHODIMP CDispatchByIdOnly::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

}  // namespace ui
