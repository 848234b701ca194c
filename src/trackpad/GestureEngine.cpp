/*
 * Turns finger movement into pointer moves, scrolls, key presses and action strings for the
 * connected computer. The process methods claim or check gestureState_, so a drag of one kind
 * generally cannot turn into another midway, then add the movement to buffers that fire once they
 * pass a threshold. Moves, scrolls and actions go through the serial queue, while button and
 * switcher keys are sent directly. Actions and the one- and two-finger buffers are used under
 * stepMutex_, which is let go before anything is queued. Whatever is pressed is tracked in flags,
 * and the release methods, reset and the destructor rely on them.
 */
#include "trackpad/GestureEngine.h"

#include <algorithm>
#include <cmath>

#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "trackpad/GestureEngineMath.h"
#include "ui/UITouch.h"

namespace zr {

using gesture::distance;
using gesture::toInt;
using platform::RunLoop;
using ui::CGPoint;
using ui::UITouch;

namespace {

// std::clamp would let a NaN through, because both of its comparisons fail. Infinity also ends at
// the lower bound, not the upper one.
float clampSpeed(float speed, float lo, float hi) { return std::isfinite(speed) ? std::clamp(speed, lo, hi) : lo; }

}  // namespace

GestureEngine::GestureEngine(ui::CGRect frame, GestureConstants constants) : ui::UIView(frame), constants_(constants) {
    setUserInteractionEnabled(true);
    // Without this, UIKit-style views receive only the first finger, and no multi-finger gesture
    // could start.
    setMultipleTouchEnabled(true);
}

GestureEngine::~GestureEngine() {
    // Sends still waiting are dropped and both momentum flags cleared before the releases go out,
    // so leftover moves do not trail behind them.
    shared_->queue.cancelAllOperations();
    shared_->inMomentumTracking = false;
    shared_->inMomentumScrolling = false;
    if (!lButtonDown_ && !rButtonDown_ && !inTabSwitching_) return;
    auto conn = connection();
    if (!conn) return;
    // Sent straight to the connection: in a destructor, the virtual releaseLButton and
    // releaseRButton would no longer reach a subclass's override.
    if (lButtonDown_) conn->releaseMouseLeft();
    if (rButtonDown_) conn->releaseMouseRight();
    if (inTabSwitching_) conn->releaseKey(conn->isMac() ? "CMD" : "ALT");
}

std::shared_ptr<RemoteConnection> GestureEngine::connection() { return AppServices::sharedConn(); }

// --- properties ---

void GestureEngine::setTrackingSpeed(float speed) {
    shared_->trackingSpeed = clampSpeed(speed, constants_.minTrackingSpeed, constants_.maxTrackingSpeed);
}

void GestureEngine::setScrollingSpeed(float speed) {
    shared_->scrollingSpeed = clampSpeed(speed, constants_.minScrollingSpeed, constants_.maxScrollingSpeed);
}

GestureActions GestureEngine::actions() const {
    // The copy is made under the lock, so callers can read it at leisure while a momentum step
    // uses the original.
    std::lock_guard lock(stepMutex_);
    return actions_;
}

void GestureEngine::setActions(GestureActions actions) {
    ZR_DCHECK_MAIN_THREAD();
    std::lock_guard lock(stepMutex_);
    actions_ = std::move(actions);
}

// Covers the gesture's own progress only. Held buttons, the switcher and the momentum flags are
// left alone, and callers deal with those themselves.
void GestureEngine::clearGestureProgress() {
    numTrackTouches_ = 0;
    firstReleaseTime_ = threeReleaseTime_ = 0;
    vScrollBuffer3_ = hScrollBuffer3_ = vScrollBuffer4_ = hScrollBuffer4_ = deltaDist_ = 0;
    {
        std::lock_guard lock(stepMutex_);
        vDragBuffer_ = hDragBuffer_ = vScrollBuffer_ = hScrollBuffer_ = 0;
    }
    gestureState_ = kGestureNone;
}

// Sends nothing to the computer: the flags are simply dropped, so call this only while no button
// or switch key is held. reset is the one that sends releases.
void GestureEngine::resetToStartState() {
    ZR_DCHECK_MAIN_THREAD();
    setTrackingSpeed(1.0f);
    setScrollingSpeed(1.0f);
    dragLock_ = useScrollingMomentum_ = useTrackingMomentum_ = false;
    shared_->reverseScrolling = false;
    lButtonDown_ = rButtonDown_ = isDragging_ = inTabSwitching_ = false;
    shared_->inMomentumScrolling = false;
    shared_->inMomentumTracking = false;
    clearGestureProgress();
}

void GestureEngine::reset() {
    ZR_DCHECK_MAIN_THREAD();
    // The releases must come before the flags are cleared below, because releaseLButton and
    // releaseRButton return at once when their flag is already false. Speeds and actions survive a
    // reset.
    releaseLButton();
    releaseRButton();
    if (inTabSwitching_) {
        if (auto conn = connection()) conn->releaseKey(switchModifier());
    }
    clearGestureProgress();
    lButtonDown_ = rButtonDown_ = isDragging_ = inTabSwitching_ = false;
    shared_->inMomentumScrolling = false;
    shared_->inMomentumTracking = false;
}

// --- buttons, sends ---

void GestureEngine::pressLButton() {
    // The flag pairs each press with one release, however often either is called. It changes even
    // without a connection, so the display hook still follows the finger.
    if (lButtonDown_) return;
    lButtonDown_ = true;
    showButtonState(true, true);
    if (auto conn = connection()) conn->pressMouseLeft();
}

void GestureEngine::pressRButton() {
    if (rButtonDown_) return;
    rButtonDown_ = true;
    showButtonState(false, true);
    if (auto conn = connection()) conn->pressMouseRight();
}

void GestureEngine::releaseLButton() {
    if (!lButtonDown_) return;
    lButtonDown_ = false;
    showButtonState(true, false);
    if (auto conn = connection()) conn->releaseMouseLeft();
}

void GestureEngine::releaseRButton() {
    if (!rButtonDown_) return;
    rButtonDown_ = false;
    showButtonState(false, false);
    if (auto conn = connection()) conn->releaseMouseRight();
}

// The block owns a copy of the text and no reference to the view, and it looks up the connection
// when it runs, so a reconnect in between is picked up.
void GestureEngine::doMacro(const std::string& macro) {
    shared_->queue.addOperationWithBlock([macro] {
        if (auto conn = connection()) conn->doMacro(macro);
    });
}

void GestureEngine::scrollMouse(double h, double v) {
    // Held weakly because the queue storing this block is itself part of Shared; a strong
    // reference would make the two keep each other alive while the block waits.
    shared_->queue.addOperationWithBlock([shared = std::weak_ptr<Shared>(shared_), h, v] {
        auto s = shared.lock();
        const bool reverse = s && s->reverseScrolling.load();
        // 0.0 - x keeps a zero amount +0.
        if (auto conn = connection()) conn->scrollMouse(reverse ? 0.0 - h : h, reverse ? 0.0 - v : v);
    });
}

// The text is copied under the lock and queued after it is released. An action that is set but
// empty is still queued; only an unset one is skipped.
void GestureEngine::runAction(std::optional<std::string> GestureActions::*action) {
    std::optional<std::string> text;
    {
        std::lock_guard lock(stepMutex_);
        text = actions_.*action;
    }
    if (text) doMacro(*text);
}

// Blocks the calling thread for the pause, so the computer sees a distinct down and up. If the
// button is already held, the press does nothing but the release still goes out, which ends the
// hold.
void GestureEngine::click(bool left) {
    left ? pressLButton() : pressRButton();
    platform::Clock::current().sleepFor(constants_.clickPause);
    left ? releaseLButton() : releaseRButton();
}

// Without a connection the answer is "ALT", so callers need no special case.
std::string GestureEngine::switchModifier() const {
    auto conn = connection();
    return conn && conn->isMac() ? "CMD" : "ALT";
}

// --- delayed performs ---

void GestureEngine::performLater(const char* selector, double delay, void (GestureEngine::*operation)()) {
    // The block holds the view weakly and does nothing once it is gone. The selector is what
    // cancelPerform uses to find the pending call, so both sides must pass the same one.
    auto self = std::static_pointer_cast<GestureEngine>(sharedView());
    RunLoop::main().performAfterDelay(platform::Target(self), selector, nullptr, delay,
                                      [weak = std::weak_ptr<GestureEngine>(self), operation] {
                                          if (auto view = weak.lock()) ((*view).*operation)();
                                      });
}

void GestureEngine::cancelPerform(const char* selector) {
    RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this), selector);
}

