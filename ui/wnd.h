#pragma once
// CWnd ties one HWND to one C++ object and turns its messages into virtual handlers.
// Windows it creates are hooked from their very first message; existing controls are
// subclassed. Everything runs on the user-interface thread that owns the window.
#include <windows.h>

#include <string>

namespace ui {

// Module whose resources (dialog templates, icons) windows are built from; the
// executable unless set.
HINSTANCE ResourceInstance();
void SetResourceInstance(HINSTANCE instance);

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The object attached to hwnd, or null when the window is not ours.
    static CWnd* FromHandlePermanent(HWND hwnd);

    // Creates a window of a system class (BUTTON, msctls_progress32, ...) or of the
    // framework's plain class when className is null.
    BOOL CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style,
                  const RECT& rect, HWND parent, UINT id);
    BOOL Create(const wchar_t* className, const wchar_t* text, DWORD style, const RECT& rect,
                CWnd* parent, UINT id);
    // Takes over an existing window (a control built from a dialog template).
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();
    BOOL DestroyWindow();

    // Runs before the message is translated and dispatched; TRUE means it was handled.
    // The modal loop offers each message to the target window and then to every
    // parent and owner above it.
    virtual BOOL PreTranslateMessage(MSG* msg);

    HWND GetSafeHwnd() const { return hWnd_; }
    operator HWND() const { return hWnd_; }

    // Thin wrappers over the user32 calls that the windows use.
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
    void SetWindowText(const wchar_t* text);
    std::wstring GetWindowText() const;
    BOOL ShowWindow(int cmd);
    BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags);
    RECT GetWindowRect() const;
    RECT GetClientRect() const;
    void Invalidate(BOOL erase = TRUE);
    void UpdateWindow();
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    HWND GetParent() const;
    HWND GetDlgItem(int id) const;
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse);
    BOOL KillTimer(UINT_PTR id);
    LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
    BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
    // A message box owned by this window, through the system services so that tests can
    // record it.
    int MessageBox(const wchar_t* text, const wchar_t* caption, UINT flags = MB_OK);

    HWND hWnd_ = nullptr;

protected:
    // All messages arrive here; the base turns the common ones into the handlers below
    // and sends everything else to Default().
    virtual LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);
    // The previous window procedure for the message being handled.
    LRESULT Default();
    // The previous window procedure for a message of the caller's choice.
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp);
    // Runs msg through WindowProc as if it had arrived (Default() then sees msg).
    LRESULT Dispatch(UINT msg, WPARAM wp, LPARAM lp);

    // Called just before the window is subclassed or right after CreateEx made it.
    virtual void PreSubclassWindow() {}
    // Called after the last message (WM_NCDESTROY), once the object is detached.
    virtual void PostNcDestroy() {}
    // Notifications that a parent reflects back to the child that sent them
    // (WM_DRAWITEM); TRUE when handled, with *result as the answer.
    virtual BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);

    virtual int OnCreate(CREATESTRUCTW* cs);
    virtual void OnDestroy();
    virtual void OnPaint();
    virtual BOOL OnEraseBkgnd(HDC dc);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnMove(int x, int y);
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnLButtonDown(UINT flags, POINT pt);
    virtual void OnLButtonUp(UINT flags, POINT pt);
    virtual void OnLButtonDblClk(UINT flags, POINT pt);
    virtual void OnMouseMove(UINT flags, POINT pt);
    virtual void OnMouseLeave();
    virtual void OnKillFocus(HWND newFocus);
    virtual void OnKeyDown(UINT key, UINT repeat, UINT flags);
    virtual void OnSysCommand(UINT id, LPARAM lp);
    virtual void OnWindowPosChanging(WINDOWPOS* pos);
    // WM_COMMAND; TRUE when handled.
    virtual BOOL OnCommand(WPARAM wp, LPARAM lp);
    // WM_CTLCOLOR*; kind is CTLCOLOR_DLG, CTLCOLOR_BTN, ...
    virtual HBRUSH OnCtlColor(HDC dc, HWND control, UINT kind);

private:
    friend class CDialog;
    static LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK CbtHook(int code, WPARAM wp, LPARAM lp);
    // Creation hook: the next window made on this thread is attached to wnd.
    static void HookCreation(CWnd* wnd);
    static void UnhookCreation();
    void Attach(HWND hwnd);
    void Detach();

    WNDPROC superProc_ = nullptr;
    MSG current_{};
};

// Offers msg to PreTranslateMessage of its window and of each parent and owner above
// it; TRUE when one of them handled it.
BOOL WalkPreTranslate(MSG* msg);

// A message box with no owner (start-up failures); through the message-box hook.
int MessageBoxNoOwner(const wchar_t* text, const wchar_t* caption, UINT flags = MB_OK);

// Every box of the framework goes through this hook. The application sets it, so that its
// boxes go where its other boxes go (a test host records them there); until then the
// system's box is shown. Set it before the first window; null restores the system's.
using MessageBoxHook = int (*)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags);
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace ui
