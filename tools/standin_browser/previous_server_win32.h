#pragma once
// The stand-in browser takes over a class id that the system already serves. Its
// registration keeps the system's server path beside its own, and its unregistration puts
// that path back, so that a test prefix can return to Wine's own control. Win32 only;
// called by regsvr32 around the shared registration of tools/standin_common.
#include <windows.h>

namespace standin {

// Whether `module` is the class's registered server.
bool ServesClass(REFCLSID clsid, HMODULE module);
// Before registering: keeps the class's current server path unless it is `module`.
void KeepPreviousServer(REFCLSID clsid, HMODULE module);
// On unregistering: when `module` serves the class and a previous path was kept, puts it
// back and answers true; false leaves the class to be removed.
bool RestorePreviousServer(REFCLSID clsid, HMODULE module);

}  // namespace standin
