#pragma once
// The small in-process COM server kit of the stand-in controls: a module lock count for
// DllCanUnloadNow, a class factory over a creation function, and the HKCR entries of a
// class (Wine 8 ignores classes under HKCU\Software\Classes, so only HKCR is written).
// Apartment threaded: every call on the thread that created the object.
#include <windows.h>
#include <ole2.h>

#include <string>

namespace standin {

// Objects and server locks alive in this module.
void ModuleAddRef();
void ModuleRelease();
bool ModuleInUse();

// Creates an object and answers iid from it (the factory owns no object).
using CreateFunction = HRESULT (*)(REFIID iid, void** out);

// A class factory that makes objects through one function. Static lifetime.
class CClassFactory : public IClassFactory {
public:
    explicit CClassFactory(CreateFunction create) : create_(create) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    CreateFunction create_;
};

// What a class's registration holds.
struct ServerRegistration {
    CLSID clsid;
    std::wstring description;               // the class's and the ProgIDs' default value
    std::wstring progId;                    // versioned, e.g. Vendor.Thing.3
    std::wstring versionIndependentProgId;  // e.g. Vendor.Thing
    std::wstring threadingModel = L"Apartment";
};

// HKCR\CLSID\{clsid} (InprocServer32 = this module, ThreadingModel, ProgID,
// VersionIndependentProgID) and both ProgIDs (CLSID; CurVer on the independent one).
HRESULT RegisterServer(const ServerRegistration& entry, HMODULE module);
// Removes the class key and the ProgIDs that point at the class (the versioned one is
// read from the class key, so another version registered earlier goes too).
HRESULT UnregisterServer(const ServerRegistration& entry);

// "{XXXXXXXX-...}" of a GUID.
std::wstring GuidText(REFGUID guid);

}  // namespace standin
