#include "trackpad/GestureEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>

#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Thread.h"
#include "screens/AppServices.h"
#include "ui/UITouch.h"

namespace zr {

using platform::RunLoop;
using platform::Value;
using ui::CGPoint;
using ui::UITouch;

namespace {

/// A finite amount as an int, truncated toward zero and kept within int's range.
int toInt(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9));
}

double distance(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

float clampSpeed(float speed, float lo, float hi) { return std::isfinite(speed) ? std::clamp(speed, lo, hi) : lo; }

}  // namespace

GestureEngine::GestureEngine(ui::CGRect frame, GestureConstants constants)
    : ui::UIView(frame), constants_(constants) {
    setUserInteractionEnabled(true);
    setMultipleTouchEnabled(true);
}

GestureEngine::~GestureEngine() {
    shared_->queue.cancelAllOperations();
    shared_->inMomentumTracking = false;
    shared_->inMomentumScrolling = false;
    if (!lButtonDown_ && !rButtonDown_ && !inTabSwitching_) return;
    auto conn = connection();
    if (!conn) return;
    if (lButtonDown_) conn->releaseMouseLeft();
    if (rButtonDown_) conn->releaseMouseRight();
    if (inTabSwitching_) conn->releaseKey(conn->isMac() ? "CMD" : "ALT");
}

std::shared_ptr<RemoteConnection> GestureEngine::connection() {
    auto services = AppServices::shared();
    return services ? services->conn() : nullptr;
}

// --- properties ---

void GestureEngine::setTrackingSpeed(float speed) {
    shared_->trackingSpeed = clampSpeed(speed, constants_.minTrackingSpeed, constants_.maxTrackingSpeed);
}

void GestureEngine::setScrollingSpeed(float speed) {
    shared_->scrollingSpeed = clampSpeed(speed, constants_.minScrollingSpeed, constants_.maxScrollingSpeed);
}

GestureActions GestureEngine::actions() const {
    std::lock_guard lock(stepMutex_);
    return actions_;
}

void GestureEngine::setActions(GestureActions actions) {
    ZR_DCHECK_MAIN_THREAD();
    std::lock_guard lock(stepMutex_);
    actions_ = std::move(actions);
}

void GestureEngine::resetToStartState() {
    ZR_DCHECK_MAIN_THREAD();
    setTrackingSpeed(1.0f);
    setScrollingSpeed(1.0f);
    dragLock_ = useScrollingMomentum_ = useTrackingMomentum_ = false;
    shared_->reverseScrolling = false;
    lButtonDown_ = rButtonDown_ = isDragging_ = inTabSwitching_ = false;
    shared_->inMomentumScrolling = false;
    shared_->inMomentumTracking = false;
    numTrackTouches_ = 0;
    firstReleaseTime_ = threeReleaseTime_ = 0;
    vScrollBuffer3_ = hScrollBuffer3_ = vScrollBuffer4_ = hScrollBuffer4_ = deltaDist_ = 0;
    {
        std::lock_guard lock(stepMutex_);
        vDragBuffer_ = hDragBuffer_ = vScrollBuffer_ = hScrollBuffer_ = 0;
    }
    gestureState_ = kGestureNone;
}

void GestureEngine::reset() {
    ZR_DCHECK_MAIN_THREAD();
    releaseLButton();
    releaseRButton();
    if (inTabSwitching_) {
        if (auto conn = connection()) conn->releaseKey(switchModifier());
    }
    numTrackTouches_ = 0;
    firstReleaseTime_ = threeReleaseTime_ = 0;
    vScrollBuffer3_ = hScrollBuffer3_ = vScrollBuffer4_ = hScrollBuffer4_ = deltaDist_ = 0;
    {
        std::lock_guard lock(stepMutex_);
        vDragBuffer_ = hDragBuffer_ = vScrollBuffer_ = hScrollBuffer_ = 0;
    }
    gestureState_ = kGestureNone;
    lButtonDown_ = rButtonDown_ = isDragging_ = inTabSwitching_ = false;
    shared_->inMomentumScrolling = false;
    shared_->inMomentumTracking = false;
}

