#pragma once
// The few system services that the portable core needs, behind narrow interfaces. The
// platform's own implementations are installed by default; native tests swap in the
// recording fakes of tests/support.
#include <cstdint>
#include <string>

namespace app {

// Message box flags and results as Windows numbers them.
constexpr unsigned kMbOk = 0x0;
constexpr unsigned kMbOkCancelQuestion = 0x3101;  // OK/Cancel, question, Cancel default
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    // owner is a window handle or null; returns the pressed button (kIdOk, kIdCancel).
    virtual int Show(void* owner, const char16_t* text, const char16_t* caption,
                     unsigned flags) = 0;
};

struct MappedView {
    const unsigned char* data = nullptr;
    uint64_t size = 0;
};

enum class MapResult { Ok, OpenFailed, MappingFailed, ViewFailed };

class IFileMapper {
public:
    virtual ~IFileMapper() = default;
    // Maps the whole file read-only, sharing read access. The view stays mapped for the
    // life of the process: the package is read from it until exit.
    virtual MapResult MapReadOnly(const std::u16string& path, MappedView& view) = 0;
};

class IModuleInfo {
public:
    virtual ~IModuleInfo() = default;
    // Full path of the running executable.
    virtual std::u16string ModuleFileName() = 0;
};

struct SystemServices {
    IMessageBox* messageBox;
    IFileMapper* fileMapper;
    IModuleInfo* moduleInfo;
};

// The process-wide set; starts with the platform implementations.
SystemServices& Services();
// The platform implementations (system_services_win32/posix.cpp).
SystemServices PlatformServices();

}  // namespace app
