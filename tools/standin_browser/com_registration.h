#pragma once
// Registration of an in-process COM server under a class id in HKEY_CLASSES_ROOT (Wine
// ignores HKCU\Software\Classes), taking the place of whatever server the class id had:
// the previous server path is kept beside ours and put back on unregistration, so that a
// test prefix can return to Wine's own control. Win32 only; called by regsvr32.
#include <windows.h>

namespace standin {

// clsid is the braced text form. HRESULT of the registry writes.
HRESULT RegisterInprocServer(const wchar_t* clsid, HMODULE module);
HRESULT UnregisterInprocServer(const wchar_t* clsid, HMODULE module);

}  // namespace standin
