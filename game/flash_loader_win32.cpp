#include "game/flash_loader_win32.h"

#include <memory>
#include <vector>

#include "game/flash_loader.h"
#include "game/flash_memory_stream_win32.h"

namespace game {
namespace {

// The control's persistence interface (one reference), or null.
IPersistStreamInit* PersistenceOf(CShockwaveFlash* control) {
    IUnknown* unknown = control ? control->GetControlUnknown() : nullptr;
    IPersistStreamInit* persist = nullptr;
    if (!unknown || FAILED(unknown->QueryInterface(IID_IPersistStreamInit,
                                                   reinterpret_cast<void**>(&persist)))) {
        return nullptr;
    }
    return persist;
}

void LoadInto(IPersistStreamInit* persist, FlashMemoryStream& stream) {
    // A control that refuses either shows no movie; the loaders go on regardless.
    (void)persist->InitNew();
    (void)persist->Load(&stream);
}

// Package movies and their streams, kept to the end of the process.
struct KeptMovie {
    app::PackageItem item;
    std::unique_ptr<FlashMemoryStream> stream;
};
std::vector<std::unique_ptr<KeptMovie>>& KeptMovies() {
    static std::vector<std::unique_ptr<KeptMovie>> kept;
    return kept;
}

}  // namespace

bool LoadGameMovie(CShockwaveFlash* control, const std::wstring& path) {
    MovieBytes movie;
    if (!ReadMovieFile(reinterpret_cast<const char16_t*>(path.c_str()), movie)) {
        return false;
    }
    FlashMemoryStream stream(movie.data.get(), movie.size);
    IPersistStreamInit* persist = PersistenceOf(control);
    if (!persist) {
        return false;
    }
    LoadInto(persist, stream);
    persist->Release();
    (void)control->Play();  // a control that fails here stays still, as with a bad Load
    control->ShowWindow(SW_SHOW);
    (void)control->DisableLocalSecurity();
    return true;
}

bool LoadPackageMovie(CShockwaveFlash* control, app::PackageArchive& package, const char* item) {
    if (!control || !item) {
        return false;
    }
    IPersistStreamInit* persist = PersistenceOf(control);
    if (!persist) {
        return false;
    }
    auto kept = std::make_unique<KeptMovie>();
    // ReadItem shows the missing-item box itself.
    if (!package.ReadItem(item, kept->item, app::ItemReader::Image) ||
        kept->item.size > UINT32_MAX) {
        persist->Release();
        return false;
    }
    kept->stream = std::make_unique<FlashMemoryStream>(kept->item.data.get(),
                                                       static_cast<uint32_t>(kept->item.size));
    LoadInto(persist, *kept->stream);
    persist->Release();
    KeptMovies().push_back(std::move(kept));
    (void)control->Play();
    control->ShowWindow(SW_SHOW);
    return true;
}

}  // namespace game
