/*
 * Plays the container side for an embedded COM control under test: a site to activate in, a sink
 * for its events, a stream to load from and a window to live in. The site and the sink mostly just
 * accept what the control does and append it to calls and events in order of arrival, so a test
 * can compare the sequence afterwards.
 */
#include "tools/standin_flash/tests/test_host_win32.h"

#include <cstring>

#include "game/shockwave_flash_ids.h"
#include "qxlib/string/strings.h"

namespace standin_flash_test {

// IUnknown is answered through IOleClientSite each time, since COM identifies an object by that
// one pointer. The two interfaces are separate bases, so each needs its own cast.
STDMETHODIMP CTestSite::QueryInterface(REFIID iid, void** out) {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
        *out = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite)) {
        *out = static_cast<IOleInPlaceSite*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP CTestSite::GetContainer(IOleContainer** out) {
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CTestSite::GetWindow(HWND* window) {
    *window = window_;
    return S_OK;
}

STDMETHODIMP CTestSite::OnInPlaceActivate() {
    calls.push_back("in-place");
    return S_OK;
}

STDMETHODIMP CTestSite::OnUIActivate() {
    calls.push_back("ui");
    return S_OK;
}

// Offers no frame or document window object, yet succeeds. Position and clip are the same
// rectangle, so the control may draw on its full area.
STDMETHODIMP CTestSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                         LPRECT pos, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
    *frame = nullptr;
    *doc = nullptr;
    *pos = position;
    *clip = position;
    info->fMDIApp = FALSE;
    info->hwndFrame = window_;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
}

STDMETHODIMP CTestSite::OnUIDeactivate(BOOL) {
    calls.push_back("ui-off");
    return S_OK;
}

STDMETHODIMP CTestSite::OnInPlaceDeactivate() {
    calls.push_back("in-place-off");
    return S_OK;
}

STDMETHODIMP CEventSink::QueryInterface(REFIID iid, void** out) {
    // The events interface is served by the plain IDispatch pointer, because its events arrive
    // through Invoke.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, game::kShockwaveFlashEventsIid)) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                EXCEPINFO*, UINT*) {
    SeenEvent event{id, {}};
    // COM passes arguments last first, so counting down restores their written order. The test
    // runs before the decrement, which lets the unsigned index end at 0.
    for (UINT i = params->cArgs; i-- > 0;) {
        const VARIANTARG& arg = params->rgvarg[i];
        // SysStringLen keeps embedded zeros and gives 0 for a null BSTR. Other types leave a
        // placeholder, so the argument count stays right.
        event.args.push_back(arg.vt == VT_BSTR ? qxlib::string::Utf16ToUtf8(
                                                     reinterpret_cast<const char16_t*>(arg.bstrVal),
                                                     SysStringLen(arg.bstrVal))
                                               : std::string("(not a BSTR)"));
    }
    events.push_back(event);
    return S_OK;
}

STDMETHODIMP CReadOnlyStream::Read(void* buffer, ULONG count, ULONG* got) {
    // Limits the copy to what is left. With 10 bytes left, a request for 16 yields 10 and S_OK,
    // and the next one yields 0 and S_FALSE.
    std::size_t n = std::min<std::size_t>(count, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (got) {
        *got = static_cast<ULONG>(n);
    }
    return n ? S_OK : S_FALSE;
}

HWND CreateHostWindow(int width, int height) {
    static const wchar_t kClass[] = L"StandinFlashTestHost";
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    // Win32 takes a system colour plus one in place of a brush handle.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);  // already registered by an earlier test: fine
    // Width and height are those of the outer window, so the client area is smaller.
    // WS_CLIPCHILDREN keeps the host from painting over a child window.
    HWND window = CreateWindowExW(0, kClass, L"Stand-in movie player host",
                                  WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 40, 40, width,
                                  height, nullptr, nullptr, wc.hInstance, nullptr);
    return window;
}

}  // namespace standin_flash_test
