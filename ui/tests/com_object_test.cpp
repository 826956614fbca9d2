// The automatic releases: ComPtr's references through copies, moves, adoption, hand-outs
// and out parameters; CComObject's QueryInterface table, count, last Release and detach
// step; and the scoped GDI objects that delete and unselect themselves.
#include <gtest/gtest.h>

#include <windows.h>
#include <ocidl.h>
#include <oleidl.h>

#include <utility>

#include "ui/ax_site.h"
#include "ui/com_object.h"
#include "win/com_ptr.h"
#include "win/scoped_gdi.h"

namespace {

// Two interfaces of one object; the second only through its id. It says when it is freed
// and when it is cut loose.
class TwoFaced final : public ui::CComObject<TwoFaced, IOleWindow, IPersist> {
public:
    TwoFaced(bool* freed, bool* detached) : freed_(freed), detached_(detached) {}
    ui::ComInterfaceTable<TwoFaced> Interfaces() {
        static const ui::ComInterface<TwoFaced> kInterfaces[] = {
            {&IID_IOleWindow, ui::ComFace<TwoFaced, IOleWindow>},
            {&IID_IPersist, ui::ComFace<TwoFaced, IPersist>},
        };
        return kInterfaces;
    }
    void Detach() override { *detached_ = true; }

    STDMETHODIMP GetWindow(HWND* window) override {
        *window = nullptr;
        return E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetClassID(CLSID* id) override {
        *id = CLSID_NULL;
        return S_OK;
    }

private:
    ~TwoFaced() override { *freed_ = true; }

    bool* freed_;
    bool* detached_;
};

struct Made {
    bool freed = false;
    bool detached = false;
    TwoFaced* object = new TwoFaced(&freed, &detached);  // the creator's reference
};

TEST(ComObject, QueryInterfaceFollowsTheTable) {
    Made made;
    TwoFaced* object = made.object;
    IUnknown* identity = static_cast<IOleWindow*>(object);
    struct Case {
        const IID* iid;
        HRESULT answer;
        void* face;  // what comes out
    };
    const Case cases[] = {
        {&IID_IUnknown, S_OK, identity},  // the first row's face: one identity
        {&IID_IOleWindow, S_OK, static_cast<IOleWindow*>(object)},
        {&IID_IPersist, S_OK, static_cast<IPersist*>(object)},
        {&IID_IPersistStream, E_NOINTERFACE, nullptr},
        {&IID_IDispatch, E_NOINTERFACE, nullptr},
    };
    ULONG refs = 1;
    for (const Case& c : cases) {
        void* out = object;  // an answer of E_NOINTERFACE must clear it
        EXPECT_EQ(object->QueryInterface(*c.iid, &out), c.answer);
        EXPECT_EQ(out, c.face);
        if (c.answer == S_OK) {
            ++refs;
        }
        EXPECT_EQ(object->References(), refs) << "only a found interface adds a reference";
    }
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Every face counts on the one object, and the last Release frees it.
    IPersist* persist = static_cast<IPersist*>(object);
    while (refs > 1) {
        EXPECT_EQ(persist->Release(), --refs);
        EXPECT_FALSE(made.freed);
    }
    EXPECT_EQ(static_cast<IOleWindow*>(object)->Release(), 0u);
    EXPECT_TRUE(made.freed);
    EXPECT_FALSE(made.detached) << "freeing is not detaching: only the owner detaches";
}

TEST(ComObject, DetachLeavesTheObjectAliveForItsHolders) {
    Made made;
    win::ComPtr<IPersist> holder;
    ASSERT_EQ(made.object->QueryInterface(IID_IPersist, holder.ReceiveVoid()), S_OK);
    made.object->Detach();  // the owner goes
    EXPECT_TRUE(made.detached);
    made.object->Release();
    EXPECT_FALSE(made.freed) << "a holder keeps the object";
    CLSID id;
    EXPECT_EQ(holder->GetClassID(&id), S_OK);
    holder.Reset();
    EXPECT_TRUE(made.freed);
}

TEST(ComObject, EventSinkAnswersItsEventInterfaceAndIsFreedWithItsLastReference) {
    const IID events = IID_IPropertyNotifySink;  // any id: the sink answers the one advised
    win::ComPtr<ui::CAxEventSink> sink;
    sink.Attach(new ui::CAxEventSink(nullptr, events, nullptr));
    for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &events}) {
        win::ComPtr<IDispatch> face;
        EXPECT_EQ(sink.QueryInterface(*iid, face), S_OK);
        EXPECT_EQ(face.Get(), static_cast<IDispatch*>(sink.Get()));
        EXPECT_EQ(sink->References(), 2u);
    }
    win::ComPtr<IDispatch> none;
    EXPECT_EQ(sink.QueryInterface(IID_IOleClientSite, none), E_NOINTERFACE);
    EXPECT_FALSE(none);
    // Without a host (detached) a late event goes nowhere and says so with S_OK.
    DISPPARAMS params{nullptr, nullptr, 0, 0};
    EXPECT_EQ(sink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(sink->References(), 1u);
}

TEST(ComPtr, CountsReferencesThroughCopiesMovesAndHandOuts) {
    Made made;
    TwoFaced* object = made.object;
    {
        win::ComPtr<IOleWindow> a(object);  // adds its own
        EXPECT_EQ(object->References(), 2u);
        win::ComPtr<IOleWindow> b = a;  // copy adds
        EXPECT_EQ(object->References(), 3u);
        win::ComPtr<IOleWindow> c = std::move(b);  // move hands over
        EXPECT_FALSE(b);  // NOLINT(bugprone-use-after-move): a moved-from pointer is empty
        EXPECT_EQ(object->References(), 3u);
        c = a;  // self-equal assignment keeps the count
        EXPECT_EQ(object->References(), 3u);
        c = nullptr;
        EXPECT_EQ(object->References(), 2u);
        IOleWindow* raw = a.Detach();  // handed out: no release when a goes
        EXPECT_FALSE(a);
        EXPECT_EQ(object->References(), 2u);
        c.Attach(raw);  // adopted: no AddRef
        EXPECT_EQ(object->References(), 2u);
    }
    EXPECT_EQ(object->References(), 1u);
    {
        win::ComPtr<IOleWindow> out(object);
        // An out parameter releases what was held before the callee fills it.
        IOleWindow** slot = out.Receive();
        EXPECT_EQ(*slot, nullptr);
        EXPECT_EQ(object->References(), 1u);
        ASSERT_EQ(object->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(slot)), S_OK);
        EXPECT_EQ(object->References(), 2u);

        win::ComPtr<IPersist> persist;
        EXPECT_EQ(out.QueryInterface(IID_IPersist, persist), S_OK);
        EXPECT_EQ(persist.Get(), static_cast<IPersist*>(object));
        win::ComPtr<IDispatch> dispatch;
        EXPECT_EQ(out.QueryInterface(IID_IDispatch, dispatch), E_NOINTERFACE);
        EXPECT_FALSE(dispatch);
        EXPECT_EQ(object->References(), 3u);
    }
    EXPECT_EQ(object->References(), 1u);
    win::ComPtr<IPersist> empty;
    win::ComPtr<IOleWindow> stays(object);
    EXPECT_EQ(empty.QueryInterface(IID_IOleWindow, stays), E_POINTER);
    EXPECT_FALSE(stays) << "a failed query leaves the out pointer empty";
    EXPECT_EQ(object->References(), 1u);
    EXPECT_FALSE(made.freed);
    object->Release();
    EXPECT_TRUE(made.freed);
}

