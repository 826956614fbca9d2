// The stand-in browser's navigation: BeforeNavigate2, the posted load, the commit with
// NavigateComplete2, the frames' own navigations, and DocumentComplete once the frames are
// done; links, right clicks and the test commands.
#include "tools/standin_browser/browser_object.h"

#include <exdispid.h>
#include <shobjidl.h>
#include <wininet.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "tools/standin_browser/document_object.h"
#include "tools/standin_browser/page_fetch.h"
#include "tools/standin_browser/text_win32.h"
#include "tools/standin_common/com_server_win32.h"
#include "tools/standin_common/standin_log.h"

namespace standin {

namespace {

constexpr wchar_t kWorkClassName[] = L"LauncherStandinBrowserWork";
constexpr UINT kWorkMessage = WM_APP + 1;
// 96 dots per inch and 2540 HIMETRIC units per inch: the extent before the host sets one.
constexpr LONG kDefaultExtentX = 300 * 2540 / 96;
// Integer division truncates: 300 pixels become 7937 units (762000 / 96 = 7937.5) and 150 become
// 3968.
constexpr LONG kDefaultExtentY = 150 * 2540 / 96;

// Set once both the work class and the view's classes are registered, so a failure halfway makes
// the next creation try again.
bool g_classesRegistered = false;

// Looks the module up by the address of this function, which gives the DLL that holds the code and
// not the host's executable. The handle carries no reference, so it must not be freed.
HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

// Keeps an object alive across a call that may let the host release it.
class Hold {
public:
    explicit Hold(BrowserObject* o) : o_(o) { o_->AddRef(); }
    ~Hold() { o_->Release(); }
    // A copy would release the object twice for one AddRef.
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    BrowserObject* o_;
};

std::string Lower(std::string s) {
    // The character goes through unsigned char because tolower is undefined for negative values,
    // which UTF-8 bytes have where char is signed.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool StartsWithNoCase(const std::wstring& s, const wchar_t* prefix) {
    size_t n = wcslen(prefix);
    return s.size() >= n && _wcsnicmp(s.c_str(), prefix, n) == 0;
}

const char* Flag(bool b) {
    return b ? "1" : "0";
}

}  // namespace

void Log(const std::string& line) {
    // Without a log file the control works the same; a line that cannot be written is lost.
    (void)AppendLogLine(line);
}

// The object starts with a count of 1 and QueryInterface adds one for the caller. Release then
// gives up the first: on success the caller holds the sole reference, and for an unknown iid the
// object is destroyed here.
HRESULT BrowserObject::Create(REFIID iid, void** out) {
    if (!RegisterWindowClasses())
        return E_FAIL;
    auto* browser = new BrowserObject(nullptr);
    HRESULT hr = browser->QueryInterface(iid, out);
    browser->Release();
    return hr;
}

bool BrowserObject::RegisterWindowClasses() {
    if (g_classesRegistered)
        return true;
    HINSTANCE instance = ThisModule();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &BrowserObject::WorkProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWorkClassName;
    // A class that exists already is fine: an earlier attempt may have got this far and then
    // failed on the view's classes.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    if (!PageView::RegisterClasses(instance))
        return false;
    g_classesRegistered = true;
    return true;
}

// UnregisterClassW fails while a window of the class exists, so the controls have to be gone
// first.
void BrowserObject::UnregisterWindowClasses() {
    if (!g_classesRegistered)
        return;
    HINSTANCE instance = ThisModule();
    UnregisterClassW(kWorkClassName, instance);
    PageView::UnregisterClasses(instance);
    g_classesRegistered = false;
}

// isFrame_ is fixed here and outlives parent_: a dropped frame has no parent but must still not
// pass for the control, which Top() and QueryInterface rely on.
BrowserObject::BrowserObject(BrowserObject* parent)
    : isFrame_(parent != nullptr),
      parent_(parent),
      events_(static_cast<IConnectionPointContainer&>(*this), DIID_DWebBrowserEvents2),
      view_(*this) {
    ModuleAddRef();
    extent_.cx = kDefaultExtentX;
    extent_.cy = kDefaultExtentY;
    // A frame gets no work window: its loads are queued on the control that Top() finds. Passing
    // this lets WorkProc tie the window to the object.
    if (IsTop())
        work_ = CreateWindowExW(0, kWorkClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ThisModule(), this);
}

// The page goes first, while the view and the other members it uses still exist. Queued items hold
// references to their targets, except those for this control, so these have to be given back.
BrowserObject::~BrowserObject() {
    DropPage();
    view_.Destroy();
    for (WorkItem& item : queue_)
        if (item.target != this)
            item.target->Release();
    queue_.clear();
    // WM_NCDESTROY clears the pointer kept in the window, so WorkProc cannot reach this object
    // afterwards.
    if (work_)
        DestroyWindow(work_);
    for (IUnknown* held : std::initializer_list<IUnknown*>{site_, inPlaceSite_, inPlaceFrame_,
                                                           adviseHolder_, viewSink_})
        if (held)
            held->Release();
    ModuleRelease();
}

STDMETHODIMP BrowserObject::QueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // IUnknown is answered with the same pointer on each call, which COM uses to tell whether two
    // interfaces belong to one object. Several bases derive from IUnknown and IDispatch, so the
    // cast has to name one of them.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IWebBrowser ||
        iid == IID_IWebBrowserApp || iid == IID_IWebBrowser2) {
        *out = static_cast<IWebBrowser2*>(this);
    } else if (IsTop()) {
        // The control's own interfaces; a frame is only a browser object.
        if (iid == IID_IOleObject)
            *out = static_cast<IOleObject*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject)
            *out = static_cast<IOleInPlaceObject*>(this);
        else if (iid == IID_IOleInPlaceActiveObject)
            *out = static_cast<IOleInPlaceActiveObject*>(this);
        else if (iid == IID_IViewObject || iid == IID_IViewObject2)
            *out = static_cast<IViewObject2*>(this);
        else if (iid == IID_IConnectionPointContainer)
            *out = static_cast<IConnectionPointContainer*>(this);
        else if (iid == IID_IPersist || iid == IID_IPersistStreamInit)
            *out = static_cast<IPersistStreamInit*>(this);
        else if (iid == IID_IProvideClassInfo || iid == IID_IProvideClassInfo2)
            *out = static_cast<IProvideClassInfo2*>(this);
        else if (iid == IID_IOleControl)
            *out = static_cast<IOleControl*>(this);
    }
    if (!*out)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) BrowserObject::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

