// Gesture recognisers: tap, long press, swipe and pan, with the platform's
// state machine and arbitration.
//
// States: Possible until a recogniser decides; a discrete one (tap, swipe)
// goes to Recognized (== Ended) or Failed; a continuous one (long press,
// pan) goes Began, Changed..., then Ended or Cancelled (or Failed before it
// began). Each transition to Began, Changed, Ended/Recognized or Cancelled
// calls the target-actions.
//
// Arbitration (when a recogniser wants to begin or recognise):
//  - it must be enabled and its `shouldBegin` (delegate
//    `gestureRecognizerShouldBegin`) must agree, else it fails; a control
//    under the touch that has the same gesture as its own action (a
//    button's or switch's single tap, a slider's drag) makes a recogniser of
//    an ancestor fail, so the control's action runs instead;
//  - recognisers are exclusive: while a related recogniser (sharing a touch,
//    or attached to the same view or one on the same ancestor line) has
//    begun or recognised, it fails, and when it wins, related recognisers
//    still possible fail - unless a delegate allows them together
//    (`gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer`);
//  - with `requireGestureRecognizerToFail`, it waits while the other is
//    still possible, fails if the other recognises, and goes ahead once the
//    other has failed;
//  - when it wins and `cancelsTouchesInView` is YES, the views its touches
//    were delivered to receive `touchesCancelled`, and get none of those
//    touches afterwards.
// Timed decisions (long press duration, waiting for a further tap, swipe
// time limit) are delayed performs on the main run loop, so they follow the
// virtual clock in tests.
//
// Tests drive screens either with touch scripts through the window, or
// directly with `simulateState` (and `simulateLocation`,
// `setTranslationInView`) which set the state and call the actions without
// arbitration.
#pragma once

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Geometry.h"
#include "ui/TargetAction.h"
#include "ui/UITouch.h"

namespace zr::ui {

class UIView;
class UIWindow;
class UIGestureRecognizer;

enum class UIGestureRecognizerState {
    Possible = 0,
    Began,
    Changed,
    Ended,
    Cancelled,
    Failed,
    Recognized = Ended,
};

class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
        (void)recognizer;
        return true;
    }
    virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer& recognizer,
                                                                                     UIGestureRecognizer& other) {
        (void)recognizer;
        (void)other;
        return false;
    }
    virtual bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch) {
        (void)recognizer;
        (void)touch;
        return true;
    }
};

class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
public:
    using Action = std::function<void(UIGestureRecognizer&)>;

    UIGestureRecognizer() = default;
    UIGestureRecognizer(const UIGestureRecognizer&) = delete;
    UIGestureRecognizer& operator=(const UIGestureRecognizer&) = delete;
    virtual ~UIGestureRecognizer();

    template <class T = UIGestureRecognizer>
    static std::shared_ptr<T> create() {
        return std::make_shared<T>();
    }

    void addTargetAction(platform::Target target, std::string selector, Action action);
    // Null target: any target; empty selector: any action.
    void removeTargetAction(const platform::Target& target, std::string_view selector);

    UIGestureRecognizerState state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    // Disabling a recogniser that has begun cancels it; a possible one fails.
    void setEnabled(bool enabled);
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    const std::weak_ptr<UIGestureRecognizerDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<UIGestureRecognizerDelegate> d) { delegate_ = std::move(d); }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
    // Stored; touches are never delayed.
    bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
    void setDelaysTouchesBegan(bool d) { delaysTouchesBegan_ = d; }
    bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
    void setDelaysTouchesEnded(bool d) { delaysTouchesEnded_ = d; }
    void requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other);

    // The centroid of the recogniser's touches (the last one known after
    // they lifted), in `view`'s coordinates (null: the window's).
    virtual CGPoint locationInView(const UIView* view) const;
    std::size_t numberOfTouches() const { return touches_.size(); }
    CGPoint locationOfTouchInView(std::size_t index, const UIView* view) const;
    // The time of the last touch event it heard (the event's timestamp, clock seconds): what
    // measures a gesture's pace (a pan's speed, a rest before the lift), rather than the clock,
    // which a busy machine can put ahead of the fingers' own time.
    double lastTouchTime() const { return lastTouchTime_; }

    // --- Direct drive for tests ---
    // Sets the state and calls the actions (for Began, Changed, Ended and
    // Cancelled), without arbitration and without touches, at the clock's time.
    void simulateState(UIGestureRecognizerState state);
    // The location reported while simulating, in the recogniser's view's coordinates.
    void simulateLocation(CGPoint pointInView);

    // --- Used by the window ---
    void setView(const std::shared_ptr<UIView>& view) { view_ = view; }
    // Asked as a finger touches down within this recogniser's view, before any recogniser hears
    // of it: whether the finger is this recogniser's to take (a scroll view's drag while its
    // content moves). Then no view hears of that finger, nor any recogniser of the views under
    // this one; this view's recognisers and its ancestors' still do.
    virtual bool takesTouchFromSubviews() const { return false; }
    void handleTouches(UITouchPhase phase, const UITouchSet& touches, UIEvent* event);
    // Finished (ended, cancelled or failed), holding no touches, not waiting.
    bool isFinished() const;
    void resetForNextGesture();

