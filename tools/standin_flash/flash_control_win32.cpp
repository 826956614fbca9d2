/*
 * Implements a windowed ActiveX control that reads a movie's header and shows a status view in
 * place of the movie. Host calls and window messages run on the UI thread; the worker posts to a
 * message-only window, whose handler turns results into events. Test-channel events are queued and
 * raised from a posted message in the same way. The client site must be set before activation, and
 * after Close no events are raised until the control is activated again.
 */
#include "tools/standin_flash/flash_control_win32.h"

#include <cstdio>

#include "qxlib/string/strings.h"
#include "tools/standin_common/com_server_win32.h"
#include "tools/standin_common/standin_log.h"
#include "tools/standin_flash/flash_ids_win32.h"
#include "tools/standin_flash/movie_stream.h"

// This module, for its window class; the name is the linker's.
extern "C" IMAGE_DOS_HEADER __ImageBase;  // NOLINT(bugprone-reserved-identifier)

namespace standin_flash {
namespace {

// Posted to the message window: worker results or test-channel events wait.
constexpr UINT kWorkerDoneMessage = WM_APP + 1;
constexpr UINT kChannelMessage = WM_APP + 2;
constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT kFrameTimerMs = 100;
constexpr std::size_t kTrafficLines = 40;  // kept for the view
constexpr ULONG_PTR kChannelData = 0;      // dwData of a test-channel WM_COPYDATA
constexpr LONG kHimetricPerInch = 2540;
constexpr int kDefaultWidthPx = 550;  // the size a new SWF stage has
constexpr int kDefaultHeightPx = 400;
constexpr wchar_t kUndefinedResult[] = L"<undefined/>";

// The image base serves as the module handle, so the window class belongs to this DLL and not to
// the host program.
HINSTANCE Module() {
    return reinterpret_cast<HINSTANCE>(&__ImageBase);
}

// Length counts UTF-16 units, so the text needs no terminating null.
std::string Utf8(const wchar_t* text, std::size_t length) {
    return qxlib::string::Utf16ToUtf8(reinterpret_cast<const char16_t*>(text), length);
}

std::wstring Wide(const std::string& text) {
    std::u16string wide = qxlib::string::Utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}

// Assumes 96 pixels per inch whatever the display. The default 550 x 400 becomes 14552 x 10583, as
// 550 * 2540 / 96 = 14552.08 and 400 * 2540 / 96 = 10583.33.
LONG PixelsToHimetric(int pixels) {
    return MulDiv(pixels, kHimetricPerInch, 96);
}

// Runs for each new control: a class that is already registered counts as success, also when
// another caller registers it between the lookup and the call below.
bool RegisterWindowClass(WNDPROC procedure) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExW(Module(), CStandinFlash::kWindowClass, &wc)) {
        return true;
    }
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = procedure;
    wc.hInstance = Module();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = CStandinFlash::kWindowClass;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Reads IStream the way IMovieByteSource asks.
class CStreamSource : public IMovieByteSource {
public:
    // Borrows the stream without a reference, so the source must not outlive the call that was
    // given the stream.
    explicit CStreamSource(IStream* stream) : stream_(stream) {}
    bool Read(void* buffer, std::uint32_t count, std::uint32_t* got) override {
        ULONG read = 0;
        // A short read at the end of the stream may answer S_FALSE, which counts as success; the
        // byte count tells how much came.
        HRESULT hr = stream_->Read(buffer, count, &read);
        *got = FAILED(hr) ? 0 : read;
        return SUCCEEDED(hr);
    }

private:
    IStream* stream_;
};

// Needs at least one argument in params, which Invoke checks first. The conversion goes to a copy,
// so the caller's argument stays as it was and numbers are accepted as text too.
bool ArgumentAsText(const DISPPARAMS* params, std::string* text) {
    VARIANT value;
    VariantInit(&value);
    if (FAILED(VariantChangeType(&value, &params->rgvarg[0], 0, VT_BSTR))) {
        return false;
    }
    *text = Utf8(value.bstrVal, SysStringLen(value.bstrVal));
    // Frees the converted copy, not the caller's argument.
    VariantClear(&value);
    return true;
}

// A null pointer is skipped, so cleanup may run for interfaces that were never obtained and may
// run twice.
template <typename T>
void ReleaseAndClear(T** p) {
    if (*p) {
        (*p)->Release();
        *p = nullptr;
    }
}

}  // namespace

// ---- creation and lifetime -----------------------------------------------------------

HRESULT CStandinFlash::Create(REFIID iid, void** out) {
    // The class has to exist before the constructor runs, because the constructor creates its
    // message window from it.
    if (!RegisterWindowClass(WindowProc)) {
        return E_FAIL;
    }
    CStandinFlash* control = new CStandinFlash();
    HRESULT hr = control->QueryInterface(iid, out);
    // Gives up the creator's reference. After a successful query the caller holds the only one;
    // after a failed one this deletes the control.
    control->Release();
    return hr;
}

