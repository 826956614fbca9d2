/*
 * Wraps window messages to the system's button and tooltip controls; the state stays in the
 * control, not in these classes. A reflected WM_DRAWITEM enters a button at OnChildNotify, which
 * passes it to the virtual DrawItem. The tooltip methods describe a tool through ToolInfo, so
 * UpdateTipText and GetText find the same tool that AddTool registered. Create has to succeed
 * before the other tooltip calls mean anything.
 */
#include "ui/controls.h"

#include <commctrl.h>

namespace ui {
namespace {

TOOLINFOW ToolInfo(CWnd* tool, const wchar_t* text) {
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.uFlags = TTF_IDISHWND;
    HWND parent = ::GetParent(tool->hWnd_);
    // A window without a parent stands as its own container. The control matches a tool by hwnd
    // and uId together, so a tool reparented after AddTool is no longer found.
    info.hwnd = parent ? parent : tool->hWnd_;
    info.uId = reinterpret_cast<UINT_PTR>(tool->hWnd_);
    info.lpszText = const_cast<wchar_t*>(text);
    return info;
}

}  // namespace

UINT CButton::GetState() const {
    return static_cast<UINT>(::SendMessageW(hWnd_, BM_GETSTATE, 0, 0));
}
void CButton::SetState(BOOL pushed) {
    ::SendMessageW(hWnd_, BM_SETSTATE, pushed, 0);
}
int CButton::GetCheck() const {
    return static_cast<int>(::SendMessageW(hWnd_, BM_GETCHECK, 0, 0));
}
void CButton::SetCheck(int check) {
    ::SendMessageW(hWnd_, BM_SETCHECK, check, 0);
}

void CButton::DrawItem(DRAWITEMSTRUCT*) {}

BOOL CButton::OnChildNotify(UINT msg, WPARAM, LPARAM lp, LRESULT* result) {
    if (msg != WM_DRAWITEM) {
        return FALSE;
    }
    DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lp));
    *result = TRUE;
    return TRUE;
}

BOOL CToolTipCtrl::Create(CWnd* owner) {
    RECT none{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
    if (!CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, none,
                  owner ? owner->hWnd_ : nullptr, 0)) {
        return FALSE;
    }
    ::SetWindowPos(hWnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return TRUE;
}

BOOL CToolTipCtrl::AddTool(CWnd* tool, const wchar_t* text) {
    TOOLINFOW info = ToolInfo(tool, text);
    return static_cast<BOOL>(
        ::SendMessageW(hWnd_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::UpdateTipText(const wchar_t* text, CWnd* tool) {
    TOOLINFOW info = ToolInfo(tool, text);
    ::SendMessageW(hWnd_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

std::wstring CToolTipCtrl::GetText(CWnd* tool) const {
    wchar_t buffer[512] = L"";
    // The 512 sent with the message counts the terminator, so a longer tip comes back cut to 511
    // characters.
    TOOLINFOW info = ToolInfo(tool, buffer);
    ::SendMessageW(hWnd_, TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&info));
    return info.lpszText ? std::wstring(info.lpszText) : std::wstring();
}

void CToolTipCtrl::Activate(BOOL active) {
    ::SendMessageW(hWnd_, TTM_ACTIVATE, active, 0);
}

void CToolTipCtrl::RelayEvent(MSG* msg) {
    ::SendMessageW(hWnd_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
}

}  // namespace ui
