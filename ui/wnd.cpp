/*
 * Ties window handles to CWnd objects through a window property and a replaced window procedure,
 * then turns messages into virtual calls. Creation arms a thread-local CBT hook, so the object is
 * attached before the window's first message; existing windows are subclassed instead. A message
 * runs through StaticWndProc, Dispatch and WindowProc to a handler, whose base version falls back
 * through Default() to the procedure the window had before. WM_NCDESTROY takes a shorter path that
 * cuts the tie. The resource module and message-box hook are unlocked process globals.
 */
#include "ui/wnd.h"

namespace ui {
namespace {

const wchar_t kObjectProp[] = L"ui.CWnd";
const wchar_t kPlainClass[] = L"ui.Wnd";

HINSTANCE g_resources = nullptr;

int SystemMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
    return ::MessageBoxW(owner, text, caption, flags);
}
MessageBoxHook g_messageBox = SystemMessageBox;

// Coordinates are signed 16-bit halves: a low word of 0xFFF6 must come out as -10, not 65526, for
// positions left of the origin.
int LowSigned(LPARAM lp) {
    return static_cast<short>(LOWORD(lp));
}
int HighSigned(LPARAM lp) {
    return static_cast<short>(HIWORD(lp));
}

// The window being created on this thread and the hook that will attach it.
thread_local CWnd* t_pending = nullptr;
thread_local HHOOK t_hook = nullptr;

// Latches only on success, so a failed registration is tried again by the next CreateEx without a
// class name.
void RegisterPlainClass() {
    static bool done = false;
    if (done) {
        return;
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // Without CS_DBLCLKS the system sends no WM_LBUTTONDBLCLK and OnLButtonDblClk would not run
    // for this class.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kPlainClass;
    done = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

HINSTANCE ResourceInstance() {
    return g_resources ? g_resources : GetModuleHandleW(nullptr);
}
void SetResourceInstance(HINSTANCE instance) {
    g_resources = instance;
}

// Destroying a live window sends WM_NCDESTROY, which detaches and clears hWnd_; the second test
// catches a handle still held after that. Derived parts are already gone here, so overrides of
// OnDestroy or PostNcDestroy don't run. A class that needs them must destroy its window earlier.
CWnd::~CWnd() {
    if (hWnd_ && IsWindow(hWnd_)) {
        ::DestroyWindow(hWnd_);
    }
    if (hWnd_) {
        Detach();
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    return hwnd ? static_cast<CWnd*>(GetPropW(hwnd, kObjectProp)) : nullptr;
}

// The property goes in before the procedure is swapped, because StaticWndProc finds the object
// through it. The swap returns the old procedure, which Default() later forwards to.
void CWnd::Attach(HWND hwnd) {
    hWnd_ = hwnd;
    SetPropW(hwnd, kObjectProp, this);
    superProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::StaticWndProc)));
}

void CWnd::Detach() {
    if (IsWindow(hWnd_)) {
        // Put the old procedure back only while ours is on top; if someone subclassed the window
        // after us, writing here would cut their procedure out.
        if (GetWindowLongPtrW(hWnd_, GWLP_WNDPROC) ==
            reinterpret_cast<LONG_PTR>(&CWnd::StaticWndProc)) {
            SetWindowLongPtrW(hWnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(superProc_));
        }
        RemovePropW(hWnd_, kObjectProp);
    }
    hWnd_ = nullptr;
}

LRESULT CALLBACK CWnd::CbtHook(int code, WPARAM wp, LPARAM lp) {
    // Copied now because UnhookCreation clears t_hook before the call at the end.
    HHOOK hook = t_hook;
    if (code == HCBT_CREATEWND && t_pending) {
        // Only the first window: a dialog's own controls are created after it.
        CWnd* wnd = t_pending;
        t_pending = nullptr;
        UnhookCreation();
        wnd->Attach(reinterpret_cast<HWND>(wp));
    }
    return CallNextHookEx(hook, code, wp, lp);
}

// There is one pending slot per thread, so pair each call with UnhookCreation and create the
// window right after it.
void CWnd::HookCreation(CWnd* wnd) {
    t_pending = wnd;
    t_hook = SetWindowsHookExW(WH_CBT, &CWnd::CbtHook, nullptr, GetCurrentThreadId());
}

// May run twice for one creation: from the hook, and again after CreateWindowExW. The second run
// matters when creation fails before the hook fires, as with an unknown class; a leftover
// t_pending would seize the thread's next window.
void CWnd::UnhookCreation() {
    if (t_hook) {
        UnhookWindowsHookEx(t_hook);
        t_hook = nullptr;
    }
    t_pending = nullptr;
}

BOOL CWnd::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style,
                    const RECT& rect, HWND parent, UINT id) {
    if (hWnd_) {
        return FALSE;
    }
    if (!className) {
        RegisterPlainClass();
        className = kPlainClass;
    }
    HookCreation(this);
    // The rectangle holds edges, not sizes: {10, 20, 110, 50} makes a 100 by 30 window at (10,
    // 20). The id is passed only for child windows, since for others that argument is a menu
    // handle.
    HWND hwnd =
        CreateWindowExW(exStyle, className, text ? text : L"", style, rect.left, rect.top,
                        rect.right - rect.left, rect.bottom - rect.top, parent,
                        (style & WS_CHILD) ? reinterpret_cast<HMENU>(UINT_PTR{id}) : nullptr,
                        GetModuleHandleW(nullptr), nullptr);
    UnhookCreation();
    if (!hwnd) {
        // WM_NCDESTROY normally detaches a window whose creation was refused. This covers a handle
        // left behind without it, which would make later CreateEx calls on this object return
        // FALSE.
        if (hWnd_) {
            Detach();
        }
        return FALSE;
    }
    // WM_CREATE has already been handled by now, so OnCreate can't rely on anything
    // PreSubclassWindow sets up.
    PreSubclassWindow();
    return TRUE;
}