// The class holds the address of WindowProc, so it must go before the DLL's code does. Windows
// refuses this while a window of the class still exists.
void CStandinFlash::UnregisterWindowClass() {
    UnregisterClassW(kWindowClass, Module());
}

// Both callbacks serve the worker. The first only posts a message, so results are taken and events
// raised on the UI thread, in DrainWorker.
CStandinFlash::CStandinFlash()
    : worker_([this] { PostMessageW(notify_, kWorkerDoneMessage, 0, 0); },
              // Not "(void)": clang-tidy 14 reads that, here, as a parameter list.
              [](const std::string& line) { static_cast<void>(standin::AppendLogLine(line)); }) {
    // Keeps the DLL loaded while the control lives; the destructor takes the count back.
    standin::ModuleAddRef();
    extent_.cx = PixelsToHimetric(kDefaultWidthPx);
    extent_.cy = PixelsToHimetric(kDefaultHeightPx);
    // Exists for the control's whole life, apart from the visible window, so worker results arrive
    // even while the control is not activated.
    notify_ =
        CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Module(), this);
}

CStandinFlash::~CStandinFlash() {
    // The worker may still post to the message window: it goes first.
    worker_.Stop();
    InPlaceDeactivate();
    if (notify_) {
        // Cuts the window's link to the control, so that messages sent during DestroyWindow go to
        // the default procedure and not to an object being destroyed.
        SetWindowLongPtrW(notify_, GWLP_USERDATA, 0);
        DestroyWindow(notify_);
    }
    ReleaseAndClear(&viewSink_);
    ReleaseAndClear(&adviseHolder_);
    ReleaseAndClear(&site_);
    standin::ModuleRelease();
}

// Several base interfaces contain IUnknown, and COM identity requires one fixed pointer for it, so
// IID_IUnknown is answered through IOleObject each time. IOleWindow and IPersist are likewise
// reached through one chosen derived interface.
STDMETHODIMP CStandinFlash::QueryInterface(REFIID iid, void** out) {
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleObject)) {
        *out = static_cast<IOleObject*>(this);
    } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceObject)) {
        *out = static_cast<IOleInPlaceObject*>(this);
    } else if (IsEqualIID(iid, IID_IOleInPlaceActiveObject)) {
        *out = static_cast<IOleInPlaceActiveObject*>(this);
    } else if (IsEqualIID(iid, IID_IOleControl)) {
        *out = static_cast<IOleControl*>(this);
    } else if (IsEqualIID(iid, IID_IViewObject) || IsEqualIID(iid, IID_IViewObject2)) {
        *out = static_cast<IViewObject2*>(this);
    } else if (IsEqualIID(iid, IID_IPersist) || IsEqualIID(iid, IID_IPersistStreamInit)) {
        *out = static_cast<IPersistStreamInit*>(this);
    } else if (IsEqualIID(iid, IID_IDispatch)) {
        // Not for IShockwaveFlash's own IID: that one promises the dual vtable too.
        *out = static_cast<IDispatch*>(this);
    } else if (IsEqualIID(iid, IID_IConnectionPointContainer)) {
        *out = static_cast<IConnectionPointContainer*>(this);
    } else if (IsEqualIID(iid, IID_IProvideClassInfo) || IsEqualIID(iid, IID_IProvideClassInfo2)) {
        *out = static_cast<IProvideClassInfo2*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CStandinFlash::AddRef() {
    return ++refs_;
}

STDMETHODIMP_(ULONG) CStandinFlash::Release() {
    // Kept in a local because refs_ no longer exists after the delete.
    ULONG left = --refs_;
    if (left == 0) {
        // The destructor tells the site it is leaving; a site that calls back in then
        // must not bring the count to zero a second time.
        refs_ = 1;
        delete this;
    }
    return left;
}

// ---- IOleObject ----------------------------------------------------------------------

STDMETHODIMP CStandinFlash::SetClientSite(IOleClientSite* site) {
    // The new site is referenced before the old one is released, so setting the same site again
    // cannot destroy it.
    if (site) {
        site->AddRef();
    }
    ReleaseAndClear(&site_);
    site_ = site;
    // Ambient properties belong to the site, so they are read again for each new one; a null site
    // gives the default, user mode.
    ReadAmbientUserMode();
    return S_OK;
}

STDMETHODIMP CStandinFlash::GetClientSite(IOleClientSite** site) {
    if (!site) {
        return E_POINTER;
    }
    *site = site_;
    if (site_) {
        site_->AddRef();
    }
    return S_OK;
}

STDMETHODIMP CStandinFlash::Close(DWORD) {
    // A closed control raises no more events, also none that were already waiting.
    closed_ = true;
    channel_.clear();
    InPlaceDeactivate();
    // With the worker stopped no new results appear, and the loop below discards the finished
    // ones. A kWorkerDoneMessage still in the queue then finds nothing to raise.
    worker_.Stop();
    for (MovieJobResult dropped; worker_.TakeResult(&dropped);) {
    }
    // Advise sinks hear of the closing last, when the window is gone and the worker has stopped.
    if (adviseHolder_) {
        adviseHolder_->SendOnClose();
    }
    return S_OK;
}

STDMETHODIMP CStandinFlash::DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND parent,
                                   LPCRECT position) {
    switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_UIACTIVATE:
            return Activate(true, parent, position);
        case OLEIVERB_INPLACEACTIVATE:
            return Activate(false, parent, position);
        case OLEIVERB_HIDE:
            // Hiding keeps the window and the in-place site, so a later show verb only has to make
            // the window visible again.
            UIDeactivate();
            if (window_) {
                ShowWindow(window_, SW_HIDE);
            }
            return S_OK;
        default:
            // An unknown positive verb gets a success code that says the verb was invalid, an
            // unsupported negative one an error: 5 gives OLEOBJ_S_INVALIDVERB, OLEIVERB_OPEN (-2)
            // gives E_NOTIMPL.
            return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
}

