// The stand-in browser DLL's entry points: the class object for the WebBrowser class id,
// and self-registration through regsvr32 in place of the system's control.
#include <windows.h>
#include <exdisp.h>
#include <olectl.h>

#include "tools/standin_browser/browser_object.h"
#include "tools/standin_browser/previous_server_win32.h"
#include "tools/standin_common/com_server_win32.h"

namespace {

HMODULE g_module = nullptr;
standin::CClassFactory g_factory(&standin::BrowserObject::Create);

// The system control's own names, so that hosts that look the class up by them find it
// and unregistering leaves the class as the system had it.
standin::ServerRegistration Registration() {
    standin::ServerRegistration entry;
    entry.clsid = CLSID_WebBrowser;
    entry.description = L"Microsoft Web Browser";
    entry.progId = L"Shell.Explorer.2";
    entry.versionIndependentProgId = L"Shell.Explorer";
    return entry;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_WebBrowser))
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() {
    if (standin::ModuleInUse())
        return S_FALSE;
    // Outside the loader lock, unlike DllMain: no class may outlive its window procedure.
    standin::BrowserObject::UnregisterWindowClasses();
    return S_OK;
}

extern "C" HRESULT WINAPI DllRegisterServer() {
    standin::KeepPreviousServer(CLSID_WebBrowser, g_module);
    return standin::RegisterServer(Registration(), g_module);
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
    // Another server's registration stays as it is; the system's comes back when known.
    if (!standin::ServesClass(CLSID_WebBrowser, g_module) ||
        standin::RestorePreviousServer(CLSID_WebBrowser, g_module))
        return S_OK;
    return standin::UnregisterServer(Registration());
}
