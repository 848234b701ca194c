// Controls: target-action per event, tracking of one finger, and the
// enabled / selected / highlighted state.
//
// Touch rules (as on the platform): touch-down highlights; moving keeps the
// highlight while the finger is "inside" (the bounds grown by
// kTouchInsideMargin points on each side) and sends drag-inside /
// drag-outside, plus drag-enter / drag-exit when crossing; the lift sends
// touch-up-inside or touch-up-outside by the same rule; a cancelled touch
// sends touch-cancel. A disabled control takes no touches.
#pragma once

#include <functional>
#include <string>

#include "ui/TargetAction.h"
#include "ui/UIView.h"

namespace zr::ui {

class UIGestureRecognizer;

enum UIControlEvents : unsigned {
    UIControlEventTouchDown = 1u << 0,
    UIControlEventTouchDownRepeat = 1u << 1,
    UIControlEventTouchDragInside = 1u << 2,
    UIControlEventTouchDragOutside = 1u << 3,
    UIControlEventTouchDragEnter = 1u << 4,
    UIControlEventTouchDragExit = 1u << 5,
    UIControlEventTouchUpInside = 1u << 6,
    UIControlEventTouchUpOutside = 1u << 7,
    UIControlEventTouchCancel = 1u << 8,
    UIControlEventValueChanged = 1u << 12,
    UIControlEventEditingDidBegin = 1u << 16,
    UIControlEventEditingChanged = 1u << 17,
    UIControlEventEditingDidEnd = 1u << 18,
    UIControlEventEditingDidEndOnExit = 1u << 19,
    UIControlEventAllTouchEvents = 0x00000FFFu,
    UIControlEventAllEditingEvents = 0x000F0000u,
    UIControlEventAllEvents = 0xFFFFFFFFu,
};

enum UIControlState : unsigned {
    UIControlStateNormal = 0,
    UIControlStateHighlighted = 1u << 0,
    UIControlStateDisabled = 1u << 1,
    UIControlStateSelected = 1u << 2,
};

enum class UIControlContentHorizontalAlignment { Center = 0, Left, Right, Fill };
enum class UIControlContentVerticalAlignment { Center = 0, Top, Bottom, Fill };

class UIControl : public UIView {
public:
    using Action = std::function<void(UIControl& sender, UIEvent* event)>;
    static constexpr CGFloat kTouchInsideMargin = 70;

    explicit UIControl(CGRect frame = CGRectZero);

    // -addTarget:action:forControlEvents:. The target is held weakly.
    void addTargetActionForControlEvents(platform::Target target, std::string selector, Action action,
                                         unsigned controlEvents);
    // -removeTarget:action:forControlEvents:; a null target and an empty
    // selector remove every action for those events.
    void removeTargetActionForControlEvents(const platform::Target& target, std::string_view selector,
                                            unsigned controlEvents);
    unsigned allControlEvents() const { return actions_.allEvents(); }
    std::vector<std::string> actionsForControlEvent(unsigned controlEvent) const {
        return actions_.selectorsFor(controlEvent);
    }
    virtual void sendActionsForControlEvents(unsigned controlEvents, UIEvent* event = nullptr);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    unsigned state() const;
    UIControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(UIControlContentHorizontalAlignment a) { hAlign_ = a; setNeedsDisplay(); }
    UIControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(UIControlContentVerticalAlignment a) { vAlign_ = a; setNeedsDisplay(); }

    // Whether `recognizer`, attached to an ancestor, would take this
    // control's own gesture (then it does not begin).
    virtual bool preventsRecognitionBy(const UIGestureRecognizer& recognizer) const {
        (void)recognizer;
        return false;
    }

    bool isTracking() const { return tracking_ != nullptr; }
    bool isTouchInside() const { return touchInside_; }

    // Tracking hooks for subclasses (sliders, switches).
    virtual bool beginTrackingWithTouchWithEvent(UITouch& touch, UIEvent* event);
    virtual bool continueTrackingWithTouchWithEvent(UITouch& touch, UIEvent* event);
    virtual void endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event);
    virtual void cancelTrackingWithEvent(UIEvent* event);

    void touchesBeganWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesMovedWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesEndedWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelledWithEvent(const UITouchSet& touches, UIEvent* event) override;

    // --- Test API: a finger on the control without a window ---
    // Down and up inside (touch-down, touch-up-inside).
    void simulateTap();
    void simulateTouchDown();
    // Lift inside or outside.
    void simulateTouchUp(bool inside);
    void simulateTouchCancel();

protected:
    bool pointIsInside(CGPoint p) const;
    // A tap recogniser for one tap of one finger.
    static bool isSingleTapRecognizer(const UIGestureRecognizer& recognizer);
    // Whether the current touch was accepted by beginTrackingWithTouchWithEvent.
    bool isTrackingAccepted() const { return tracking_ && trackingAccepted_; }

private:
    void trackDown(UITouch& touch, UIEvent* event);
    void trackMove(UITouch& touch, UIEvent* event);
    void trackUp(UITouch& touch, UIEvent* event);
    void trackCancel(UIEvent* event);

    TargetActionList<UIControl&, UIEvent*> actions_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    UIControlContentHorizontalAlignment hAlign_ = UIControlContentHorizontalAlignment::Center;
    UIControlContentVerticalAlignment vAlign_ = UIControlContentVerticalAlignment::Center;
    std::shared_ptr<UITouch> tracking_;
    bool trackingAccepted_ = false;
    bool touchInside_ = false;
};

}  // namespace zr::ui