STDMETHODIMP CStandinFlash::GetUserClassID(CLSID* clsid) {
    return GetClassID(clsid);
}

// Only remembers the size for GetExtent. The window gets its rectangle from Activate and
// SetObjectRects.
STDMETHODIMP CStandinFlash::SetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    if (!size) {
        return E_POINTER;
    }
    extent_ = *size;
    return S_OK;
}

STDMETHODIMP CStandinFlash::GetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    if (!size) {
        return E_POINTER;
    }
    *size = extent_;
    return S_OK;
}

STDMETHODIMP CStandinFlash::Advise(IAdviseSink* sink, DWORD* cookie) {
    // The holder is created with the first subscription; until then Unadvise reports no connection
    // and EnumAdvise a null enumerator.
    if (!adviseHolder_ && FAILED(CreateOleAdviseHolder(&adviseHolder_))) {
        return E_OUTOFMEMORY;
    }
    return adviseHolder_->Advise(sink, cookie);
}

STDMETHODIMP CStandinFlash::Unadvise(DWORD cookie) {
    return adviseHolder_ ? adviseHolder_->Unadvise(cookie) : OLE_E_NOCONNECTION;
}

STDMETHODIMP CStandinFlash::EnumAdvise(IEnumSTATDATA** out) {
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    return adviseHolder_ ? adviseHolder_->EnumAdvise(out) : S_OK;
}

// The aspect is ignored. OLEMISC_SETCLIENTSITEFIRST asks the container to set its site before it
// loads the movie.
STDMETHODIMP CStandinFlash::GetMiscStatus(DWORD, DWORD* status) {
    if (!status) {
        return E_POINTER;
    }
    *status = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
              OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;
    return S_OK;
}

// ---- in-place activation -------------------------------------------------------------

HRESULT CStandinFlash::Activate(bool uiActivate, HWND parent, LPCRECT position) {
    // Works in stages: in-place site, window, showing, then UI activation. A stage already reached
    // is skipped, so repeating a show verb creates nothing twice.
    if (!site_) {
        return E_UNEXPECTED;
    }
    // Activation lets events through again after a Close.
    closed_ = false;
    if (!inPlaceSite_) {
        IOleInPlaceSite* site = nullptr;
        if (FAILED(site_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&site)))) {
            return E_NOINTERFACE;
        }
        if (site->CanInPlaceActivate() != S_OK) {
            site->Release();
            return E_FAIL;
        }
        // Takes over the reference from QueryInterface; InPlaceDeactivate later releases it and
        // sends the matching OnInPlaceDeactivate.
        inPlaceSite_ = site;
        inPlaceSite_->OnInPlaceActivate();
    }
    if (!window_) {
        HWND siteWindow = nullptr;
        // The site's own window is preferred; the parent given to DoVerb serves only when the site
        // names none.
        if (SUCCEEDED(inPlaceSite_->GetWindow(&siteWindow)) && siteWindow) {
            parent = siteWindow;
        }
        RECT pos = {0, 0, 0, 0}, clip = {0, 0, 0, 0};
        OLEINPLACEFRAMEINFO frameInfo = {};
        frameInfo.cb = sizeof frameInfo;
        // GetWindowContext overwrites both pointers, so references from an earlier activation are
        // released first.
        ReleaseAndClear(&frame_);
        ReleaseAndClear(&uiWindow_);
        inPlaceSite_->GetWindowContext(&frame_, &uiWindow_, &pos, &clip, &frameInfo);
        // A rectangle given with the verb takes precedence over the one from the site.
        if (position) {
            pos = *position;
        }
        window_ = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                  pos.left, pos.top, pos.right - pos.left, pos.bottom - pos.top,
                                  parent, nullptr, Module(), this);
        if (!window_) {
            // The site has already been told of the activation, so failure goes through the normal
            // deactivation to tell it of the end and drop the references.
            InPlaceDeactivate();
            return E_FAIL;
        }
        // The frame timer belongs to the window, so a control told to play before it had one gets
        // its timer here. Passing the current state leaves the start time alone.
        SetPlaying(playing_);
    }
    ShowWindow(window_, SW_SHOW);
    if (uiActivate) {
        UIActivate();
        // Setting the focus brings WM_SETFOCUS and with it a second UIActivate, which returns at
        // once because uiActive_ is already set.
        if (GetFocus() != window_) {
            SetFocus(window_);
        }
    }
    return S_OK;
}