// --- buttons, sends ---

void GestureEngine::pressLButton() {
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

void GestureEngine::doMacro(const std::string& macro) {
    shared_->queue.addOperationWithBlock([macro] {
        if (auto conn = connection()) conn->doMacro(macro);
    });
}

void GestureEngine::scrollMouse(double h, double v) {
    shared_->queue.addOperationWithBlock([shared = std::weak_ptr<Shared>(shared_), h, v] {
        auto s = shared.lock();
        const bool reverse = s && s->reverseScrolling.load();
        // 0.0 - x keeps a zero amount +0.
        if (auto conn = connection()) conn->scrollMouse(reverse ? 0.0 - h : h, reverse ? 0.0 - v : v);
    });
}

void GestureEngine::runAction(std::optional<std::string> GestureActions::*action) {
    std::optional<std::string> text;
    {
        std::lock_guard lock(stepMutex_);
        text = actions_.*action;
    }
    if (text) doMacro(*text);
}

void GestureEngine::click(bool left) {
    left ? pressLButton() : pressRButton();
    platform::Clock::current().sleepFor(constants_.clickPause);
    left ? releaseLButton() : releaseRButton();
}

std::string GestureEngine::switchModifier() const {
    auto conn = connection();
    return conn && conn->isMac() ? "CMD" : "ALT";
}

// --- delayed performs ---

void GestureEngine::performLater(const char* selector, double delay, void (GestureEngine::*operation)()) {
    auto self = std::static_pointer_cast<GestureEngine>(sharedView());
    RunLoop::main().performAfterDelay(platform::Target(self), selector, nullptr, delay,
                                      [weak = std::weak_ptr<GestureEngine>(self), operation] {
                                          if (auto view = weak.lock()) ((*view).*operation)();
                                      });
}

void GestureEngine::cancelPerform(const char* selector) {
    RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this), selector);
}

// --- steps ---

void GestureEngine::doOneFingerDragByXAndY(int x, int y) {
    std::unique_lock lock(stepMutex_);
    if (!actions_.oneFingerDragToMacro()) {
        lock.unlock();
        shared_->queue.addOperationWithBlock([x, y] {
            if (auto conn = connection()) conn->moveMouseByXAndY(x, y);
        });
        return;
    }
    const int step = std::max(1, toInt(constants_.oneFingerMacroDistance / shared_->trackingSpeed.load()));
    if (std::abs(x) <= std::abs(y)) vDragBuffer_ += y;
    else hDragBuffer_ += x;
    std::vector<std::string> fire;
    if (std::abs(vDragBuffer_) >= step) {
        fire.push_back(vDragBuffer_ < 1 ? *actions_.oneFingerDragUp : *actions_.oneFingerDragDown);
        vDragBuffer_ = 0;
    }
    if (std::abs(hDragBuffer_) >= step) {
        fire.push_back(hDragBuffer_ < 1 ? *actions_.oneFingerDragLeft : *actions_.oneFingerDragRight);
        hDragBuffer_ = 0;
    }
    lock.unlock();
    for (const auto& m : fire) doMacro(m);
}

