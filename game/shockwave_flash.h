#pragma once
// CShockwaveFlash: the Flash control hosted as a windowed child (ui::CAxHost), with the
// members of IShockwaveFlash that the game and stand-alone windows use, called by
// dispatch id. Each call returns the control's HRESULT instead of throwing; the script
// bridge guards CallFunction with it. The hosting window owns the object, creates it
// once and registers its FSCommand and FlashCall handlers by control id in its
// ui::CAxEventMap. UI thread only.
#include <windows.h>

#include <string>

#include "game/shockwave_flash_ids.h"
#include "ui/ax_host.h"

namespace game {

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