namespace {
/// How a drag-to-macro buffer fires.
struct DragRule {
    // Both limits are inclusive: a buffer fires while its magnitude lies between threshold and
    // window.
    int threshold;
    int window;
    bool single;
    // Left in a fired buffer when single is set; it prevents another firing only while it lies
    // above window.
    int park;
    bool reverse;
};

/// Adds a drag step to the buffer of its main direction and returns the set actions of the
/// buffers within the rule's window (emptying them, or parking them past the window under a
/// single action): up or down for the vertical, left or right for the horizontal.
std::vector<std::string> dragMacrosForStep(int x, int y, const DragRule& rule, int& vBuffer, int& hBuffer,
                                           const std::optional<std::string>& up, const std::optional<std::string>& down,
                                           const std::optional<std::string>& left,
                                           const std::optional<std::string>& right) {
    // Each step counts for one direction only, and a tie goes to the vertical: a step of (5, 5)
    // adds 5 to vBuffer and nothing to hBuffer.
    if (std::abs(x) <= std::abs(y))
        vBuffer += y;
    else
        hBuffer += x;
    std::vector<std::string> fire;
    auto check = [&](int& buffer, const std::optional<std::string>& negative,
                     const std::optional<std::string>& positive) {
        const long magnitude = std::labs(static_cast<long>(buffer));
        // With a threshold of 75, a buffer at 70 that receives 8 reaches 78 and fires the positive
        // action; it then restarts at 0, so the 3 points beyond the threshold are not carried
        // over.
        if (magnitude < rule.threshold || magnitude > rule.window) return;
        // Reversing flips the choice: 78 with reverse set selects the negative action, so a
        // downward drag runs the "up" one.
        const auto& action = (buffer >= 1) != rule.reverse ? positive : negative;
        if (action) fire.push_back(*action);
        // Happens even when no action is set for the direction, so an unused direction does not
        // keep piling up distance.
        buffer = rule.single ? rule.park : 0;
    };
    // View coordinates grow downwards, so a negative vertical buffer means up.
    check(vBuffer, up, down);
    check(hBuffer, left, right);
    return fire;
}
}  // namespace