void GestureEngine::doTwoFingerDragByXAndY(int x, int y) {
    std::unique_lock lock(stepMutex_);
    const float speed = shared_->scrollingSpeed.load();
    if (!actions_.twoFingerDragToMacro()) {
        lock.unlock();
        scrollMouse(static_cast<float>(x) * speed, static_cast<float>(y) * speed);
        return;
    }
    const int step = std::max(1, toInt(constants_.twoFingerMacroDistance / speed));
    if (std::abs(x) <= std::abs(y)) vScrollBuffer_ += y;
    else hScrollBuffer_ += x;
    std::vector<std::string> fire;
    if (std::abs(vScrollBuffer_) >= step) {
        fire.push_back(vScrollBuffer_ < 1 ? *actions_.twoFingerDragUp : *actions_.twoFingerDragDown);
        vScrollBuffer_ = 0;
    }
    if (std::abs(hScrollBuffer_) >= step) {
        fire.push_back(hScrollBuffer_ < 1 ? *actions_.twoFingerDragLeft : *actions_.twoFingerDragRight);
        hScrollBuffer_ = 0;
    }
    lock.unlock();
    for (const auto& m : fire) doMacro(m);
}

void GestureEngine::processDrag(const UITouch& touch) {
    if (inTabSwitching_) cancelPerform("endTabSwitching");
    if (gestureState_ == kGestureNone || gestureState_ == kGestureLongTap) {
        gestureState_ = kGestureOneFingerDrag;
        std::lock_guard lock(stepMutex_);
        vDragBuffer_ = hDragBuffer_ = 0;
    }
    if (gestureState_ != kGestureOneFingerDrag && !inTabSwitching_) return;
    const CGPoint now = touch.locationInView(this);
    const CGPoint before = touch.previousLocationInView(this);
    double quadratic = constants_.acceleration * shared_->trackingSpeed.load();
    if (auto conn = connection(); conn && conn->isZorvoVNC() && !conn->isMac()) quadratic *= constants_.zorvoPcAcceleration;
    auto accelerate = [&](double delta) -> float {
        const int d = toInt(delta);
        if (d == 0) return 0.0f;
        return static_cast<float>(d + quadratic * d * std::abs(d));
    };
    lastDx_ = accelerate(now.x - before.x);
    lastDy_ = accelerate(now.y - before.y);
    doOneFingerDragByXAndY(toInt(lastDx_), toInt(lastDy_));
}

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

double GestureEngine::deltaFingerGapBetweenAnd(const UITouch& a, const UITouch& b) const {
    return distance(a.locationInView(this), b.locationInView(this)) -
           distance(a.previousLocationInView(this), b.previousLocationInView(this));
}

void GestureEngine::processPinch(const std::vector<const UITouch*>& moving) {
    if (gestureState_ < kGestureTwoFingerDrag) {
        gestureState_ = kGesturePinch;
        deltaDist_ = 0;
    }
    if (gestureState_ != kGesturePinch) return;
    const UITouch& a = *moving[0];
    const UITouch& b = *moving[1];
    const int span = toInt(distance(a.locationInView(this), b.locationInView(this)));
    const int previous = toInt(distance(a.previousLocationInView(this), b.previousLocationInView(this)));
    deltaDist_ += span - previous;
    if (std::abs(deltaDist_) <= constants_.pinchStep) return;
    const bool mac = [] {
        auto conn = connection();
        return conn && conn->isMac();
    }();
    const auto acts = actions();
    if (deltaDist_ < 1) {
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
    inTabSwitching_ = true;
    auto conn = connection();
    if (!conn) return;
    const std::string modifier = conn->isMac() ? "CMD" : "ALT";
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
    if (text) doMacro(*text);
    else if (direction.switcher != Switcher::None) switcherStep(direction.switcher);
}

void GestureEngine::swipeStep(const std::vector<const UITouch*>& moving, int& vBuffer, int& hBuffer,
                              const SwipeDirection (&directions)[4]) {
    cancelPerform("endTabSwitching");
    const CGPoint a = moving[0]->locationInView(this), pa = moving[0]->previousLocationInView(this);
    const CGPoint b = moving[1]->locationInView(this), pb = moving[1]->previousLocationInView(this);
    vBuffer += toInt(((a.y - pa.y) + (b.y - pb.y)) * 0.5);
    hBuffer += toInt(((a.x - pa.x) + (b.x - pb.x)) * 0.5);
    const int lo = constants_.swipeThreshold, hi = constants_.swipeWindow, park = constants_.swipeSentinel;
    // directions: up, down, left, right
    auto check = [&](int& buffer, const SwipeDirection& negative, const SwipeDirection& positive) {
        if (buffer >= lo && buffer <= hi) {
            fireSwipe(positive);
            buffer = -park;
        } else if (buffer <= -lo && buffer >= -hi) {
            fireSwipe(negative);
            buffer = park;
        }
    };
    check(vBuffer, directions[0], directions[1]);
    check(hBuffer, directions[2], directions[3]);
}

void GestureEngine::processThreeFingerDrag(const std::vector<const UITouch*>& moving) {
    if (gestureState_ == kGestureNone) {
        gestureState_ = kGestureThreeFingerDrag;
        vScrollBuffer3_ = hScrollBuffer3_ = 0;
    }
    if (gestureState_ != kGestureThreeFingerDrag) return;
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
    gestureState_ = kGestureFourFingerDrag;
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
    releaseLButton();
    releaseRButton();
}

void GestureEngine::endTabSwitching() {
    ZR_DCHECK_MAIN_THREAD();
    gestureState_ = kGestureNone;
    inTabSwitching_ = false;
    vScrollBuffer3_ = 0;
    hScrollBuffer4_ = 0;
    if (auto conn = connection()) conn->releaseKey(switchModifier());
}

// --- taps ---

bool GestureEngine::isTap(const UITouch& touch) const {
    const auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.touch == &touch; });
    if (it == records_.end()) return false;
    return distance(touch.locationInView(this), it->down) < constants_.tapDistance &&
           touch.timestamp() - it->timestamp < constants_.tapTime;
}

