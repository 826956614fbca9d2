#pragma once
// The platform steps of the application's start-up and exit (common controls, OLE,
// Windows Sockets, GDI+, skin bitmaps, the message loop), behind one interface so that
// the order of start-up and exit is the same code on every platform and can be
// recorded in tests. The Win32 front implements it. UI thread only.
#include <cstdint>
#include <string>

namespace Gdiplus {
class Bitmap;
}

namespace app {

class PackageArchive;

class IAppPlatform {
public:
    virtual ~IAppPlatform() = default;
    // Common controls and OLE.
    virtual void InitializeControlsAndOle() = 0;
    // Windows Sockets 1.1; on failure shows the framework's message and answers false.
    virtual bool StartSockets() = 0;
    // ActiveX containment and GDI+; whether GDI+ started.
    virtual bool StartGdiplus() = 0;
    // A bitmap over a package item (the caller owns it); false when none could be made.
    virtual bool LoadPackageBitmap(PackageArchive& package, const char* item,
                                   Gdiplus::Bitmap*& bitmap) = 0;
    // Size and decoding status, for the log.
    virtual std::string DescribeBitmap(Gdiplus::Bitmap* bitmap) = 0;
    virtual void DeleteBitmap(Gdiplus::Bitmap* bitmap) = 0;
    virtual void UninitializeOle() = 0;
    virtual void ShutdownGdiplus() = 0;
    virtual void StopSockets() = 0;
    // Posts the quit message that ends the running modal loops.
    virtual void QuitMessageLoop() = 0;
    // The system's 32-bit millisecond tick count.
    virtual uint32_t TickCount() = 0;
};

}  // namespace app
