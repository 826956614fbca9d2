/*
 * Hosts the browser control in a plain window and records what it tells its container.
 * BrowserHost::Create makes the window, then the control, hands it the site, connects the sink and
 * activates it in place; Destroy undoes this. While messages are pumped, the control's events
 * reach EventSink::Invoke, which checks their arguments, applies the test's HostAnswers and
 * appends a BrowserEvent. Tests then search that list with WaitForEvent and Count. The sink, the
 * handler and the site are members of the host, so their reference counts are only numbers to
 * inspect and never delete anything.
 */
#include "tools/standin_browser/tests/browser_host.h"

#include <exdispid.h>

#include "tools/testdriver.h"

namespace browsertest {

namespace {

constexpr wchar_t kHostClass[] = L"StandinBrowserTestHost";
constexpr int kHostWidth = 640;
constexpr int kHostHeight = 480;

// Gives an empty string for a null object, for one without IWebBrowser2 and for a failed call.
std::wstring BrowserUrl(IDispatch* disp) {
    std::wstring url;
    IWebBrowser2* browser = nullptr;
    if (disp &&
        SUCCEEDED(disp->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)))) {
        BSTR text = nullptr;
        if (SUCCEEDED(browser->get_LocationURL(&text)) && text)
            url = text;
        SysFreeString(text);
        browser->Release();
    }
    return url;
}

// Two interface pointers to one COM object may differ; only the pointers answered for IID_IUnknown
// identify it, so both sides are asked for that first. Null on either side is never a match.
bool SameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b)
        return false;
    IUnknown* ua = nullptr;
    IUnknown* ub = nullptr;
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
    bool same = ua && ua == ub;
    if (ua)
        ua->Release();
    if (ub)
        ub->Release();
    return same;
}

// Matches a variant that refers to another variant of type `inner`, the form in which these events
// pass their address.
bool IsVariantRef(const VARIANT& v, VARTYPE inner) {
    return v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal && v.pvarVal->vt == inner;
}

std::wstring RefText(const VARIANT& v) {
    return IsVariantRef(v, VT_BSTR) && v.pvarVal->bstrVal ? v.pvarVal->bstrVal : L"";
}

}  // namespace

STDMETHODIMP EventSink::QueryInterface(REFIID iid, void** out) {
    // The event interface is a dispinterface without a vtable of its own, so the plain IDispatch
    // pointer serves for it and every event comes in through Invoke.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// Arguments arrive last first.
STDMETHODIMP EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                               UINT*) {
    if (!p)
        return E_INVALIDARG;
    BrowserEvent e;
    e.id = id;
    VARIANT* a = p->rgvarg;
    switch (id) {
        case DISPID_BEFORENAVIGATE2:
            // Reversed order puts the browser object in a[6], the address in a[5] and the Cancel
            // flag in a[0]. The count is tested first, so that no element beyond the array is
            // read.
            e.layoutOk = p->cArgs == 7 && a[6].vt == VT_DISPATCH && IsVariantRef(a[5], VT_BSTR) &&
                         IsVariantRef(a[4], VT_I4) && IsVariantRef(a[3], VT_BSTR) &&
                         a[2].vt == (VT_VARIANT | VT_BYREF) && IsVariantRef(a[1], VT_BSTR) &&
                         a[0].vt == (VT_BOOL | VT_BYREF);
            // A wrong layout is still recorded, with its id and layoutOk false but no address, so
            // that a test can see it.
            if (!e.layoutOk)
                break;
            e.url = RefText(a[5]);
            // control_ refers to the host's own pointer, so it follows Create and Destroy although
            // the sink is built before the control exists.
            e.top = SameObject(a[6].pdispVal, control_);
            e.context = BrowserUrl(a[6].pdispVal);
            if (answers_.cancelNavigation && answers_.cancelNavigation(e.url))
                *a[0].pboolVal = VARIANT_TRUE;
            // Recorded before the callback, which may drop the control: by then the answer is
            // written and the arguments are no longer needed. The direct return avoids a second
            // entry from the end of the method.
            events.push_back(e);
            if (answers_.duringBeforeNavigate)
                answers_.duringBeforeNavigate(e.url);
            return S_OK;
        case DISPID_NAVIGATECOMPLETE2:
        case DISPID_DOCUMENTCOMPLETE:
            e.layoutOk = p->cArgs == 2 && a[1].vt == VT_DISPATCH && IsVariantRef(a[0], VT_BSTR);
            if (!e.layoutOk)
                break;
            e.url = RefText(a[0]);
            e.top = SameObject(a[1].pdispVal, control_);
            e.context = BrowserUrl(a[1].pdispVal);
            // Only NavigateComplete2 installs the handler; DocumentComplete shares the layout and
            // the recording.
            if (id == DISPID_NAVIGATECOMPLETE2 && answers_.installHandler)
                InstallUiHandler(a[1].pdispVal, &handler_);
            break;
        case DISPID_NEWWINDOW3:
            // Here the address and the asking page are plain BSTRs in a[0] and a[1], not
            // references to variants. `top` stays false, as no browser object is compared.
            e.layoutOk = p->cArgs == 5 && a[4].vt == (VT_DISPATCH | VT_BYREF) &&
                         a[3].vt == (VT_BOOL | VT_BYREF) && a[2].vt == VT_UI4 &&
                         a[1].vt == VT_BSTR && a[0].vt == VT_BSTR;
            if (!e.layoutOk)
                break;
            e.flags = a[2].ulVal;
            e.context = a[1].bstrVal ? a[1].bstrVal : L"";
            e.url = a[0].bstrVal ? a[0].bstrVal : L"";
            if (answers_.cancelNewWindow)
                *a[3].pboolVal = VARIANT_TRUE;
            break;
        case DISPID_NAVIGATEERROR:
            e.layoutOk = p->cArgs == 5 && a[4].vt == VT_DISPATCH && IsVariantRef(a[3], VT_BSTR) &&
                         IsVariantRef(a[1], VT_I4) && a[0].vt == (VT_BOOL | VT_BYREF);
            if (!e.layoutOk)
                break;
            e.url = RefText(a[3]);
            e.top = SameObject(a[4].pdispVal, control_);
            break;
        default:
            // Other events are accepted but not recorded, so positions in `events` count the
            // handled kinds only.
            return S_OK;
    }
    events.push_back(e);
    return S_OK;
}

