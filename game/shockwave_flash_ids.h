#pragma once
// The identifiers of the Shockwave Flash control's contract, defined once: the class, its
// dispatch and event interfaces and the dispatch ids of the members and events used. The
// game and stand-alone windows host the control by them, and the stand-in control for
// tests answers by them.
#include <windows.h>
#include <oaidl.h>

namespace game {

// {D27CDB6E-AE6D-11CF-96B8-444553540000}: the control's class.
inline constexpr CLSID kShockwaveFlashClassId = {
    0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {D27CDB6C-AE6D-11CF-96B8-444553540000}: IShockwaveFlash, the dispatch interface.
inline constexpr IID kShockwaveFlashIid = {
    0xD27CDB6C, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {D27CDB6D-AE6D-11CF-96B8-444553540000}: _IShockwaveFlashEvents.
inline constexpr IID kShockwaveFlashEventsIid = {
    0xD27CDB6D, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Dispatch ids of the members used.
constexpr DISPID kDispidPlay = 0x70;
constexpr DISPID kDispidStop = 0x71;
constexpr DISPID kDispidIsPlaying = 0x81;
constexpr DISPID kDispidCallFunction = 0xC6;
constexpr DISPID kDispidDisableLocalSecurity = 0xC8;
// Events: FSCommand (command, arguments) and FlashCall (request), texts in declaration
// order.
constexpr DISPID kDispidFSCommand = 0x96;
constexpr DISPID kDispidFlashCall = 0xC5;

}  // namespace game
