#pragma once
// The two layered-window calls, looked up in User32 at run time for each use so that
// the toolkit still loads where they are missing; false when the lookup or call fails.
#include <windows.h>

namespace skin {

bool SetLayeredAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
bool UpdateLayered(HWND hwnd, HDC screen, POINT* position, SIZE* size, HDC source,
                   POINT* sourcePoint, COLORREF key, BLENDFUNCTION* blend, DWORD flags);

}  // namespace skin