TEST(ScopedGdi, ObjectsAreDeletedAndSelectionsUndone) {
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HBITMAP bitmap = nullptr;
    {
        win::ScopedMemoryDC dc(nullptr);
        ASSERT_TRUE(dc.Get());
        bitmap = CreateCompatibleBitmap(dc, 4, 4);
        ASSERT_TRUE(brush && bitmap);
        HGDIOBJ original = GetCurrentObject(dc, OBJ_BITMAP);
        win::ScopedBitmap held(bitmap);
        win::ScopedBrush heldBrush(brush);
        {
            win::ScopedSelect select(dc, held.Get());
            EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), bitmap);
        }
        EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), original);
        // Reset deletes the old object and takes the new one.
        heldBrush.Reset(CreateSolidBrush(RGB(4, 5, 6)));
        EXPECT_EQ(GetObjectType(brush), 0u);
        brush = heldBrush.Get();
        EXPECT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));
    }
    EXPECT_EQ(GetObjectType(bitmap), 0u);
    EXPECT_EQ(GetObjectType(brush), 0u);
    // Release gives the object up.
    win::ScopedFont font(
        CreateFontW(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma"));
    HFONT kept = font.Release();
    font.Reset();
    EXPECT_EQ(GetObjectType(kept), static_cast<DWORD>(OBJ_FONT));
    DeleteObject(kept);
}

}  // namespace
