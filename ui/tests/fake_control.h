#pragma once
// A small windowed ActiveX control that lives inside the test process, registered for
// the process only (CoRegisterClassObject), so that the container's tests can watch
// every call the host makes: the site calls, in-place activation, teardown order,
// references, events by connection point, dispatch members and accelerators.
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

#include <string>
#include <vector>

namespace uitest {

// {6A3C1F0E-2B1D-4E57-9C11-5B0D7E2A9F01}
extern const CLSID kFakeControlClassId;
// {6A3C1F0E-2B1D-4E57-9C11-5B0D7E2A9F02}: the fake's event interface.
extern const IID kFakeEventsIid;

// What the fake does when created.
enum class FakeMode {
    Normal,
    RefuseActivation,  // DoVerb fails
    NoEvents,          // no IConnectionPointContainer
};

// Dispatch members of the fake.
constexpr DISPID kFakeEcho = 1;     // method(text) -> text
constexpr DISPID kFakeFail = 2;     // method -> E_ACCESSDENIED
constexpr DISPID kFakeThrow = 3;    // method -> DISP_E_EXCEPTION with scode E_ABORT
constexpr DISPID kFakeValue = 4;    // property, long
constexpr DISPID kFakeAmbient = 5;  // method(dispid) -> the site's ambient property
// The key the fake takes as its accelerator.
constexpr UINT kFakeAcceleratorKey = VK_F2;

class FakeControl;

// Registers the class for this process while it lives. mode applies to objects created
// from then on.
class FakeControlClass {
public:
    FakeControlClass();
    ~FakeControlClass();
    static void SetMode(FakeMode mode);
    // Fake objects alive right now (0 once every reference has been released).
    static int LiveObjects();
    // The fake behind a control's IUnknown, or null.
    static FakeControl* From(IUnknown* unknown);
    // Every call the fakes saw, in order ("SetClientSite", "DoVerb -5", "Close", ...).
    static std::vector<std::string>& Log();

private:
    DWORD cookie_ = 0;
};

class FakeControl {
public:
    virtual ~FakeControl() = default;
    // Raises event id with text arguments (declaration order) to every connected sink;
    // the last sink's answer.
    virtual HRESULT Raise(DISPID id, const std::vector<std::wstring>& args) = 0;
    virtual HWND Window() const = 0;
    virtual int Connections() const = 0;
    // Keys that reached the fake's window procedure (WM_KEYDOWN virtual keys).
    virtual const std::vector<UINT>& Keys() const = 0;
    virtual const std::vector<UINT>& Accelerators() const = 0;
    // A reference of the test's own, to keep the fake past its host.
    virtual void AddRefForTest() = 0;
    virtual void ReleaseForTest() = 0;
};

}  // namespace uitest
