// The stand-in browser DLL's entry points: the class factory for the WebBrowser class id,
// and self-registration through regsvr32 in place of the system's control.
#include <windows.h>
#include <exdisp.h>
#include <olectl.h>

#include "tools/standin_browser/browser_object.h"
#include "tools/standin_browser/com_registration.h"
#include "tools/standin_browser/module_state.h"

namespace standin {

namespace {

HMODULE g_module = nullptr;
LONG g_objects = 0;
LONG g_locks = 0;

constexpr wchar_t kWebBrowserClassId[] = L"{8856F961-340A-11D0-A96B-00C04FD705A2}";

// One factory for the process, never freed: its reference count only counts server locks
// through LockServer, as COM expects of a static factory.
class BrowserFactory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        if (!BrowserObject::RegisterWindowClasses())
            return E_FAIL;
        auto* browser = new BrowserObject(nullptr);
        HRESULT hr = browser->QueryInterface(iid, out);
        browser->Release();
        return hr;
    }
    STDMETHODIMP LockServer(WINBOOL lock) override {
        ModuleLock(lock != FALSE);
        return S_OK;
    }
};

BrowserFactory g_factory;

}  // namespace

HMODULE ModuleHandle() {
    return g_module;
}

void ModuleObjectCreated() {
    InterlockedIncrement(&g_objects);
}

void ModuleObjectDestroyed() {
    InterlockedDecrement(&g_objects);
}

void ModuleLock(bool lock) {
    if (lock)
        InterlockedIncrement(&g_locks);
    else
        InterlockedDecrement(&g_locks);
}

bool ModuleInUse() {
    return g_objects > 0 || g_locks > 0;
}

}  // namespace standin

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        standin::g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_WebBrowser)
        return CLASS_E_CLASSNOTAVAILABLE;
    return standin::g_factory.QueryInterface(iid, out);
}

STDAPI DllCanUnloadNow() {
    if (standin::ModuleInUse())
        return S_FALSE;
    // Window classes must not outlive the code of their window procedures.
    standin::BrowserObject::UnregisterWindowClasses();
    return S_OK;
}

STDAPI DllRegisterServer() {
    return standin::RegisterInprocServer(standin::kWebBrowserClassId, standin::g_module);
}

STDAPI DllUnregisterServer() {
    return standin::UnregisterInprocServer(standin::kWebBrowserClassId, standin::g_module);
}