void GestureEngine::processTap() {
    ZR_DCHECK_MAIN_THREAD();
    const auto acts = actions();
    if (acts.oneFingerTap) {
        doMacro(*acts.oneFingerTap);
        return;
    }
    const bool endsLockedDrag = isDragging_ && dragLock_;
    click(true);
    // The tap released the drag-locked button: the drag is over, so later click-zone
    // presses are released at their lift again.
    if (endsLockedDrag) isDragging_ = false;
}

void GestureEngine::processLongTap() {
    ZR_DCHECK_MAIN_THREAD();
    const auto acts = actions();
    if (!acts.oneFingerLongTap || acts.oneFingerLongTap->empty()) return;
    if (gestureState_ == kGestureNone) gestureState_ = kGestureLongTap;
    if (gestureState_ == kGestureLongTap) doMacro(*acts.oneFingerLongTap);
}

void GestureEngine::processDoubleTap() {
    ZR_DCHECK_MAIN_THREAD();
    const auto acts = actions();
    if (acts.oneFingerDoubleTap) {
        doMacro(*acts.oneFingerDoubleTap);
        return;
    }
    pressLButton();
    releaseLButton();
    pressLButton();
    releaseLButton();
}

void GestureEngine::processTwoFingerTap() {
    ZR_DCHECK_MAIN_THREAD();
    const auto acts = actions();
    if (acts.twoFingerTap) doMacro(*acts.twoFingerTap);
    else click(false);
}

void GestureEngine::processThreeFingerTap() {
    ZR_DCHECK_MAIN_THREAD();
    runAction(&GestureActions::threeFingerTap);
}

// --- records ---

GestureEngine::TouchRecord* GestureEngine::recordFor(const UITouch* touch) {
    auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.touch == touch; });
    return it == records_.end() ? nullptr : &*it;
}

void GestureEngine::removeRecord(const UITouch* touch) {
    std::erase_if(records_, [&](const auto& r) { return r.touch == touch; });
}

// --- touches ---

