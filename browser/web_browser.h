#pragma once
// CWebBrowser: the WebBrowser control hosted as a windowed child (ui::CAxHost), with the
// members the launcher window calls by dispatch id. Its DWebBrowserEvents2 events go to
// the hosting window's ui::CAxEventMap by control id. UI thread only.
#include <windows.h>

#include <string>

#include "ui/ax_host.h"

// {8856F961-340A-11D0-A96B-00C04FD705A2}: the control's class.
extern const CLSID kWebBrowserClassId;
// {34A715A0-6587-11D0-924A-0020AFC7AC4D}: DWebBrowserEvents2.
extern const IID kWebBrowserEventsIid;

constexpr DISPID kDispidNavigate = 0x68;
constexpr DISPID kDispidSilent = 0x227;
// DWebBrowserEvents2 members that the launcher and the UI controller handle.
constexpr DISPID kDispidBeforeNavigate2 = 250;
constexpr DISPID kDispidNavigateComplete2 = 252;
constexpr DISPID kDispidDocumentComplete = 259;
constexpr DISPID kDispidNewWindow3 = 273;

class CWebBrowser : public ui::CAxHost {
public:
    // Creates the control (no persistence, no storage, no licence key) and connects its
    // events to events (may be null). FALSE when it cannot be created; nothing is left.
    BOOL Create(const wchar_t* windowName, DWORD style, const RECT& rect, ui::CWnd* parent, UINT id,
                ui::IAxEventTarget* events = nullptr);
    // Loads url; the four optional arguments go empty.
    HRESULT Navigate(const std::wstring& url);
    HRESULT Silent(bool value);
};
