#pragma once
// ComPtr holds one reference to a COM interface and releases it when it goes, so that no
// caller counts references by hand. Copying adds a reference, moving hands it over.
// Attach adopts a reference the caller already owns; Detach hands it back out.
// Receive/ReceiveVoid give the address for an out parameter (CoCreateInstance,
// QueryInterface, getters). Like the interface it holds, it is used on one thread.
#include <windows.h>
#include <unknwn.h>

#include <cstddef>
#include <utility>

namespace win {

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Adds a reference of its own; p stays the caller's.
    explicit ComPtr(T* p) : p_(p) {
        if (p_) {
            p_->AddRef();
        }
    }
    ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    // Copy and swap: a self-assignment copies before it releases.
    ComPtr& operator=(const ComPtr& other) {  // NOLINT(bugprone-unhandled-self-assignment)
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ~ComPtr() { Reset(); }

    // Releases the held reference. The pointer is cleared first, so that a call back from
    // the object during its release finds it gone.
    void Reset() {
        if (T* old = p_) {
            p_ = nullptr;
            old->Release();
        }
    }
    // Adopts p's reference (no AddRef); the one held before is released.
    void Attach(T* p) {
        T* old = p_;
        p_ = p;
        if (old) {
            old->Release();
        }
    }
    // Hands the reference out to the caller, who must release it.
    T* Detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    // The address for an out parameter: whatever was held is released first.
    T** Receive() {
        Reset();
        return &p_;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

    // Asks the held object for interface iid into out; E_POINTER when nothing is held.
    template <typename U>
    HRESULT QueryInterface(REFIID iid, ComPtr<U>& out) const {
        if (!p_) {
            out.Reset();
            return E_POINTER;
        }
        return p_->QueryInterface(iid, out.ReceiveVoid());
    }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

private:
    T* p_ = nullptr;
};

template <typename T>
bool operator==(const ComPtr<T>& a, std::nullptr_t) {
    return !a;
}
template <typename T>
bool operator!=(const ComPtr<T>& a, std::nullptr_t) {
    return static_cast<bool>(a);
}

}  // namespace win