void GestureEngine::touchesBeganWithEvent(const ui::UITouchSet& touches, ui::UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    shared_->inMomentumScrolling = false;
    shared_->inMomentumTracking = false;
    stopNeighbourMomentum();
    for (const auto& touch : touches) {
        if (isDragging_ && !dragLock_) cancelPerform("endDragging");
        if (touch->tapCount() == 2) cancelPerform("processTap");
        TouchRecord record;
        record.touch = touch.get();
        record.down = touch->locationInView(this);
        record.timestamp = touch->timestamp();
        if (clickZonesActive() && isInLButtonZone(record.down) && !lButtonDown_) {
            record.inLButtonZone = true;
            pressLButton();
        } else if (clickZonesActive() && isInRButtonZone(record.down)) {
            record.inRButtonZone = true;
            pressRButton();
        } else {
            ++numTrackTouches_;
        }
        if (numTrackTouches_ == 1) {
            performLater("processLongTap", constants_.longTapDelay, &GestureEngine::processLongTap);
            doOneFingerDragByXAndY(0, 0);
        }
        if (!record.inLButtonZone && !record.inRButtonZone) record.halo = makeHalo(record.down);
        removeRecord(record.touch);
        records_.push_back(std::move(record));
    }
}

void GestureEngine::touchesMovedWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) {
    ZR_DCHECK_MAIN_THREAD();
    cancelPerform("processLongTap");
    std::vector<const UITouch*> moving;
    const ui::UITouchSet& all = event ? event->allTouches() : touches;
    for (const auto& touch : all) {
        TouchRecord* record = recordFor(touch.get());
        if (!record) continue;
        ++record->moved;
        if (record->halo) record->halo->setCenter(haloCenterForTouchAt(touch->locationInView(this)));
        if (record->moved >= constants_.movingFromEvent) moving.push_back(touch.get());
    }
    const std::size_t n = moving.size();
    if (gestureState_ == kGestureFourFingerDrag && n >= 2) {
        processFourFingerDrag(moving);
    } else if (numTrackTouches_ <= 1 && n == 1) {
        const UITouch& touch = *moving[0];
        TouchRecord* record = recordFor(&touch);
        if (touch.tapCount() == 1 && (record->inLButtonZone || record->inRButtonZone)) {
            // Sliding from a click zone drags with its button held.
            isDragging_ = true;
        } else if (touch.tapCount() == 2 && !record->lButtonDown && !lButtonDown_) {
            record->lButtonDown = true;
            pressLButton();
            isDragging_ = true;
        }
        processDrag(touch);
    } else if (numTrackTouches_ <= 1 && n == 2) {
        // One finger on a click zone, one tracking: the tracking one moves the pointer.
        const UITouch* tracking = nullptr;
        for (const UITouch* t : moving) {
            const TouchRecord* r = recordFor(t);
            if (!r->inLButtonZone && !r->inRButtonZone) tracking = t;
        }
        if (tracking) processDrag(*tracking);
    } else if (numTrackTouches_ == 2 && n == 2) {
        switch (gestureState_) {
            case kGestureNone:
                if (std::abs(deltaFingerGapBetweenAnd(*moving[0], *moving[1])) >= constants_.pinchStartGap)
                    processPinch(moving);
                else
                    processTwoFingerDrag(moving);
                break;
            case kGestureOneFingerDrag:
                // A one-finger drag never turns into a scroll, only into a pinch.
                if (std::abs(deltaFingerGapBetweenAnd(*moving[0], *moving[1])) > constants_.pinchStartGap)
                    processPinch(moving);
                break;
            case kGestureTwoFingerDrag: processTwoFingerDrag(moving); break;
            case kGesturePinch: processPinch(moving); break;
            default: break;
        }
    } else if (numTrackTouches_ == 3 && n == 3) {
        processThreeFingerDrag(moving);
    } else if (numTrackTouches_ == 4 && n == 4) {
        processFourFingerDrag(moving);
    }
}

