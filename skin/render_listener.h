#pragma once
// IRenderListener is told when a render item's look has changed; CRenderItem is a
// window object that draws itself into the layered window's GDI+ surface. Both live on
// the user-interface thread.
#include <windows.h>

#include "ui/wnd.h"

namespace Gdiplus {
class Graphics;
}

namespace skin {

class CRenderItem;

class IRenderListener {
public:
    virtual ~IRenderListener() = default;
    virtual void OnRenderEvent(CRenderItem* item) = 0;
};

class CRenderItem : public ui::CWnd {
public:
    virtual void Render(Gdiplus::Graphics& graphics) = 0;

    void SetListener(IRenderListener* listener) { listener_ = listener; }
    IRenderListener* Listener() const { return listener_; }
    void SetVisible(bool visible) { visible_ = visible; }
    bool IsVisible() const { return visible_; }
    // Items call this after changing what they draw.
    void NotifyChanged() {
        if (listener_) {
            listener_->OnRenderEvent(this);
        }
    }

private:
    IRenderListener* listener_ = nullptr;
    bool visible_ = true;
};

}  // namespace skin
