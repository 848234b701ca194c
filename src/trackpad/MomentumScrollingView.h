// A view beside the trackpad surface that scrolls with momentum of its own: the round scroll
// dial on the surface and the footer tab bar. A finger touching the surface stops their
// momentum; when the surface forgets its touches, the dial forgets its own.
#pragma once

#include "ui/UIView.h"

namespace zr {

class MomentumScrollingView : public ui::UIView {
public:
    using ui::UIView::UIView;
    /// NO stops a running momentum loop before its next step.
    virtual void setInMomentumScrolling(bool on) = 0;
    /// Forgets the fingers it tracks. The footer bar has nothing to forget.
    virtual void clearTouches() {}
};

}  // namespace zr
