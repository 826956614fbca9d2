// The second yardstick for a start (scripts/start_times.sh): the empty window with the DLLs
// Launcher.exe imports, each kept by one function that is never called, so that Wine maps
// and starts the same DLLs before the window as it does for the launcher.
#include <winsock2.h>
#include <windows.h>

#include <bcrypt.h>
#include <commctrl.h>
#include <iphlpapi.h>
#include <mmsystem.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <wincrypt.h>
#include <wininet.h>

// The flat GDI+ start: the C++ headers need more than this file does.
extern "C" int WINAPI GdiplusStartup(ULONG_PTR*, const void*, void*);

namespace {

using AnyFunction = void (*)();

template <typename F>
AnyFunction Any(F* f) {
    return reinterpret_cast<AnyFunction>(f);
}

}  // namespace

// Read by nothing; "used" keeps the table, and with it each import, in the executable.
__attribute__((used)) extern const AnyFunction kLauncherImports[] = {
    Any(RegOpenKeyExW),    Any(BCryptGenRandom), Any(InitCommonControlsEx), Any(CertOpenStore),
    Any(CreateSolidBrush), Any(GdiplusStartup),  Any(GetAdaptersInfo),      Any(CoInitializeEx),
    Any(SysAllocString),   Any(ShellExecuteW),   Any(InternetOpenW),        Any(timeGetTime),
    Any(WSAStartup),
};
