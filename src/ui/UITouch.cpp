#include "ui/UITouch.h"

#include "ui/UIGestureRecognizer.h"
#include "ui/UIWindow.h"

namespace zr::ui {

namespace {

CGPoint fromWindow(const UITouch& t, CGPoint p, const UIView* view) {
    if (!view) return p;
    // Without a window (a touch made by a test) the points are in the
    // coordinates of the root of the view's tree.
    auto w = t.window();
    return view->convertPointFromView(p, w.get());
}

}  // namespace

CGPoint UITouch::locationInView(const UIView* view) const { return fromWindow(*this, location_, view); }

CGPoint UITouch::previousLocationInView(const UIView* view) const { return fromWindow(*this, previous_, view); }

UITouchSet UIEvent::touchesForView(const UIView* view) const {
    UITouchSet out;
    for (const auto& t : touches_)
        if (t->view().get() == view) out.push_back(t);
    return out;
}

UITouchSet UIEvent::touchesForWindow(const UIWindow* window) const {
    UITouchSet out;
    for (const auto& t : touches_)
        if (t->window().get() == window) out.push_back(t);
    return out;
}

UITouchSet UIEvent::touchesForGestureRecognizer(const UIGestureRecognizer* recognizer) const {
    UITouchSet out;
    for (const auto& t : touches_)
        for (const auto& r : t->gestureRecognizers())
            if (r.lock().get() == recognizer) {
                out.push_back(t);
                break;
            }
    return out;
}

}  // namespace zr::ui