STDMETHODIMP_(ULONG) BrowserObject::Release() {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) {
        // What the destructor releases (site, sinks, handler) may call back in; such a
        // reference must not bring the count to zero a second time.
        refs_ = kDestroyingRefs;
        delete this;
    }
    // The count comes from the local copy, since refs_ is gone after the delete.
    return static_cast<ULONG>(left);
}

// 0 for the control, 1 for a frame of its page. Commit creates frames while this is below
// kMaxFrameDepth (3), so contexts at depths 0 to 2 may have frames and one at depth 3 has none.
int BrowserObject::Depth() const {
    int depth = 0;
    for (const BrowserObject* b = parent_; b; b = b->parent_)
        ++depth;
    return depth;
}

// Null is a normal answer, so callers check it, and ask again after an event, because a handler
// may have dropped the frame meanwhile.
BrowserObject* BrowserObject::Top() {
    BrowserObject* b = this;
    while (b->isFrame_) {
        b = b->parent_;
        if (!b)
            return nullptr;  // a dropped frame belongs to no control any more
    }
    return b;
}

// The page's own base, if it gives one, is resolved against the page's address first, so a
// relative base works too.
std::wstring BrowserObject::BaseUrl() const {
    if (page_.base.empty())
        return url_;
    return Wide(ResolveUrl(Utf8(url_), page_.base));
}