BOOL CWnd::Create(const wchar_t* className, const wchar_t* text, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id) {
    return CreateEx(0, className, text, style, rect, parent ? parent->hWnd_ : nullptr, id);
}

// Refuses a window that already has an object, as a second one would overwrite the property. hWnd_
// is set before PreSubclassWindow so that overrides can use the wrappers; messages they cause
// still reach the control's old procedure, because Attach comes last.
BOOL CWnd::SubclassWindow(HWND hwnd) {
    if (hWnd_ || !IsWindow(hwnd) || FromHandlePermanent(hwnd)) {
        return FALSE;
    }
    hWnd_ = hwnd;
    PreSubclassWindow();
    Attach(hwnd);
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND item = parent ? ::GetDlgItem(parent->hWnd_, static_cast<int>(id)) : nullptr;
    return item ? SubclassWindow(item) : FALSE;
}

// The window stays alive and the caller gets its handle; the destructor will no longer destroy it.
HWND CWnd::UnsubclassWindow() {
    HWND hwnd = hWnd_;
    Detach();
    return hwnd;
}

BOOL CWnd::DestroyWindow() {
    return hWnd_ ? ::DestroyWindow(hWnd_) : FALSE;
}

LRESULT CALLBACK CWnd::StaticWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    CWnd* wnd = FromHandlePermanent(hwnd);
    if (!wnd) {
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
    // Last message of the window. The old procedure is copied out and the object detached first,
    // and wnd is not touched after PostNcDestroy. WindowProc overrides don't see this message.
    if (msg == WM_NCDESTROY) {
        WNDPROC super = wnd->superProc_;
        wnd->Detach();
        LRESULT r = CallWindowProcW(super, hwnd, msg, wp, lp);
        wnd->PostNcDestroy();
        return r;
    }
    return wnd->Dispatch(msg, wp, lp);
}

// Handlers nest: if OnSize sets the window text, WM_SETTEXT arrives inside it. Restoring the saved
// message lets a later Default() in OnSize still forward WM_SIZE. The object must outlive
// WindowProc, since current_ is written afterwards.
LRESULT CWnd::Dispatch(UINT msg, WPARAM wp, LPARAM lp) {
    MSG saved = current_;
    current_ = MSG{hWnd_, msg, wp, lp, 0, {}};
    LRESULT r = WindowProc(msg, wp, lp);
    current_ = saved;
    return r;
}

// Forwards the message as it arrived, so passing different arguments to a base handler changes
// nothing; edits made inside a pointed-to structure do carry through. Meaningful only while a
// message is being handled.
LRESULT CWnd::Default() {
    return DefWindowProc(current_.message, current_.wParam, current_.lParam);
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    // A handler may have destroyed the window before calling Default(); there is nothing left to
    // forward to.
    if (!hWnd_) {
        return 0;
    }
    if (!superProc_) {
        return ::DefWindowProcW(hWnd_, msg, wp, lp);
    }
    return CallWindowProcW(superProc_, hWnd_, msg, wp, lp);
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}

