/*
 * Turns touch events into taps, clicks, drags, scrolls and pinches. A finger that lands gets a
 * record and, outside the click zones, is counted in numTrackTouches_. Moves are routed by that
 * count, by how many fingers have moved for long enough, and by gestureState_. On a lift, the tap
 * is classified while the records and the count still include the lifted fingers; only then are
 * they taken down and a glide started. Single taps, long taps and the end of a drag are delayed
 * calls that a later touch can cancel.
 */
#include "trackpad/GestureEngine.h"

#include <algorithm>
#include <cmath>

#include "platform/Check.h"
#include "ui/UITouch.h"
#include "trackpad/GestureEngineMath.h"

namespace zr {

using gesture::distance;
using ui::UITouch;

// --- taps ---

bool GestureEngine::isTap(const UITouch& touch) const {
    // The finger's record must still exist, so this has to run before removeRecord. Distance is
    // measured from the landing point to the present position, so a finger that strayed and came
    // back can still pass.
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
    if (!constants_.pointer) return;
    const bool endsLockedDrag = isDragging_ && dragLock_;
    click(true);
    // The tap released the drag-locked button: the drag is over, so later click-zone
    // presses are released at their lift again.
    if (endsLockedDrag) isDragging_ = false;
}

// Runs from the timer set when the first tracking finger lands. Claiming gestureState_ makes
// classifyTaps skip the single tap when this finger lifts; if a drag or pinch already owns the
// state, nothing is sent.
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
    if (!constants_.pointer) {
        // No double-tap action: the tap's, once.
        if (acts.oneFingerTap) doMacro(*acts.oneFingerTap);
        // The first tap's delayed processTap was cancelled when the second touch began, which is
        // why its action has to be sent here.
        return;
    }
    // Two full press and release pairs, because the first tap's own click was cancelled before it
    // was sent.
    pressLButton();
    releaseLButton();
    pressLButton();
    releaseLButton();
}

void GestureEngine::processTwoFingerTap() {
    ZR_DCHECK_MAIN_THREAD();
    const auto acts = actions();
    if (acts.twoFingerTap) doMacro(*acts.twoFingerTap);
    else if (constants_.pointer)
        click(false);
}

void GestureEngine::processThreeFingerTap() {
    ZR_DCHECK_MAIN_THREAD();
    runAction(&GestureActions::threeFingerTap);
}

// --- records ---

GestureEngine::TouchRecord* GestureEngine::recordFor(const UITouch* touch) {
    // The result points into records_, so don't use it after a record has been added or removed.
    auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.touch == touch; });
    return it == records_.end() ? nullptr : &*it;
}

void GestureEngine::removeRecord(const UITouch* touch) {
    std::erase_if(records_, [&](const auto& r) { return r.touch == touch; });
}

// --- touches ---

void GestureEngine::touchesBeganWithEvent(const ui::UITouchSet& touches, ui::UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    // A finger on the surface stops a glide: the loops read these flags before each step.
    shared_->inMomentumScrolling = false;
    shared_->inMomentumTracking = false;
    stopNeighbourMomentum();
    for (const auto& touch : touches) {
        // A touch that lands before the delayed endDragging runs keeps the drag going, so a finger
        // can be lifted and set down again in mid-drag.
        if (isDragging_ && !dragLock_) cancelPerform("endDragging");
        // The second touch of a double tap withdraws the single tap still waiting from the first,
        // so that only the double tap is sent.
        if (touch->tapCount() == 2) cancelPerform("processTap");
        TouchRecord record;
        record.touch = touch.get();
        record.down = touch->locationInView(this);
        record.timestamp = touch->timestamp();
        // With the left button already down, a finger in this zone is not taken as a second press;
        // it falls through and may count as a tracking finger.
        if (clickZonesActive() && isInLButtonZone(record.down) && !lButtonDown_) {
            record.inLButtonZone = true;
            pressLButton();
        } else if (clickZonesActive() && isInRButtonZone(record.down)) {
            record.inRButtonZone = true;
            pressRButton();
        } else {
            ++numTrackTouches_;
        }
        const bool tracking = !record.inLButtonZone && !record.inRButtonZone;
        // Only the first tracking finger: a zone finger put down beside it adds no second long tap.
        if (tracking && numTrackTouches_ == 1 && constants_.pointer) {
            performLater("processLongTap", constants_.longTapDelay, &GestureEngine::processLongTap);
            doOneFingerDragByXAndY(0, 0);
        }
        if (tracking) record.halo = makeHalo(record.down);
        // Keeps one record per touch pointer, since lookups return the first match and an old
        // record would hide the new one.
        removeRecord(record.touch);
        records_.push_back(std::move(record));
    }
}

