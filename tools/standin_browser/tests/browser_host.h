#pragma once
// A minimal host for the stand-in browser control in the win64 tests: a plain window, a
// client and in-place site, an event sink that records DWebBrowserEvents2 and checks their
// argument layout, and a UI handler that the sink installs on every completed document, as
// the launcher's browser host does. All on the test's thread, which pumps messages while
// it waits.
#include <windows.h>
#include <exdisp.h>
#include <mshtmhst.h>
#include <ocidl.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/dispatch_by_id.h"

namespace browsertest {

// What the launcher's UI controller does on NavigateComplete2: the handler set on the
// document of the event's browser object (page or frame).
void InstallUiHandler(IDispatch* browser, IDocHostUIHandler* handler);

struct BrowserEvent {
    DISPID id = 0;
    std::wstring url;       // the event's address (NewWindow3: the new window's)
    std::wstring context;   // NewWindow3: the page that asked; otherwise pDisp's LocationURL
    bool top = false;       // pDisp is the control itself
    bool layoutOk = false;  // the arguments had the standard count, order and types
    DWORD flags = 0;        // NewWindow3's dwFlags
};

// Answers of the host, set by each test before it acts.
struct HostAnswers {
    std::function<bool(const std::wstring& url)> cancelNavigation;  // BeforeNavigate2
    bool cancelNewWindow = true;                                    // NewWindow3
    bool installHandler = true;                                     // on NavigateComplete2
    DWORD hostFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO;
    HRESULT contextMenuAnswer = S_OK;
    // Called inside BeforeNavigate2 after the answer is set, e.g. to drop the control.
    std::function<void(const std::wstring& url)> duringBeforeNavigate;
};

class EventSink : public ui::CDispatchByIdOnly {
public:
    EventSink(HostAnswers& answers, IDocHostUIHandler& handler, IUnknown*& control)
        : answers_(answers), handler_(handler), control_(control) {}
    std::vector<BrowserEvent> events;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        UINT*) override;
    ULONG refs() const { return refs_; }

private:
    HostAnswers& answers_;
    IDocHostUIHandler& handler_;
    IUnknown*& control_;
    ULONG refs_ = 0;
};

class UiHandler : public IDocHostUIHandler {
public:
    explicit UiHandler(HostAnswers& answers) : answers_(answers) {}
    int contextMenus = 0;
    int hostInfos = 0;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }
    STDMETHODIMP ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override;
    STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override;
    STDMETHODIMP ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                        IOleInPlaceUIWindow*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP HideUI() override { return E_NOTIMPL; }
    STDMETHODIMP UpdateUI() override { return E_NOTIMPL; }
    STDMETHODIMP EnableModeless(WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP OnDocWindowActivate(WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP OnFrameWindowActivate(WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetOptionKeyPath(LPOLESTR*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetDropTarget(IDropTarget*, IDropTarget**) override { return E_NOTIMPL; }
    STDMETHODIMP GetExternal(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateUrl(DWORD, LPWSTR, LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP FilterDataObject(IDataObject*, IDataObject**) override { return E_NOTIMPL; }
    ULONG refs() const { return refs_; }

private:
    HostAnswers& answers_;
    ULONG refs_ = 0;
};

class Site : public IOleClientSite, public IOleInPlaceSite {
public:
    HWND window = nullptr;
    int inPlaceActivations = 0;
    int inPlaceDeactivations = 0;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }
    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetContainer(IOleContainer** out) override;
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(WINBOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleInPlaceSite
    STDMETHODIMP GetWindow(HWND* out) override;
    STDMETHODIMP ContextSensitiveHelp(WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO info) override;
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(WINBOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

private:
    ULONG refs_ = 0;
};

// The control in a window of its own, created by its class id.
class BrowserHost {
public:
    BrowserHost();
    ~BrowserHost() { Destroy(); }
    BrowserHost(const BrowserHost&) = delete;
    BrowserHost& operator=(const BrowserHost&) = delete;

    // Creates the window and the control, connects the events and activates it in place.
    bool Create();
    // Unadvises, closes and releases the control, as a container does when it goes away.
    void Destroy();

    HostAnswers answers;
    UiHandler handler{answers};
    EventSink sink{answers, handler, control_};
    Site site;

    IWebBrowser2* browser() const { return browser_; }
    HWND ControlWindow() const;
    // The control's window for frame `n` (a child of the control's window).
    HWND FrameWindow(int n) const;

    // Navigate through IDispatch::Invoke (0x68) with four empty optional arguments.
    HRESULT NavigateByDispatch(const std::wstring& url);
    HRESULT PutSilentByDispatch(bool value);
    bool GetSilentByDispatch();
    std::wstring LocationUrl() const;
    // The test channel: WM_COPYDATA to the control's window; its answer.
    bool Command(const std::string& text) const;

    // Waits (pumping messages) for the first event after `from` that matches.
    bool WaitForEvent(size_t from, DISPID id, const std::wstring& url, bool top,
                      int timeoutMs = 60000);
    // Events with this id and address.
    int Count(DISPID id, const std::wstring& url) const;

private:
    HWND window_ = nullptr;
    IUnknown* control_ = nullptr;
    IOleObject* ole_ = nullptr;
    IWebBrowser2* browser_ = nullptr;
    IConnectionPoint* events_ = nullptr;
    DWORD cookie_ = 0;
};

}  // namespace browsertest
