// GestureEngine: the touch classification shared by every multi-touch surface of the app.
// One record per finger; taps, double, long, two- and three-finger taps; one- to four-finger
// drags with acceleration and drag-to-macro modes; pinch; the application switcher; drags with
// a held button and drag lock; cancel and clear; tracking and scrolling momentum.
//
// A surface is a subclass: it hands its own `GestureConstants` to the constructor and
// overrides the hooks (click zones, finger halos, the neighbours whose momentum a touch
// stops, and, for surfaces that never move the pointer, the step operations). The default
// outputs are those of the trackpad surface: pointer moves, scrolls and actions are queued on
// the view's serial operation queue and sent through the application delegate's connection,
// fetched when each block runs; button presses and releases and the switcher's keys are sent
// on the calling thread. A surface whose constants turn `pointer` off (the gesture pad) never
// moves the pointer, scrolls or clicks: every drag goes through the drag-to-macro buffers (with
// a window, a single action per axis and reversed directions when asked), and a gesture
// without an action sends nothing.
//
// Threads:
//  * Touch handling, delayed performs (taps, long tap, end of a drag, end of the switcher)
//    and the setters run on the main thread (checked at the entry points).
//  * Queued sends run one at a time in the order queued on the view's operation queue
//    (`Shared::queue`): no move, scroll or action overtakes one queued before it.
//  * Momentum loops run on detached threads, at most one per kind: a new start supersedes the
//    running loop (generation counters), a touch-down stops both (atomic flags). Each step
//    waits until its sends have run before sleeping through the platform clock, so a glide
//    never queues faster than the connection sends (and virtual-time tests see each step at
//    its own time). A loop holds the view only during a step; `Shared` outlives the view.
//  * `stepMutex_` guards the drag-to-macro buffers and the 23 actions, which the steps of the
//    momentum threads read and change.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/OperationQueue.h"
#include "platform/Value.h"
#include "remote/RemoteConnection.h"
#include "ui/UIView.h"

namespace zr {

/// The numbers of one surface's classification. `trackpad()` gives the trackpad surface's
/// table; the other surfaces start from it and change what differs.
struct GestureConstants {
    double tapDistance = 12;              ///< a tap stays strictly closer to its touch-down point
    double tapTime = 0.2;                 ///< ... and lifts strictly sooner (s)
    double singleTapWait = 0.25;          ///< wait for a second tap before a single tap is sent (s)
    double longTapDelay = 1.5;            ///< one finger held without any move event (s)
    double twoFingerTapWindow = 0.1;      ///< second finger of a two-finger tap lifted within (s)
    double threeFingerTapWindow = 0.2;    ///< last finger of a three-finger tap lifted within (s)
    double clickPause = 0.05;             ///< between button down and up of a click (s)
    int movingFromEvent = 2;              ///< a finger counts as moving from this move event on
    double pinchStartGap = 3.0;           ///< gap change in one event that starts a pinch
    int pinchStep = 45;                   ///< an action when the accumulated change exceeds this
    double acceleration = 0.1;            ///< quadratic term factor (times the tracking speed)
    double zorvoPcAcceleration = 0.6;     ///< ... times this for the ZorvoVNC server on a PC
    double oneFingerMacroDistance = 75;   ///< drag-to-macro step: this / tracking speed
    double twoFingerMacroDistance = 150;  ///< two-finger drag-to-macro step: this / scrolling speed
    int swipeThreshold = 51;              ///< three- and four-finger drags fire from here ...
    int swipeWindow = 999;                ///< ... to here
    int swipeSentinel = 5000;             ///< a fired axis is parked here for the rest of the gesture
    double dragReleaseDelay = 0.7;        ///< held button released after the lift (s)
    double clearReleaseDelay = 0.5;       ///< held button and switch modifier after clearAllTouches (s)
    double switcherReleaseDelay = 1.5;    ///< switch modifier released after the last lift (s)
    // Speeds are kept in these ranges, so steps are never 0 or infinite.
    float minTrackingSpeed = 0.1f, maxTrackingSpeed = 20.0f;
    float minScrollingSpeed = 0.1f, maxScrollingSpeed = 20.0f;
    // Momentum.
    double trackingSpeedLimit = 25;   ///< start step capped on the larger axis
    double trackingDecayBase = 0.93;  ///< decay per step: base + tracking speed x per-speed
    double trackingDecayPerSpeed = 0.06 / 5.0;
    double trackingMacroDecay = 0.75;  ///< decay per step in drag-to-macro mode
    double trackingStepInterval = 0.008;
    double trackingStop = 1.0;         ///< both components below this: stop
    double scrollingDecayBase = 0.89;  ///< decay per step: base + scrolling speed x per-speed
    double scrollingDecayPerSpeed = 0.1 / 9.0;
    double scrollingMacroDecay = 0.8;
    double scrollingStop = 4.0;  ///< remaining speed at or below this: stop
    double maxDecay = 0.99;      ///< every decay factor is kept at or below this (no runaway)
    double trackingMacroDecayMac = 0.75;  ///< drag-to-macro decay when the computer is a Mac
    // Surfaces that only fire actions (the gesture pad) turn these.
    bool pointer = true;  ///< false: no pointer, scroll, click or switcher where a gesture has no action
    int dragWindow = std::numeric_limits<int>::max();  ///< a drag-to-macro buffer fires up to here
    int singleActionPark = 50000;                      ///< single action: a fired axis waits here, past the window