void CStandinFlash::UIActivate() {
    if (uiActive_ || !inPlaceSite_) {
        return;
    }
    // Set before the host is called, so a nested call from one of these callbacks does not
    // announce the control twice.
    uiActive_ = true;
    inPlaceSite_->OnUIActivate();
    if (frame_) {
        frame_->SetActiveObject(this, L"Stand-in movie player");
        // Null asks for no border space, as the control has no toolbars of its own.
        frame_->SetBorderSpace(nullptr);
    }
    if (uiWindow_) {
        uiWindow_->SetActiveObject(this, L"Stand-in movie player");
        uiWindow_->SetBorderSpace(nullptr);
    }
}

STDMETHODIMP CStandinFlash::UIDeactivate() {
    if (!uiActive_) {
        return S_OK;
    }
    // Cleared before the callbacks below, so that a nested deactivation ends at the check above.
    uiActive_ = false;
    if (uiWindow_) {
        uiWindow_->SetActiveObject(nullptr, nullptr);
    }
    if (frame_) {
        frame_->SetActiveObject(nullptr, nullptr);
    }
    if (inPlaceSite_) {
        // FALSE tells the site that there is no undo state to keep.
        inPlaceSite_->OnUIDeactivate(FALSE);
    }
    return S_OK;
}

// Can be called at any stage: each part is undone only if it exists. Close, the destructor and a
// failed Activate rely on this. playing_ is kept, so the next activation starts the timer again.
STDMETHODIMP CStandinFlash::InPlaceDeactivate() {
    UIDeactivate();
    if (window_) {
        HWND window = window_;
        // Cleared before DestroyWindow, so nested calls see no window and cannot destroy it a
        // second time.
        window_ = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    ReleaseAndClear(&frame_);
    ReleaseAndClear(&uiWindow_);
    if (inPlaceSite_) {
        IOleInPlaceSite* site = inPlaceSite_;
        // The member is cleared before the site is told, so a site that deactivates the control
        // again from its callback finds nothing left to do; the local keeps the reference until
        // then.
        inPlaceSite_ = nullptr;
        site->OnInPlaceDeactivate();
        site->Release();
    }
    return S_OK;
}

STDMETHODIMP CStandinFlash::GetWindow(HWND* window) {
    if (!window) {
        return E_POINTER;
    }
    *window = window_;
    // Without a window the caller gets a null handle and E_FAIL.
    return window_ ? S_OK : E_FAIL;
}

// The clip rectangle is not used. Without a window the call succeeds and the position is not kept,
// since Activate asks for it anew.
STDMETHODIMP CStandinFlash::SetObjectRects(LPCRECT position, LPCRECT) {
    if (!position) {
        return E_POINTER;
    }
    if (window_) {
        MoveWindow(window_, position->left, position->top, position->right - position->left,
                   position->bottom - position->top, TRUE);
    }
    return S_OK;
}

// ---- IOleControl, ambient properties ---------------------------------------------------

STDMETHODIMP CStandinFlash::GetControlInfo(CONTROLINFO* info) {
    if (!info) {
        return E_POINTER;
    }
    info->cb = sizeof *info;
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

// Does not look at which property changed: the user mode is read again each time, and the repaint
// shows or removes the design mode mark.
STDMETHODIMP CStandinFlash::OnAmbientPropertyChange(DISPID) {
    ReadAmbientUserMode();
    Repaint();
    return S_OK;
}

void CStandinFlash::ReadAmbientUserMode() {
    userMode_ = true;  // a host without ambient properties runs the control
    IDispatch* ambient = nullptr;
    if (!site_ ||
        FAILED(site_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient)))) {
        return;
    }
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    // If the site does not know the property or its value does not convert to a boolean, the
    // default set above stands.
    if (SUCCEEDED(ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, LOCALE_USER_DEFAULT,
                                  DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr)) &&
        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BOOL))) {
        userMode_ = value.boolVal != VARIANT_FALSE;
    }
    VariantClear(&value);
    ambient->Release();
}

// ---- IViewObject2 ----------------------------------------------------------------------

