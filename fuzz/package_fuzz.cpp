// libFuzzer target over the package: an executable image with a ZIP appended, read the
// way start-up reads it (the PE section table, then minizip over the appended bytes) and
// every item start-up asks for extracted. The input stands for the mapped file.
#include <cstddef>
#include <cstdint>

#include "app/base/package_archive.h"
#include "app/base/system_services.h"

namespace {

class SilentBox : public app::IMessageBox {
public:
    int Show(void*, const char16_t*, const char16_t*, unsigned) override { return app::kIdOk; }
};

// Maps "the executable" to the current input.
class InputMapper : public app::IFileMapper {
public:
    app::MapResult MapReadOnly(const std::u16string&, app::MappedView& view) override {
        view.data = data;
        view.size = size;
        return app::MapResult::Ok;
    }
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SilentBox box;
    static InputMapper mapper;
    app::Services().messageBox = &box;
    app::Services().fileMapper = &mapper;
    mapper.data = data;
    mapper.size = size;
    app::PackageArchive package;
    if (!package.OpenFile(u"fuzz.exe")) {
        return 0;
    }
    static const char* const kItems[] = {"config/cg.txt",     "config/main1.png",
                                         "config/style.png",  "config/logo.png",
                                         "config/update.png", "config/launcher.swf"};
    for (const char* name : kItems) {
        app::PackageItem item;
        (void)package.ReadItem(name, item);  // a missing or broken item is a refusal
    }
    return 0;
}
