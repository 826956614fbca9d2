// The stand-in movie player's in-process server: class object, unloading and the
// self-registration that regsvr32 calls.
#include <windows.h>
#include <olectl.h>

#include <cwctype>
#include <string>

#include "tools/standin_common/com_server_win32.h"
#include "tools/standin_flash/flash_control_win32.h"
#include "tools/standin_flash/flash_ids_win32.h"

namespace {

HMODULE g_module = nullptr;
standin::CClassFactory g_factory(&standin_flash::CStandinFlash::Create);

// The N of "ShockwaveFlash.ShockwaveFlash.N": the environment's choice, else 34. Letters
// are allowed so that a test can register a version that does not read as a number.
bool ProgIdVersion(std::wstring* version) {
    wchar_t buffer[64];
    DWORD length = GetEnvironmentVariableW(standin_flash::kVersionVariable, buffer, 64);
    if (length == 0) {
        *version = standin_flash::kDefaultProgIdVersion;
        return true;
    }
    if (length >= 64) {
        return false;
    }
    for (DWORD i = 0; i < length; ++i) {
        wchar_t c = buffer[i];
        if (!std::iswalnum(c) && c != L'.' && c != L'_' && c != L'-') {
            return false;  // would make another key or an odd ProgID
        }
    }
    version->assign(buffer, length);
    return true;
}

standin::ServerRegistration Registration(const std::wstring& version) {
    standin::ServerRegistration entry;
    entry.clsid = game::kShockwaveFlashClassId;
    entry.description = L"Shockwave Flash Object (launcher stand-in)";
    entry.versionIndependentProgId = standin_flash::kProgIdBase;
    entry.progId = entry.versionIndependentProgId + L"." + version;
    return entry;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && !reserved) {
        // Unloaded while the process goes on: no window may keep our procedure.
        standin_flash::CStandinFlash::UnregisterWindowClass();
    }
    return TRUE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    if (!IsEqualCLSID(clsid, game::kShockwaveFlashClassId)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return g_factory.QueryInterface(iid, out);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() {
    return standin::ModuleInUse() ? S_FALSE : S_OK;
}

extern "C" HRESULT WINAPI DllRegisterServer() {
    std::wstring version;
    if (!ProgIdVersion(&version)) {
        return E_INVALIDARG;
    }
    return standin::RegisterServer(Registration(version), g_module);
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
    std::wstring version;
    if (!ProgIdVersion(&version)) {
        version = standin_flash::kDefaultProgIdVersion;
    }
    return standin::UnregisterServer(Registration(version));
}