STDMETHODIMP CStandinFlash::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc,
                                 LPCRECTL bounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR),
                                 ULONG_PTR) {
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    if (!dc || !bounds) {
        return E_INVALIDARG;
    }
    RECT r = {bounds->left, bounds->top, bounds->right, bounds->bottom};
    // Draws with the same model and routine as WM_PAINT, so a host that draws the control itself
    // gets the same picture, with or without a window.
    PaintView(dc, r, Model(), fonts_);
    return S_OK;
}

STDMETHODIMP CStandinFlash::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
    // Referenced before the old sink is released, in case both are the same object. A null sink
    // ends the connection.
    if (sink) {
        sink->AddRef();
    }
    ReleaseAndClear(&viewSink_);
    viewSink_ = sink;
    viewAspects_ = aspects;
    viewFlags_ = flags;
    return S_OK;
}

// Each output is optional. A returned sink carries a reference that the caller must release.
STDMETHODIMP CStandinFlash::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
    if (aspects) {
        *aspects = viewAspects_;
    }
    if (flags) {
        *flags = viewFlags_;
    }
    if (sink) {
        *sink = viewSink_;
        if (viewSink_) {
            viewSink_->AddRef();
        }
    }
    return S_OK;
}

STDMETHODIMP CStandinFlash::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
    return GetExtent(aspect, size);
}

// ---- IPersistStreamInit ----------------------------------------------------------------

STDMETHODIMP CStandinFlash::GetClassID(CLSID* clsid) {
    if (!clsid) {
        return E_POINTER;
    }
    *clsid = game::kShockwaveFlashClassId;
    return S_OK;
}

// Forgets the movie but not the playing state or the traffic list; Load starts with it too.
STDMETHODIMP CStandinFlash::InitNew() {
    loaded_ = false;
    loadFailure_.clear();
    movieBytes_ = 0;
    facts_ = SwfFacts();
    Repaint();
    return S_OK;
}

STDMETHODIMP CStandinFlash::Load(LPSTREAM stream) {
    if (!stream) {
        return E_POINTER;
    }
    CStreamSource source(stream);
    std::string movie, reason;
    // Clears the old movie before reading, so a failed load cannot leave its facts on view.
    InitNew();
    if (!ReadMovieStream(&source, &movie, &reason)) {
        // Kept for Model, which shows the reason in place of the movie's facts.
        loadFailure_ = reason;
        Log("load-failed " + reason, false);
        Repaint();
        return E_FAIL;
    }
    // Set once the bytes are read, whatever the header holds; Model shows a header problem from
    // facts_.status.
    loaded_ = true;
    movieBytes_ = movie.size();
    facts_ = ParseSwfHeader(reinterpret_cast<const std::uint8_t*>(movie.data()), movie.size());
    char line[160];
    // Bytes, signature, version, stage size and frame count: a 10-byte FWS movie of version 10
    // with one frame gives "load 10 FWS 10 550x400 1". snprintf cuts off what does not fit.
    std::snprintf(line, sizeof line, "load %zu %s %d %dx%d %u", movie.size(),
                  facts_.signature.c_str(), facts_.version, facts_.widthPx, facts_.heightPx,
                  static_cast<unsigned>(facts_.frameCount));
    Log(line, false);
    // A newly loaded movie counts its frames from the start, even if the control was already
    // playing.
    playStart_ = GetTickCount();
    Repaint();
    return S_OK;
}

// ---- IDispatch -------------------------------------------------------------------------

