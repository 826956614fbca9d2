/*
 * Implements an in-process ActiveX control for host tests, along with the class factory that
 * creates it and the registration that makes it reachable through COM. A host creates the control
 * by class id, gives it a site, then activates it with a verb, which makes it ask the site for a
 * parent and a frame and open a child window there. From then on the control records keys,
 * accelerators and lifecycle calls, and raises events to connected sinks. The mode, the log and
 * the live count are globals shared by all instances, so tests read them without holding a
 * control.
 */
#include "ui/tests/fake_control.h"

#include <olectl.h>

#include "ui/ax_dispatch.h"

namespace uitest {

const CLSID kFakeControlClassId = {
    0x6A3C1F0E, 0x2B1D, 0x4E57, {0x9C, 0x11, 0x5B, 0x0D, 0x7E, 0x2A, 0x9F, 0x01}};
// Serves as both the id FindConnectionPoint accepts and the interface a sink must answer for in
// Advise, so a host has to use this same id in both places.
const IID kFakeEventsIid = {
    0x6A3C1F0E, 0x2B1D, 0x4E57, {0x9C, 0x11, 0x5B, 0x0D, 0x7E, 0x2A, 0x9F, 0x02}};

namespace {

// Releases a held interface and clears the pointer first, so that a call back from the
// object during its release finds it gone.
template <typename T>
void ReleaseAndClear(T*& p) {
    // A null pointer is accepted, so callers can run cleanup over members that were never filled.
    if (p) {
        T* q = p;
        p = nullptr;
        q->Release();
    }
}

// Answered only by the fake: the way back from an IUnknown to the test's object.
const IID kFakeSelfIid = {
    0x6A3C1F0E, 0x2B1D, 0x4E57, {0x9C, 0x11, 0x5B, 0x0D, 0x7E, 0x2A, 0x9F, 0x03}};
const wchar_t kWindowClass[] = L"uitest.FakeControl";

// Copied into each fake when the factory creates it; changing it later leaves existing controls as
// they were.
FakeMode g_mode = FakeMode::Normal;
int g_live = 0;
std::vector<std::string> g_log;

void Log(const std::string& line) {
    g_log.push_back(line);
}

// One object and one reference count stand behind all these interfaces, so a reference taken
// through one may be released through another. The object is also its own connection point and its
// own event container.
class Fake final : public FakeControl,
                   public IOleObject,
                   public IOleInPlaceObject,
                   public IOleInPlaceActiveObject,
                   public IConnectionPointContainer,
                   public IConnectionPoint,
                   public IDispatch {
public:
    explicit Fake(FakeMode mode) : mode_(mode) { ++g_live; }
    ~Fake() override {
        if (hwnd_) {
            DestroyWindow(hwnd_);
        }
        --g_live;
    }

    // FakeControl
    HRESULT Raise(DISPID id, const std::vector<std::wstring>& args) override {
        // DISPPARAMS holds arguments last to first. With args {"a", "b"}, i = 0 writes "a" to
        // reversed[1] and i = 1 writes "b" to reversed[0], so a handler finds its first parameter
        // at the highest index.
        std::vector<VARIANT> reversed(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            VARIANT& v = reversed[args.size() - 1 - i];
            VariantInit(&v);
            V_VT(&v) = VT_BSTR;
            V_BSTR(&v) = SysAllocString(args[i].c_str());
        }
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        HRESULT hr = S_OK;
        AddRef();  // a handler may release the control while we raise
        // A copy: a handler may disconnect while we raise.
        std::vector<IDispatch*> sinks;
        // Each copied pointer gets its own reference, because Unadvise releases the one held by
        // sinks_ and the sink could otherwise be gone before its turn comes.
        for (auto& s : sinks_) {
            s.second->AddRef();
            sinks.push_back(s.second);
        }
        // Every sink in the copy is called even if an earlier one failed, and hr keeps only the
        // last answer. With no sinks the result stays S_OK.
        for (IDispatch* sink : sinks) {
            hr = sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
            sink->Release();
        }
        // The sinks share one argument array, so the strings are freed only after the last call.
        for (VARIANT& v : reversed) {
            VariantClear(&v);
        }
        // This may drop the last reference and delete the object, so nothing after it may touch a
        // member.
        Release();
        return hr;
    }
    HWND Window() const override { return hwnd_; }
    int Connections() const override { return static_cast<int>(sinks_.size()); }
    const std::vector<UINT>& Keys() const override { return keys_; }
    const std::vector<UINT>& Accelerators() const override { return accelerators_; }
    void AddRefForTest() override { AddRef(); }
    void ReleaseForTest() override { Release(); }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        // IUnknown must give the same pointer on every request, since COM compares it for
        // identity. Several bases derive from IUnknown, so the cast goes through IOleObject each
        // time. IConnectionPoint is not answered here; it is reached through FindConnectionPoint.
        if (iid == IID_IUnknown || iid == IID_IOleObject) {
            *out = static_cast<IOleObject*>(this);
        } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject) {
            *out = static_cast<IOleInPlaceObject*>(this);
        } else if (iid == IID_IOleInPlaceActiveObject) {
            *out = static_cast<IOleInPlaceActiveObject*>(this);
        } else if (iid == IID_IConnectionPointContainer && mode_ != FakeMode::NoEvents) {
            *out = static_cast<IConnectionPointContainer*>(this);
        } else if (iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
        } else if (iid == kFakeSelfIid) {
            *out = static_cast<FakeControl*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs_); }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is copied to a local because refs_ no longer exists after the delete.
        LONG n = --refs_;
        if (n == 0) {
            delete this;
        }
        return static_cast<ULONG>(n);
    }

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override {
        Log(site ? "SetClientSite" : "SetClientSite null");
        // The new site is referenced before the old one is released, so passing the site already
        // held cannot destroy it in between.
        if (site) {
            site->AddRef();
        }
        ReleaseAndClear(site_);
        site_ = site;
        return S_OK;
    }
    STDMETHODIMP GetClientSite(IOleClientSite** site) override {
        *site = site_;
        if (site_) {
            site_->AddRef();
        }
        return S_OK;
    }
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP Close(DWORD) override {
        // Only the call the host made is logged here. Closing a UI-active control logs "Close"
        // then "UIDeactivate", but no "InPlaceDeactivate", since Deactivate does the work without
        // going through that method. The client site stays set until the host clears it.
        Log("Close");
        Deactivate();
        return S_OK;
    }
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override {
        // Logged before the mode is checked, so a refused activation still leaves its entry.
        // OLEIVERB_UIACTIVATE, for example, appears as "DoVerb -4".
        Log("DoVerb " + std::to_string(verb));
        if (mode_ == FakeMode::RefuseActivation) {
            return E_FAIL;
        }
        // Any verb opens the window if there is none, so a host may ask for UI activation directly
        // without an in-place verb first.
        if (!hwnd_ && !ActivateInPlace()) {
            return E_FAIL;
        }
        // The flag is set before the host is called, so a repeated or nested UI activation does
        // not notify the host twice.
        if (verb == OLEIVERB_UIACTIVATE && !uiActive_) {
            uiActive_ = true;
            (void)inPlaceSite_->OnUIActivate();
            (void)frame_->SetActiveObject(this, L"fake");
        }
        return S_OK;
    }
    STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* clsid) override {
        *clsid = kFakeControlClassId;
        return S_OK;
    }
    STDMETHODIMP GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetExtent(DWORD, SIZEL* size) override {
        extent_ = *size;
        return S_OK;
    }
    STDMETHODIMP GetExtent(DWORD, SIZEL* size) override {
        *size = extent_;
        return S_OK;
    }
    STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    // Unadvise is shared with the connection point below.
    STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    // The first flag asks the host to set the client site before it initialises the object, the
    // second to keep the control active whenever it is visible.
    STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override {
        *status = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE;
        return S_OK;
    }
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow
    STDMETHODIMP GetWindow(HWND* hwnd) override {
        *hwnd = hwnd_;
        // Fails until a verb has activated the control, and again after it is deactivated.
        return hwnd_ ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceObject
    STDMETHODIMP InPlaceDeactivate() override {
        Log("InPlaceDeactivate");
        Deactivate();
        return S_OK;
    }
    STDMETHODIMP UIDeactivate() override {
        Log("UIDeactivate");
        // The flag is cleared before the callbacks, so a host that calls back into UIDeactivate
        // gets only a log entry and no second notification. The frame and the site are still held
        // here, because Deactivate releases them later.
        if (uiActive_) {
            uiActive_ = false;
            (void)frame_->SetActiveObject(nullptr, nullptr);
            (void)inPlaceSite_->OnUIDeactivate(FALSE);
        }
        return S_OK;
    }
    STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT) override {
        // The rectangle is in parent coordinates and is turned into a size: left 10 and right 110
        // give a width of 100. Without a window the call has no effect, as activation takes its
        // position from GetWindowContext.
        if (hwnd_) {
            MoveWindow(hwnd_, position->left, position->top, position->right - position->left,
                       position->bottom - position->top, TRUE);
        }
        return S_OK;
    }
    STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }

    // IOleInPlaceActiveObject
    STDMETHODIMP TranslateAccelerator(LPMSG msg) override {
        // S_OK tells the host the key is used up; S_FALSE lets it carry on with its own handling.
        // A key taken here is recorded in accelerators_, while keys_ holds those that reached the
        // window.
        if (msg->message == WM_KEYDOWN && msg->wParam == kFakeAcceleratorKey) {
            accelerators_.push_back(static_cast<UINT>(msg->wParam));
            return S_OK;
        }
        return S_FALSE;
    }
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        *point = nullptr;
        if (iid != kFakeEventsIid) {
            return CONNECT_E_NOCONNECTION;
        }
        *point = this;
        AddRef();
        return S_OK;
    }

    // IConnectionPoint
    STDMETHODIMP GetConnectionInterface(IID* iid) override {
        *iid = kFakeEventsIid;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override {
        *container = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override {
        // As real controls do: the sink must answer for the event interface.
        IDispatch* events = nullptr;
        // The reference from QueryInterface is kept in sinks_ and given back by Unadvise. A sink
        // that refuses the interface uses up no cookie and leaves no log entry. Cookies start at
        // 1, which leaves 0 free to mean not connected.
        if (FAILED(sink->QueryInterface(kFakeEventsIid, reinterpret_cast<void**>(&events)))) {
            return CONNECT_E_CANNOTCONNECT;
        }
        *cookie = ++lastCookie_;
        sinks_.emplace_back(*cookie, events);
        Log("Advise");
        return S_OK;
    }
    STDMETHODIMP Unadvise(DWORD cookie) override {
        for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
            if (it->first == cookie) {
                // The pointer is saved and the entry erased before the release, so a sink that
                // calls back while being released no longer finds itself connected. The erase
                // invalidates the iterator, hence the return inside the loop.
                IDispatch* sink = it->second;
                sinks_.erase(it);
                sink->Release();
                Log("Unadvise");
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT*) override {
        switch (id) {
            // Expects exactly one string and returns a copy that the caller must free. Copying by
            // length rather than up to a terminator preserves embedded null characters.
            case kFakeEcho:
                if (params->cArgs != 1 || V_VT(&params->rgvarg[0]) != VT_BSTR) {
                    return DISP_E_BADPARAMCOUNT;
                }
                if (result) {
                    V_VT(result) = VT_BSTR;
                    V_BSTR(result) = SysAllocStringLen(V_BSTR(&params->rgvarg[0]),
                                                       SysStringLen(V_BSTR(&params->rgvarg[0])));
                }
                return S_OK;
            // A bare failure code with no exception details, in contrast to the next case, which
            // fills EXCEPINFO and leaves its description string for the caller to free.
            case kFakeFail:
                return E_ACCESSDENIED;
            case kFakeThrow:
                if (exception) {
                    exception->scode = E_ABORT;
                    exception->bstrDescription = SysAllocString(L"boom");
                }
                return DISP_E_EXCEPTION;
            case kFakeValue:
                // A property put must carry its value as a single argument named
                // DISPID_PROPERTYPUT, and only VT_I4 is taken, without conversion. Any other flags
                // read the value back.
                if (flags & DISPATCH_PROPERTYPUT) {
                    if (params->cArgs != 1 || params->cNamedArgs != 1 ||
                        params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT ||
                        V_VT(&params->rgvarg[0]) != VT_I4) {
                        return DISP_E_BADPARAMCOUNT;
                    }
                    value_ = V_I4(&params->rgvarg[0]);
                    return S_OK;
                }
                V_VT(result) = VT_I4;
                V_I4(result) = value_;
                return S_OK;
            // Calls back into the host: the argument is the id of an ambient property, which is
            // read from the site's own IDispatch. The host's value and result code pass through
            // unchanged, so a test can see exactly what the site answers.
            case kFakeAmbient: {
                IDispatch* ambient = nullptr;
                if (!site_ || params->cArgs != 1 ||
                    FAILED(
                        site_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient)))) {
                    return E_FAIL;
                }
                DISPPARAMS none{};
                HRESULT hr = ambient->Invoke(V_I4(&params->rgvarg[0]), IID_NULL, 0,
                                             DISPATCH_PROPERTYGET, &none, result, nullptr, nullptr);
                ambient->Release();
                return hr;
            }
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<Fake*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // The pointer is still null for messages sent while the window is being created, because
        // ActivateInPlace stores it only afterwards.
        if (msg == WM_KEYDOWN && self) {
            self->keys_.push_back(static_cast<UINT>(wp));
            return 0;
        }
        // Makes the dialog manager leave keys such as Tab, Enter and Esc to this window instead of
        // acting on them itself.
        if (msg == WM_GETDLGCODE) {
            return DLGC_WANTALLKEYS;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    // Runs the host's side of activation in order and stops at the first refusal. On success the
    // site and frame references stay held until Deactivate, which needs both to notify the host.
    bool ActivateInPlace() {
        if (!site_ || FAILED(site_->QueryInterface(IID_IOleInPlaceSite,
                                                   reinterpret_cast<void**>(&inPlaceSite_)))) {
            return false;
        }
        HWND parent = nullptr;
        IOleInPlaceUIWindow* document = nullptr;
        RECT position{}, clip{};
        OLEINPLACEFRAMEINFO info{sizeof info, FALSE, nullptr, nullptr, 0};
        // Compared with S_OK rather than tested with FAILED, because a site refuses with S_FALSE,
        // which counts as a success code.
        if (inPlaceSite_->CanInPlaceActivate() != S_OK ||
            FAILED(inPlaceSite_->OnInPlaceActivate()) || FAILED(inPlaceSite_->GetWindow(&parent)) ||
            FAILED(inPlaceSite_->GetWindowContext(&frame_, &document, &position, &clip, &info))) {
            ReleaseAndClear(inPlaceSite_);
            return false;
        }
        // The document window is not used, and a host without one may return null, which the
        // helper accepts.
        ReleaseAndClear(document);
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Fake::WndProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
        wc.lpszClassName = kWindowClass;
        RegisterClassW(&wc);  // already registered after the first fake
        hwnd_ = CreateWindowExW(0, kWindowClass, L"fake", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                position.left, position.top, position.right - position.left,
                                position.bottom - position.top, parent, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return hwnd_ != nullptr;
    }

    // Undoes activation in reverse: UI state first, while frame_ and inPlaceSite_ are still held,
    // then the window, then the notice to the site, and the references last. A second call finds
    // everything cleared and does nothing.
    void Deactivate() {
        if (uiActive_) {
            (void)UIDeactivate();
        }
        if (hwnd_) {
            DestroyWindow(hwnd_);
            hwnd_ = nullptr;
        }
        if (inPlaceSite_) {
            (void)inPlaceSite_->OnInPlaceDeactivate();
        }
        ReleaseAndClear(frame_);
        ReleaseAndClear(inPlaceSite_);
    }

    // Starts at zero, so a creator must take a reference before any call that could add and
    // release one. It is a plain integer, which requires the object to be used from one thread.
    LONG refs_ = 0;
    FakeMode mode_;
    IOleClientSite* site_ = nullptr;
    // Held, like frame_, from ActivateInPlace to Deactivate; site_ instead follows SetClientSite.
    IOleInPlaceSite* inPlaceSite_ = nullptr;
    IOleInPlaceFrame* frame_ = nullptr;
    HWND hwnd_ = nullptr;
    bool uiActive_ = false;
    SIZEL extent_{};
    long value_ = 0;
    DWORD lastCookie_ = 0;
    // Pairs of cookie and sink, each sink holding one reference.
    std::vector<std::pair<DWORD, IDispatch*>> sinks_;
    std::vector<UINT> keys_;
    std::vector<UINT> accelerators_;
};

// Lives as a static object, so its reference counts are constants and QueryInterface hands out the
// pointer without counting.
class Factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // static object
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        *out = nullptr;
        if (outer) {
            return CLASS_E_NOAGGREGATION;
        }
        // The temporary reference keeps the object alive through QueryInterface. On success the
        // count goes 0, 1, 2, 1 and the caller owns the last one; for an unsupported interface it
        // goes 0, 1, 0 and the release deletes the fake.
        auto* fake = new Fake(g_mode);
        fake->AddRef();
        HRESULT hr = fake->QueryInterface(iid, out);
        fake->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

// Resets the mode and the log for a new test but not the live count, so a control left over from
// earlier still shows there. COM must already be initialised on this thread.
FakeControlClass::FakeControlClass() {
    g_mode = FakeMode::Normal;
    g_log.clear();
    (void)CoRegisterClassObject(kFakeControlClassId, &g_factory, CLSCTX_INPROC_SERVER,
                                REGCLS_MULTIPLEUSE, &cookie_);  // tests see a failure
}

FakeControlClass::~FakeControlClass() {
    (void)CoRevokeClassObject(cookie_);
}

void FakeControlClass::SetMode(FakeMode mode) {
    g_mode = mode;
}

int FakeControlClass::LiveObjects() {
    return g_live;
}

// Returns null for a null pointer or for an object that is not a fake, as only the fake answers
// the private id. The result is valid only while the caller keeps its own reference to the
// control.
FakeControl* FakeControlClass::From(IUnknown* unknown) {
    FakeControl* fake = nullptr;
    if (!unknown ||
        FAILED(unknown->QueryInterface(kFakeSelfIid, reinterpret_cast<void**>(&fake)))) {
        return nullptr;
    }
    // The caller borrows the pointer; the reference QueryInterface took goes back.
    unknown->Release();
    return fake;
}

std::vector<std::string>& FakeControlClass::Log() {
    return g_log;
}

}  // namespace uitest
