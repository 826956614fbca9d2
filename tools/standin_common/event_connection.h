#pragma once
// A stand-in control's connection point for one event interface (DWebBrowserEvents2,
// _IShockwaveFlashEvents): keeps the advised sinks and calls them. Part of its container,
// whose reference count it shares; UI thread only.
#include <windows.h>
#include <ocidl.h>

#include <utility>
#include <vector>

namespace standin {

class EventConnectionPoint : public IConnectionPoint {
public:
    EventConnectionPoint(IConnectionPointContainer& container, const IID& events)
        : container_(container), events_(events) {}
    ~EventConnectionPoint();
    EventConnectionPoint(const EventConnectionPoint&) = delete;
    EventConnectionPoint& operator=(const EventConnectionPoint&) = delete;

    // Calls every sink that is advised when the call starts; a sink may unadvise itself or
    // others meanwhile.
    void Fire(DISPID id, DISPPARAMS* params);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return container_.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return container_.Release(); }
    // IConnectionPoint
    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** out) override;

private:
    IConnectionPointContainer& container_;
    IID events_;
    std::vector<std::pair<DWORD, IDispatch*>> sinks_;
    DWORD nextCookie_ = 1;
};

}  // namespace standin