STDMETHODIMP CStandinFlash::GetTypeInfoCount(UINT* count) {
    if (!count) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

// Names match without regard to case. An unknown name does not end the loop, so each id is filled:
// "play" and "Rewind" give the id of Play, DISPID_UNKNOWN and the result DISP_E_UNKNOWNNAME.
STDMETHODIMP CStandinFlash::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) {
    static const struct {
        const wchar_t* name;
        DISPID id;
    } kMembers[] = {{L"Play", game::kDispidPlay},
                    {L"Stop", game::kDispidStop},
                    {L"IsPlaying", game::kDispidIsPlaying},
                    {L"CallFunction", game::kDispidCallFunction},
                    {L"DisableLocalSecurity", game::kDispidDisableLocalSecurity}};
    if (!IsEqualIID(iid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        for (const auto& member : kMembers) {
            if (_wcsicmp(names[i], member.name) == 0) {
                ids[i] = member.id;
            }
        }
        if (ids[i] == DISPID_UNKNOWN) {
            hr = DISP_E_UNKNOWNNAME;
        }
    }
    return hr;
}

STDMETHODIMP CStandinFlash::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT* badArgument) {
    if (!IsEqualIID(iid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    // Methods and property reads are treated alike, so IsPlaying works either way; a call that
    // only sets a property is refused.
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) {
        return DISP_E_MEMBERNOTFOUND;
    }
    UINT argc = params ? params->cArgs : 0;
    UINT expected = id == game::kDispidCallFunction ? 1 : 0;
    // Checks the id before the argument count, so an unknown member is reported as such and not as
    // a wrong count. These checks precede the AddRef below, so their early returns need no
    // Release.
    switch (id) {
        case game::kDispidPlay:
        case game::kDispidStop:
        case game::kDispidIsPlaying:
        case game::kDispidCallFunction:
        case game::kDispidDisableLocalSecurity:
            break;
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
    if (argc != expected) {
        return DISP_E_BADPARAMCOUNT;
    }
    // Starts as VT_EMPTY, which remains the answer of members that return nothing.
    if (result) {
        VariantInit(result);
    }
    AddRef();  // a handler of an event raised below may release the control
    HRESULT hr = S_OK;
    switch (id) {
        case game::kDispidPlay:
            Log("play", false);
            SetPlaying(true);
            break;
        case game::kDispidStop:
            Log("stop", false);
            SetPlaying(false);
            break;
        case game::kDispidIsPlaying:
            if (result) {
                result->vt = VT_BOOL;
                result->boolVal = playing_ ? VARIANT_TRUE : VARIANT_FALSE;
            }
            break;
        case game::kDispidDisableLocalSecurity:
            Log("disable-local-security", false);
            break;
        case game::kDispidCallFunction: {
            std::string request;
            // The count check above guarantees exactly one argument here, so the index of a bad
            // one is 0.
            if (!ArgumentAsText(params, &request)) {
                if (badArgument) {
                    *badArgument = 0;
                }
                hr = DISP_E_TYPEMISMATCH;
                break;
            }
            hr = CallFunction(request);
            if (SUCCEEDED(hr) && result) {
                result->vt = VT_BSTR;
                // The answer is the same for each accepted call; what the movie has to say comes
                // later through events.
                result->bstrVal = SysAllocString(kUndefinedResult);
            }
            break;
        }
    }
    // May delete the control, so after it only the local hr is used.
    Release();
    return hr;
}

HRESULT CStandinFlash::CallFunction(const std::string& request) {
    // Logged before any check, so refused calls appear in the log too.
    Log("call " + request, true);
    // The real control fails a call that names no function of the movie.
    if (InvokeName(request).empty()) {
        return E_FAIL;
    }
    std::string text;
    // A named function without game parameters still succeeds but starts no work.
    if (InitGameParamsText(request, &text)) {
        MoviePlan plan = PlanFromParams(text);
        // A plan with neither a fetch nor calls would give the worker nothing to do.
        if (plan.hasFetch || !plan.calls.empty()) {
            MovieJob job;
            job.port = plan.port;
            job.fetch = plan.fetch;
            job.calls = plan.calls;
            // The call returns without waiting for the job. Its outcome arrives through
            // kWorkerDoneMessage and DrainWorker raises it as FlashCall events.
            worker_.Submit(std::move(job));
        }
    }
    return S_OK;
}

void CStandinFlash::SetPlaying(bool playing) {
    // Only the change from stopped to playing restarts the clock, so a second Play or the call
    // from Activate does not throw the frame counter back.
    if (playing && !playing_) {
        playStart_ = GetTickCount();
    }
    playing_ = playing;
    // Without a window only the state is kept, and Activate starts the timer later. Setting a
    // timer that already runs replaces it, so there is never more than one.
    if (window_) {
        if (playing) {
            SetTimer(window_, kFrameTimer, kFrameTimerMs, nullptr);
        } else {
            KillTimer(window_, kFrameTimer);
        }
    }
    Repaint();
}

// ---- connection point and events -----------------------------------------------------

STDMETHODIMP CStandinFlash::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    if (!point) {
        return E_POINTER;
    }
    *point = nullptr;
    // Events go out through one interface only, the same one that GetGUID names as the default
    // source.
    if (!IsEqualIID(iid, game::kShockwaveFlashEventsIid)) {
        return CONNECT_E_NOCONNECTION;
    }
    *point = &events_;
    events_.AddRef();
    return S_OK;
}

STDMETHODIMP CStandinFlash::GetGUID(DWORD kind, GUID* guid) {
    if (!guid) {
        return E_POINTER;
    }
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        return E_INVALIDARG;
    }
    *guid = game::kShockwaveFlashEventsIid;
    return S_OK;
}

void CStandinFlash::RaiseFlashCall(const std::string& request) {
    if (closed_) {
        return;
    }
    // Comes after the closed check, so the log shows no event that was held back, and before Fire,
    // so this line precedes those that the handler causes.
    Log("raise FlashCall " + request, true);
    Fire(game::kDispidFlashCall, {request});
}

void CStandinFlash::RaiseFSCommand(const std::string& command, const std::string& arguments) {
    if (closed_) {
        return;
    }
    Log("raise FSCommand " + command + " " + arguments, true);
    Fire(game::kDispidFSCommand, {command, arguments});
}