    static GestureConstants trackpad() { return {}; }
};

/// The 23 gesture actions (`MacroString`s). nullopt = not set; an empty string is set and
/// runs an empty action (the tests that look for a non-empty text say so).
struct GestureActions {
    std::optional<std::string> oneFingerTap, oneFingerLongTap, oneFingerDoubleTap;
    std::optional<std::string> oneFingerDragUp, oneFingerDragDown, oneFingerDragLeft, oneFingerDragRight;
    std::optional<std::string> twoFingerTap;
    std::optional<std::string> twoFingerDragUp, twoFingerDragDown, twoFingerDragLeft, twoFingerDragRight;
    std::optional<std::string> twoFingerPinch, twoFingerUnpinch;
    std::optional<std::string> threeFingerTap;
    std::optional<std::string> threeFingerDragUp, threeFingerDragDown, threeFingerDragLeft, threeFingerDragRight;
    std::optional<std::string> fourFingerDragUp, fourFingerDragDown, fourFingerDragLeft, fourFingerDragRight;

    bool oneFingerDragToMacro() const {
        return oneFingerDragUp && oneFingerDragDown && oneFingerDragLeft && oneFingerDragRight;
    }
    bool twoFingerDragToMacro() const {
        return twoFingerDragUp && twoFingerDragDown && twoFingerDragLeft && twoFingerDragRight;
    }
};

/// `gestureState`.
enum GestureState : int {
    kGestureNone = 0,
    kGestureOneFingerDrag = 1,
    kGestureTwoFingerDrag = 2,
    kGesturePinch = 3,
    kGestureThreeFingerDrag = 4,
    kGestureFourFingerDrag = 5,
    kGestureLongTap = 6,
};

class GestureEngine : public ui::UIView {
public:
    GestureEngine(ui::CGRect frame, GestureConstants constants);
    /// Cancels queued sends and, unlike the phone, releases a held button and the switch
    /// modifier, so nothing stays pressed on the computer once the surface is gone. Normally
    /// runs on the main thread; a momentum step may be the last owner, then it runs there.
    ~GestureEngine() override;

    const GestureConstants& constants() const { return constants_; }

    // --- properties (main thread) ---
    float trackingSpeed() const { return shared_->trackingSpeed.load(); }
    /// Kept within the constants' range (a value that is not finite gives the lower end).
    virtual void setTrackingSpeed(float speed);
    float scrollingSpeed() const { return shared_->scrollingSpeed.load(); }
    virtual void setScrollingSpeed(float speed);
    bool dragLock() const { return dragLock_; }
    void setDragLock(bool on) { dragLock_ = on; }
    bool useScrollingMomentum() const { return useScrollingMomentum_; }
    void setUseScrollingMomentum(bool on) { useScrollingMomentum_ = on; }
    bool useTrackingMomentum() const { return useTrackingMomentum_; }
    void setUseTrackingMomentum(bool on) { useTrackingMomentum_ = on; }
    bool reverseScrolling() const { return shared_->reverseScrolling.load(); }
    void setReverseScrolling(bool on) { shared_->reverseScrolling = on; }
    /// Swaps up with down and left with right in every drag action (drag-to-macro steps and
    /// three- and four-finger drags; not the momentum's scroll actions).
    bool reverseGestures() const { return shared_->reverseGestures.load(); }
    void setReverseGestures(bool on) { shared_->reverseGestures = on; }
    /// A one- or two-finger drag-to-macro fires each axis at most once per gesture.
    bool singleAction() const { return shared_->singleAction.load(); }
    void setSingleAction(bool on) { shared_->singleAction = on; }
    /// The 23 actions at once (main thread); the trackpad screen sets them from the settings.
    GestureActions actions() const;
    void setActions(GestureActions actions);

