#pragma once
// CShockwaveFlash: the Flash control hosted as a windowed child (ui::CAxHost), with the
// members of IShockwaveFlash that the game and stand-alone windows use, called by
// dispatch id. Each call returns the control's HRESULT instead of throwing; the script
// bridge guards CallFunction with it. The hosting window owns the object, creates it
// once and registers its FSCommand and FlashCall handlers by control id in its
// ui::CAxEventMap. UI thread only.
#include <windows.h>

#include <string>

#include "ui/ax_host.h"

namespace game {

// {D27CDB6E-AE6D-11CF-96B8-444553540000}: the control's class.
extern const CLSID kShockwaveFlashClassId;
// {D27CDB6C-AE6D-11CF-96B8-444553540000}: IShockwaveFlash, the dispatch interface.
extern const IID kShockwaveFlashIid;
// {D27CDB6D-AE6D-11CF-96B8-444553540000}: _IShockwaveFlashEvents.
extern const IID kShockwaveFlashEventsIid;

// Dispatch ids of the members used.
constexpr DISPID kDispidPlay = 0x70;
constexpr DISPID kDispidStop = 0x71;
constexpr DISPID kDispidIsPlaying = 0x81;
constexpr DISPID kDispidCallFunction = 0xC6;
constexpr DISPID kDispidDisableLocalSecurity = 0xC8;
// Events: FSCommand (command, arguments) and FlashCall (request), texts in declaration
// order of ui::CAxEventArgs.
constexpr DISPID kDispidFSCommand = 0x96;
constexpr DISPID kDispidFlashCall = 0xC5;

class CShockwaveFlash : public ui::CAxHost {
public:
    // Creates the control with the window name, style (WS_CHILD | WS_VISIBLE in both
    // windows), rectangle and control id given, and connects its events
    // (_IShockwaveFlashEvents), which go to events (may be null, or set later with
    // SetEventTarget). FALSE when Flash is not installed or cannot be activated; nothing
    // is left behind then.
    BOOL Create(const wchar_t* windowName, DWORD style, const RECT& rect, ui::CWnd* parent, UINT id,
                ui::IAxEventTarget* events = nullptr);

    HRESULT Play();
    HRESULT Stop();
    // playing is set only when the call succeeds.
    HRESULT IsPlaying(bool& playing);
    // Sends request (an invoke document) to the movie; its answer goes to response when
    // given.
    HRESULT CallFunction(const std::wstring& request, std::wstring* response = nullptr);
    HRESULT DisableLocalSecurity();
};

}  // namespace game
