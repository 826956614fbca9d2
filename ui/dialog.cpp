#include "ui/dialog.h"

#include "ui/ax_host.h"

namespace ui {
namespace {

// The dialog manager's own defaults do the rest: our window procedure sees every
// message first.
INT_PTR CALLBACK NullDlgProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

}  // namespace

CDialog::CDialog(UINT templateId, CWnd* parent) : parent_(parent), templateId_(templateId) {}

CDialog::~CDialog() {
    if (hWnd_ && IsWindow(hWnd_)) {
        ::DestroyWindow(hWnd_);
    }
}

HWND CDialog::CreateFromTemplate(HWND parent) {
    HookCreation(this);
    HWND hwnd = CreateDialogParamW(ResourceInstance(), MAKEINTRESOURCEW(templateId_), parent,
                                   &NullDlgProc, 0);
    UnhookCreation();
    if (!hwnd && hWnd_) {
        Detach();
    }
    return hwnd;
}

BOOL CDialog::Create(CWnd* parent) {
    if (hWnd_) {
        return FALSE;
    }
    if (parent) {
        parent_ = parent;
    }
    return CreateFromTemplate(parent_ ? parent_->hWnd_ : nullptr) != nullptr;
}

INT_PTR CDialog::DoModal() {
    if (hWnd_) {
        return -1;
    }
    HWND owner = parent_ ? parent_->hWnd_ : nullptr;
    modal_ = true;
    continueModal_ = true;
    result_ = -1;
    // The owner is disabled before creation, so that the new dialog's initialisation
    // already runs with the owner out of reach.
    bool ownerDisabled = false;
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        ownerDisabled = true;
    }
    if (!CreateFromTemplate(owner)) {
        modal_ = false;
        continueModal_ = false;
        if (ownerDisabled) {
            ::EnableWindow(owner, TRUE);
        }
        return -1;
    }
    HWND self = hWnd_;
    if (continueModal_) {
        ::ShowWindow(self, SW_SHOWNORMAL);
    }
    while (continueModal_) {
        if (!PumpMessage()) {
            result_ = -1;
            break;
        }
    }
    continueModal_ = false;
    modal_ = false;
    if (IsWindow(self)) {
        // Hidden before the owner comes back, so that the owner gets the activation.
        ::SetWindowPos(self, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
    if (ownerDisabled) {
        ::EnableWindow(owner, TRUE);
        if (::GetActiveWindow() == self || !::GetActiveWindow()) {
            ::SetActiveWindow(owner);
        }
    }
    if (IsWindow(self)) {
        ::DestroyWindow(self);
    }
    return result_;
}

void CDialog::EndDialog(INT_PTR result) {
    result_ = result;
    if (modal_ && continueModal_) {
        continueModal_ = false;
        // Wakes this loop if it is waiting in GetMessage.
        ::PostMessageW(hWnd_, WM_NULL, 0, 0);
    }
    if (hWnd_) {
        ::ShowWindow(hWnd_, SW_HIDE);
    }
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    bool input = (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) ||
                 (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST);
    if (!input || !hWnd_) {
        return FALSE;
    }
    if (msg->hwnd != hWnd_ && !::IsChild(hWnd_, msg->hwnd)) {
        return FALSE;
    }
    // A hosted control's accelerators come before the dialog's keyboard navigation.
    if (PreTranslateHostedControl(hWnd_, msg)) {
        return TRUE;
    }
    return ::IsDialogMessageW(hWnd_, msg);
}

BOOL CDialog::OnInitDialog() {
    return TRUE;
}
void CDialog::OnOK() {
    EndDialog(IDOK);
}
void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCommand(WPARAM wp, LPARAM) {
    switch (LOWORD(wp)) {
        case IDOK:
            OnOK();
            return TRUE;
        case IDCANCEL:
            OnCancel();
            return TRUE;
        default:
            return FALSE;
    }
}

LRESULT CDialog::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        return OnInitDialog();
    }
    return CWnd::WindowProc(msg, wp, lp);
}

void CDialog::PostNcDestroy() {
    // Destroyed from outside while modal: the loop must not wait for an EndDialog.
    if (modal_ && continueModal_) {
        continueModal_ = false;
        result_ = -1;
    }
}

bool PumpMessage() {
    MSG msg;
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
    }
    if (!WalkPreTranslate(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

}  // namespace ui
