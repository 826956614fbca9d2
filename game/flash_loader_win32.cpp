#include "game/flash_loader_win32.h"

#include <memory>

#include "game/flash_loader.h"
#include "game/flash_memory_stream_win32.h"
#include "qxlib/string/strings.h"
#include "win/com_ptr.h"

namespace game {
namespace {

// The control's persistence interface, or null.
win::ComPtr<IPersistStreamInit> PersistenceOf(IUnknown* control) {
    win::ComPtr<IPersistStreamInit> persist;
    if (control) {
        (void)control->QueryInterface(IID_IPersistStreamInit, persist.ReceiveVoid());
    }
    return persist;
}

}  // namespace

bool LoadMovieInto(IUnknown* control, std::unique_ptr<unsigned char[]> movie, uint32_t size) {
    win::ComPtr<IPersistStreamInit> persist = PersistenceOf(control);
    if (!persist) {
        return false;
    }
    // The stream owns the bytes; a control that keeps it holds its own reference.
    win::ComPtr<FlashMemoryStream> stream;
    stream.Attach(new FlashMemoryStream(std::move(movie), size));
    // A control that refuses either shows no movie; the loaders go on regardless.
    (void)persist->InitNew();
    (void)persist->Load(stream.Get());
    return true;
}

bool LoadGameMovie(CShockwaveFlash* control, const std::wstring& path) {
    MovieBytes movie;
    if (!ReadMovieFile(qxlib::string::CoreText(path.c_str()), movie)) {
        return false;
    }
    if (!control ||
        !LoadMovieInto(control->GetControlUnknown(), std::move(movie.data), movie.size)) {
        return false;
    }
    (void)control->Play();  // a control that fails here stays still, as with a bad Load
    control->ShowWindow(SW_SHOW);
    (void)control->DisableLocalSecurity();
    return true;
}

bool LoadPackageMovie(CShockwaveFlash* control, app::PackageArchive& package, const char* item) {
    if (!control || !item) {
        return false;
    }
    // Asked only so that a control without it shows no item box.
    if (!PersistenceOf(control->GetControlUnknown())) {
        return false;
    }
    app::PackageItem bytes;
    // ReadItem shows the missing-item box itself.
    if (!package.ReadItem(item, bytes, app::ItemReader::Image) || bytes.size > UINT32_MAX) {
        return false;
    }
    if (!LoadMovieInto(control->GetControlUnknown(), std::move(bytes.data),
                       static_cast<uint32_t>(bytes.size))) {
        return false;
    }
    (void)control->Play();
    control->ShowWindow(SW_SHOW);
    return true;
}

}  // namespace game