void GestureEngine::touchesMovedWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) {
    ZR_DCHECK_MAIN_THREAD();
    cancelPerform("processLongTap");
    std::vector<const UITouch*> moving;
    // The event's full set also holds fingers that did not move this time, so n can match the
    // number of fingers down even if only one of them moved.
    const ui::UITouchSet& all = event ? event->allTouches() : touches;
    for (const auto& touch : all) {
        TouchRecord* record = recordFor(touch.get());
        if (!record) continue;
        // Counts move events, not distance. With movingFromEvent at 3, a finger's first two events
        // move its halo but drive no gesture.
        ++record->moved;
        if (record->halo) record->halo->setCenter(haloCenterForTouchAt(touch->locationInView(this)));
        if (record->moved >= constants_.movingFromEvent) moving.push_back(touch.get());
    }
    const std::size_t n = moving.size();
    // Once begun, a four-finger drag goes on with as few as two moving fingers, and must be tested
    // first so that the remaining ones don't start a scroll or pinch.
    if (gestureState_ == kGestureFourFingerDrag && n >= 2) {
        processFourFingerDrag(moving);
    } else if (numTrackTouches_ <= 1 && n == 1) {
        const UITouch& touch = *moving[0];
        TouchRecord* record = recordFor(&touch);
        // Setting isDragging_ also changes the lift: the button is then let go by the delayed
        // endDragging and not at once.
        if (touch.tapCount() == 1 && (record->inLButtonZone || record->inRButtonZone)) {
            // Sliding from a click zone drags with its button held.
            isDragging_ = true;
        } else if (constants_.pointer && touch.tapCount() == 2 && !record->lButtonDown && !lButtonDown_) {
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
        // With both fingers in click zones there is no tracking finger, and nothing moves.
        if (tracking) processDrag(*tracking);
    } else if (numTrackTouches_ == 2 && n == 2) {
        switch (gestureState_) {
            // The first move with two ready fingers decides between pinch and scroll, and
            // gestureState_ steers the moves after it. The absolute value lets fingers closing in
            // count like fingers spreading.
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
            // Other states, such as a long tap already sent, ignore a two-finger move.
            default: break;
        }
    } else if (numTrackTouches_ == 3 && n == 3) {
        processThreeFingerDrag(moving);
    } else if (numTrackTouches_ == 4 && n == 4) {
        processFourFingerDrag(moving);
    }
}

// Expects numTrackTouches_ as it was before this lift. Fingers seldom rise together, so early
// lifts leave a time behind: the first of two lifts at 10.00 sets firstReleaseTime_, and the
// second at 10.05, with the count now 1, is a two-finger tap if the window is longer than 0.05.
// Three fingers work the same way through threeReleaseTime_.
void GestureEngine::classifyTaps(const std::vector<const UITouch*>& lifted) {
    const auto& c = constants_;
    if (numTrackTouches_ == 1 && lifted.size() == 1) {
        const UITouch& t = *lifted[0];
        const TouchRecord* record = recordFor(&t);
        // A finger that never moved passes however long it was held; the long-tap checks below
        // keep it from sending a tap as well.
        if (!(record->moved == 0 || isTap(t))) return;
        // Tested before the two-finger case, because here the last of three fingers is lifting.
        // Past the window the lift sends nothing, but the time is still cleared.
        if (threeReleaseTime_ > 0) {
            if (t.timestamp() - threeReleaseTime_ < c.threeFingerTapWindow) processThreeFingerTap();
            threeReleaseTime_ = 0;
        } else if (t.timestamp() - firstReleaseTime_ < c.twoFingerTapWindow) {
            firstReleaseTime_ = 0;
            processTwoFingerTap();
        } else if (t.tapCount() == 1 && gestureState_ != kGestureLongTap) {
            // Waits so that a second touch can still cancel it and make a double tap.
            performLater("processTap", c.singleTapWait, &GestureEngine::processTap);
        } else if (t.tapCount() == 2) {
            processDoubleTap();
        } else if (gestureState_ != kGestureLongTap) {
            processTap();
        }
    } else if (numTrackTouches_ == 2) {
        // A time left by a three-finger lift means two of those fingers remain. If they rise
        // together the tap is settled here; if only one does, the time is kept for the last
        // finger.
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
    // Two passes are needed: classifyTaps has to see all lifted fingers together, with their
    // records and the full count, before the second pass removes them.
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
            // During a drag the button stays down past the lift, and endDragging is left to finish
            // it.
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
            // The switcher is left open for a delay after the last finger lifts, and gestureState_
            // is not reset below while it is open.
            performLater("endTabSwitching", constants_.switcherReleaseDelay, &GestureEngine::endTabSwitching);
        }
    }
    // Must come before the state is reset, since the state tells which glide to start. Two
    // scrolling fingers that lift one after the other get here twice, and the second glide's
    // generation ends the first.
    if (gestureState_ == kGestureOneFingerDrag && useTrackingMomentum_) startTrackingMomentum();
    else if (gestureState_ == kGestureTwoFingerDrag && useScrollingMomentum_) startScrollingMomentum();
    if (numTrackTouches_ == 0 && !inTabSwitching_) gestureState_ = kGestureNone;
    // A three-finger tap completes only while its fingers are down: the time of an early lift
    // that the rest of the gesture did not complete must not wait for the next single tap,
    // which it would take for the three-finger tap's last finger and swallow.
    if (numTrackTouches_ == 0) threeReleaseTime_ = 0;
    if (numTrackTouches_ == 0 && !touches.empty()) fingersGone();
    // With drag lock on, no end is scheduled and the button stays held after the lift.
    if (isDragging_ && !dragLock_)
        performLater("endDragging", constants_.dragReleaseDelay, &GestureEngine::endDragging);
}

}  // namespace zr
