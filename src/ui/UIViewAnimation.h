// Animations, headless: the begin/commit and block forms of the platform's
// view animations, and view transitions.
//
// Model values take their final values at once: the animation block runs
// inside the call (and between begin and commit the setters apply directly).
// What an animation would show on screen is not simulated; instead every
// animation is recorded (name, duration, delay, options, curve, transition,
// view, start time) so tests can assert "a flip from the right over 0.5 s".
// Completion blocks and did-stop callbacks run on the main run loop when
// delay + duration has passed on the clock (a zero total: on the next pass,
// never inside the call), so they fire in time order - and, for equal times,
// in the order the animations were committed.
//
// Main thread only, like the views they change.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace zr::ui {

class UIView;

enum class UIViewAnimationCurve { EaseInOut = 0, EaseIn, EaseOut, Linear };

enum class UIViewAnimationTransition { None = 0, FlipFromLeft, FlipFromRight, CurlUp, CurlDown };

// Bits of the `options` of the block forms.
enum UIViewAnimationOptions : unsigned {
    UIViewAnimationOptionLayoutSubviews = 1 << 0,
    UIViewAnimationOptionAllowUserInteraction = 1 << 1,
    UIViewAnimationOptionBeginFromCurrentState = 1 << 2,
    UIViewAnimationOptionRepeat = 1 << 3,
    UIViewAnimationOptionAutoreverse = 1 << 4,
    UIViewAnimationOptionCurveEaseInOut = 0 << 16,
    UIViewAnimationOptionCurveEaseIn = 1 << 16,
    UIViewAnimationOptionCurveEaseOut = 2 << 16,
    UIViewAnimationOptionCurveLinear = 3 << 16,
    UIViewAnimationOptionTransitionNone = 0 << 20,
    UIViewAnimationOptionTransitionFlipFromLeft = 1 << 20,
    UIViewAnimationOptionTransitionFlipFromRight = 2 << 20,
    UIViewAnimationOptionTransitionCurlUp = 3 << 20,
    UIViewAnimationOptionTransitionCurlDown = 4 << 20,
};

// One recorded animation.
struct UIViewAnimationRecord {
    std::string name;  // begin/commit context name; "" for the block forms
    double duration = 0;
    double delay = 0;
    unsigned options = 0;
    UIViewAnimationCurve curve = UIViewAnimationCurve::EaseInOut;
    UIViewAnimationTransition transition = UIViewAnimationTransition::None;
    bool beginsFromCurrentState = false;
    std::weak_ptr<UIView> view;            // the transition's view, if any
    platform::TimeInterval startTime = 0;  // clock seconds at commit
    bool finished = false;                 // set once its completion has run
};

// The platform's class methods of UIView for animations.
class UIViewAnimation {
public:
    using Animations = std::function<void()>;
    using Completion = std::function<void(bool finished)>;
    using DidStop = std::function<void(const std::string& name, bool finished)>;

    // Default duration of a begin/commit animation (as on the platform).
    static constexpr double kDefaultDuration = 0.2;

    static void beginAnimationsContext(std::string name);
    static void setAnimationDuration(double seconds);
    static void setAnimationDelay(double seconds);
    static void setAnimationCurve(UIViewAnimationCurve curve);
    static void setAnimationBeginsFromCurrentState(bool b);
    static void setAnimationTransitionForViewCache(UIViewAnimationTransition t, const std::shared_ptr<UIView>& view,
                                                   bool cache);
    // The platform's animation delegate and did-stop selector, as one callback.
    static void setAnimationDidStopCallback(DidStop callback);
    // Ends the innermost begin; an outer one still open takes the inner one
    // with it (nested begins commit with the outermost commit). A commit
    // without a begin is ignored.
    static void commitAnimations();
    static bool isInsideAnimationBlock();

    static void animateWithDurationAnimations(double duration, Animations animations);
    static void animateWithDurationAnimationsCompletion(double duration, Animations animations, Completion completion);
    static void animateWithDurationDelayOptionsAnimationsCompletion(double duration, double delay, unsigned options,
                                                                    Animations animations, Completion completion);
    static void transitionWithViewDurationOptionsAnimationsCompletion(const std::shared_ptr<UIView>& view,
                                                                      double duration, unsigned options,
                                                                      Animations animations, Completion completion);

    // For tests and the controllers that record their transitions.
    static const std::vector<UIViewAnimationRecord>& recordedAnimations();
    static void record(UIViewAnimationRecord record, Completion completion);
    // Forgets the records (completions still pending will still run).
    static void clearRecordedAnimations();
};

}  // namespace zr::ui
