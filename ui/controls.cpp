#include "ui/controls.h"

#include <commctrl.h>

namespace ui {
namespace {

TOOLINFOW ToolInfo(CWnd* tool, const wchar_t* text) {
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.uFlags = TTF_IDISHWND;
    HWND parent = ::GetParent(tool->m_hWnd);
    info.hwnd = parent ? parent : tool->m_hWnd;
    info.uId = reinterpret_cast<UINT_PTR>(tool->m_hWnd);
    info.lpszText = const_cast<wchar_t*>(text);
    return info;
}

}  // namespace

UINT CButton::GetState() const {
    return static_cast<UINT>(::SendMessageW(m_hWnd, BM_GETSTATE, 0, 0));
}
void CButton::SetState(BOOL pushed) {
    ::SendMessageW(m_hWnd, BM_SETSTATE, pushed, 0);
}
int CButton::GetCheck() const {
    return static_cast<int>(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0));
}
void CButton::SetCheck(int check) {
    ::SendMessageW(m_hWnd, BM_SETCHECK, check, 0);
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
                  owner ? owner->m_hWnd : nullptr, 0)) {
        return FALSE;
    }
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return TRUE;
}

BOOL CToolTipCtrl::AddTool(CWnd* tool, const wchar_t* text) {
    TOOLINFOW info = ToolInfo(tool, text);
    return static_cast<BOOL>(
        ::SendMessageW(m_hWnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::UpdateTipText(const wchar_t* text, CWnd* tool) {
    TOOLINFOW info = ToolInfo(tool, text);
    ::SendMessageW(m_hWnd, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

std::wstring CToolTipCtrl::GetText(CWnd* tool) const {
    wchar_t buffer[512] = L"";
    TOOLINFOW info = ToolInfo(tool, buffer);
    ::SendMessageW(m_hWnd, TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&info));
    return info.lpszText ? std::wstring(info.lpszText) : std::wstring();
}

void CToolTipCtrl::Activate(BOOL active) {
    ::SendMessageW(m_hWnd, TTM_ACTIVATE, active, 0);
}

void CToolTipCtrl::RelayEvent(MSG* msg) {
    ::SendMessageW(m_hWnd, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
}

}  // namespace ui
