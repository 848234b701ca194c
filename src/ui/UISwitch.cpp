#include "ui/UISwitch.h"

#include "ui/UITouch.h"

namespace zr::ui {

UISwitch::UISwitch(CGRect frame) : UIControl(frame) { UISwitch::setFrame(frame); }

void UISwitch::setFrame(CGRect frame) { UIControl::setFrame({frame.origin, kSize}); }

void UISwitch::endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) {
    bool inside = !touch || pointIsInside(touch->locationInView(this));
    if (!inside) return;
    on_ = !on_;
    sendActionsForControlEvents(UIControlEventValueChanged, event);
}

}  // namespace zr::ui
