#pragma once
// What the stand-in browser DLL knows of itself: its module handle, and the count of live
// objects and server locks that decides whether COM may unload it. UI thread only, as the
// control is apartment-threaded.
#include <windows.h>

namespace standin {

HMODULE ModuleHandle();
void ModuleObjectCreated();
void ModuleObjectDestroyed();
void ModuleLock(bool lock);
bool ModuleInUse();

}  // namespace standin
