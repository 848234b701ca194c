// Touch scripts: fingers, phases, points and times that a test (or the
// device simulator) plays into a window, or straight into one view.
//
// Tap counts: a touch-down within `doubleTapInterval` seconds of the
// previous tap's lift and within `doubleTapDistance` points of it counts one
// more than that tap; a touch that moved further than `doubleTapDistance`
// from its touch-down is not a tap (the next one counts 1 again).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ui/Geometry.h"
#include "ui/UITouch.h"

namespace zr::ui {

class UIView;

// One finger's step: `time` is seconds from the start of the script;
// `tapCount` 0 lets the receiver count taps itself. A Stationary step only
// marks the finger as part of the event (every finger down is).
struct TouchStep {
    int finger = 0;
    UITouchPhase phase = UITouchPhase::Began;
    CGPoint point;
    double time = 0;
    unsigned tapCount = 0;
};

struct TouchSettings {
    double doubleTapInterval = 0.35;
    CGFloat doubleTapDistance = 45;
};
// The process-wide thresholds (tests may change them).
TouchSettings& touchSettings();

class TapCounter {
public:
    unsigned countAt(CGPoint point, double now) const;
    // A finger lifted at `liftPoint` after touching down at `downPoint`.
    void lifted(CGPoint downPoint, CGPoint liftPoint, double now, unsigned tapCount);
    void reset() { last_.reset(); }

private:
    struct LastTap {
        double liftTime;
        CGPoint point;
        unsigned count;
    };
    std::optional<LastTap> last_;
};

// The fingers down on a window (or a driver): touches by finger, in
// touch-down order, with tap counting. Shared by the window and TouchDriver.
class TouchTracker {
public:
    struct Finger {
        std::shared_ptr<UITouch> touch;
        CGPoint downPoint;  // as stored in the touch
        bool viewSawBegin = false;
    };
    // Makes the touch of a new finger ready for delivery (binds its view,
    // recognisers...). Called with the touch placed, phased, timed and counted.
    using Configure = std::function<void(UITouch& touch, const TouchStep& step)>;

    // Applies one event's steps and returns the touches that changed, in step
    // order. `toStored` maps a step's point to the stored (window or root)
    // coordinates. Steps for fingers that are not down, a second touch-down
    // of a finger that is, and repeated fingers are ignored; fingers not in the
    // event become stationary (previous location == location).
    UITouchSet apply(const std::vector<TouchStep>& steps, double now, const std::function<CGPoint(CGPoint)>& toStored,
                     const Configure& configure);
    // Lifted and cancelled fingers leave; a lift near its touch-down counts as a tap.
    void retire(const UITouchSet& changed, double now);
    void clear();
    Finger* find(const UITouch* touch);
    std::shared_ptr<UITouch> touchForFinger(int finger) const;
    std::vector<TouchStep> cancelSteps() const;
    const UITouchSet& active() const { return active_; }

private:
    std::map<int, Finger> fingers_;
    UITouchSet active_;
    TapCounter taps_;
};

// One call per view and phase (began, moved, ended, cancelled), views in the
// order their touches came; touches whose delivery is stopped are left out.
// Marks in `tracker` the touches whose view has seen them begin.
void deliverTouchesToViews(const UITouchSet& changed, UIEvent& event, TouchTracker* tracker);

// Plays `steps`: consecutive steps with the same time form one event, sent
// with `sendEvent`; before each event the main run loop advances to that
// time (so timers and delayed performs due on the way fire in order).
void playTouchSteps(const std::vector<TouchStep>& steps,
                    const std::function<void(const std::vector<TouchStep>&)>& sendEvent);

// Sends touches straight to one view, without a window, hit-testing or
// gesture recognisers, for tests of a touch-handling view: every finger is
// bound to the view, points are in the view's coordinates, `allTouches`
// holds the driver's fingers; phases, timestamps, previous locations and tap
// counts are as in a window.
class TouchDriver {
public:
    explicit TouchDriver(std::shared_ptr<UIView> view) : view_(std::move(view)) {}

    void sendTouchSteps(const std::vector<TouchStep>& steps);
    void playTouchScript(const std::vector<TouchStep>& steps);
    void cancelAllTouches();
    std::shared_ptr<UITouch> touchForFinger(int finger) const { return tracker_.touchForFinger(finger); }

private:
    std::shared_ptr<UIView> view_;
    TouchTracker tracker_;
};

}  // namespace zr::ui
