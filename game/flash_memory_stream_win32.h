#pragma once
// FlashMemoryStream: the IStream that hands a movie to the Flash control's
// IPersistStreamInit::Load. Only Read works (FlashStreamReader's logic); every other
// member, QueryInterface, AddRef and Release included, answers E_NOTIMPL, because the
// object is not reference-counted: its owner keeps it, and the movie bytes it reads,
// alive until Load has returned. UI thread only.
#include <windows.h>
#include <objidl.h>

#include "game/flash_memory_stream.h"

namespace game {

class FlashMemoryStream : public IStream {
public:
    FlashMemoryStream(const unsigned char* movie, uint32_t length) : reader_(movie, length) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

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
    FlashStreamReader reader_;
};

}  // namespace game