void GestureEngine::classifyTaps(const std::vector<const UITouch*>& lifted) {
    const auto& c = constants_;
    if (numTrackTouches_ == 1 && lifted.size() == 1) {
        const UITouch& t = *lifted[0];
        const TouchRecord* record = recordFor(&t);
        if (!(record->moved == 0 || isTap(t))) return;
        if (threeReleaseTime_ > 0) {
            if (t.timestamp() - threeReleaseTime_ < c.threeFingerTapWindow) processThreeFingerTap();
            threeReleaseTime_ = 0;
        } else if (t.timestamp() - firstReleaseTime_ < c.twoFingerTapWindow) {
            firstReleaseTime_ = 0;
            processTwoFingerTap();
        } else if (t.tapCount() == 1 && gestureState_ != kGestureLongTap) {
            performLater("processTap", c.singleTapWait, &GestureEngine::processTap);
        } else if (t.tapCount() == 2) {
            processDoubleTap();
        } else if (gestureState_ != kGestureLongTap) {
            processTap();
        }
    } else if (numTrackTouches_ == 2) {
        if (threeReleaseTime_ > 0) {
            if (lifted.size() == 2) {
                if (isTap(*lifted[0]) && isTap(*lifted[1])) processThreeFingerTap();
                threeReleaseTime_ = 0;
            }
        } else if (lifted.size() == 1) {
            if (isTap(*lifted[0])) firstReleaseTime_ = lifted[0]->timestamp();
        } else if (lifted.size() == 2 && isTap(*lifted[0]) && isTap(*lifted[1])) {
            processTwoFingerTap();
        }
    } else if (numTrackTouches_ == 3) {
        if (lifted.size() == 1 || lifted.size() == 2) {
            if (isTap(*lifted[0])) threeReleaseTime_ = lifted[0]->timestamp();
        } else if (lifted.size() == 3 && isTap(*lifted[0]) && isTap(*lifted[1]) && isTap(*lifted[2])) {
            processThreeFingerTap();
        }
    }
}

void GestureEngine::touchesEndedWithEvent(const ui::UITouchSet& touches, ui::UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    cancelPerform("processLongTap");
    std::vector<const UITouch*> liftedTracking;
    for (const auto& touch : touches) {
        TouchRecord* record = recordFor(touch.get());
        if (!record) continue;
        if (record->halo) record->halo->removeFromSuperview();
        if (!record->inLButtonZone && !record->inRButtonZone) liftedTracking.push_back(touch.get());
    }
    classifyTaps(liftedTracking);

    for (const auto& touch : touches) {
        TouchRecord* record = recordFor(touch.get());
        if (!record) continue;
        if (record->lButtonDown && !isDragging_) releaseLButton();
        // A zone touch never counted as tracking, so it never counts down.
        if (record->inLButtonZone) {
            if (!isDragging_) releaseLButton();
        } else if (record->inRButtonZone) {
            if (!isDragging_) releaseRButton();
        } else {
            numTrackTouches_ = std::max(0, numTrackTouches_ - 1);
        }
        removeRecord(touch.get());
        if (numTrackTouches_ == 0 && inTabSwitching_) {
            vScrollBuffer3_ = 0;
            hScrollBuffer4_ = 0;
            cancelPerform("endTabSwitching");
            performLater("endTabSwitching", constants_.switcherReleaseDelay, &GestureEngine::endTabSwitching);
        }
    }
    if (gestureState_ == kGestureOneFingerDrag && useTrackingMomentum_) startTrackingMomentum();
    else if (gestureState_ == kGestureTwoFingerDrag && useScrollingMomentum_) startScrollingMomentum();
    if (numTrackTouches_ == 0 && !inTabSwitching_) gestureState_ = kGestureNone;
    if (isDragging_ && !dragLock_) performLater("endDragging", constants_.dragReleaseDelay, &GestureEngine::endDragging);
}