protected:
    // For subclasses: the platform's subclass interface.
    void setState(UIGestureRecognizerState state);
    virtual void touchesBeganWithEvent(const UITouchSet& touches, UIEvent* event) { (void)touches, (void)event; }
    virtual void touchesMovedWithEvent(const UITouchSet& touches, UIEvent* event) { (void)touches, (void)event; }
    virtual void touchesEndedWithEvent(const UITouchSet& touches, UIEvent* event) { (void)touches, (void)event; }
    virtual void touchesCancelledWithEvent(const UITouchSet& touches, UIEvent* event) { (void)touches, (void)event; }
    virtual void reset() {}
    virtual bool shouldBegin();

    const UITouchSet& touches() const { return touches_; }
    // Centroid of the current touches in window coordinates.
    CGPoint centroid() const;
    // A window point (or vector) in `view`'s coordinates.
    static CGPoint windowPointToView(CGPoint p, const UIView* view, const UIView* reference);
    CGPoint windowVectorToView(CGPoint v, const UIView* view) const;
    CGPoint viewVectorToWindow(CGPoint v, const UIView* view) const;

    // A timed decision on the main run loop; replaces an earlier one of the same name.
    void performAfterDelay(const std::string& name, double delay, std::function<void()> fn);
    void cancelPerform(const std::string& name);

    bool isActive() const {
        return state_ == UIGestureRecognizerState::Possible || state_ == UIGestureRecognizerState::Began ||
               state_ == UIGestureRecognizerState::Changed;
    }

    CGPoint lastLocation_{};  // window coordinates

private:
    void requestRecognition(UIGestureRecognizerState target);
    void grant(UIGestureRecognizerState target);
    void failNow();
    void afterFailed();
    void fire();
    bool related(const UIGestureRecognizer& other) const;
    bool simultaneousWith(UIGestureRecognizer& other);
    std::vector<std::shared_ptr<UIGestureRecognizer>> peers() const;
    std::shared_ptr<UIWindow> windowOf() const;
    bool requirementsBlock(bool& failed) const;

    UIGestureRecognizerState state_ = UIGestureRecognizerState::Possible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool delaysTouchesBegan_ = false;
    bool delaysTouchesEnded_ = true;
    std::weak_ptr<UIView> view_;
    std::weak_ptr<UIGestureRecognizerDelegate> delegate_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> requiredToFail_;
    TargetActionList<UIGestureRecognizer&> actions_;
    UITouchSet touches_;
    std::optional<UIGestureRecognizerState> pending_;
    bool pendingEnd_ = false;
    std::optional<CGPoint> simulatedLocation_;  // in the view's coordinates
    double lastTouchTime_ = 0;
    std::vector<std::string> performs_;
};

