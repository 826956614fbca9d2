/*
 * Keeps a list of event sinks, each with a cookie and one held reference, and calls them through
 * IDispatch::Invoke. Advise adds a sink, Unadvise removes it by cookie, and the destructor
 * releases those still connected.
 */
#include "tools/standin_common/event_connection.h"

#include <olectl.h>

namespace standin {

EventConnectionPoint::~EventConnectionPoint() {
    for (auto& sink : sinks_)
        sink.second->Release();
}

void EventConnectionPoint::Fire(DISPID id, DISPPARAMS* params) {
    // The copy holds its own reference to each sink, so a handler that changes sinks_ neither
    // upsets the loop nor destroys a sink still to be called. A sink removed meanwhile still gets
    // this event.
    std::vector<IDispatch*> snapshot;
    for (auto& sink : sinks_) {
        sink.second->AddRef();
        snapshot.push_back(sink.second);
    }
    for (IDispatch* sink : snapshot) {
        // An event's answer is in its by-reference arguments; the call's result says nothing.
        (void)sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params, nullptr,
                           nullptr, nullptr);
        sink->Release();
    }
}

STDMETHODIMP EventConnectionPoint::QueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP EventConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid)
        return E_POINTER;
    *iid = events_;
    return S_OK;
}

STDMETHODIMP EventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
    if (!out)
        return E_POINTER;
    *out = &container_;
    container_.AddRef();
    return S_OK;
}

STDMETHODIMP EventConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    IDispatch* dispatch = nullptr;
    // A sink answers for the event interface, or at least as a plain dispatch interface.
    if (FAILED(sink->QueryInterface(events_, reinterpret_cast<void**>(&dispatch))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
        return CONNECT_E_CANNOTCONNECT;
    *cookie = nextCookie_++;
    // The reference that QueryInterface returned passes to the list; Unadvise or the destructor
    // gives it back.
    sinks_.emplace_back(*cookie, dispatch);
    return S_OK;
}

STDMETHODIMP EventConnectionPoint::Unadvise(DWORD cookie) {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
        if (it->first == cookie) {
            IDispatch* sink = it->second;
            // Erased before the release, because releasing may run the sink's own code, which
            // could call back in and change the list.
            sinks_.erase(it);
            sink->Release();
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP EventConnectionPoint::EnumConnections(IEnumConnections** out) {
    if (out)
        *out = nullptr;
    // Sinks cannot be enumerated; the caller gets a null pointer along with the error.
    return E_NOTIMPL;
}

}  // namespace standin