    // --- state, for the owner and for tests ---
    int gestureState() const { return gestureState_; }
    int numTrackTouches() const { return numTrackTouches_; }
    bool lButtonDown() const { return lButtonDown_; }
    bool rButtonDown() const { return rButtonDown_; }
    bool isDragging() const { return isDragging_; }
    bool inTabSwitching() const { return inTabSwitching_; }
    bool inMomentumScrolling() const { return shared_->inMomentumScrolling.load(); }
    bool inMomentumTracking() const { return shared_->inMomentumTracking.load(); }
    float lastDx() const { return lastDx_; }
    float lastDy() const { return lastDy_; }
    float lastDh() const { return lastDh_; }
    float lastDv() const { return lastDv_; }
    std::size_t touchRecordCount() const { return records_.size(); }
    /// The serial queue of this view's sends.
    platform::OperationQueue& operationQueue() { return shared_->queue; }
    /// Momentum loops that have not ended yet (a superseded loop ends at its next wake-up).
    int momentumLoopsRunning() const { return shared_->loopsRunning.load(); }

    // --- operations ---
    /// Releases both buttons and the switch modifier, zeroes counters, buffers and times,
    /// clears the button, drag, switcher and momentum flags. No screen calls it.
    void reset();
    /// The computer's buttons (a surface that never clicks makes them do nothing).
    virtual void pressLButton();
    virtual void pressRButton();
    virtual void releaseLButton();
    virtual void releaseRButton();
    /// Queues the action on the operation queue.
    void doMacro(const std::string& macro);
    /// Queues a scroll; the block applies `reverseScrolling` as it stands when it runs.
    void scrollMouse(double h, double v);
    /// One pointer step (or a drag-to-macro step). Also called by the tracking momentum.
    virtual void doOneFingerDragByXAndY(int x, int y);
    /// One scroll step (or a two-finger drag-to-macro step).
    virtual void doTwoFingerDragByXAndY(int x, int y);
    void processTap();
    void processLongTap();
    void processDoubleTap();
    void processTwoFingerTap();
    void processThreeFingerTap();
    void endDragging();
    void endTabSwitching();
    /// Forgets every finger (releasing what they hold); the owner calls it when it disappears.
    void clearAllTouches();
    bool isTap(const ui::UITouch& touch) const;
    /// Distance between the touches now minus at their previous locations.
    double deltaFingerGapBetweenAnd(const ui::UITouch& a, const ui::UITouch& b) const;

    // --- momentum: what the loop threads run ---
    /// Glides on the calling thread while `inMomentumTracking` holds (a lift after a one-finger
    /// drag sets it and runs this on a thread of its own). Record "dx", "dy": the last pointer
    /// step at the lift.
    void doTrackingMomentum(const platform::Value& record);
    /// The same for `inMomentumScrolling`; record "dh", "dv": the last scroll step at the lift.
    void doScrollingMomentum(const platform::Value& record);

    // --- touches ---
    void touchesBeganWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override;
    void touchesMovedWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override;
    void touchesEndedWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override;
    void touchesCancelledWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override;

protected:
    // --- hooks of a surface ---
    /// Whether touches may claim click zones now (the trackpad: its button strip is shown).
    virtual bool clickZonesActive() const { return false; }
    virtual bool isInLButtonZone(ui::CGPoint) const { return false; }
    virtual bool isInRButtonZone(ui::CGPoint) const { return false; }
    /// A button went down or up: show it.
    virtual void showButtonState(bool /*left*/, bool /*down*/) {}
    /// The view that marks a tracking finger at `point`, already added to the tree; null = none.
    virtual ui::UIViewPtr makeHalo(ui::CGPoint) { return nullptr; }
    /// Where a finger's halo sits relative to the finger.
    virtual ui::CGPoint haloCenterForTouchAt(ui::CGPoint p) const { return p; }
    /// A touch-down: neighbouring views stop their own momentum.
    virtual void stopNeighbourMomentum() {}
    /// clearAllTouches: neighbouring views forget their touches.
    virtual void clearNeighbourTouches() {}
    /// A one-finger drag step was taken for `touch` (lastDx/lastDy hold it).
    virtual void oneFingerDragStepped(const ui::UITouch& touch) { (void)touch; }
    /// No tracking finger is left: the last one lifted or was cancelled, or clearAllTouches.
    virtual void fingersGone() {}
    /// The drag-to-macro step of one- or two-finger drags, in points of the drag buffer.
    virtual int dragThreshold(bool twoFingers) const;
    /// Queues the action of `action` when it is set.
    void runAction(std::optional<std::string> GestureActions::*action);