void GestureEngine::touchesCancelledWithEvent(const ui::UITouchSet& touches, ui::UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    for (const auto& touch : touches) {
        TouchRecord* record = recordFor(touch.get());
        if (!record) continue;
        if (record->halo) record->halo->removeFromSuperview();
        if (record->lButtonDown && !isDragging_) releaseLButton();
        if (record->inLButtonZone) releaseLButton();
        else if (record->inRButtonZone) releaseRButton();
        else numTrackTouches_ = std::max(0, numTrackTouches_ - 1);
        removeRecord(touch.get());
        if (numTrackTouches_ == 0 && inTabSwitching_) {
            inTabSwitching_ = false;
            cancelPerform("endTabSwitching");
            if (auto conn = connection()) conn->releaseKey(switchModifier());
        }
    }
    // A long tap needs a finger that is still down.
    if (numTrackTouches_ == 0) cancelPerform("processLongTap");
}

void GestureEngine::clearAllTouches() {
    ZR_DCHECK_MAIN_THREAD();
    bool endSwitcher = false, endDrag = false;
    for (auto& record : records_) {
        if (record.halo) record.halo->removeFromSuperview();
        if (record.lButtonDown && !isDragging_) releaseLButton();
        if (record.inLButtonZone) releaseLButton();
        else if (record.inRButtonZone) releaseRButton();
        else numTrackTouches_ = std::max(0, numTrackTouches_ - 1);
        endSwitcher |= inTabSwitching_;
        endDrag |= isDragging_ && !dragLock_;
    }
    // A drag-locked button would otherwise stay held while the user is on another screen.
    endDrag |= isDragging_ && dragLock_;
    if (endSwitcher) {
        cancelPerform("endTabSwitching");
        performLater("endTabSwitching", constants_.clearReleaseDelay, &GestureEngine::endTabSwitching);
    }
    if (endDrag) {
        cancelPerform("endDragging");
        performLater("endDragging", constants_.clearReleaseDelay, &GestureEngine::endDragging);
    }
    records_.clear();
    clearNeighbourTouches();
}

// --- momentum ---

void GestureEngine::waitForQueuedSends(Shared& shared) {
    // A plain wait, not one through the clock: on a virtual clock the step is still running
    // until its sends are out, so each send is seen at the step's own time.
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    auto marker = platform::BlockOperation::create([done] {
        std::lock_guard lock(done->m);
        done->done = true;
        done->cv.notify_all();
    });
    shared.queue.addOperation(marker);
    std::unique_lock lock(done->m);
    // A cancelled marker never runs; it still finishes.
    while (!done->done && !marker->isFinished()) done->cv.wait_for(lock, std::chrono::milliseconds(10));
}

void GestureEngine::startTrackingMomentum() {
    shared_->inMomentumTracking = true;
    const auto generation = ++shared_->trackingGeneration;
    ++shared_->loopsRunning;
    const Value record = Value::dictionary({{"dx", static_cast<double>(lastDx_)}, {"dy", static_cast<double>(lastDy_)}});
    auto weak = std::weak_ptr<GestureEngine>(std::static_pointer_cast<GestureEngine>(sharedView()));
    platform::Thread::detachNewThread(
        [weak, shared = shared_, generation, record] {
            trackingLoop(weak, shared, generation, record);
            --shared->loopsRunning;
        },
        "TrackingMomentum");
}

void GestureEngine::startScrollingMomentum() {
    shared_->inMomentumScrolling = true;
    const auto generation = ++shared_->scrollingGeneration;
    ++shared_->loopsRunning;
    const Value record = Value::dictionary({{"dh", static_cast<double>(lastDh_)}, {"dv", static_cast<double>(lastDv_)}});
    auto weak = std::weak_ptr<GestureEngine>(std::static_pointer_cast<GestureEngine>(sharedView()));
    platform::Thread::detachNewThread(
        [weak, shared = shared_, generation, record] {
            scrollingLoop(weak, shared, generation, record);
            --shared->loopsRunning;
        },
        "ScrollMomentum");
}