// Cases with void handlers answer 0 whatever the previous procedure returned. A class that needs
// another answer must override WindowProc itself.
LRESULT CWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    POINT pt{LowSigned(lp), HighSigned(lp)};
    switch (msg) {
        case WM_CREATE:
            // An answer of -1 from OnCreate makes CreateWindowExW fail, and so CreateEx returns
            // FALSE.
            return OnCreate(reinterpret_cast<CREATESTRUCTW*>(lp));
        case WM_DESTROY:
            OnDestroy();
            return 0;
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_ERASEBKGND:
            return OnEraseBkgnd(reinterpret_cast<HDC>(wp));
        case WM_TIMER:
            OnTimer(wp);
            return 0;
        case WM_MOVE:
            OnMove(pt.x, pt.y);
            return 0;
        case WM_SIZE:
            // Sizes are taken unsigned, unlike the positions in pt.
            OnSize(static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp));
            return 0;
        case WM_LBUTTONDOWN:
            OnLButtonDown(static_cast<UINT>(wp), pt);
            return 0;
        case WM_LBUTTONUP:
            OnLButtonUp(static_cast<UINT>(wp), pt);
            return 0;
        case WM_LBUTTONDBLCLK:
            OnLButtonDblClk(static_cast<UINT>(wp), pt);
            return 0;
        case WM_MOUSEMOVE:
            OnMouseMove(static_cast<UINT>(wp), pt);
            return 0;
        case WM_MOUSELEAVE:
            OnMouseLeave();
            return 0;
        case WM_KILLFOCUS:
            OnKillFocus(reinterpret_cast<HWND>(wp));
            return 0;
        case WM_KEYDOWN:
            // The flags are the upper half of lp, so the "key was already down" bit 30 is found at
            // bit 14 (0x4000).
            OnKeyDown(static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp));
            return 0;
        case WM_SYSCOMMAND:
            // The system uses the low four bits of wp itself; overrides must mask with 0xFFF0
            // before comparing with SC_ values.
            OnSysCommand(static_cast<UINT>(wp), lp);
            return 0;
        case WM_WINDOWPOSCHANGING:
            OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lp));
            return 0;
        case WM_COMMAND:
            if (OnCommand(wp, lp)) {
                return 0;
            }
            break;
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            // These messages are consecutive and in the order of the CTLCOLOR_ constants:
            // WM_CTLCOLORSTATIC, 0x138, minus 0x132 gives 6, CTLCOLOR_STATIC.
            return reinterpret_cast<LRESULT>(OnCtlColor(
                reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp), msg - WM_CTLCOLORMSGBOX));
        case WM_DRAWITEM: {
            auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
            // For menu items hwndItem holds a menu handle, so it can't be looked up as a window.
            if (item && item->CtlType != ODT_MENU) {
                LRESULT result = 0;
                CWnd* child = FromHandlePermanent(item->hwndItem);
                if (child && child->OnChildNotify(msg, wp, lp, &result)) {
                    return result;
                }
            }
            break;
        }
        default:
            break;
    }
    return Default();
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