// S_OK even if the host cancels in BeforeNavigate2; the outcome is reported through events.
HRESULT BrowserObject::NavigateByHost(const std::wstring& url) {
    Log("navigate " + Utf8(url));
    BeginNavigation(url);
    return S_OK;
}

// False means that no load was queued; StartFrames then stops waiting for the frame. The hold is
// needed because the handler of BeforeNavigate2 may release this object.
bool BrowserObject::BeginNavigation(const std::wstring& url) {
    Hold hold(this);
    BrowserObject* top = Top();
    if (!top)
        return false;
    bool cancelled = top->FireBeforeNavigate2(this, url);
    Log("before-navigate " + Utf8(url) + " cancelled=" + Flag(cancelled));
    if (cancelled || !Top())
        return false;
    QueueLoad(url);
    return true;
}

void BrowserObject::QueueLoad(const std::wstring& url) {
    // This load replaces any earlier one, and the page's frames no longer hold it up.
    ++generation_;
    pendingUrl_ = url;
    busy_ = true;
    pendingFrames_ = 0;
    // A frame of the old page that finishes later would otherwise count down the frames of the new
    // one. This context's own reportToParent_ stays set, so its parent goes on waiting, now for
    // the new load.
    for (BrowserObject* frame : frames_)
        frame->reportToParent_ = false;
    if (BrowserObject* top = Top())
        top->Post(this, generation_, std::string());
}

// Runs on the control. An item for the control itself takes no reference, since the queue is part
// of the control and would keep it alive for good. One message at a time is outstanding; if
// posting fails, workPosted_ stays false and the next Post tries again.
void BrowserObject::Post(BrowserObject* target, uint64_t generation, const std::string& command) {
    if (target != this)
        target->AddRef();
    queue_.push_back(WorkItem{target, generation, command});
    if (!workPosted_ && work_)
        workPosted_ = PostMessageW(work_, kWorkMessage, 0, 0) != FALSE;
}

LRESULT CALLBACK BrowserObject::WorkProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* self =
            static_cast<BrowserObject*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // Null for messages that come before WM_NCCREATE or after WM_NCDESTROY; these get default
    // handling. WM_NCCREATE falls through to it as well, because creation fails unless it returns
    // TRUE.
    auto* self = reinterpret_cast<BrowserObject*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == kWorkMessage && self) {
        self->RunNextWork();
        return 0;
    }
    if (msg == WM_NCDESTROY)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// One step per message, so that a host that runs a modal loop inside an event still sees
// the steps after it run in order.
void BrowserObject::RunNextWork() {
    workPosted_ = false;
    if (queue_.empty())
        return;
    // Copied and removed before it runs: the step can fire events that post more work or run the
    // next step from a nested message loop.
    WorkItem item = queue_.front();
    queue_.pop_front();
    if (!queue_.empty())
        workPosted_ = PostMessageW(work_, kWorkMessage, 0, 0) != FALSE;
    Hold hold(this);
    BrowserObject* target = item.target;
    // Commands run whatever the generation. A load runs only if it is still the target's latest:
    // after two quick navigations with generations 4 and 5, the item for 4 is skipped and the one
    // for 5 loads pendingUrl_.
    if (!item.command.empty())
        RunTestCommand(item.command, false);
    else if (target->generation_ == item.generation && target->busy_)
        target->LoadPending();
    if (target != this)
        target->Release();
}

