#pragma once
// CComObject: the one base for the COM objects we implement (the control site, the event
// sinks, the browser's UI handler, the movie stream). It answers IUnknown from a
// QueryInterface table that the object gives (the first row also answers IUnknown, so the
// identity stays one pointer), keeps a real reference count and frees the object at the
// last Release. An object that points back at an owner overrides Detach, which the owner
// calls when it goes: a holder that keeps a reference longer then reaches an inert object
// instead of a freed owner. Made with new, the creator holding the first reference; never
// on the stack. The count is atomic, the rest follows the object's own threading.
#include <windows.h>
#include <unknwn.h>

#include <cstddef>

namespace ui {

// One row of a QueryInterface table: an interface id and the object's face for it.
template <typename Object>
struct ComInterface {
    const IID* iid;
    IUnknown* (*face)(Object* object);
};

// An object's QueryInterface table: a static array of rows (or a member one, where a row
// is known only at run time).
template <typename Object>
struct ComInterfaceTable {
    template <size_t N>
    ComInterfaceTable(const ComInterface<Object> (&table)[N]) : rows(table), count(N) {}
    const ComInterface<Object>* rows;
    size_t count;
};

// The face of object seen as interface Face, for a table row.
template <typename Object, typename Face>
IUnknown* ComFace(Object* object) {
    return static_cast<Face*>(object);
}

// Object: the class that derives from this; it gives its table as a public
// `ComInterfaceTable<Object> Interfaces()`. Faces: the interfaces (or partial
// implementations of them, like CDispatchByIdOnly) that it implements.
template <typename Object, typename... Faces>
class CComObject : public Faces... {
public:
    CComObject(const CComObject&) = delete;
    CComObject& operator=(const CComObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        auto* self = static_cast<Object*>(this);
        const ComInterfaceTable<Object> table = self->Interfaces();
        for (size_t i = 0; i < table.count; ++i) {
            const ComInterface<Object>& row = table.rows[i];
            if (IsEqualIID(iid, *row.iid) || (i == 0 && IsEqualIID(iid, IID_IUnknown))) {
                IUnknown* face = row.face(self);
                face->AddRef();
                *out = face;
                return S_OK;
            }
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&refs_));
    }
    STDMETHODIMP_(ULONG) Release() override {
        LONG left = InterlockedDecrement(&refs_);
        if (left == 0) {
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    // Cuts the object loose from its owner, who is going away. The base points at none.
    virtual void Detach() {}

    // The current count, for tests and diagnostics.
    ULONG References() const { return static_cast<ULONG>(refs_); }

protected:
    CComObject() = default;
    // Only the last Release frees the object.
    virtual ~CComObject() = default;

private:
    LONG refs_ = 1;  // the creator's
};

}  // namespace ui
