#pragma once
// The stand-in WebBrowser control: one object per browsing context, the control itself
// (created by its class id and hosted in place as a windowed child) or one of its page's
// frames. It fetches pages with WinINet, shows them through a PageView, gives each page a
// DocumentObject, and reports navigations through the control's DWebBrowserEvents2
// connection point (frames through their control's, with their own object as pDisp).
// Apartment-threaded: every call and event happens on the thread that created the control;
// page loads run from messages posted to a message-only window of the control.
#include <windows.h>
#include <exdisp.h>
#include <mshtmhst.h>
#include <ocidl.h>
#include <oleidl.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tools/standin_common/control_stubs.h"
#include "tools/standin_common/event_connection.h"
#include "tools/standin_browser/page_scan.h"
#include "tools/standin_browser/page_view.h"

namespace standin {

class DocumentObject;

// The reference count of an object that is being destroyed: far from zero either way.
constexpr LONG kDestroyingRefs = 0x40000000;

// Appends a line to the stand-ins' test log (tools/standin_common) when there is one.
void Log(const std::string& line);

class BrowserObject final : public IWebBrowser2,
                            public CControlStubs,
                            public IConnectionPointContainer,
                            public IPersistStreamInit,
                            public IProvideClassInfo2,
                            private PageViewOwner {
public:
    // Frames within frames go this deep, so that a page that frames itself ends.
    static constexpr int kMaxFrameDepth = 3;

    // The control (parent null) or a frame of parent's page.
    explicit BrowserObject(BrowserObject* parent);

    // The class factory's creation function: a new control answering iid.
    static HRESULT Create(REFIID iid, void** out);
    // The window classes of the control, registered on first use and unregistered before
    // the DLL unloads.
    static bool RegisterWindowClasses();
    static void UnregisterWindowClasses();
    BrowserObject(const BrowserObject&) = delete;
    BrowserObject& operator=(const BrowserObject&) = delete;

    // Called by the page's document when its handler's host flags decide the look.
    void ApplyHostFlags(DocumentObject* document, DWORD flags);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IDispatch (dual IWebBrowser2, by dispatch id; no type library)
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** out) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO*, UINT* argError) override;

    // IWebBrowser
    STDMETHODIMP GoBack() override { return E_NOTIMPL; }
    STDMETHODIMP GoForward() override { return E_NOTIMPL; }
    STDMETHODIMP GoHome() override { return E_NOTIMPL; }
    STDMETHODIMP GoSearch() override { return E_NOTIMPL; }
    STDMETHODIMP Navigate(BSTR url, VARIANT* flags, VARIANT* targetFrame, VARIANT* postData,
                          VARIANT* headers) override;
    STDMETHODIMP Refresh() override;
    STDMETHODIMP Refresh2(VARIANT*) override { return Refresh(); }
    STDMETHODIMP Stop() override;
    STDMETHODIMP get_Application(IDispatch** out) override;
    STDMETHODIMP get_Parent(IDispatch** out) override;
    STDMETHODIMP get_Container(IDispatch** out) override;
    STDMETHODIMP get_Document(IDispatch** out) override;
    STDMETHODIMP get_TopLevelContainer(VARIANT_BOOL* out) override;
    STDMETHODIMP get_Type(BSTR* out) override;
    STDMETHODIMP get_Left(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Left(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_Top(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Top(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_Width(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Width(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_Height(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Height(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_LocationName(BSTR* out) override;
    STDMETHODIMP get_LocationURL(BSTR* out) override;
    STDMETHODIMP get_Busy(VARIANT_BOOL* out) override;
    // IWebBrowserApp: the parts of a stand-alone browser window, which a control is not.
    STDMETHODIMP Quit() override { return E_NOTIMPL; }
    STDMETHODIMP ClientToWindow(int*, int*) override { return E_NOTIMPL; }
    STDMETHODIMP PutProperty(BSTR, VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperty(BSTR, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Name(BSTR* out) override;
    STDMETHODIMP get_HWND(SHANDLE_PTR*) override { return E_FAIL; }
    STDMETHODIMP get_FullName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Path(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Visible(VARIANT_BOOL* out) override;
    STDMETHODIMP put_Visible(VARIANT_BOOL value) override;
    STDMETHODIMP get_StatusBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_StatusBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_StatusText(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_StatusText(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_ToolBar(int*) override { return E_NOTIMPL; }
    STDMETHODIMP put_ToolBar(int) override { return E_NOTIMPL; }
    STDMETHODIMP get_MenuBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_MenuBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_FullScreen(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_FullScreen(VARIANT_BOOL) override { return E_NOTIMPL; }
    // IWebBrowser2
    STDMETHODIMP Navigate2(VARIANT* url, VARIANT* flags, VARIANT* targetFrame, VARIANT* postData,
                           VARIANT* headers) override;
    STDMETHODIMP QueryStatusWB(OLECMDID, OLECMDF*) override { return E_NOTIMPL; }
    STDMETHODIMP ExecWB(OLECMDID, OLECMDEXECOPT, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP ShowBrowserBar(VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP get_ReadyState(READYSTATE* out) override;
    STDMETHODIMP get_Offline(VARIANT_BOOL* out) override;
    STDMETHODIMP put_Offline(VARIANT_BOOL value) override;
    STDMETHODIMP get_Silent(VARIANT_BOOL* out) override;
    STDMETHODIMP put_Silent(VARIANT_BOOL value) override;
    STDMETHODIMP get_RegisterAsBrowser(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_RegisterAsBrowser(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegisterAsDropTarget(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_RegisterAsDropTarget(VARIANT_BOOL) override { return S_OK; }
    STDMETHODIMP get_TheaterMode(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_TheaterMode(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_AddressBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_AddressBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_Resizable(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Resizable(VARIANT_BOOL) override { return E_NOTIMPL; }

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** out) override;
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND parent,
                        LPCRECT posRect) override;
    STDMETHODIMP GetUserClassID(CLSID* out) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** out) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;

    // IOleWindow (through IOleInPlaceObject and IOleInPlaceActiveObject)
    STDMETHODIMP GetWindow(HWND* out) override;
    // IOleInPlaceObject
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT clip) override;
    // IOleInPlaceActiveObject

    // IViewObject2
    STDMETHODIMP Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds,
                      LPCRECTL, WINBOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override;
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
    STDMETHODIMP GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) override;

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** out) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

    // IPersist, IPersistStreamInit: the control keeps no state between runs.
    STDMETHODIMP GetClassID(CLSID* out) override;
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(LPSTREAM) override { return S_OK; }
    STDMETHODIMP Save(LPSTREAM, WINBOOL) override { return S_OK; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP InitNew() override { return S_OK; }

    // IProvideClassInfo2: no type library; the event interface by its id.
    STDMETHODIMP GetClassInfo(ITypeInfo** out) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* out) override;

    // IOleControl
    STDMETHODIMP GetControlInfo(CONTROLINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP OnAmbientPropertyChange(DISPID) override { return S_OK; }

private:
    // A step of work, run from a posted message: loading the pending address of a browsing
    // context, or a test command.
    struct WorkItem {
        BrowserObject* target;  // referenced unless it is this control
        uint64_t generation;    // the target's navigation that asked for it
        std::string command;    // empty for a load
    };

    ~BrowserObject();

    bool IsTop() const { return !isFrame_; }
    IDispatch* AsDispatch() { return static_cast<IWebBrowser2*>(this); }
    int Depth() const;

    // Navigation.
    HRESULT NavigateByHost(const std::wstring& url);
    // BeforeNavigate2, then (unless cancelled) a load posted for later. Whether it goes on.
    bool BeginNavigation(const std::wstring& url);
    void Post(BrowserObject* target, uint64_t generation, const std::string& command);
    void RunNextWork();
    void LoadPending();
    void QueueLoad(const std::wstring& url);
    void Commit(const std::wstring& url, const std::string& body);
    void ShowFailure(const std::wstring& url, unsigned long error);
    void StartFrames();
    void FinishDocument();
    void ChildDone();
    void DropPage();
    void Orphan();
    std::wstring BaseUrl() const;
    BrowserObject* Top();

    // Events, fired through the control's connection point.
    bool FireBeforeNavigate2(BrowserObject* context, const std::wstring& url);
    void FireUrlEvent(DISPID id, BrowserObject* context, const std::wstring& url);
    // Whether the host cancelled; *newBrowser is what it offered to show the page in.
    // flags: NewWindow3's dwFlags (a click gives NWMF_USERINITED | NWMF_FIRST).
    bool FireNewWindow3(const std::wstring& url, const std::wstring& context, DWORD flags,
                        IDispatch** newBrowser);
    void OpenNewWindow(const std::wstring& url, const std::wstring& context, DWORD flags);
    void FireNavigateError(BrowserObject* context, const std::wstring& url, unsigned long error);

    // Links, right clicks and test commands.
    void FollowLink(size_t link);
    void OpenContextMenu(POINT screen);
    BrowserObject* FindLink(const std::string& href, size_t* link);
    BrowserObject* FindDocument(const std::string& url);
    // The first frame, page order and depth first, whose document is on origin.
    BrowserObject* FindFrameOn(const std::string& origin);
    bool RunTestCommand(const std::string& command, bool dryRun);

    // In-place activation.
    HRESULT Activate(IOleClientSite* site, HWND parent, LPCRECT posRect, bool uiActivate);
    void CreateFrameWindows();
    void ApplyChrome();

    // PageViewOwner
    void OnLinkClick(size_t link) override;
    void OnRightClick(POINT screen) override;
    bool OnTestCommand(const std::string& command) override;
    HWND FrameWindow(size_t frame) override;
    void OnMenuReload() override;

    static LRESULT CALLBACK WorkProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    LONG refs_ = 1;
    const bool isFrame_;
    BrowserObject* parent_;  // null for the control; cleared when the frame is dropped
    EventConnectionPoint events_;

    // The page.
    std::wstring url_;  // LocationURL: the page shown
    ScannedPage page_;
    std::wstring title_;
    DocumentObject* document_ = nullptr;
    std::vector<BrowserObject*> frames_;
    PageView view_;
    bool border_ = true;
    bool scrollBars_ = true;

    // Navigation state.
    uint64_t generation_ = 0;
    std::wstring pendingUrl_;
    bool busy_ = false;
    bool reportToParent_ = false;  // the parent's load waits for this frame's
    int pendingFrames_ = 0;
    bool silent_ = false;
    bool offline_ = false;

    // Control only.
    HWND work_ = nullptr;
    std::deque<WorkItem> queue_;
    bool workPosted_ = false;
    IOleClientSite* site_ = nullptr;
    IOleInPlaceSite* inPlaceSite_ = nullptr;
    IOleInPlaceFrame* inPlaceFrame_ = nullptr;
    IOleAdviseHolder* adviseHolder_ = nullptr;
    IAdviseSink* viewSink_ = nullptr;
    DWORD viewAspects_ = 0;
    DWORD viewAdviseFlags_ = 0;
    SIZEL extent_;
    bool uiActive_ = false;
};

}  // namespace standin
