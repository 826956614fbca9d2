/*
 * Gives an in-process COM server its lifetime count, class factory and registry entries. Objects,
 * factory references and server locks share one atomic count, which ModuleInUse reads. The factory
 * passes creation on to a function pointer. RegisterServer writes its entries from one table, and
 * UnregisterServer deletes them, taking a ProgID key only while its CLSID value still names the
 * class.
 */
#include "tools/standin_common/com_server_win32.h"

#include <olectl.h>

#include <atomic>

namespace standin {
namespace {

std::atomic<long> g_moduleCount{0};

// Creates the key when it is absent; a null name sets the key's default value.
LSTATUS SetString(HKEY root, const std::wstring& path, const wchar_t* name,
                  const std::wstring& value) {
    HKEY key = nullptr;
    LSTATUS rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                 nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    // The byte count includes the terminating null: "abc" is stored as (3 + 1) * 2 = 8 bytes.
    rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc;
}

// Answers an empty string for a missing value, one of another type and one too long for the
// buffer, so callers cannot tell these apart.
std::wstring GetString(HKEY root, const std::wstring& path, const wchar_t* name) {
    wchar_t buffer[512];
    DWORD size = sizeof buffer;
    if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS) {
        return std::wstring();
    }
    return buffer;
}

// Deletes a ProgID key only when it names this class.
void DeleteProgId(const std::wstring& progId, const std::wstring& clsid) {
    if (!progId.empty() && GetString(HKEY_CLASSES_ROOT, progId + L"\\CLSID", nullptr) == clsid) {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, progId.c_str());
    }
}

}  // namespace

void ModuleAddRef() {
    ++g_moduleCount;
}
void ModuleRelease() {
    --g_moduleCount;
}
bool ModuleInUse() {
    return g_moduleCount > 0;
}

STDMETHODIMP CClassFactory::QueryInterface(REFIID iid, void** out) {
    if (!out) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// The factory has static lifetime, so its references only keep the module loaded. The fixed
// results 2 here and 1 in Release never report a last reference.
STDMETHODIMP_(ULONG) CClassFactory::AddRef() {
    ModuleAddRef();
    return 2;
}

STDMETHODIMP_(ULONG) CClassFactory::Release() {
    ModuleRelease();
    return 1;
}

STDMETHODIMP CClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    if (outer) {
        return CLASS_E_NOAGGREGATION;
    }
    return create_(iid, out);
}

STDMETHODIMP CClassFactory::LockServer(BOOL lock) {
    if (lock) {
        ModuleAddRef();
    } else {
        ModuleRelease();
    }
    return S_OK;
}

std::wstring GuidText(REFGUID guid) {
    // The braced form takes 38 characters and a null, 39 in all.
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

HRESULT RegisterServer(const ServerRegistration& entry, HMODULE module) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut off, and a shortened path must not be
    // registered.
    if (length == 0 || length >= MAX_PATH) {
        return SELFREG_E_CLASS;
    }
    std::wstring clsid = GuidText(entry.clsid);
    std::wstring classKey = L"CLSID\\" + clsid;
    // A versioned ProgID of an earlier registration would stay behind pointing at us.
    std::wstring earlier = GetString(HKEY_CLASSES_ROOT, classKey + L"\\ProgID", nullptr);
    // On a first registration earlier is empty, which DeleteProgId ignores.
    if (earlier != entry.progId) {
        DeleteProgId(earlier, clsid);
    }
    const struct {
        std::wstring key;
        const wchar_t* name;
        std::wstring value;
    } values[] = {
        {classKey, nullptr, entry.description},
        {classKey + L"\\InprocServer32", nullptr, path},
        {classKey + L"\\InprocServer32", L"ThreadingModel", entry.threadingModel},
        {classKey + L"\\ProgID", nullptr, entry.progId},
        {classKey + L"\\VersionIndependentProgID", nullptr, entry.versionIndependentProgId},
        {entry.progId, nullptr, entry.description},
        {entry.progId + L"\\CLSID", nullptr, clsid},
        {entry.versionIndependentProgId, nullptr, entry.description},
        {entry.versionIndependentProgId + L"\\CLSID", nullptr, clsid},
        {entry.versionIndependentProgId + L"\\CurVer", nullptr, entry.progId},
    };
    // Stops at the first failure; entries already written stay.
    for (const auto& v : values) {
        if (SetString(HKEY_CLASSES_ROOT, v.key, v.name, v.value) != ERROR_SUCCESS) {
            return SELFREG_E_CLASS;
        }
    }
    return S_OK;
}

HRESULT UnregisterServer(const ServerRegistration& entry) {
    std::wstring clsid = GuidText(entry.clsid);
    std::wstring classKey = L"CLSID\\" + clsid;
    // Has to come before the class key is deleted below, because the registered ProgID is read
    // from that key.
    DeleteProgId(GetString(HKEY_CLASSES_ROOT, classKey + L"\\ProgID", nullptr), clsid);
    DeleteProgId(entry.progId, clsid);
    DeleteProgId(entry.versionIndependentProgId, clsid);
    LSTATUS rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, classKey.c_str());
    // A class key that is already gone counts as success, so unregistering twice works.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}

}  // namespace standin
