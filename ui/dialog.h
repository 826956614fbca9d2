#pragma once
// CDialog builds a window from a dialog template in the resources and runs it either
// modelessly (Create) or in its own modal loop (DoModal). Modal loops nest: a handler
// of one dialog, a timer included, may run another dialog's DoModal. UI thread only.
#include "ui/wnd.h"

namespace ui {

class CDialog : public CWnd {
public:
    CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the window, runs it until EndDialog and destroys it; the EndDialog result,
    // or -1 when the window could not be created.
    virtual INT_PTR DoModal();
    // Creates the window without a modal loop (a companion window), owned by parent or
    // by the constructor's parent; shown when the template says so.
    BOOL Create(CWnd* parent = nullptr);
    // Ends the modal loop with result (also from inside a nested loop: this loop ends
    // once the inner one has returned) and hides the window at once.
    void EndDialog(INT_PTR result);

    // Enter and Esc of the template's buttons and the dialog's keyboard navigation.
    BOOL PreTranslateMessage(MSG* msg) override;

    UINT TemplateId() const { return templateId_; }
    // Whether a modal loop of this dialog is running and has not been ended.
    bool IsModalRunning() const { return modal_ && continueModal_; }

protected:
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL OnCommand(WPARAM wp, LPARAM lp) override;
    void PostNcDestroy() override;

    CWnd* parent_;

private:
    HWND CreateFromTemplate(HWND parent);

    UINT templateId_;
    bool modal_ = false;
    bool continueModal_ = false;
    INT_PTR result_ = 0;
};

// Runs one message through the pre-translate walk and dispatch; false on WM_QUIT
// (which is posted again for the outer loop).
bool PumpMessage();

}  // namespace ui
