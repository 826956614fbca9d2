// The stand-in browser's IWebBrowser2 members, the same members through IDispatch (by the
// control's dispatch ids, without a type library), and the DWebBrowserEvents2 events with
// their standard arguments.
#include "tools/standin_browser/browser_object.h"

#include <exdispid.h>
#include <olectl.h>
#include <shobjidl.h>

#include "tools/standin_browser/document_object.h"
#include "tools/standin_browser/text_win32.h"

namespace standin {

namespace {

// The control's dispatch ids (IWebBrowser2).
enum : DISPID {
    // Written in hex, 0x68 is 104, so Navigate, Refresh2 and Stop have the consecutive ids 104,
    // 105 and 106.
    kDispNavigate = 0x68,
    kDispRefresh2 = 105,
    kDispStop = 106,
    kDispApplication = 200,
    kDispParent = 201,
    kDispContainer = 202,
    kDispDocument = 203,
    kDispTopLevelContainer = 204,
    kDispType = 205,
    kDispLocationName = 210,
    kDispLocationUrl = 211,
    kDispBusy = 212,
    kDispVisible = 402,
    kDispNavigate2 = 500,
    kDispOffline = 550,
    // 0x227 is 551, the id right after Offline's 550.
    kDispSilent = 0x227,
};

// One row of the name lookup: GetIDsOfNames turns the name into the id, and a later Invoke
// switches on that id.
struct NamedMember {
    const wchar_t* name;
    DISPID id;
};

// Every id listed here has a case in Invoke. A new member needs both a row here and a case there,
// or late-bound callers get either an unknown name or a missing member.
constexpr NamedMember kMembers[] = {
    {L"Navigate", kDispNavigate},
    {L"Navigate2", kDispNavigate2},
    {L"Refresh", DISPID_REFRESH},
    {L"Refresh2", kDispRefresh2},
    {L"Stop", kDispStop},
    {L"Application", kDispApplication},
    {L"Parent", kDispParent},
    {L"Container", kDispContainer},
    {L"Document", kDispDocument},
    {L"TopLevelContainer", kDispTopLevelContainer},
    {L"Type", kDispType},
    {L"LocationName", kDispLocationName},
    {L"LocationURL", kDispLocationUrl},
    {L"Busy", kDispBusy},
    {L"Visible", kDispVisible},
    {L"ReadyState", DISPID_READYSTATE},
    {L"Offline", kDispOffline},
    {L"Silent", kDispSilent},
};

// MFC and script hosts pass optional arguments as references to variants.
const VARIANT* Deref(const VARIANT* v) {
    // Loops because a reference may lead to another reference. Only the exact variant-by-reference
    // type is followed; other by-reference types, such as a string reference, are left for
    // VariantChangeType to resolve. A null pointer ends the walk and is returned as null.
    while (v && v->vt == (VT_VARIANT | VT_BYREF))
        v = v->pvarVal;
    return v;
}

// Accepts whatever VariantChangeType can turn into a string, so the number 5 reads as "5". On
// failure it returns false and leaves out untouched.
bool VariantText(const VARIANT* v, std::wstring& out) {
    v = Deref(v);
    if (!v)
        return false;
    // Converts into a separate variant so that the caller's argument keeps its type and value.
    VARIANT text;
    VariantInit(&text);
    if (FAILED(VariantChangeType(&text, const_cast<VARIANT*>(v), 0, VT_BSTR)))
        return false;
    // A null BSTR is a valid empty string, but a std::wstring must not be assigned from a null
    // pointer.
    out = text.bstrVal ? text.bstrVal : L"";
    VariantClear(&text);
    return true;
}

// A null result means the caller doesn't want the value, which is still a success. VariantInit
// rather than VariantClear is used because an out variant may arrive uninitialised, and clearing
// garbage could free a stray pointer.
HRESULT PutBool(VARIANT* result, bool value) {
    if (result) {
        VariantInit(result);
        result->vt = VT_BOOL;
        result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
}

// The result variant takes over the text or the reference (freed without one).
HRESULT TakeText(VARIANT* result, BSTR text) {
    if (!result) {
        SysFreeString(text);
        return S_OK;
    }
    VariantInit(result);
    result->vt = VT_BSTR;
    result->bstrVal = text;
    return S_OK;
}

// Takes over the one reference the caller holds, such as the one GiveDispatch adds, so it is
// neither added again here nor released after. Without a result variant that reference is released
// at once. A null value becomes a VT_DISPATCH variant holding a null pointer.
HRESULT TakeDispatch(VARIANT* result, IDispatch* value) {
    if (!result) {
        if (value)
            value->Release();
        return S_OK;
    }
    VariantInit(result);
    result->vt = VT_DISPATCH;
    result->pdispVal = value;
    return S_OK;
}

// The returned BSTR belongs to the caller, which must free it or pass it on.
BSTR Text(const std::wstring& s) {
    return SysAllocString(s.c_str());
}

// The vtable getters' out-parameters.
HRESULT GiveBool(VARIANT_BOOL* out, bool value) {
    if (!out)
        return E_POINTER;
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT GiveText(BSTR* out, const std::wstring& value) {
    if (!out)
        return E_POINTER;
    *out = Text(value);
    return S_OK;
}

// COM out-pointers carry a reference of their own, so the object is AddRef'd for the caller, who
// must release it. A null value is a valid answer and also gives S_OK.
HRESULT GiveDispatch(IDispatch** out, IDispatch* value) {
    if (!out)
        return E_POINTER;
    *out = value;
    if (value)
        value->AddRef();
    return S_OK;
}

// A by-reference variant argument that points at `target`.
VARIANT RefTo(VARIANT* target) {
    VARIANT v;
    VariantInit(&v);
    // The result only points at the target, so the target must stay alive until the event call
    // returns, and it is the target that gets cleared, not this reference.
    v.vt = VT_VARIANT | VT_BYREF;
    v.pvarVal = target;
    return v;
}

// Owns a new BSTR; each event method must VariantClear it once the event has fired.
VARIANT TextVariant(const std::wstring& s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = Text(s);
    return v;
}

// No reference is added, so this variant must not be passed to VariantClear, which would release a
// reference that was never taken.
VARIANT DispatchVariant(IDispatch* d) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = d;  // borrowed for the call
    return v;
}

// The handler answers by writing through this pointer, so the flag has to be a local that outlives
// the Fire call.
VARIANT CancelFlag(VARIANT_BOOL* cancel) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL | VT_BYREF;
    v.pboolVal = cancel;
    return v;
}

}  // namespace

// IDispatch

STDMETHODIMP BrowserObject::GetTypeInfoCount(UINT* count) {
    // Zero says there is no type information, so clients look members up with GetIDsOfNames
    // instead.
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP BrowserObject::GetTypeInfo(UINT, LCID, ITypeInfo** out) {
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

// The first name is the member, the others its arguments. Every id slot is filled even on failure:
// asking for "navigate" and "url" gives 104 and DISPID_UNKNOWN, with DISP_E_UNKNOWNNAME as the
// result.
STDMETHODIMP BrowserObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        // Only member names are known, not argument names.
        if (i > 0) {
            hr = DISP_E_UNKNOWNNAME;
            continue;
        }
        // Names compare without regard to case, as script hosts expect. The table has no duplicate
        // names, so at most one row matches.
        for (const NamedMember& m : kMembers)
            if (names[i] && _wcsicmp(names[i], m.name) == 0)
                ids[i] = m.id;
        if (ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

STDMETHODIMP BrowserObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT* argError) {
    // Stands in for missing parameters, so that the checks below can read argument counts of zero.
    DISPPARAMS none{};
    if (!params)
        params = &none;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // A put carries its value as the one named argument DISPID_PROPERTYPUT.
    if (put && (params->cArgs != 1 || params->cNamedArgs != 1 ||
                params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
        return DISP_E_BADPARAMCOUNT;
    // With named arguments refused, an argument's place in rgvarg is all that identifies it.
    if (!put && params->cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;
    // Reads rgvarg[0] without checking the count. That is valid only for a put, where the check
    // above has already required exactly one argument.
    auto boolArg = [&](VARIANT_BOOL& value) -> HRESULT {
        VARIANT v;
        VariantInit(&v);
        if (FAILED(VariantChangeType(&v, const_cast<VARIANT*>(Deref(&params->rgvarg[0])), 0,
                                     VT_BOOL))) {
            if (argError)
                *argError = 0;
            return DISP_E_TYPEMISMATCH;
        }
        value = v.boolVal;
        return S_OK;
    };
    switch (id) {
        case kDispNavigate:
        case kDispNavigate2: {
            // The address first (last in the array); the optional arguments are not used.
            if (params->cArgs < 1)
                return DISP_E_BADPARAMCOUNT;
            std::wstring url;
            // Arguments are stored last first: for a call with an address and flags, cArgs is 2,
            // rgvarg[0] is the flags and rgvarg[1] the address. A bad address therefore reports 1
            // as the argument in error.
            if (!VariantText(&params->rgvarg[params->cArgs - 1], url)) {
                if (argError)
                    *argError = params->cArgs - 1;
                return DISP_E_TYPEMISMATCH;
            }
            return NavigateByHost(url);
        }
        case DISPID_REFRESH:
        case kDispRefresh2:
            return Refresh();
        case kDispStop:
            return Stop();
        case kDispSilent:
        case kDispOffline:
        case kDispVisible: {
            VARIANT_BOOL value = VARIANT_FALSE;
            // These three properties can be read and written. Any call not flagged as a put is
            // answered as a read.
            if (!put) {
                if (id == kDispSilent)
                    get_Silent(&value);
                else if (id == kDispOffline)
                    get_Offline(&value);
                else
                    get_Visible(&value);
                return PutBool(result, value != VARIANT_FALSE);
            }
            HRESULT hr = boolArg(value);
            if (FAILED(hr))
                return hr;
            return id == kDispSilent    ? put_Silent(value)
                   : id == kDispOffline ? put_Offline(value)
                                        : put_Visible(value);
        }
        default:
            break;
    }
    // Past this point there are only read-only properties and unknown ids, so a put has nothing to
    // write to.
    if (put)
        return DISP_E_MEMBERNOTFOUND;
    // Property gets answer what the vtable getters answer.
    IDispatch* object = nullptr;
    BSTR text = nullptr;
    VARIANT_BOOL flag = VARIANT_FALSE;
    switch (id) {
        // The getters for objects add a reference and those for text allocate a string. Each must
        // go through TakeDispatch or TakeText, which hand it to the result or free it.
        case kDispApplication:
            get_Application(&object);
            return TakeDispatch(result, object);
        case kDispParent:
            get_Parent(&object);
            return TakeDispatch(result, object);
        case kDispContainer:
            get_Container(&object);
            return TakeDispatch(result, object);
        case kDispDocument:
            get_Document(&object);
            return TakeDispatch(result, object);
        case kDispType:
            get_Type(&text);
            return TakeText(result, text);
        case kDispLocationName:
            get_LocationName(&text);
            return TakeText(result, text);
        case kDispLocationUrl:
            get_LocationURL(&text);
            return TakeText(result, text);
        case kDispTopLevelContainer:
            get_TopLevelContainer(&flag);
            return PutBool(result, flag != VARIANT_FALSE);
        case kDispBusy:
            get_Busy(&flag);
            return PutBool(result, flag != VARIANT_FALSE);
        case DISPID_READYSTATE:
            if (result) {
                VariantInit(result);
                result->vt = VT_I4;
                result->lVal = busy_ ? READYSTATE_LOADING : READYSTATE_COMPLETE;
            }
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

// IWebBrowser2

STDMETHODIMP BrowserObject::Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) {
    // A null BSTR counts as an empty address. The optional arguments are ignored, as they are in
    // Invoke.
    return NavigateByHost(url ? url : L"");
}

STDMETHODIMP BrowserObject::Navigate2(VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) {
    std::wstring text;
    if (!VariantText(url, text))
        return E_INVALIDARG;
    return NavigateByHost(text);
}

// Loads the page again without asking BeforeNavigate2, as the browser does on a reload.
STDMETHODIMP BrowserObject::Refresh() {
    // Before the first address there is nothing to reload, and the call still succeeds.
    if (!url_.empty())
        QueueLoad(url_);
    return S_OK;
}

// Drops the pending loads of the page and of its frames, as the browser's Stop does.
STDMETHODIMP BrowserObject::Stop() {
    ++generation_;
    // From here get_Busy answers false and get_ReadyState answers complete, without waiting for a
    // load to end.
    busy_ = false;
    // Each frame stops its own frames in turn, so the whole tree below this browser is covered.
    for (BrowserObject* frame : frames_)
        frame->Stop();
    return S_OK;
}

STDMETHODIMP BrowserObject::get_Application(IDispatch** out) {
    return GiveDispatch(out, Top() ? Top()->AsDispatch() : AsDispatch());
}

// A browser without a parent names itself here, while get_Container gives null for it.
STDMETHODIMP BrowserObject::get_Parent(IDispatch** out) {
    return GiveDispatch(out, parent_ ? parent_->AsDispatch() : AsDispatch());
}

STDMETHODIMP BrowserObject::get_Container(IDispatch** out) {
    return GiveDispatch(out, parent_ ? parent_->AsDispatch() : nullptr);
}

// While document_ is null the caller gets a null pointer together with S_OK.
STDMETHODIMP BrowserObject::get_Document(IDispatch** out) {
    return GiveDispatch(out, document_);
}

STDMETHODIMP BrowserObject::get_TopLevelContainer(VARIANT_BOOL* out) {
    return GiveBool(out, IsTop());
}

STDMETHODIMP BrowserObject::get_Type(BSTR* out) {
    return GiveText(out, L"HTML Document");
}

STDMETHODIMP BrowserObject::get_LocationName(BSTR* out) {
    return GiveText(out, title_);
}

STDMETHODIMP BrowserObject::get_LocationURL(BSTR* out) {
    return GiveText(out, url_);
}

STDMETHODIMP BrowserObject::get_Busy(VARIANT_BOOL* out) {
    return GiveBool(out, busy_);
}

STDMETHODIMP BrowserObject::get_Name(BSTR* out) {
    return GiveText(out, L"Launcher stand-in browser");
}

STDMETHODIMP BrowserObject::get_Visible(VARIANT_BOOL* out) {
    // IsWindowVisible also looks at the parent windows, so this can answer false after
    // put_Visible(VARIANT_TRUE) if a parent is hidden.
    return GiveBool(out, view_.hwnd() && IsWindowVisible(view_.hwnd()));
}

STDMETHODIMP BrowserObject::put_Visible(VARIANT_BOOL value) {
    // The value isn't stored: without a window the call changes nothing and still succeeds.
    if (view_.hwnd())
        ShowWindow(view_.hwnd(), value ? SW_SHOW : SW_HIDE);
    return S_OK;
}

STDMETHODIMP BrowserObject::get_ReadyState(READYSTATE* out) {
    if (!out)
        return E_POINTER;
    *out = busy_ ? READYSTATE_LOADING : READYSTATE_COMPLETE;
    return S_OK;
}

STDMETHODIMP BrowserObject::get_Offline(VARIANT_BOOL* out) {
    return GiveBool(out, offline_);
}

STDMETHODIMP BrowserObject::put_Offline(VARIANT_BOOL value) {
    offline_ = value != VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP BrowserObject::get_Silent(VARIANT_BOOL* out) {
    return GiveBool(out, silent_);
}

// The stand-in never shows a dialog box; the value is kept and logged.
STDMETHODIMP BrowserObject::put_Silent(VARIANT_BOOL value) {
    silent_ = value != VARIANT_FALSE;
    Log(silent_ ? "silent 1" : "silent 0");
    return S_OK;
}

// Events. DISPPARAMS hold the arguments last first.

bool BrowserObject::FireBeforeNavigate2(BrowserObject* context, const std::wstring& url) {
    // Returns true when a handler cancelled the navigation. The context is the browser named in
    // the event and can differ from this object, whose events_ delivers it.
    VARIANT address = TextVariant(url);
    VARIANT flags;
    VariantInit(&flags);
    flags.vt = VT_I4;
    flags.lVal = 0;
    VARIANT targetFrame = TextVariant(L"");
    // Left as VT_EMPTY, which tells handlers that there is no post data.
    VARIANT postData;
    VariantInit(&postData);
    VARIANT headers = TextVariant(L"");
    VARIANT_BOOL cancel = VARIANT_FALSE;
    // In the event's own order the arguments are browser, address, flags, target frame, post data,
    // headers, cancel, so the browser sits in args[6] and cancel in args[0].
    VARIANT args[7] = {CancelFlag(&cancel),
                       RefTo(&headers),
                       RefTo(&postData),
                       RefTo(&targetFrame),
                       RefTo(&flags),
                       RefTo(&address),
                       DispatchVariant(context->AsDispatch())};
    DISPPARAMS params{args, nullptr, 7, 0};
    events_.Fire(DISPID_BEFORENAVIGATE2, &params);
    // Clears the variants that args refers to, not args itself, whose entries are references or
    // borrowed. A handler may have replaced a value through its reference; whatever is there now
    // is freed, and a changed address is not read back.
    for (VARIANT* v : {&address, &flags, &targetFrame, &postData, &headers})
        VariantClear(v);
    return cancel != VARIANT_FALSE;
}

// Serves events whose arguments are just the browser and its address; the caller picks which one
// by id.
void BrowserObject::FireUrlEvent(DISPID id, BrowserObject* context, const std::wstring& url) {
    VARIANT address = TextVariant(url);
    VARIANT args[2] = {RefTo(&address), DispatchVariant(context->AsDispatch())};
    DISPPARAMS params{args, nullptr, 2, 0};
    events_.Fire(id, &params);
    VariantClear(&address);
}

bool BrowserObject::FireNewWindow3(const std::wstring& url, const std::wstring& context,
                                   DWORD flags, IDispatch** newBrowser) {
    *newBrowser = nullptr;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT args[5];
    // Sets every entry to VT_EMPTY before the types and values are filled in one by one.
    for (VARIANT& v : args)
        VariantInit(&v);
    // The handler puts the browser for the new window directly into the caller's pointer, and the
    // caller then owns that reference. The pointer was set to null first, so null afterwards means
    // no handler supplied one.
    args[4].vt = VT_DISPATCH | VT_BYREF;
    args[4].ppdispVal = newBrowser;
    args[3] = CancelFlag(&cancel);
    args[2].vt = VT_UI4;
    args[2].ulVal = flags;
    args[1] = TextVariant(context);
    args[0] = TextVariant(url);
    DISPPARAMS params{args, nullptr, 5, 0};
    events_.Fire(DISPID_NEWWINDOW3, &params);
    // Only the two strings are owned here; the other entries are plain values or pointers to the
    // caller's data.
    VariantClear(&args[1]);
    VariantClear(&args[0]);
    // Cancelling and supplying a browser are separate answers, so the caller has to look at both
    // this result and newBrowser.
    return cancel != VARIANT_FALSE;
}

void BrowserObject::FireNavigateError(BrowserObject* context, const std::wstring& url,
                                      unsigned long error) {
    VARIANT address = TextVariant(url);
    VARIANT frame = TextVariant(L"");
    VARIANT status;
    VariantInit(&status);
    status.vt = VT_I4;
    // Wraps a Win32 code as an HRESULT: error 2 becomes 0x80070002, which is negative as a LONG.
    // Zero stays zero.
    status.lVal = static_cast<LONG>(HRESULT_FROM_WIN32(error));
    VARIANT_BOOL cancel = VARIANT_FALSE;
    // The cancel flag is there because the event's signature has one; its answer is not read, and
    // the method returns nothing.
    VARIANT args[5] = {CancelFlag(&cancel), RefTo(&status), RefTo(&frame), RefTo(&address),
                       DispatchVariant(context->AsDispatch())};
    DISPPARAMS params{args, nullptr, 5, 0};
    events_.Fire(DISPID_NAVIGATEERROR, &params);
    for (VARIANT* v : {&address, &frame, &status})
        VariantClear(v);
}

}  // namespace standin
