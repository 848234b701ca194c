/*
 * Follows one finger over a control and turns its movement into highlight changes, tracking hooks
 * and target actions. The touch handlers filter for the tracked touch and pass it to trackDown,
 * trackMove, trackUp or trackCancel; the simulate methods enter by the same functions, so both
 * routes behave alike. A non-null tracking_ means a touch is in progress, and it is cleared before
 * the closing hooks and actions run. Actions may drop the last outside reference to the control,
 * hence the strong reference held during each callback sequence.
 */
#include "ui/UIControl.h"

#include "ui/UIGestureRecognizer.h"
#include "ui/UITouch.h"
#include "ui/UIWindow.h"

namespace zr::ui {

UIControl::UIControl(CGRect frame) : UIView(frame) {}

void UIControl::addTargetActionForControlEvents(platform::Target target, std::string selector, Action action,
                                                unsigned controlEvents) {
    actions_.add(std::move(target), std::move(selector), std::move(action), controlEvents);
}

void UIControl::removeTargetActionForControlEvents(const platform::Target& target, std::string_view selector,
                                                   unsigned controlEvents) {
    actions_.remove(target, selector, controlEvents);
}

void UIControl::sendActionsForControlEvents(unsigned controlEvents, UIEvent* event) {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    actions_.send(controlEvents, *this, event);
}

void UIControl::setEnabled(bool e) {
    enabled_ = e;
    // A touch in progress ends as cancelled, with a null event. enabled_ is already false by then,
    // so the callbacks see a disabled control.
    if (!e && tracking_) trackCancel(nullptr);
    setNeedsLayout();
    setNeedsDisplay();
}
void UIControl::setSelected(bool s) {
    selected_ = s;
    setNeedsLayout();
    setNeedsDisplay();
}
void UIControl::setHighlighted(bool h) {
    highlighted_ = h;
    setNeedsLayout();
    setNeedsDisplay();
}

// The flags combine into one mask: highlighted and selected give 1 | 4 = 5. UIButton uses this
// mask as the key into its per-state maps.
unsigned UIControl::state() const {
    unsigned s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return s;
}

bool UIControl::pointIsInside(CGPoint p) const {
    // Negative insets grow the rectangle. A control 22 points wide reaches from -70 to 92 across.
    return CGRectContainsPoint(CGRectInset(bounds(), -kTouchInsideMargin, -kTouchInsideMargin), p);
}

bool UIControl::isSingleTapRecognizer(const UIGestureRecognizer& recognizer) {
    auto* tap = dynamic_cast<const UITapGestureRecognizer*>(&recognizer);
    return tap && tap->numberOfTapsRequired() == 1 && tap->numberOfTouchesRequired() == 1;
}

// Returning false from this hook or the next one only silences the later hooks for this touch.
// Highlighting and control events carry on regardless.
bool UIControl::beginTrackingWithTouchWithEvent(UITouch&, UIEvent*) { return true; }
bool UIControl::continueTrackingWithTouchWithEvent(UITouch&, UIEvent*) { return true; }
void UIControl::endTrackingWithTouchWithEvent(UITouch*, UIEvent*) {}
void UIControl::cancelTrackingWithEvent(UIEvent*) {}

void UIControl::trackDown(UITouch& touch, UIEvent* event) {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    touchInside_ = true;
    setHighlighted(true);
    trackingAccepted_ = beginTrackingWithTouchWithEvent(touch, event);
    // A repeated tap sends both bits in one call, so an action registered for either event is
    // matched against the same mask.
    sendActionsForControlEvents(touch.tapCount() > 1 ? UIControlEventTouchDown | UIControlEventTouchDownRepeat
                                                     : UIControlEventTouchDown,
                                event);
}

void UIControl::trackMove(UITouch& touch, UIEvent* event) {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    bool inside = pointIsInside(touch.locationInView(this));
    bool was = touchInside_;
    touchInside_ = inside;
    setHighlighted(inside);
    if (trackingAccepted_) trackingAccepted_ = continueTrackingWithTouchWithEvent(touch, event);
    unsigned events = inside ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside;
    // Crossing the edge adds to the drag event instead of replacing it: leaving sends drag-outside
    // and drag-exit together, 8 | 32 = 40.
    if (inside != was) events |= inside ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit;
    sendActionsForControlEvents(events, event);
}

void UIControl::trackUp(UITouch& touch, UIEvent* event) {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    bool inside = pointIsInside(touch.locationInView(this));
    touchInside_ = inside;
    // Cleared before the hook and the actions, so they find isTracking false and may start another
    // touch. The touch argument must therefore be kept alive by the caller.
    tracking_.reset();
    setHighlighted(false);
    if (trackingAccepted_) endTrackingWithTouchWithEvent(&touch, event);
    trackingAccepted_ = false;
    sendActionsForControlEvents(inside ? UIControlEventTouchUpInside : UIControlEventTouchUpOutside, event);
}

void UIControl::trackCancel(UIEvent* event) {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    tracking_.reset();
    touchInside_ = false;
    setHighlighted(false);
    if (trackingAccepted_) cancelTrackingWithEvent(event);
    trackingAccepted_ = false;
    sendActionsForControlEvents(UIControlEventTouchCancel, event);
}

void UIControl::touchesBeganWithEvent(const UITouchSet& touches, UIEvent* event) {
    // Later fingers are ignored while one is tracked, and of several landing together only the
    // first is followed.
    if (!enabled_ || tracking_ || touches.empty()) return;
    tracking_ = touches.front();
    trackDown(*tracking_, event);
}

void UIControl::touchesMovedWithEvent(const UITouchSet& touches, UIEvent* event) {
    if (tracking_ && touches.containsObject(tracking_)) trackMove(*tracking_, event);
}

void UIControl::touchesEndedWithEvent(const UITouchSet& touches, UIEvent* event) {
    if (tracking_ && touches.containsObject(tracking_)) {
        // This copy keeps the touch alive, because trackUp resets tracking_ while still using its
        // reference.
        auto t = tracking_;
        trackUp(*t, event);
    }
}

void UIControl::touchesCancelledWithEvent(const UITouchSet& touches, UIEvent* event) {
    if (tracking_ && touches.containsObject(tracking_)) trackCancel(event);
}

void UIControl::simulateTouchDown() {
    if (!enabled_ || tracking_) return;
    auto touch = std::make_shared<UITouch>();
    CGPoint mid{CGRectGetMidX(bounds()), CGRectGetMidY(bounds())};
    // The point is stored converted to the null view's coordinates, since trackUp later maps it
    // back through locationInView.
    touch->placeAt(convertPointToView(mid, nullptr));
    tracking_ = touch;
    trackDown(*touch, nullptr);
}

void UIControl::simulateTouchUp(bool inside) {
    if (!tracking_) return;
    auto t = tracking_;
    CGPoint p = inside ? CGPoint{CGRectGetMidX(bounds()), CGRectGetMidY(bounds())}
                       : CGPoint{CGRectGetMaxX(bounds()) + kTouchInsideMargin + 1, CGRectGetMidY(bounds())};
    t->moveTo(convertPointToView(p, nullptr));
    t->setPhase(UITouchPhase::Ended);
    trackUp(*t, nullptr);
}

void UIControl::simulateTouchCancel() {
    if (tracking_) trackCancel(nullptr);
}

// On a disabled control the first call tracks nothing and the second returns early, so no event is
// sent. If a touch is already tracked, that touch is the one lifted.
void UIControl::simulateTap() {
    simulateTouchDown();
    simulateTouchUp(true);
}

}  // namespace zr::ui
