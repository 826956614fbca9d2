#pragma once
// The stand-in's registration names; the contract's identifiers are game/shockwave_flash_ids.h.
#include <windows.h>
#include <oaidl.h>

#include "game/shockwave_flash_ids.h"

namespace standin_flash {

constexpr wchar_t kProgIdBase[] = L"ShockwaveFlash.ShockwaveFlash";
constexpr wchar_t kDefaultProgIdVersion[] = L"34";
// Chooses the N of "ShockwaveFlash.ShockwaveFlash.N" at registration.
constexpr wchar_t kVersionVariable[] = L"LAUNCHER_STANDIN_FLASH_VERSION";

}  // namespace standin_flash
