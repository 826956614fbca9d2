/*
 * Hosts the WebBrowser control and drives it late-bound: navigation and the silent setting go out
 * by dispatch id, and its events come back to the target given at creation.
 */
#include "browser/web_browser.h"

const CLSID kWebBrowserClassId = {
    0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};
const IID kWebBrowserEventsIid = {
    0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};

BOOL CWebBrowser::Create(const wchar_t* windowName, DWORD style, const RECT& rect, ui::CWnd* parent,
                         UINT id, ui::IAxEventTarget* events) {
    if (!CreateControl(kWebBrowserClassId, windowName, style, rect, parent, id)) {
        return FALSE;
    }
    // The target is in place before the connection that can deliver events to it.
    SetEventTarget(events);
    // Without the events the page still shows; the launcher only loses its hand-over.
    (void)ConnectEvents(kWebBrowserEventsIid);
    return TRUE;
}

HRESULT CWebBrowser::Navigate(const std::wstring& url) {
    // The empty ones stand for Flags, TargetFrameName, PostData and Headers, in that order.
    return InvokeMethod(kDispidNavigate, {ui::CVariant(url), ui::CVariant(), ui::CVariant(),
                                          ui::CVariant(), ui::CVariant()});
}

HRESULT CWebBrowser::Silent(bool value) {
    return PutProperty(kDispidSilent, ui::CVariant(value));
}