void CStandinFlash::Fire(DISPID id, const std::vector<std::string>& texts) {
    // Arguments travel last first.
    std::vector<VARIANTARG> args(texts.size());
    // For a command and its arguments, i = 0 fills args[1] and i = 1 fills args[0], the reversed
    // order that DISPPARAMS asks for.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        VARIANTARG& arg = args[texts.size() - 1 - i];
        VariantInit(&arg);
        arg.vt = VT_BSTR;
        arg.bstrVal = SysAllocString(Wide(texts[i]).c_str());
    }
    DISPPARAMS params = {args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    // A handler may disconnect, or release the control: each call holds what it uses.
    AddRef();
    events_.Fire(id, &params);
    Release();
    // Frees the strings after the handlers have run. Release may have deleted the control by now,
    // so only locals are touched here.
    for (VARIANTARG& arg : args) {
        VariantClear(&arg);
    }
}

void CStandinFlash::DrainWorker() {
    MovieJobResult result;
    // Takes results until none are left, since messages and results need not pair up; a message
    // that finds an empty queue only causes a repaint.
    while (worker_.TakeResult(&result)) {
        for (const std::string& line : result.fetchLines) {
            traffic_.push_back(line);
        }
        for (const auto& fields : result.calls) {
            // If a handler closes the control, the remaining calls of this result are dropped by
            // the closed check in RaiseFlashCall.
            RaiseFlashCall(JsCallClientDocument(fields));
        }
    }
    Repaint();
}

void CStandinFlash::DrainChannel() {
    while (!channel_.empty()) {
        ChannelEvent event = std::move(channel_.front());
        // Taken off the queue before it is raised, because the handler may close the control,
        // which clears the queue, or run messages that enter this method again.
        channel_.pop_front();
        if (event.kind == ChannelEvent::kFlashCall) {
            RaiseFlashCall(event.first);
        } else {
            RaiseFSCommand(event.first, event.second);
        }
    }
}

// ---- window ----------------------------------------------------------------------------

LRESULT CALLBACK CStandinFlash::WindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    // The control's pointer comes in with CreateWindowExW and is stored here, for the message
    // window and the visible window alike.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* control = reinterpret_cast<CStandinFlash*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE, or after the link is cut, find no control.
    // WM_NCCREATE itself needs the default handling for creation to go on.
    if (!control || message == WM_NCCREATE) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // Handlers raise events, and an event's handler may tear the control down.
    control->AddRef();
    LRESULT result = control->OnMessage(window, message, wParam, lParam);
    // May delete the control, which is why the result was saved first.
    control->Release();
    return result;
}

LRESULT CStandinFlash::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kWorkerDoneMessage:
            DrainWorker();
            return 0;
        case kChannelMessage:
            DrainChannel();
            return 0;
        case WM_COPYDATA: {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            ChannelEvent event;
            // The length comes from cbData, so the text needs no terminator. FALSE tells the
            // sender that the data was not for this channel or could not be parsed.
            if (!data || data->dwData != kChannelData ||
                !ParseChannelText(std::string(static_cast<const char*>(data->lpData), data->cbData),
                                  &event)) {
                return FALSE;
            }
            // Raised later: the sender waits inside SendMessage until this returns.
            channel_.push_back(std::move(event));
            // Posted to the message window whichever window received the data, so the event is
            // raised even if the visible window is destroyed first.
            PostMessageW(notify_, kChannelMessage, 0, 0);
            return TRUE;
        }
        case WM_ERASEBKGND:
            // Claims the background as erased, since painting copies a full picture over the whole
            // client area.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            RECT client;
            GetClientRect(window, &client);
            // Drawn off screen first, so that the frame counter does not flicker.
            HDC memory = CreateCompatibleDC(dc);
            HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
            HGDIOBJ old = SelectObject(memory, bitmap);
            PaintView(memory, client, Model(), fonts_);
            BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
            // The old bitmap goes back in first, because a bitmap still selected into a device
            // context cannot be deleted.
            SelectObject(memory, old);
            DeleteObject(bitmap);
            DeleteDC(memory);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_TIMER:
            if (wParam == kFrameTimer) {
                // The timer only asks for a repaint. Model works out the frame from the clock, so
                // late or merged ticks do not slow the counter.
                InvalidateRect(window, nullptr, FALSE);
            }
            return 0;
        case WM_GETDLGCODE:
            // Letters and arrows are the movie's; Tab, Enter and Escape stay the dialog's.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            // Focus that arrives by keyboard or click activates the UI as a verb would.
            UIActivate();
            return 0;
        case WM_MOUSEACTIVATE:
            return MA_ACTIVATE;
        case WM_KEYDOWN:
            // Logs the virtual key code, so the A key gives "key 65".
            Log("key " + std::to_string(static_cast<unsigned>(wParam)), true);
            Repaint();
            return 0;
        case WM_LBUTTONDOWN: {
            if (GetFocus() != window) {
                SetFocus(window);
            }
            RECT client;
            GetClientRect(window, &client);
            // The casts keep the sign: while the mouse is captured it may be left of or above the
            // window, and 0xFFFF must be read as -1.
            POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            pressedButton_ = ButtonAt(client, at);
            if (pressedButton_ >= 0) {
                // Capture brings the button-up message here even if the mouse is released outside
                // the window.
                SetCapture(window);
            }
            Repaint();
            return 0;
        }
        case WM_LBUTTONUP: {
            int pressed = pressedButton_;
            // Reset before any event is raised, so that neither the repaint nor a handler sees the
            // button as still pressed.
            pressedButton_ = -1;
            if (GetCapture() == window) {
                ReleaseCapture();
            }
            RECT client;
            GetClientRect(window, &client);
            POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            Repaint();
            // A click counts only if press and release hit the same button; moving off it before
            // letting go cancels the click.
            if (pressed >= 0 && pressed == ButtonAt(client, at)) {
                const ViewButton& button = kViewButtons[pressed];
                if (button.fsCommand) {
                    RaiseFSCommand(button.name, std::string());
                } else {
                    RaiseFlashCall(InvokeDocument(button.name));
                }
            }
            return 0;
        }
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

