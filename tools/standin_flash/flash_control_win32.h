#pragma once
// CStandinFlash: the stand-in movie player, an ActiveX control under the Shockwave Flash
// class id for tests and the demo. It honours what the launcher relies on: in-place
// activation as a windowed child, IPersistStreamInit loading of the "fUfU" stream, the
// IShockwaveFlash methods by dispatch id, and FSCommand / FlashCall through a connection
// point. docs/standin-controls.md describes its movie language, test channel and log.
// Apartment threaded: everything runs on the thread that created it; its worker (network
// fetches) hands results back through the control's message window.
#include <windows.h>
#include <ocidl.h>
#include <ole2.h>
#include <olectl.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "game/shockwave_flash_ids.h"
#include "tools/standin_common/control_stubs.h"
#include "tools/standin_common/event_connection.h"
#include "tools/standin_flash/flash_view_win32.h"
#include "tools/standin_flash/movie_script.h"
#include "tools/standin_flash/movie_worker.h"
#include "tools/standin_flash/swf_header.h"

namespace standin_flash {

class CStandinFlash final : public standin::CControlStubs,
                            public IPersistStreamInit,
                            public IDispatch,
                            public IConnectionPointContainer,
                            public IProvideClassInfo2 {
public:
    // The class factory's creation function.
    static HRESULT Create(REFIID iid, void** out);
    // Window class of the control's windows (in-place and message-only), registered on
    // first use and removed when the module is unloaded.
    static void UnregisterWindowClass();
    static constexpr wchar_t kWindowClass[] = L"LauncherStandinFlash";

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP DoVerb(LONG verb, LPMSG msg, IOleClientSite* site, LONG index, HWND parent,
                        LPCRECT position) override;
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** out) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;

    // IOleWindow, IOleInPlaceObject
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override;

    // IOleInPlaceActiveObject

    // IOleControl
    STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
    STDMETHODIMP OnAmbientPropertyChange(DISPID) override;

    // IViewObject2
    STDMETHODIMP Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device,
                      HDC targetDevice, HDC dc, LPCRECTL bounds, LPCRECTL windowBounds,
                      BOOL(STDMETHODCALLTYPE* proceed)(ULONG_PTR), ULONG_PTR argument) override;
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
    STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, LPSIZEL size) override;

    // IPersistStreamInit
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(LPSTREAM stream) override;
    STDMETHODIMP Save(LPSTREAM, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP InitNew() override;

    // IDispatch (the members of IShockwaveFlash that the launcher uses)
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO*, UINT* badArgument) override;

    // IConnectionPointContainer (one point: _IShockwaveFlashEvents)
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // IProvideClassInfo2
    STDMETHODIMP GetClassInfo(ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

    CStandinFlash(const CStandinFlash&) = delete;
    CStandinFlash& operator=(const CStandinFlash&) = delete;

private:
    CStandinFlash();
    ~CStandinFlash();

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HRESULT Activate(bool uiActivate, HWND parent, LPCRECT position);
    void UIActivate();
    void ReadAmbientUserMode();
    HRESULT CallFunction(const std::string& request);
    void SetPlaying(bool playing);

    // Events, raised on this thread only.
    void RaiseFlashCall(const std::string& request);
    void RaiseFSCommand(const std::string& command, const std::string& arguments);
    void Fire(DISPID id, const std::vector<std::string>& texts);
    void DrainWorker();
    void DrainChannel();

    void Log(const std::string& line, bool traffic);
    void Repaint();
    ViewModel Model() const;

    LONG refs_ = 1;
    IOleClientSite* site_ = nullptr;
    IOleInPlaceSite* inPlaceSite_ = nullptr;
    IOleInPlaceFrame* frame_ = nullptr;
    IOleInPlaceUIWindow* uiWindow_ = nullptr;
    IOleAdviseHolder* adviseHolder_ = nullptr;
    IAdviseSink* viewSink_ = nullptr;
    DWORD viewAspects_ = 0;
    DWORD viewFlags_ = 0;
    SIZEL extent_;  // HIMETRIC
    bool uiActive_ = false;
    bool userMode_ = true;
    bool closed_ = false;  // Close() until the next activation: no events

    HWND window_ = nullptr;  // in-place window
    HWND notify_ = nullptr;  // message-only window for posted work
    CViewFonts fonts_;
    int pressedButton_ = -1;

    // The movie.
    bool loaded_ = false;
    std::string loadFailure_;
    std::size_t movieBytes_ = 0;
    SwfFacts facts_;
    bool playing_ = false;
    DWORD playStart_ = 0;

    standin::EventConnectionPoint events_{*this, game::kShockwaveFlashEventsIid};
    std::deque<std::string> traffic_;
    std::deque<ChannelEvent> channel_;  // test-channel events waiting to be raised
    CMovieWorker worker_;
};

}  // namespace standin_flash
