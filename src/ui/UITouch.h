// Touches and events.
//
// A UITouch is one finger from touch-down to lift: the same object in every
// phase, bound to the view it first hit for its whole life. Locations are
// kept in window coordinates and converted on request, so they can be read
// in any view. `timestamp` is the time of the last phase change or move
// (platform::Clock seconds).
#pragma once

#include <memory>
#include <vector>

#include "ui/Geometry.h"
#include "ui/UIResponder.h"

namespace zr::ui {

class UIGestureRecognizer;
class UIView;
class UIWindow;

enum class UITouchPhase { Began = 0, Moved, Stationary, Ended, Cancelled };

class UITouch {
public:
    UITouchPhase phase() const { return phase_; }
    double timestamp() const { return timestamp_; }
    unsigned tapCount() const { return tapCount_; }
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    std::shared_ptr<UIWindow> window() const { return window_.lock(); }
    // A null view means the window's coordinates.
    CGPoint locationInView(const UIView* view) const;
    CGPoint previousLocationInView(const UIView* view) const;
    const std::vector<std::weak_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // --- Set by the window while delivering, and by tests building touches
    // to hand directly to a view ---
    void setPhase(UITouchPhase p) { phase_ = p; }
    void setTimestamp(double t) { timestamp_ = t; }
    void setTapCount(unsigned n) { tapCount_ = n; }
    void setView(const std::shared_ptr<UIView>& v) { view_ = v; }
    void setWindow(const std::shared_ptr<UIWindow>& w) { window_ = w; }
    // Moves the finger to `p` (window coordinates); the old point becomes the previous location.
    void moveTo(CGPoint windowPoint) {
        previous_ = location_;
        location_ = windowPoint;
    }
    // Sets both points, as at touch-down.
    void placeAt(CGPoint windowPoint) { previous_ = location_ = windowPoint; }
    CGPoint windowLocation() const { return location_; }
    CGPoint windowPreviousLocation() const { return previous_; }
    void setGestureRecognizers(std::vector<std::weak_ptr<UIGestureRecognizer>> r) { recognizers_ = std::move(r); }
    // Whether touch-delivery to the view has been stopped (a recogniser
    // cancelled it in the view, or the view takes only one touch).
    bool isDeliveryStopped() const { return deliveryStopped_; }
    void setDeliveryStopped(bool s) { deliveryStopped_ = s; }

private:
    UITouchPhase phase_ = UITouchPhase::Began;
    double timestamp_ = 0;
    unsigned tapCount_ = 1;
    std::weak_ptr<UIView> view_;
    std::weak_ptr<UIWindow> window_;
    CGPoint location_;
    CGPoint previous_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> recognizers_;
    bool deliveryStopped_ = false;
};

enum class UIEventType { Touches = 0, Motion };

class UIEvent {
public:
    UIEvent(UIEventType type = UIEventType::Touches, UIEventSubtype subtype = UIEventSubtype::None, double timestamp = 0)
        : type_(type), subtype_(subtype), timestamp_(timestamp) {}

    UIEventType type() const { return type_; }
    UIEventSubtype subtype() const { return subtype_; }
    double timestamp() const { return timestamp_; }
    // Every finger on the screen, in the order they touched down.
    const UITouchSet& allTouches() const { return touches_; }
    UITouchSet touchesForView(const UIView* view) const;
    UITouchSet touchesForWindow(const UIWindow* window) const;
    UITouchSet touchesForGestureRecognizer(const UIGestureRecognizer* recognizer) const;

    void setTouches(UITouchSet touches) { touches_ = std::move(touches); }
    void setTimestamp(double t) { timestamp_ = t; }

private:
    UIEventType type_;
    UIEventSubtype subtype_;
    double timestamp_;
    UITouchSet touches_;
};

}  // namespace zr::ui