// ---- log and view ----------------------------------------------------------------------

void CStandinFlash::Log(const std::string& line, bool traffic) {
    (void)standin::AppendLogLine(line);  // tests read the log; the view works without one
    if (traffic) {
        // Line breaks are escaped as in the log file, so each entry stays one line in the view.
        traffic_.push_back(standin::LogSafe(line));
        // Drops the oldest lines first: with 40 kept, the 41st pushes out the first.
        while (traffic_.size() > kTrafficLines) {
            traffic_.pop_front();
        }
    }
}

void CStandinFlash::Repaint() {
    if (window_) {
        InvalidateRect(window_, nullptr, FALSE);
    }
    // A host that draws the control through Draw has no window to invalidate, so its view sink is
    // told of the change; -1 stands for the whole view.
    if (viewSink_) {
        viewSink_->OnViewChange(DVASPECT_CONTENT, -1);
    }
}

ViewModel CStandinFlash::Model() const {
    ViewModel model;
    char text[256];
    const SwfFacts& f = facts_;
    // A refused load also leaves loaded_ false, so it is tested first; otherwise its reason would
    // be hidden behind "No movie loaded".
    if (!loadFailure_.empty()) {
        std::snprintf(text, sizeof text, "Load refused: %s", loadFailure_.c_str());
    } else if (!loaded_) {
        std::snprintf(text, sizeof text, "No movie loaded");
    } else if (f.signature == "none") {
        std::snprintf(text, sizeof text, "Unknown movie: %zu bytes without an SWF signature",
                      movieBytes_);
    } else if (f.status == SwfStatus::kOk) {
        std::snprintf(text, sizeof text, "%s movie, SWF %d, %d x %d px, %.2f fps, %u frames",
                      f.signature.c_str(), f.version, f.widthPx, f.heightPx, f.FrameRate(),
                      static_cast<unsigned>(f.frameCount));
        char detail[128];
        std::snprintf(detail, sizeof detail, "%zu bytes in the stream, %u bytes unpacked",
                      movieBytes_, static_cast<unsigned>(f.fileLength));
        // Only a header that parsed fully gets this second line.
        model.detailLine = Wide(detail);
    } else {
        std::snprintf(text, sizeof text, "%s movie, SWF %d: header %s", f.signature.c_str(),
                      f.version, SwfStatusName(f.status));
    }
    model.movieLine = Wide(text);
    // A frame count of zero would divide by zero in the remainder below, so such a movie shows
    // just "Playing".
    if (playing_ && loaded_ && f.frameCount > 0 && f.frameRate88 > 0) {
        // Held in 64 bits, so multiplying milliseconds by the frame rate does not overflow.
        unsigned long long elapsed = GetTickCount() - playStart_;
        // frameRate88 is frames per second times 256. After 2500 ms at 24 fps (6144), 2500 * 6144
        // / 256 / 1000 = 60 frames have passed; in a movie of 50 frames 60 % 50 + 1 shows frame
        // 11, as the counter starts at 1 and loops.
        unsigned frame =
            static_cast<unsigned>(elapsed * f.frameRate88 / 256 / 1000 % f.frameCount) + 1;
        std::snprintf(text, sizeof text, "Playing: frame %u of %u", frame,
                      static_cast<unsigned>(f.frameCount));
    } else {
        std::snprintf(text, sizeof text, "%s", playing_ ? "Playing" : "Stopped");
    }
    model.stateLine = Wide(text);
    if (!userMode_) {
        model.stateLine += L" (design mode)";
    }
    for (const std::string& line : traffic_) {
        model.traffic.push_back(Wide(line));
    }
    model.pressedButton = pressedButton_;
    return model;
}

}  // namespace standin_flash