    /// The connection, fetched from the application delegate at each use (null when none).
    static std::shared_ptr<RemoteConnection> connection();
    /// Puts every field into its start state (speeds 1.0, switches off, counters 0).
    void resetToStartState();

private:
    /// Forgets the gesture under way: touch count, release times and the step buffers.
    void clearGestureProgress();
    /// No tracking finger is left after a cancel or a clear: the gesture state, the pending
    /// long tap and the tap release times go (the switcher and a held drag end on their own).
    void forgetGesture();
    struct TouchRecord {
        const ui::UITouch* touch = nullptr;  ///< the key: the finger's touch object
        ui::CGPoint down;                    ///< "x_coord", "y_coord"
        double timestamp = 0;
        int moved = 0;
        bool lButtonDown = false;
        bool inLButtonZone = false;
        bool inRButtonZone = false;
        ui::UIViewPtr halo;  ///< "view"
    };
    /// What the queued blocks and the momentum threads share with the view; outlives it.
    struct Shared {
        platform::OperationQueue queue{"GestureEngine"};
        std::atomic<bool> inMomentumTracking{false};
        std::atomic<bool> inMomentumScrolling{false};
        std::atomic<bool> reverseScrolling{false};
        std::atomic<bool> reverseGestures{false};
        std::atomic<bool> singleAction{false};
        std::atomic<float> trackingSpeed{1.0f};
        std::atomic<float> scrollingSpeed{1.0f};
        std::atomic<std::uint64_t> trackingGeneration{0};
        std::atomic<std::uint64_t> scrollingGeneration{0};
        std::atomic<int> loopsRunning{0};
    };
    enum class Switcher { None, Forwards, Backwards };
    struct SwipeDirection {
        std::optional<std::string> GestureActions::*action;
        Switcher switcher;
    };

    TouchRecord* recordFor(const ui::UITouch* touch);
    void removeRecord(const ui::UITouch* touch);
    void processDrag(const ui::UITouch& touch);
    void processTwoFingerDrag(const std::vector<const ui::UITouch*>& moving);
    void processPinch(const std::vector<const ui::UITouch*>& moving);
    void processThreeFingerDrag(const std::vector<const ui::UITouch*>& moving);
    void processFourFingerDrag(const std::vector<const ui::UITouch*>& moving);
    void swipeStep(const std::vector<const ui::UITouch*>& moving, int& vBuffer, int& hBuffer,
                   const SwipeDirection (&directions)[4]);
    void fireSwipe(const SwipeDirection& direction);
    void switcherStep(Switcher direction);
    std::string switchModifier() const;
    void classifyTaps(const std::vector<const ui::UITouch*>& liftedTracking);
    void click(bool left);
    void performLater(const char* selector, double delay, void (GestureEngine::*operation)());
    void cancelPerform(const char* selector);
    void startTrackingMomentum();
    void startScrollingMomentum();
    static void trackingLoop(const std::weak_ptr<GestureEngine>& weak, const std::shared_ptr<Shared>& shared,
                             std::uint64_t generation, const platform::Value& record);
    static void scrollingLoop(const std::weak_ptr<GestureEngine>& weak, const std::shared_ptr<Shared>& shared,
                              std::uint64_t generation, const platform::Value& record);

    const GestureConstants constants_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();

    // Main thread only (checked at the entry points).
    int numTrackTouches_ = 0;
    double firstReleaseTime_ = 0;
    double threeReleaseTime_ = 0;
    int vScrollBuffer3_ = 0, hScrollBuffer3_ = 0;
    int vScrollBuffer4_ = 0, hScrollBuffer4_ = 0;
    int deltaDist_ = 0;
    int gestureState_ = kGestureNone;
    std::vector<TouchRecord> records_;  ///< `beganTouches`, in touch-down order
    bool lButtonDown_ = false, rButtonDown_ = false;
    bool isDragging_ = false;
    bool inTabSwitching_ = false;
    bool dragLock_ = false;
    bool useScrollingMomentum_ = false, useTrackingMomentum_ = false;
    float lastDx_ = 0, lastDy_ = 0, lastDh_ = 0, lastDv_ = 0;

    // Guarded by stepMutex_ (momentum steps read and change them too).
    mutable std::mutex stepMutex_;
    GestureActions actions_;
    int vDragBuffer_ = 0, hDragBuffer_ = 0;
    int vScrollBuffer_ = 0, hScrollBuffer_ = 0;
};

}  // namespace zr