// Goes from the browser object to its document and from there to ICustomDoc. If a step fails, the
// handler is left uninstalled without a report, and whatever was obtained is released.
void InstallUiHandler(IDispatch* disp, IDocHostUIHandler* handler) {
    IWebBrowser2* browser = nullptr;
    if (!disp || FAILED(disp->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser))))
        return;
    IDispatch* document = nullptr;
    if (SUCCEEDED(browser->get_Document(&document)) && document) {
        ICustomDoc* custom = nullptr;
        if (SUCCEEDED(document->QueryInterface(__uuidof(ICustomDoc),
                                               reinterpret_cast<void**>(&custom)))) {
            custom->SetUIHandler(handler);
            custom->Release();
        }
        document->Release();
    }
    browser->Release();
}

STDMETHODIMP UiHandler::QueryInterface(REFIID iid, void** out) {
    if (iid == IID_IUnknown || iid == IID_IDocHostUIHandler) {
        *out = static_cast<IDocHostUIHandler*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP UiHandler::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) {
    ++contextMenus;
    // S_OK, the default answer, says that the host has dealt with the menu, so the control shows
    // none.
    return answers_.contextMenuAnswer;
}

STDMETHODIMP UiHandler::GetHostInfo(DOCHOSTUIINFO* info) {
    ++hostInfos;
    // Adds to the flags that the caller has already set instead of replacing them.
    info->dwFlags |= answers_.hostFlags;
    return S_OK;
}

STDMETHODIMP Site::QueryInterface(REFIID iid, void** out) {
    // Both bases carry an IUnknown. Answering it through the same base each time gives the site
    // one COM identity.
    if (iid == IID_IUnknown || iid == IID_IOleClientSite)
        *out = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
        *out = static_cast<IOleInPlaceSite*>(this);
    else
        *out = nullptr;
    if (!*out)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP Site::GetContainer(IOleContainer** out) {
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP Site::GetWindow(HWND* out) {
    *out = window;
    return window ? S_OK : E_FAIL;
}

STDMETHODIMP Site::OnInPlaceActivate() {
    ++inPlaceActivations;
    return S_OK;
}

STDMETHODIMP Site::OnInPlaceDeactivate() {
    ++inPlaceDeactivations;
    return S_OK;
}

STDMETHODIMP Site::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                    LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
    *frame = nullptr;
    *doc = nullptr;
    // The control gets the whole client area, with a clip rectangle of the same size. There is no
    // separate frame or document window, and the host has no accelerators.
    GetClientRect(window, pos);
    *clip = *pos;
    info->fMDIApp = FALSE;
    info->hwndFrame = window;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
}

BrowserHost::BrowserHost() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = kHostClass;
    RegisterClassExW(&wc);  // already there from an earlier host
}

// On failure, whatever was created so far stays in the members; Destroy, also run by the
// destructor, releases just the parts that are set.
bool BrowserHost::Create() {
    window_ = CreateWindowExW(0, kHostClass, L"Stand-in browser host",
                              WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 40, 40, kHostWidth,
                              kHostHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window_)
        return false;
    // Must be set before the control gets the site, because GetWindow and GetWindowContext answer
    // from it.
    site.window = window_;
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&control_))))
        return false;
    if (FAILED(control_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole_))) ||
        FAILED(control_->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser_))))
        return false;
    // The site and the sink are both in place before activation, so the control finds its parent
    // window and no event of the activation is missed.
    ole_->SetClientSite(&site);
    IConnectionPointContainer* container = nullptr;
    if (FAILED(control_->QueryInterface(IID_IConnectionPointContainer,
                                        reinterpret_cast<void**>(&container))))
        return false;
    HRESULT hr = container->FindConnectionPoint(DIID_DWebBrowserEvents2, &events_);
    container->Release();
    if (FAILED(hr) || FAILED(events_->Advise(&sink, &cookie_)))
        return false;
    RECT pos{0, 0, kHostWidth, kHostHeight};
    // A successful verb is not enough: the control must also have a window, which Command and
    // FrameWindow need.
    return SUCCEEDED(ole_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, window_, &pos)) &&
           ControlWindow() != nullptr;
}