void BrowserObject::LoadPending() {
    Hold hold(this);
    // A copy, because handlers of the events below may start another navigation and overwrite
    // pendingUrl_.
    std::wstring url = pendingUrl_;
    // Nothing is fetched for the blank page; it is committed with an empty body and goes through
    // the same events as other pages.
    if (_wcsicmp(url.c_str(), L"about:blank") == 0) {
        Commit(url, std::string());
        return;
    }
    if (!StartsWithNoCase(url, L"http://") && !StartsWithNoCase(url, L"https://")) {
        ShowFailure(url, ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return;
    }
    FetchedPage page = FetchPage(url);
    if (!page.ok) {
        ShowFailure(url, page.error);
        return;
    }
    // If the fetch reports a final address, that one becomes url_, and relative links and frame
    // sources are resolved against it.
    Commit(page.finalUrl.empty() ? url : page.finalUrl, page.body);
}

// Puts the new page in place completely before NavigateComplete2 fires, so that the host's handler
// meets the new document, frames and view. The caller must hold a reference, as the handler may
// release this object.
void BrowserObject::Commit(const std::wstring& url, const std::string& body) {
    DropPage();
    url_ = url;
    page_ = ScanPage(body);
    title_ = page_.title.empty() ? url_ : Wide(page_.title);
    document_ = new DocumentObject(this, url_);
    // Until the page's handler says otherwise.
    border_ = true;
    scrollBars_ = true;
    // frames_[i] belongs to page_.frames[i], an index that StartFrames and FrameWindow share. At
    // the depth limit frames_ stays empty even if the page has frames, so loops go by the size of
    // frames_.
    if (Depth() < kMaxFrameDepth)
        for (size_t i = 0; i < page_.frames.size(); ++i)
            frames_.push_back(new BrowserObject(this));
    // The view gets a pointer to page_, not a page of its own, so page_ must not be replaced until
    // the view has been given null, as DropPage does.
    view_.SetPage(&page_, title_);
    ApplyChrome();
    CreateFrameWindows();

    uint64_t generation = generation_;
    Log("navigate-complete " + Utf8(url_) + " frame=" + Flag(!IsTop()));
    if (BrowserObject* top = Top())
        top->FireUrlEvent(DISPID_NAVIGATECOMPLETE2, this, url_);
    // The host may have navigated elsewhere, or dropped the frame, meanwhile.
    if (generation_ == generation && Top())
        StartFrames();
}

// Works from a list of referenced frames with their addresses already resolved, because
// BeginNavigation fires events whose handlers may replace the page and with it frames_ and page_.
void BrowserObject::StartFrames() {
    uint64_t generation = generation_;
    std::wstring base = BaseUrl();
    std::vector<std::pair<BrowserObject*, std::wstring>> starts;
    for (size_t i = 0; i < frames_.size(); ++i) {
        frames_[i]->AddRef();
        starts.emplace_back(frames_[i], Wide(ResolveUrl(Utf8(base), page_.frames[i].src)));
    }
    pendingFrames_ = 0;
    for (auto& start : starts) {
        BrowserObject* frame = start.first;
        // Skips the rest once this context has navigated again, and a frame that was dropped,
        // whose parent_ is null.
        if (generation_ == generation && frame->parent_ == this) {
            frame->reportToParent_ = true;
            ++pendingFrames_;
            // Takes back the count for a cancelled frame, but not after a new navigation, which
            // has reset it. With three frames and the second cancelled, the count goes 1, 2, 1, 2,
            // and two calls of ChildDone bring it to 0.
            if (!frame->BeginNavigation(start.second) && generation_ == generation) {
                frame->reportToParent_ = false;
                --pendingFrames_;
            }
        }
        frame->Release();
    }
    // Reached with 0 when there are no frames or none is loading; otherwise the last ChildDone
    // finishes the page. busy_ is false if that has happened already, which prevents a second
    // DocumentComplete.
    if (generation_ == generation && pendingFrames_ == 0 && busy_)
        FinishDocument();
}

// Completion travels upwards: a frame reports to its parent, which finishes when its last frame
// has, so the control's own DocumentComplete comes after those of the frames it waited for. busy_
// is cleared before the event, so a navigation started by the handler can set it again.
void BrowserObject::FinishDocument() {
    Hold hold(this);
    busy_ = false;
    std::wstring url = url_;
    Log("document-complete " + Utf8(url));
    if (BrowserObject* top = Top())
        top->FireUrlEvent(DISPID_DOCUMENTCOMPLETE, this, url);
    if (reportToParent_) {
        reportToParent_ = false;
        if (parent_)
            parent_->ChildDone();
    }
}

void BrowserObject::ChildDone() {
    // A count of 0 means that nobody is being waited for, so a stray report changes nothing.
    if (pendingFrames_ > 0 && --pendingFrames_ == 0 && busy_)
        FinishDocument();
}

void BrowserObject::ShowFailure(const std::wstring& url, unsigned long error) {
    Hold hold(this);
    uint64_t generation = generation_;
    if (BrowserObject* top = Top())
        top->FireNavigateError(this, url, error);
    // The handler has navigated elsewhere or the frame was dropped; both raise the generation, and
    // the failure page must not replace what came of it.
    if (generation_ != generation)
        return;
    busy_ = false;
    // url_ keeps the last committed address while document_ becomes null, so a search by address
    // has to check document_ too. No DocumentComplete is fired for a failure.
    DropPage();
    page_.title = "Navigation failed";
    PageBlock block;
    block.text =
        "The page " + Utf8(url) + " could not be shown (error " + std::to_string(error) + ").";
    page_.blocks.push_back(block);
    title_ = Wide(page_.title);
    view_.SetPage(&page_, title_);
    // A failed frame counts as done; otherwise the parent would stay busy and never complete.
    if (reportToParent_) {
        reportToParent_ = false;
        if (parent_)
            parent_->ChildDone();
    }
}

// The members are emptied before the objects they held are released, so a call that comes back in
// during the release finds no half-dropped page.
void BrowserObject::DropPage() {
    std::vector<BrowserObject*> frames;
    frames.swap(frames_);
    for (BrowserObject* frame : frames) {
        // Release alone may not destroy the frame, since the host or a queued load can hold
        // references; Orphan cuts it off from this page in either case.
        frame->Orphan();
        frame->Release();
    }
    if (document_) {
        DocumentObject* document = document_;
        document_ = nullptr;
        document->Orphan();
        document->Release();
    }
    // The view lets go of page_ before it is replaced.
    view_.SetPage(nullptr, std::wstring());
    page_ = ScannedPage();
}

// Leaves a harmless shell for whoever still holds a reference: the raised generation voids its
// queued loads, and with no parent Top() is null, so it starts no navigation. DropPage does the
// same to the frames below it.
void BrowserObject::Orphan() {
    parent_ = nullptr;
    ++generation_;
    busy_ = false;
    reportToParent_ = false;
    DropPage();
    view_.Destroy();
}

void BrowserObject::ApplyHostFlags(DocumentObject* document, DWORD flags) {
    // A document that has been replaced must not change the look of its successor.
    if (document != document_)
        return;
    // Both flags switch something off, so flags of 0 give a border and scroll bars.
    border_ = (flags & DOCHOSTUIFLAG_NO3DBORDER) == 0;
    scrollBars_ = (flags & DOCHOSTUIFLAG_SCROLL_NO) == 0;
    ApplyChrome();
}

void BrowserObject::ApplyChrome() {
    view_.SetChrome(border_, scrollBars_);
}

// A child window needs its parent's first, so this does nothing until the view has a window, and
// then goes down level by level. Frames that have a window are skipped, which makes repeated calls
// possible. They start at zero size, with Relayout following once they exist.
void BrowserObject::CreateFrameWindows() {
    if (!view_.hwnd())
        return;
    for (BrowserObject* frame : frames_) {
        if (!frame->view_.hwnd() && frame->view_.Create(view_.hwnd(), RECT{0, 0, 0, 0}, true))
            frame->CreateFrameWindows();
    }
    view_.Relayout();
}

// Links.

void BrowserObject::FollowLink(size_t link) {
    if (link >= page_.links.size())
        return;
    Hold hold(this);
    const PageLink& l = page_.links[link];
    std::wstring url = Wide(ResolveUrl(Utf8(BaseUrl()), l.href));
    // Lower case, so that _BLANK and _blank are the same target.
    std::string target = Lower(l.target);
    if (target == "_blank") {
        if (BrowserObject* top = Top())
            top->OpenNewWindow(url, url_, NWMF_USERINITED | NWMF_FIRST);  // a click
        return;
    }
    // Named frames are not looked up: such a link loads where it is.
    BrowserObject* context = this;
    // For a dropped frame Top() is null and nothing loads. _parent on the control's own page has
    // no parent to go to and loads in place.
    if (target == "_top")
        context = Top();
    else if (target == "_parent" && parent_)
        context = parent_;
    if (context)
        context->BeginNavigation(url);
}

void BrowserObject::OpenNewWindow(const std::wstring& url, const std::wstring& context,
                                  DWORD flags) {
    Hold hold(this);
    IDispatch* newBrowser = nullptr;
    bool cancelled = FireNewWindow3(url, context, flags, &newBrowser);
    Log("new-window " + Utf8(url) + " cancelled=" + Flag(cancelled));
    // A host that lets the window open and offers a browser gets the page shown there;
    // without one there is no window to open.
    if (!cancelled && newBrowser) {
        IWebBrowser2* browser = nullptr;
        if (SUCCEEDED(
                newBrowser->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)))) {
            BSTR text = SysAllocString(url.c_str());
            (void)browser->Navigate(text, nullptr, nullptr, nullptr, nullptr);
            SysFreeString(text);
            browser->Release();
        }
    }
    // The reference the host handed over is given back here, also when it cancelled.
    if (newBrowser)
        newBrowser->Release();
}

