#pragma once
// The identifiers of the Shockwave Flash control's contract that the stand-in honours.
#include <windows.h>
#include <oaidl.h>

namespace standin_flash {

// {D27CDB6E-AE6D-11CF-96B8-444553540000}
constexpr CLSID kClsidShockwaveFlash = {
    0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// IShockwaveFlash {D27CDB6C-...}: offered here as a dispatch interface only.
constexpr IID kIidShockwaveFlash = {
    0xD27CDB6C, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// _IShockwaveFlashEvents {D27CDB6D-...}
constexpr IID kDiidShockwaveFlashEvents = {
    0xD27CDB6D, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

constexpr DISPID kDispPlay = 0x70;
constexpr DISPID kDispStop = 0x71;
constexpr DISPID kDispIsPlaying = 0x81;
constexpr DISPID kDispCallFunction = 0xC6;
constexpr DISPID kDispDisableLocalSecurity = 0xC8;

constexpr DISPID kEventFSCommand = 0x96;
constexpr DISPID kEventFlashCall = 0xC5;

constexpr wchar_t kProgIdBase[] = L"ShockwaveFlash.ShockwaveFlash";
constexpr wchar_t kDefaultProgIdVersion[] = L"34";
// Chooses the N of "ShockwaveFlash.ShockwaveFlash.N" at registration.
constexpr wchar_t kVersionVariable[] = L"LAUNCHER_STANDIN_FLASH_VERSION";

}  // namespace standin_flash