// The drag steps call this while holding stepMutex_, which is not recursive, so an override must
// not call actions() or anything else that takes the lock.
int GestureEngine::dragThreshold(bool twoFingers) const {
    const double distance = twoFingers ? constants_.twoFingerMacroDistance : constants_.oneFingerMacroDistance;
    const float speed = twoFingers ? shared_->scrollingSpeed.load() : shared_->trackingSpeed.load();
    // A faster speed shortens the distance: 75 points at speed 3 become 25. The floor of 1 matters
    // because a threshold of 0 would fire on empty buffers at every step.
    return std::max(1, toInt(distance / speed));
}

// --- steps ---

void GestureEngine::doOneFingerDragByXAndY(int x, int y) {
    std::unique_lock lock(stepMutex_);
    // All four directions must have an action before a pointer surface gives up moving the
    // pointer; with only some set, the drag still moves it.
    if (constants_.pointer && !actions_.oneFingerDragToMacro()) {
        lock.unlock();
        shared_->queue.addOperationWithBlock([x, y] {
            if (auto conn = connection()) conn->moveMouseByXAndY(x, y);
        });
        return;
    }
    const DragRule rule{dragThreshold(false), constants_.dragWindow, shared_->singleAction.load(),
                        constants_.singleActionPark, shared_->reverseGestures.load()};
    const std::vector<std::string> fire =
        dragMacrosForStep(x, y, rule, vDragBuffer_, hDragBuffer_, actions_.oneFingerDragUp, actions_.oneFingerDragDown,
                          actions_.oneFingerDragLeft, actions_.oneFingerDragRight);
    // Unlocked before queueing; the strings in fire are copies, so a change of actions cannot
    // affect them.
    lock.unlock();
    for (const auto& m : fire) doMacro(m);
}