void BrowserObject::OpenContextMenu(POINT screen) {
    Hold hold(this);
    bool handled = false;
    if (DocumentObject* document = document_) {
        // The host's menu handler may navigate, and DropPage would then release the document in
        // the middle of the call.
        document->AddRef();
        handled = document->OfferContextMenu(screen);
        document->Release();
    }
    Log(std::string("context-menu shown=") + Flag(!handled));
    if (!handled)
        view_.ShowOwnMenu(screen);
}

// *link is an index into the links of the returned context, which may be a frame, and is left
// alone when nothing is found. On a page in folder /a/, a link written b.html is found by that
// text or by its full address.
BrowserObject* BrowserObject::FindLink(const std::string& href, size_t* link) {
    std::string base = Utf8(BaseUrl());
    for (size_t i = 0; i < page_.links.size(); ++i) {
        const std::string& h = page_.links[i].href;
        if (h == href || ResolveUrl(base, h) == href) {
            *link = i;
            return this;
        }
    }
    for (BrowserObject* frame : frames_)
        if (BrowserObject* found = frame->FindLink(href, link))
            return found;
    return nullptr;
}

BrowserObject* BrowserObject::FindDocument(const std::string& url) {
    if (document_ && Utf8(url_) == url)
        return this;
    for (BrowserObject* frame : frames_)
        if (BrowserObject* found = frame->FindDocument(url))
            return found;
    return nullptr;
}

