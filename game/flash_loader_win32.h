#pragma once
// The two movie loaders. Neither gives the control a path: each reads the movie bytes
// itself and hands them over through FlashMemoryStream and IPersistStreamInit::Load,
// then starts the movie. A Load that the control rejects is not detected (the control
// simply shows nothing). UI thread only.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/base/package_archive.h"
#include "game/shockwave_flash.h"

namespace game {

// InitNew, then Load with a new FlashMemoryStream over the movie bytes, through control's
// IPersistStreamInit; false without one. The stream owns the bytes and lives as long as
// anyone holds it: the loader drops its own reference once Load has returned.
bool LoadMovieInto(IUnknown* control, std::unique_ptr<unsigned char[]> movie, uint32_t size);

// The game window's loader: the movie file at path (the local resource directory plus
// the configured movie name). False, silently, when the file is missing or empty, or
// without a control; otherwise InitNew, Load, Play, the control shown and
// DisableLocalSecurity.
bool LoadGameMovie(CShockwaveFlash* control, const std::wstring& path);

// The stand-alone window's loader: the package item name (e.g. "config/launcher.swf").
// False without a control, item name or IPersistStreamInit; a missing item also shows
// "读取图片失败" / "启动失败". Otherwise InitNew, Load, Play and the control shown;
// DisableLocalSecurity is not called.
bool LoadPackageMovie(CShockwaveFlash* control, app::PackageArchive& package, const char* item);

}  // namespace game