// The order matters. Unadvising first keeps events raised during the close out of the sink; Close
// comes while the site is still set; the host window goes last, as it is the parent of the
// control's window. Each pointer is nulled, so the destructor can run this again after a test has
// called it.
void BrowserHost::Destroy() {
    if (events_) {
        events_->Unadvise(cookie_);
        events_->Release();
        events_ = nullptr;
    }
    if (ole_) {
        ole_->Close(OLECLOSE_NOSAVE);
        ole_->SetClientSite(nullptr);
        ole_->Release();
        ole_ = nullptr;
    }
    if (browser_) {
        browser_->Release();
        browser_ = nullptr;
    }
    if (control_) {
        control_->Release();
        control_ = nullptr;
    }
    if (window_) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
}

HWND BrowserHost::ControlWindow() const {
    HWND hwnd = nullptr;
    IOleWindow* window = nullptr;
    if (control_ &&
        SUCCEEDED(control_->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window)))) {
        window->GetWindow(&hwnd);
        window->Release();
    }
    return hwnd;
}

HWND BrowserHost::FrameWindow(int n) const {
    HWND child = nullptr;
    // Each search starts behind the previous match: for `n` = 1 the first pass finds window 0 and
    // the second finds window 1. With too few windows the result is null.
    for (int i = 0; i <= n; ++i) {
        child = FindWindowExW(ControlWindow(), child, L"LauncherStandinBrowser", nullptr);
        if (!child)
            return nullptr;
    }
    return child;
}

HRESULT BrowserHost::NavigateByDispatch(const std::wstring& url) {
    // As MFC's InvokeHelper passes them: the address, then four references to empty variants.
    VARIANT empty[4];
    VARIANT args[5];
    for (int i = 0; i < 4; ++i) {
        VariantInit(&empty[i]);
        VariantInit(&args[i]);
        args[i].vt = VT_VARIANT | VT_BYREF;
        args[i].pvarVal = &empty[i];
    }
    // The address is the first parameter, so it takes the last of the five places.
    VariantInit(&args[4]);
    args[4].vt = VT_BSTR;
    args[4].bstrVal = SysAllocString(url.c_str());
    DISPPARAMS params{args, nullptr, 5, 0};
    HRESULT hr = browser_->Invoke(0x68, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                  nullptr, nullptr, nullptr);
    // Frees the address string; the four references own nothing.
    VariantClear(&args[4]);
    return hr;
}

HRESULT BrowserHost::PutSilentByDispatch(bool value) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BOOL;
    arg.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    // A property put must name its value argument DISPID_PROPERTYPUT, hence one argument of which
    // one is named.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &named, 1, 1};
    return browser_->Invoke(0x227, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                            nullptr, nullptr, nullptr);
}

bool BrowserHost::GetSilentByDispatch() {
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    HRESULT hr = browser_->Invoke(0x227, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                  &result, nullptr, nullptr);
    // False also covers a failed call or a result of another type, so it does not by itself prove
    // that the property is off.
    return SUCCEEDED(hr) && result.vt == VT_BOOL && result.boolVal == VARIANT_TRUE;
}

std::wstring BrowserHost::LocationUrl() const {
    return BrowserUrl(browser_);
}

bool BrowserHost::Command(const std::string& text) const {
    COPYDATASTRUCT data{};
    data.dwData = 0;
    // The terminator is not counted, so the receiver must go by cbData. SendMessageW returns only
    // when the control has handled the text, and any answer but TRUE counts as a refusal.
    data.cbData = static_cast<DWORD>(text.size());
    data.lpData = const_cast<char*>(text.data());
    return SendMessageW(ControlWindow(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) == TRUE;
}

bool BrowserHost::WaitForEvent(size_t from, DISPID id, const std::wstring& url, bool top,
                               int timeoutMs) {
    // Every poll scans again from `from`, because Invoke appends to the list while the wait pumps
    // messages. A test that takes the list's size before it acts thus ignores older events.
    return testdriver::WaitUntil(
        [&] {
            for (size_t i = from; i < sink.events.size(); ++i) {
                const BrowserEvent& e = sink.events[i];
                if (e.id == id && e.url == url && e.top == top)
                    return true;
            }
            return false;
        },
        timeoutMs);
}

int BrowserHost::Count(DISPID id, const std::wstring& url) const {
    int n = 0;
    for (const BrowserEvent& e : sink.events)
        n += e.id == id && e.url == url;
    return n;
}

}  // namespace browsertest