// Recognises `numberOfTapsRequired` taps of `numberOfTouchesRequired`
// fingers. A finger that moves more than `allowableMovement` fails it; the
// next tap must start within the window's double-tap interval of the last
// lift and within the double-tap distance of the first tap.
class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    unsigned numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(unsigned n) { tapsRequired_ = std::max(1u, n); }
    unsigned numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(unsigned n) { touchesRequired_ = std::max(1u, n); }
    static constexpr CGFloat allowableMovement = 10;

protected:
    void touchesBeganWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesMovedWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesEndedWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelledWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    unsigned tapsRequired_ = 1;
    unsigned touchesRequired_ = 1;
    unsigned taps_ = 0;
    unsigned maxTouches_ = 0;
    std::vector<std::pair<const UITouch*, CGPoint>> starts_;
    std::optional<CGPoint> firstTap_;
};

// Begins once `numberOfTouchesRequired` fingers have stayed down for
// `minimumPressDuration` seconds without moving more than
// `allowableMovement`; then Changed on every move, Ended at the lift.
class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double d) { minimumPressDuration_ = std::max(0.0, d); }
    CGFloat allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(CGFloat m) { allowableMovement_ = m; }
    unsigned numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(unsigned n) { touchesRequired_ = std::max(1u, n); }

protected:
    void touchesBeganWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesMovedWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesEndedWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelledWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    double minimumPressDuration_ = 0.5;
    CGFloat allowableMovement_ = 10;
    unsigned touchesRequired_ = 1;
    std::vector<std::pair<const UITouch*, CGPoint>> starts_;
};

enum UISwipeGestureRecognizerDirection : unsigned {
    UISwipeGestureRecognizerDirectionRight = 1 << 0,
    UISwipeGestureRecognizerDirectionLeft = 1 << 1,
    UISwipeGestureRecognizerDirectionUp = 1 << 2,
    UISwipeGestureRecognizerDirectionDown = 1 << 3,
};

// Recognises when the fingers' centroid has travelled `minimumDistance`
// points in an allowed direction, no more than half as far across it, within
// `maximumDuration` seconds of touch-down. Travel of that distance in a
// direction that is not allowed, a lift before it, or the time limit fail it.
class UISwipeGestureRecognizer : public UIGestureRecognizer {
public:
    static constexpr CGFloat minimumDistance = 50;
    static constexpr double maximumDuration = 0.5;

    unsigned direction() const { return direction_; }
    void setDirection(unsigned d) { direction_ = d; }
    unsigned numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(unsigned n) { touchesRequired_ = std::max(1u, n); }

protected:
    void touchesBeganWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesMovedWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesEndedWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelledWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    unsigned direction_ = UISwipeGestureRecognizerDirectionRight;
    unsigned touchesRequired_ = 1;
    std::optional<CGPoint> start_;
};

// Begins when the centroid of between `minimumNumberOfTouches` and
// `maximumNumberOfTouches` fingers has moved `startDistance` points. The
// translation counts from where the fingers were at the last touch-down
// before it began (movement with too few or too many fingers does not
// count); once it runs, fingers added or lifted do not make it jump.
class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    static constexpr CGFloat startDistance = 10;

    unsigned minimumNumberOfTouches() const { return minTouches_; }
    void setMinimumNumberOfTouches(unsigned n) { minTouches_ = std::max(1u, n); }
    unsigned maximumNumberOfTouches() const { return maxTouches_; }
    void setMaximumNumberOfTouches(unsigned n) { maxTouches_ = std::max(1u, n); }

    CGPoint translationInView(const UIView* view) const;
    void setTranslationInView(CGPoint translation, const UIView* view);
    // Points per second over the last move.
    CGPoint velocityInView(const UIView* view) const;

protected:
    void touchesBeganWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesMovedWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesEndedWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelledWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    void rebase(CGPoint oldCentroid, CGPoint newCentroid);
    unsigned minTouches_ = 1;
    unsigned maxTouches_ = UINT_MAX;
    std::optional<CGPoint> base_;  // window point the translation counts from
    CGPoint translation_{};        // window vector
    CGPoint velocity_{};
    double lastTime_ = 0;
};

}  // namespace zr::ui
