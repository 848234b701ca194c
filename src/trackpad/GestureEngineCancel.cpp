// The surface's cancel and clear: fingers the system took away (an alert, a call) and the
// owner forgetting every finger when its screen goes. What the fingers held is released, and
// the gesture they made is over: no long tap, glide or stale gesture state outlives them.
#include <algorithm>

#include "platform/Check.h"
#include "trackpad/GestureEngine.h"
#include "ui/UITouch.h"

namespace zr {

// --- cancel and clear ---

void GestureEngine::touchesCancelledWithEvent(const ui::UITouchSet& touches, ui::UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    for (const auto& touch : touches) {
        TouchRecord* record = recordFor(touch.get());
        if (!record) continue;
        // A cancelled finger ends like a lift: no long tap for it.
        if (!record->inLButtonZone && !record->inRButtonZone) cancelPerform("processLongTap");
        if (record->halo) record->halo->removeFromSuperview();
        if (record->lButtonDown && !isDragging_) releaseLButton();
        if (record->inLButtonZone)
            releaseLButton();
        else if (record->inRButtonZone)
            releaseRButton();
        else
            numTrackTouches_ = std::max(0, numTrackTouches_ - 1);
        removeRecord(touch.get());
        if (numTrackTouches_ == 0 && inTabSwitching_) {
            inTabSwitching_ = false;
            cancelPerform("endTabSwitching");
            if (auto conn = connection()) conn->releaseKey(switchModifier());
        }
    }
    // The gesture the cancelled fingers made is over (an alert or a call took them): the
    // next touches start afresh, a drag moves the pointer again and no lift glides.
    if (numTrackTouches_ == 0) {
        forgetGesture();
        fingersGone();
    }
}

void GestureEngine::forgetGesture() {
    cancelPerform("processLongTap");
    firstReleaseTime_ = threeReleaseTime_ = 0;
    deltaDist_ = 0;
    gestureState_ = kGestureNone;
}

void GestureEngine::clearAllTouches() {
    ZR_DCHECK_MAIN_THREAD();
    bool endSwitcher = false, endDrag = false;
    for (auto& record : records_) {
        if (record.halo) record.halo->removeFromSuperview();
        if (record.lButtonDown && !isDragging_) releaseLButton();
        if (record.inLButtonZone)
            releaseLButton();
        else if (record.inRButtonZone)
            releaseRButton();
        else
            numTrackTouches_ = std::max(0, numTrackTouches_ - 1);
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
    numTrackTouches_ = 0;
    // The screen is going: a glide, a long tap or a gesture under way must not go on there.
    shared_->inMomentumScrolling = false;
    shared_->inMomentumTracking = false;
    forgetGesture();
    fingersGone();
    clearNeighbourTouches();
}

}  // namespace zr
