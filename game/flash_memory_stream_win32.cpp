#include "game/flash_memory_stream_win32.h"

namespace game {

STDMETHODIMP FlashMemoryStream::QueryInterface(REFIID iid, void** out) {
    if (!out) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) ||
        IsEqualIID(iid, IID_IStream)) {
        *out = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) FlashMemoryStream::AddRef() {
    return static_cast<ULONG>(++refs_);
}

STDMETHODIMP_(ULONG) FlashMemoryStream::Release() {
    LONG left = --refs_;
    if (left == 0) {
        delete this;
    }
    return static_cast<ULONG>(left);
}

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
    if (clone) {
        *clone = nullptr;
    }
    return E_NOTIMPL;
}

}  // namespace game