// The base handlers below mostly just call Default(). An override that skips its base therefore
// also suppresses the control's own behaviour.
int CWnd::OnCreate(CREATESTRUCTW*) {
    return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
BOOL CWnd::OnEraseBkgnd(HDC) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
void CWnd::OnMove(int, int) {
    Default();
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnLButtonDown(UINT, POINT) {
    Default();
}
void CWnd::OnLButtonUp(UINT, POINT) {
    Default();
}
void CWnd::OnLButtonDblClk(UINT, POINT) {
    Default();
}
void CWnd::OnMouseMove(UINT, POINT) {
    Default();
}
void CWnd::OnMouseLeave() {
    Default();
}
void CWnd::OnKillFocus(HWND) {
    Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
void CWnd::OnWindowPosChanging(WINDOWPOS*) {
    Default();
}
// Doesn't call Default() itself: FALSE makes WindowProc do so, and the command would otherwise be
// forwarded twice.
BOOL CWnd::OnCommand(WPARAM, LPARAM) {
    return FALSE;
}
HBRUSH CWnd::OnCtlColor(HDC, HWND, UINT) {
    return reinterpret_cast<HBRUSH>(Default());
}

DWORD CWnd::GetStyle() const {
    return static_cast<DWORD>(GetWindowLongPtrW(hWnd_, GWL_STYLE));
}
DWORD CWnd::GetExStyle() const {
    return static_cast<DWORD>(GetWindowLongPtrW(hWnd_, GWL_EXSTYLE));
}

// Removal comes first, so a bit in both masks ends up set: 0110 without 0010 plus 0001 gives 0101.
// FALSE means that nothing had to change, and swpFlags are then not applied. Frame styles need
// SWP_FRAMECHANGED there to show.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
    DWORD style = GetStyle();
    DWORD next = (style & ~remove) | add;
    if (style == next) {
        return FALSE;
    }
    SetWindowLongPtrW(hWnd_, GWL_STYLE, static_cast<LONG_PTR>(next));
    if (swpFlags) {
        ::SetWindowPos(hWnd_, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    }
    return TRUE;
}

// Works like ModifyStyle, but WS_EX_TOPMOST can't be changed this way; that takes SetWindowPos.
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
    DWORD style = GetExStyle();
    DWORD next = (style & ~remove) | add;
    if (style == next) {
        return FALSE;
    }
    SetWindowLongPtrW(hWnd_, GWL_EXSTYLE, static_cast<LONG_PTR>(next));
    if (swpFlags) {
        ::SetWindowPos(hWnd_, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    }
    return TRUE;
}

void CWnd::SetWindowText(const wchar_t* text) {
    ::SetWindowTextW(hWnd_, text ? text : L"");
}

std::wstring CWnd::GetWindowText() const {
    // The reported length may exceed the real one, so the copied count decides the final size. For
    // "abc" the buffer has 4 units with the terminator and is cut to 3.
    int n = GetWindowTextLengthW(hWnd_);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    n = ::GetWindowTextW(hWnd_, text.data(), n + 1);
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    return text;
}

BOOL CWnd::ShowWindow(int cmd) {
    return ::ShowWindow(hWnd_, cmd);
}
BOOL CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    return ::MoveWindow(hWnd_, x, y, width, height, repaint);
}
BOOL CWnd::SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(hWnd_, after, x, y, cx, cy, flags);
}
RECT CWnd::GetWindowRect() const {
    RECT r{};
    ::GetWindowRect(hWnd_, &r);
    return r;
}
RECT CWnd::GetClientRect() const {
    RECT r{};
    ::GetClientRect(hWnd_, &r);
    return r;
}
void CWnd::Invalidate(BOOL erase) {
    ::InvalidateRect(hWnd_, nullptr, erase);
}
void CWnd::UpdateWindow() {
    ::UpdateWindow(hWnd_);
}
// The result tells whether the window was disabled before, not whether the call succeeded.
BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(hWnd_, enable);
}
BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(hWnd_);
}
BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(hWnd_);
}
// For an owned popup this is the owner, not a parent in the child-window sense.
HWND CWnd::GetParent() const {
    return ::GetParent(hWnd_);
}
HWND CWnd::GetDlgItem(int id) const {
    return ::GetDlgItem(hWnd_, id);
}
// With no callback given, ticks arrive as WM_TIMER and reach OnTimer. Reusing an id replaces that
// timer.
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse) {
    return ::SetTimer(hWnd_, id, elapse, nullptr);
}
BOOL CWnd::KillTimer(UINT_PTR id) {
    return ::KillTimer(hWnd_, id);
}
LRESULT CWnd::SendMessage(UINT msg, WPARAM wp, LPARAM lp) {
    return ::SendMessageW(hWnd_, msg, wp, lp);
}
BOOL CWnd::PostMessage(UINT msg, WPARAM wp, LPARAM lp) {
    return ::PostMessageW(hWnd_, msg, wp, lp);
}

int CWnd::MessageBox(const wchar_t* text, const wchar_t* caption, UINT flags) {
    // A null caption would make the system's box show its default error title, hence the empty
    // string.
    return g_messageBox(hWnd_, text, caption ? caption : L"", flags);
}

int MessageBoxNoOwner(const wchar_t* text, const wchar_t* caption, UINT flags) {
    return g_messageBox(nullptr, text, caption ? caption : L"", flags);
}

void SetMessageBoxHook(MessageBoxHook hook) {
    // Keeps the pointer non-null, so both box functions call it unchecked.
    g_messageBox = hook ? hook : SystemMessageBox;
}

BOOL WalkPreTranslate(MSG* msg) {
    // A thread message has no window, skips the loop and returns FALSE, so the caller dispatches
    // it. If a handler destroys hwnd but returns FALSE, GetParent fails and the walk ends.
    for (HWND hwnd = msg->hwnd; hwnd; hwnd = ::GetParent(hwnd)) {
        CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
        if (wnd && wnd->PreTranslateMessage(msg)) {
            return TRUE;
        }
    }
    return FALSE;
}

}  // namespace ui
