#pragma once
// CxSkinButton is a push button, check box or radio button painted from one bitmap per
// state, optionally shaped by a mask, with a tooltip, an address it opens when pressed
// and a blinking caption. It subclasses a BUTTON of a dialog; UI thread only.
#include <string>

#include "ui/controls.h"
#include "win/scoped_gdi.h"

namespace skin {

class CxSkinButton : public ui::CButton {
public:
    static constexpr UINT kUncheckMessage = WM_USER + 0x100;
    static constexpr UINT_PTR kBlinkTimer = 99;
    enum Kind { kPush = 0, kCheckBox = 2, kRadio = 4 };

    CxSkinButton();
    ~CxSkinButton() override;

    // The button keeps its own copies of the bitmaps; the caller keeps its handles.
    // A missing disabled bitmap means the normal one. Unless told otherwise the bitmaps
    // are copied unscaled and no 3-D edge is drawn (the game window relies on both).
    void SetSkin(HBITMAP normal, HBITMAP down, HBITMAP over, HBITMAP disabled, HBITMAP focus,
                 HBITMAP mask, short drawMode = 0, short border = 0, short focusMargin = 0);
    // The same with bitmap resource ids (0 for none).
    void SetSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT focus, UINT mask,
                 short drawMode = 0, short border = 0, short focusMargin = 0);
    // The tooltip window itself is made when the mouse first comes over the button: it is
    // a top-level window, far dearer to make than the button, and most are never shown.
    void SetToolTipText(const wchar_t* text);
    std::wstring GetToolTipText();
    COLORREF SetTextColor(COLORREF color);
    // Every ';' becomes '&', so that configuration values can carry query strings.
    void SetURL(const wchar_t* url);
    const std::wstring& GetURL() const { return url_; }
    void SetType(BYTE type) { type_ = type; }
    BYTE GetType() const { return type_; }
    void SetEntry(void* entry) { entry_ = entry; }
    void* GetEntry() const { return entry_; }
    void SetBlink(bool on);
    bool IsBlinking() const { return blinking_ != 0; }
    int GetKind() const { return kind_; }
    short GetDrawMode() const { return drawMode_; }
    short GetBorder() const { return border_; }

    // The union of one-pixel-high runs of pixels that differ from key; an empty region
    // when every pixel is the key.
    static HRGN CreateRgnFromBitmap(HBITMAP bitmap, COLORREF key);
    // Whether an address may be handed to the shell: only web addresses are.
    static bool IsWebAddress(const std::wstring& url);

protected:
    // Hands a web address to the shell; tests replace it.
    virtual void ShellOpen(const std::wstring& url);

    void PreSubclassWindow() override;
    void DrawItem(DRAWITEMSTRUCT* item) override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL OnEraseBkgnd(HDC dc) override;
    void OnLButtonDown(UINT flags, POINT pt) override;
    void OnLButtonUp(UINT flags, POINT pt) override;
    void OnMouseMove(UINT flags, POINT pt) override;
    void OnMouseLeave() override;
    void OnKillFocus(HWND newFocus) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnTimer(UINT_PTR id) override;

private:
    void DeleteBitmaps();
    void DrawBitmap(HDC dc, HBITMAP bitmap, const RECT& rect, int mode);
    void RelayToTooltip(UINT msg, WPARAM wp, LPARAM lp);
    void ToggleFromPoint(POINT pt);
    void SetChecked(bool checked);
    HFONT MenuFont();

    std::wstring url_;
    BYTE checked_ = 0;
    int kind_ = kPush;
    BYTE hover_ = 0;
    BYTE pressed_ = 0;
    ui::CToolTipCtrl tooltip_;
    bool tipWanted_ = false;  // SetToolTipText was called
    std::wstring tipText_;
    win::ScopedBitmap normal_, down_, disabled_, mask_, over_, focus_;
    short focusMargin_ = 0;
    COLORREF captionColor_;
    HRGN region_ = nullptr;
    short border_ = 0;
    short drawMode_ = 1;
    int blinkPhase_ = 0;
    int blinking_ = 0;
    std::wstring savedCaption_;
    BYTE type_ = 0;
    void* entry_ = nullptr;
    win::ScopedFont menuFont_;
};

}  // namespace skin