void GestureEngine::doTwoFingerDragByXAndY(int x, int y) {
    std::unique_lock lock(stepMutex_);
    const float speed = shared_->scrollingSpeed.load();
    if (constants_.pointer && !actions_.twoFingerDragToMacro()) {
        lock.unlock();
        // The speed scales the amount here, so 4 points at speed 2 scroll by 8. In drag-to-macro
        // mode it shortens the threshold instead.
        scrollMouse(static_cast<float>(x) * speed, static_cast<float>(y) * speed);
        return;
    }
    const DragRule rule{dragThreshold(true), constants_.dragWindow, shared_->singleAction.load(),
                        constants_.singleActionPark, shared_->reverseGestures.load()};
    const std::vector<std::string> fire =
        dragMacrosForStep(x, y, rule, vScrollBuffer_, hScrollBuffer_, actions_.twoFingerDragUp,
                          actions_.twoFingerDragDown, actions_.twoFingerDragLeft, actions_.twoFingerDragRight);
    lock.unlock();
    for (const auto& m : fire) doMacro(m);
}

void GestureEngine::processDrag(const UITouch& touch) {
    // The finger is still at work, so the pending release of the switch key is called off while
    // the switcher is open.
    if (inTabSwitching_) cancelPerform("endTabSwitching");
    // A long tap may grow into a drag, for instance to move something with the button held.
    // Starting afresh empties the buffers, so distance from an earlier drag cannot trigger an
    // action.
    if (gestureState_ == kGestureNone || gestureState_ == kGestureLongTap) {
        gestureState_ = kGestureOneFingerDrag;
        std::lock_guard lock(stepMutex_);
        vDragBuffer_ = hDragBuffer_ = 0;
    }
    // While the switcher is open, one finger may move the pointer even though the state still
    // belongs to the swipe that opened it.
    if (gestureState_ != kGestureOneFingerDrag && !inTabSwitching_) return;
    const CGPoint now = touch.locationInView(this);
    const CGPoint before = touch.previousLocationInView(this);
    double quadratic = constants_.acceleration * shared_->trackingSpeed.load();
    if (auto conn = connection(); conn && conn->isZorvoVNC() && !conn->isMac())
        quadratic *= constants_.zorvoPcAcceleration;
    // Adds a quadratic term to the plain distance. With speed 1 and factor 0.1, 10 points become
    // 10 + 0.1 * 10 * 10 = 20, and with the extra 0.6 they become 16. Multiplying by abs(d) rather
    // than d keeps the sign, so -10 gives -20.
    auto accelerate = [&](double delta) -> float {
        const int d = toInt(delta);
        if (d == 0) return 0.0f;
        return static_cast<float>(d + quadratic * d * std::abs(d));
    };
    lastDx_ = accelerate(now.x - before.x);
    lastDy_ = accelerate(now.y - before.y);
    doOneFingerDragByXAndY(toInt(lastDx_), toInt(lastDy_));
    oneFingerDragStepped(touch);
}

// Expects at least two entries in moving, as no size check is made. The step is the mean of the
// two fingers' movement: 6 and 10 points give 8.
void GestureEngine::processTwoFingerDrag(const std::vector<const UITouch*>& moving) {
    if (gestureState_ == kGestureNone) {
        gestureState_ = kGestureTwoFingerDrag;
        std::lock_guard lock(stepMutex_);
        vScrollBuffer_ = hScrollBuffer_ = 0;
    }
    if (gestureState_ != kGestureTwoFingerDrag) return;
    const CGPoint a = moving[0]->locationInView(this), pa = moving[0]->previousLocationInView(this);
    const CGPoint b = moving[1]->locationInView(this), pb = moving[1]->previousLocationInView(this);
    lastDh_ = static_cast<float>(((a.x - pa.x) + (b.x - pb.x)) * 0.5);
    lastDv_ = static_cast<float>(((a.y - pa.y) + (b.y - pb.y)) * 0.5);
    doTwoFingerDragByXAndY(toInt(lastDh_), toInt(lastDv_));
}

