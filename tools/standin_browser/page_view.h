#pragma once
// The window of one page of the stand-in browser control (the control's own page or a
// frame's): draws the title, the text and the links plainly, leaves room for the frames'
// own windows, and reports clicks, right clicks and test commands to its owner. Lives on
// the thread that created it; its owner keeps the page it draws alive.
#include <windows.h>

#include <string>
#include <vector>

#include "tools/standin_browser/page_scan.h"

namespace standin {

class PageViewOwner {
public:
    // A left click on link `link` of the page.
    virtual void OnLinkClick(size_t link) = 0;
    // A right click at `screen`.
    virtual void OnRightClick(POINT screen) = 0;
    // A WM_COPYDATA test command (UTF-8); whether it was understood and carried out.
    virtual bool OnTestCommand(const std::string& command) = 0;
    // The window of frame `frame` of the page, or null when it has none.
    virtual HWND FrameWindow(size_t frame) = 0;
    // "Reload" chosen in the view's own context menu.
    virtual void OnMenuReload() = 0;

protected:
    ~PageViewOwner() = default;
};

class PageView {
public:
    // Window class names: tests find the control's window and its own menu by them.
    static constexpr const wchar_t* kClassName = L"LauncherStandinBrowser";
    static constexpr const wchar_t* kMenuClassName = L"LauncherStandinBrowserMenu";
    // Height of a frame's box in the page.
    static constexpr int kFrameHeight = 160;

    static bool RegisterClasses(HINSTANCE instance);
    static void UnregisterClasses(HINSTANCE instance);

    explicit PageView(PageViewOwner& owner) : owner_(owner) {}
    ~PageView() { Destroy(); }
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    bool Create(HWND parent, const RECT& rect, bool visible);
    void Destroy();
    HWND hwnd() const { return hwnd_; }

    // Shows `page` (null: an empty page), headed by its own title, with the window text
    // `title`.
    void SetPage(const ScannedPage* page, const std::wstring& title);
    // The 3-D border and the vertical scroll bar.
    void SetChrome(bool border, bool scrollBars);
    bool HasBorder() const { return border_; }
    bool HasScrollBars() const { return scrollBars_; }
    // The control's own context menu at `screen`, without waiting for a choice.
    void ShowOwnMenu(POINT screen);
    // Draws the page into dc within bounds (for IViewObject::Draw).
    void PaintInto(HDC dc, const RECT& bounds);
    // Measures the page again and places the frames' windows (after they were created).
    void Relayout();

private:
    struct Placed {
        const PageBlock* block;
        RECT rect;  // in page coordinates (before scrolling)
    };
    struct Layout {
        RECT title{};
        std::vector<Placed> placed;
        int height = 0;
    };

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK MenuProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
    void MakeFonts();
    void FreeFonts();
    Layout Measure(HDC dc, int width) const;
    void Draw(HDC dc, const Layout& layout, int scroll) const;
    void PlaceFrames();
    void UpdateScrollBar();
    void ScrollTo(int pos);
    int LinkAt(POINT client) const;
    void CloseMenu();

    PageViewOwner& owner_;
    HWND hwnd_ = nullptr;
    HWND menu_ = nullptr;
    const ScannedPage* page_ = nullptr;
    std::wstring title_;    // the window text
    std::wstring heading_;  // the page's own title, drawn above it
    bool border_ = true;
    bool scrollBars_ = true;
    int scroll_ = 0;
    Layout layout_;
    HFONT textFont_ = nullptr;
    HFONT titleFont_ = nullptr;
    HFONT linkFont_ = nullptr;
};

}  // namespace standin
