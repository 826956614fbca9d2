#pragma once
// FlashMemoryStream: the IStream that hands a movie to the Flash control's
// IPersistStreamInit::Load. Only Read works (FlashStreamReader's logic); the members that
// would change or copy the stream answer E_NOTIMPL. It is a ui::CComObject that owns the
// movie bytes: made with new (the creator holds the first reference) and freed, bytes and
// all, by the last Release, so a control that keeps the stream past Load and reads it
// later still reads the movie. UI thread only.
#include <windows.h>
#include <objidl.h>

#include <memory>

#include "game/flash_memory_stream.h"
#include "ui/com_object.h"

namespace game {

class FlashMemoryStream final : public ui::CComObject<FlashMemoryStream, IStream> {
public:
    FlashMemoryStream(std::unique_ptr<unsigned char[]> movie, uint32_t length)
        : movie_(std::move(movie)), reader_(movie_.get(), length) {}

    ui::ComInterfaceTable<FlashMemoryStream> Interfaces();

    // ISequentialStream and IStream.

    STDMETHODIMP Read(void* buffer, ULONG count, ULONG* read) override;
    STDMETHODIMP Write(const void* buffer, ULONG count, ULONG* written) override;

    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override;
    STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                        ULARGE_INTEGER* written) override;
    STDMETHODIMP Commit(DWORD flags) override;
    STDMETHODIMP Revert() override;
    STDMETHODIMP LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override;
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override;
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override;
    STDMETHODIMP Clone(IStream** clone) override;

private:
    ~FlashMemoryStream() override = default;  // only the last Release frees it

    std::unique_ptr<unsigned char[]> movie_;
    FlashStreamReader reader_;
};

}  // namespace game
