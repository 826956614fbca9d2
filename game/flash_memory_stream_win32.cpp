/*
 * Gives FlashStreamReader a COM face: Read forwards to it and passes its result on as the HRESULT,
 * while the other stream operations refuse. A control can therefore only read forward, and learns
 * the movie's length from the header bytes rather than from Stat.
 */
#include "game/flash_memory_stream_win32.h"

namespace game {

ui::ComInterfaceTable<FlashMemoryStream> FlashMemoryStream::Interfaces() {
    // IStream derives from ISequentialStream, so one face answers for both.
    static const ui::ComInterface<FlashMemoryStream> kInterfaces[] = {
        {&IID_IStream, ui::ComFace<FlashMemoryStream, IStream>},
        {&IID_ISequentialStream, ui::ComFace<FlashMemoryStream, IStream>},
    };
    return kInterfaces;
}

// A short read still returns S_OK, and S_FALSE means nothing was delivered, so callers must go by
// the count.
STDMETHODIMP FlashMemoryStream::Read(void* buffer, ULONG count, ULONG* read) {
    uint32_t delivered = 0;
    int32_t result = reader_.Read(buffer, count, &delivered);
    if (read) {
        *read = delivered;
    }
    return static_cast<HRESULT>(result);
}

STDMETHODIMP FlashMemoryStream::Write(const void*, ULONG, ULONG*) {
    return E_NOTIMPL;
}
STDMETHODIMP FlashMemoryStream::Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) {
    return E_NOTIMPL;
}
STDMETHODIMP FlashMemoryStream::SetSize(ULARGE_INTEGER) {
    return E_NOTIMPL;
}
STDMETHODIMP FlashMemoryStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
    return E_NOTIMPL;
}
STDMETHODIMP FlashMemoryStream::Commit(DWORD) {
    return E_NOTIMPL;
}
STDMETHODIMP FlashMemoryStream::Revert() {
    return E_NOTIMPL;
}
STDMETHODIMP FlashMemoryStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return E_NOTIMPL;
}
STDMETHODIMP FlashMemoryStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return E_NOTIMPL;
}
STDMETHODIMP FlashMemoryStream::Stat(STATSTG*, DWORD) {
    return E_NOTIMPL;
}
STDMETHODIMP FlashMemoryStream::Clone(IStream** clone) {
    // Cleared so that a caller that overlooks the failure holds null, not a stray pointer.
    if (clone) {
        *clone = nullptr;
    }
    return E_NOTIMPL;
}

}  // namespace game