void GestureEngine::doTrackingMomentum(const Value& record) {
    ++shared_->loopsRunning;
    trackingLoop(std::static_pointer_cast<GestureEngine>(sharedView()), shared_, shared_->trackingGeneration.load(),
                 record);
    --shared_->loopsRunning;
}

void GestureEngine::doScrollingMomentum(const Value& record) {
    ++shared_->loopsRunning;
    scrollingLoop(std::static_pointer_cast<GestureEngine>(sharedView()), shared_, shared_->scrollingGeneration.load(),
                  record);
    --shared_->loopsRunning;
}

void GestureEngine::trackingLoop(const std::weak_ptr<GestureEngine>& weak, const std::shared_ptr<Shared>& shared,
                                 std::uint64_t generation, const Value& record) {
    double dx = record["dx"].doubleValue();
    double dy = record["dy"].doubleValue();
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    GestureConstants c;
    bool macroMode;
    {
        auto view = weak.lock();
        if (!view) return;
        c = view->constants_;
        macroMode = view->actions().oneFingerDragToMacro();
    }
    // The larger component (|dx| when strictly larger) becomes the limit; the direction stays.
    const double m = std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy);
    if (m > c.trackingSpeedLimit) {
        dx *= c.trackingSpeedLimit / m;
        dy *= c.trackingSpeedLimit / m;
    }
    const double k = std::min(
        macroMode ? c.trackingMacroDecay : shared->trackingSpeed.load() * c.trackingDecayPerSpeed + c.trackingDecayBase,
        c.maxDecay);
    auto goOn = [&] { return shared->inMomentumTracking.load() && shared->trackingGeneration.load() == generation; };
    while ((std::abs(dx) >= c.trackingStop || std::abs(dy) >= c.trackingStop) && goOn()) {
        {
            auto view = weak.lock();
            if (!view) return;
            view->doOneFingerDragByXAndY(toInt(dx), toInt(dy));
        }
        waitForQueuedSends(*shared);
        dx *= k;
        dy *= k;
        platform::Clock::current().sleepFor(c.trackingStepInterval);
    }
}

void GestureEngine::scrollingLoop(const std::weak_ptr<GestureEngine>& weak, const std::shared_ptr<Shared>& shared,
                                  std::uint64_t generation, const Value& record) {
    const double dh = record["dh"].doubleValue();
    const double dv = record["dv"].doubleValue();
    if (!std::isfinite(dh) || !std::isfinite(dv)) return;
    const bool horizontal = std::abs(dh) > std::abs(dv);
    double v = horizontal ? dh : dv;
    GestureConstants c;
    bool macroMode;
    {
        auto view = weak.lock();
        if (!view) return;
        c = view->constants_;
        macroMode = view->actions().twoFingerDragToMacro();
    }
    const double k = std::min(macroMode ? c.scrollingMacroDecay
                                        : shared->scrollingSpeed.load() * c.scrollingDecayPerSpeed + c.scrollingDecayBase,
                              c.maxDecay);
    auto goOn = [&] { return shared->inMomentumScrolling.load() && shared->scrollingGeneration.load() == generation; };
    while (std::abs(v) > c.scrollingStop && goOn()) {
        {
            auto view = weak.lock();
            if (!view) return;
            if (macroMode) {
                using A = std::optional<std::string> GestureActions::*;
                const A action = horizontal ? (v > 0 ? &GestureActions::twoFingerDragRight : &GestureActions::twoFingerDragLeft)
                                            : (v > 0 ? &GestureActions::twoFingerDragDown : &GestureActions::twoFingerDragUp);
                view->runAction(action);
            } else {
                const double amount = v * shared->scrollingSpeed.load();
                view->scrollMouse(horizontal ? amount : 0.0, horizontal ? 0.0 : amount);
            }
        }
        waitForQueuedSends(*shared);
        v *= k;
        platform::Clock::current().sleepFor(1.0 / (2.0 * std::abs(v)));
    }
}

}  // namespace zr
