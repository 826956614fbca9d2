#include "game/shockwave_flash.h"

namespace game {

BOOL CShockwaveFlash::Create(const wchar_t* windowName, DWORD style, const RECT& rect,
                             ui::CWnd* parent, UINT id, ui::IAxEventTarget* events) {
    if (!CreateControl(kShockwaveFlashClassId, windowName, style, rect, parent, id)) {
        return FALSE;
    }
    SetEventTarget(events);
    // The control exists even when it offers no events; the window then never hears
    // from the movie, as with any control whose sink cannot connect.
    (void)ConnectEvents(kShockwaveFlashEventsIid);
    return TRUE;
}

HRESULT CShockwaveFlash::Play() {
    return InvokeMethod(kDispidPlay);
}

HRESULT CShockwaveFlash::Stop() {
    return InvokeMethod(kDispidStop);
}

HRESULT CShockwaveFlash::IsPlaying(bool& playing) {
    ui::CVariant result;
    HRESULT hr = InvokeMethod(kDispidIsPlaying, {}, &result);
    if (FAILED(hr)) {
        return hr;
    }
    return result.ToBool(playing);
}

HRESULT CShockwaveFlash::CallFunction(const std::wstring& request, std::wstring* response) {
    ui::CVariant result;
    HRESULT hr = InvokeMethod(kDispidCallFunction, {ui::CVariant(request)}, &result);
    if (SUCCEEDED(hr) && response && FAILED(result.ToString(*response))) {
        response->clear();  // an answer that is no text
    }
    return hr;
}

HRESULT CShockwaveFlash::DisableLocalSecurity() {
    return InvokeMethod(kDispidDisableLocalSecurity);
}

}  // namespace game