// Positive when the fingers spread: a gap growing from 100 to 104 gives 4.
double GestureEngine::deltaFingerGapBetweenAnd(const UITouch& a, const UITouch& b) const {
    return distance(a.locationInView(this), b.locationInView(this)) -
           distance(a.previousLocationInView(this), b.previousLocationInView(this));
}

void GestureEngine::processPinch(const std::vector<const UITouch*>& moving) {
    // Relies on the order of the GestureState values: an idle or one-finger gesture may become a
    // pinch, whereas a two-finger scroll stays a scroll.
    if (gestureState_ < kGestureTwoFingerDrag) {
        gestureState_ = kGesturePinch;
        deltaDist_ = 0;
    }
    if (gestureState_ != kGesturePinch) return;
    const UITouch& a = *moving[0];
    const UITouch& b = *moving[1];
    // Each distance is made whole before subtracting, so small changes still add up over events:
    // 100.4, 100.8, 101.2 counts as 1 in total, though neither step alone reaches a full point.
    const int span = toInt(distance(a.locationInView(this), b.locationInView(this)));
    const int previous = toInt(distance(a.previousLocationInView(this), b.previousLocationInView(this)));
    deltaDist_ += span - previous;
    // Strictly more is needed: with a step of 45, a change of 45 waits and 46 fires. The total
    // then restarts at 0, so one long pinch can fire repeatedly.
    if (std::abs(deltaDist_) <= constants_.pinchStep) return;
    const bool mac = [] {
        auto conn = connection();
        return conn && conn->isMac();
    }();
    const auto acts = actions();
    if (!constants_.pointer) {
        runAction(deltaDist_ < 1 ? &GestureActions::twoFingerPinch : &GestureActions::twoFingerUnpinch);
    } else if (deltaDist_ < 1) {
        // An unset or empty action falls back to the default zoom shortcut for the type of
        // computer.
        const bool own = acts.twoFingerPinch && !acts.twoFingerPinch->empty();
        doMacro(own ? *acts.twoFingerPinch : mac ? "[CMD+OPT+-]" : "[CTRL+MOUSE_SCROLLDOWN]");
    } else {
        // Queued like every other action (never sent from the touch handler), so it keeps its
        // place behind the moves and scrolls queued before it.
        const bool own = acts.twoFingerUnpinch && !acts.twoFingerUnpinch->empty();
        doMacro(own ? *acts.twoFingerUnpinch : mac ? "[CMD+OPT+=]" : "[CTRL+MOUSE_SCROLLUP]");
    }
    deltaDist_ = 0;
}

void GestureEngine::switcherStep(Switcher direction) {
    // Set before the connection is looked up, so the switching state is tracked even when nothing
    // can be sent.
    inTabSwitching_ = true;
    auto conn = connection();
    if (!conn) return;
    const std::string modifier = conn->isMac() ? "CMD" : "ALT";
    // The modifier is pressed and deliberately left down, which keeps the switcher on screen
    // between swipes; endTabSwitching lets it go. SHIFT is held only around the one TAB.
    conn->pressKey(modifier);
    if (direction == Switcher::Backwards) {
        conn->pressKey("SHIFT");
        conn->doKey("TAB");
        conn->releaseKey("SHIFT");
    } else {
        conn->doKey("TAB");
    }
}

void GestureEngine::fireSwipe(const SwipeDirection& direction) {
    std::optional<std::string> text;
    {
        std::lock_guard lock(stepMutex_);
        text = actions_.*direction.action;
    }
    // A set action takes precedence over the switcher, even when its text is empty.
    if (text)
        doMacro(*text);
    else if (constants_.pointer && direction.switcher != Switcher::None)
        switcherStep(direction.switcher);
}

