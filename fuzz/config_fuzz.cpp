// libFuzzer target over the configuration document: parsed and loaded into the record
// as start-up does, with a message box that only counts. Each count past the bound must
// fail before its loop, so no input can make Load run away.
#include <cstddef>
#include <cstdint>

#include "app/base/launcher_config.h"
#include "app/base/system_services.h"

namespace {

class SilentBox : public app::IMessageBox {
public:
    int Show(void*, const char16_t*, const char16_t*, unsigned) override { return app::kIdOk; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SilentBox box;
    app::Services().messageBox = &box;
    app::LauncherConfig config;
    if (config.ParseDocument(reinterpret_cast<const char*>(data), size)) {
        (void)config.Load();  // either outcome is fine; only a fault is not
    }
    return 0;
}
