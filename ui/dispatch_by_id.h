#pragma once
// CDispatchByIdOnly: the part of IDispatch that an object reached by dispatch id only
// answers alike (no type information, no names). Our sites and sinks and the stand-ins'
// test hosts derive from it and implement Invoke and IUnknown themselves.
#include <windows.h>
#include <oaidl.h>

namespace ui {

class CDispatchByIdOnly : public IDispatch {
public:
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                               DISPID* ids) override;
};

}  // namespace ui