void GestureEngine::swipeStep(const std::vector<const UITouch*>& moving, int& vBuffer, int& hBuffer,
                              const SwipeDirection (&directions)[4]) {
    // A new swipe step keeps the switcher open by calling off the pending release of its modifier.
    cancelPerform("endTabSwitching");
    const CGPoint a = moving[0]->locationInView(this), pa = moving[0]->previousLocationInView(this);
    const CGPoint b = moving[1]->locationInView(this), pb = moving[1]->previousLocationInView(this);
    // Measured on the first two fingers in the list, however many are down, so moving needs at
    // least two entries.
    vBuffer += toInt(((a.y - pa.y) + (b.y - pb.y)) * 0.5);
    hBuffer += toInt(((a.x - pa.x) + (b.x - pb.x)) * 0.5);
    const int lo = constants_.swipeThreshold, hi = constants_.swipeWindow, park = constants_.swipeSentinel;
    const bool reverse = shared_->reverseGestures.load();
    // directions: up, down, left, right
    auto check = [&](int& buffer, const SwipeDirection& negative, const SwipeDirection& positive) {
        // With the default limits, a buffer going from 48 to 54 fires and is parked at -5000.
        // Parking on the opposite side means 4001 more points in the same direction are needed
        // before the axis is in a firing range again. A single jump beyond 999 fires nothing.
        if (buffer >= lo && buffer <= hi) {
            fireSwipe(reverse ? negative : positive);
            buffer = -park;
        } else if (buffer <= -lo && buffer >= -hi) {
            fireSwipe(reverse ? positive : negative);
            buffer = park;
        }
    };
    // The axes are independent, so one gesture can fire once vertically and once horizontally.
    check(vBuffer, directions[0], directions[1]);
    check(hBuffer, directions[2], directions[3]);
}

void GestureEngine::processThreeFingerDrag(const std::vector<const UITouch*>& moving) {
    if (gestureState_ == kGestureNone) {
        gestureState_ = kGestureThreeFingerDrag;
        vScrollBuffer3_ = hScrollBuffer3_ = 0;
    }
    if (gestureState_ != kGestureThreeFingerDrag) return;
    // Vertical swipes step through the switcher when they have no action of their own; horizontal
    // ones then do nothing.
    static const SwipeDirection kThree[4] = {
        {&GestureActions::threeFingerDragUp, Switcher::Backwards},
        {&GestureActions::threeFingerDragDown, Switcher::Forwards},
        {&GestureActions::threeFingerDragLeft, Switcher::None},
        {&GestureActions::threeFingerDragRight, Switcher::None},
    };
    swipeStep(moving, vScrollBuffer3_, hScrollBuffer3_, kThree);
}

void GestureEngine::processFourFingerDrag(const std::vector<const UITouch*>& moving) {
    if (gestureState_ == kGestureNone) vScrollBuffer4_ = hScrollBuffer4_ = 0;
    // Unlike three fingers, four take over whatever gesture is under way, since a hand rarely
    // lands or moves all at once.
    gestureState_ = kGestureFourFingerDrag;
    // The switcher sits on the horizontal axis here, the reverse of the three-finger table.
    static const SwipeDirection kFour[4] = {
        {&GestureActions::fourFingerDragUp, Switcher::None},
        {&GestureActions::fourFingerDragDown, Switcher::None},
        {&GestureActions::fourFingerDragLeft, Switcher::Backwards},
        {&GestureActions::fourFingerDragRight, Switcher::Forwards},
    };
    swipeStep(moving, vScrollBuffer4_, hScrollBuffer4_, kFour);
}

void GestureEngine::endDragging() {
    ZR_DCHECK_MAIN_THREAD();
    isDragging_ = false;
    // Both are called unconditionally, because a release does nothing for a button that is not
    // held.
    releaseLButton();
    releaseRButton();
}

void GestureEngine::endTabSwitching() {
    ZR_DCHECK_MAIN_THREAD();
    // Back to no gesture, so the next movement can start one of any kind.
    gestureState_ = kGestureNone;
    inTabSwitching_ = false;
    // These two axes drive the switcher; clearing them lifts the parked value a fired swipe left
    // behind.
    vScrollBuffer3_ = 0;
    hScrollBuffer4_ = 0;
    if (auto conn = connection()) conn->releaseKey(switchModifier());
}

}  // namespace zr