BrowserObject* BrowserObject::FindFrameOn(const std::string& origin) {
    // The address must end after the origin or go on with /, ? or #. An origin ending in port 80
    // therefore does not match port 8080, where the next character is 0.
    for (BrowserObject* frame : frames_) {
        std::string url = Utf8(frame->url_);
        if (frame->document_ && url.compare(0, origin.size(), origin) == 0 &&
            (url.size() == origin.size() ||
             std::string("/?#").find(url[origin.size()]) != std::string::npos))
            return frame;
        if (BrowserObject* found = frame->FindFrameOn(origin))
            return found;
    }
    return nullptr;
}

// "click <href>": the link with that href (as written or resolved) on the page or in a
// frame, followed as a click would. "rclick" / "rclick <url>": a right click in the middle
// of the page, or of the frame showing that address. "frame-navigate <origin> <url>": the
// first frame on that origin navigates itself, as a script in it would. "popup <url>": a
// new window that no click asked for, as a script's window.open.
bool BrowserObject::RunTestCommand(const std::string& command, bool dryRun) {
    static const std::string kClick = "click ";
    static const std::string kRightClick = "rclick";
    static const std::string kFrameNavigate = "frame-navigate ";
    static const std::string kPopup = "popup ";
    if (command.compare(0, kFrameNavigate.size(), kFrameNavigate) == 0) {
        std::string rest = command.substr(kFrameNavigate.size());
        // Splits at the first space, so the address may contain more of them; an empty origin or
        // address is refused.
        size_t space = rest.find(' ');
        if (space == std::string::npos || space == 0 || space + 1 == rest.size())
            return false;
        BrowserObject* frame = FindFrameOn(rest.substr(0, space));
        if (frame && !dryRun) {
            Hold hold(frame);
            frame->BeginNavigation(
                Wide(ResolveUrl(Utf8(frame->BaseUrl()), rest.substr(space + 1))));
        }
        return frame != nullptr;
    }
    if (command.compare(0, kPopup.size(), kPopup) == 0 && command.size() > kPopup.size()) {
        if (!dryRun)
            OpenNewWindow(Wide(ResolveUrl(Utf8(BaseUrl()), command.substr(kPopup.size()))), url_,
                          NWMF_FIRST);
        return true;
    }
    if (command.compare(0, kClick.size(), kClick) == 0) {
        size_t link = 0;
        BrowserObject* context = FindLink(command.substr(kClick.size()), &link);
        if (context && !dryRun)
            context->FollowLink(link);
        return context != nullptr;
    }
    if (command == kRightClick ||
        command.compare(0, kRightClick.size() + 1, kRightClick + " ") == 0) {
        BrowserObject* context =
            command == kRightClick ? this : FindDocument(command.substr(kRightClick.size() + 1));
        if (context && !dryRun) {
            POINT centre{0, 0};
            // The middle of the client area, 400,300 for one of 800 by 600, turned into the screen
            // coordinates that OpenContextMenu takes. Without a window the point stays 0,0.
            if (HWND hwnd = context->view_.hwnd()) {
                RECT r{};
                GetClientRect(hwnd, &r);
                centre = POINT{r.right / 2, r.bottom / 2};
                ClientToScreen(hwnd, &centre);
            }
            context->OpenContextMenu(centre);
        }
        return context != nullptr;
    }
    return false;
}

// PageViewOwner

void BrowserObject::OnLinkClick(size_t link) {
    FollowLink(link);
}

void BrowserObject::OnRightClick(POINT screen) {
    OpenContextMenu(screen);
}

// Checked now, carried out from a posted message: the sender of WM_COPYDATA waits for the
// answer, and the host may run a modal loop inside the events that the command fires.
bool BrowserObject::OnTestCommand(const std::string& command) {
    std::string text = command;
    // Line ends and terminating nulls from the sender would otherwise become part of the address
    // or link and spoil the match.
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // Any frame's view may receive the command, but it runs on the control, so the search covers
    // the whole page.
    BrowserObject* top = Top();
    if (!top || !top->RunTestCommand(text, true))
        return false;
    top->Post(top, top->generation_, text);
    return true;
}

// Null for a frame past the depth limit, which has no object, and for one whose window does not
// exist yet.
HWND BrowserObject::FrameWindow(size_t frame) {
    return frame < frames_.size() ? frames_[frame]->view_.hwnd() : nullptr;
}

void BrowserObject::OnMenuReload() {
    Refresh();
}

}  // namespace standin
