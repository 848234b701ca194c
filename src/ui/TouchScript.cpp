/*
 * Turns scripted finger steps into touch objects and hands them to views. A script is cut into
 * groups of equal time, each group is applied to a tracker that keeps one touch per finger from
 * event to event, and the touches that changed go out to their views phase by phase. The driver
 * runs apply, deliver and retire in that order: retire works from the phases apply set, and a
 * lifted finger has to stay known until its view has been told. Tap counts come from a record of
 * the last lift, which retire updates and the next touch-down reads.
 */
#include "ui/TouchScript.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/UIView.h"

namespace zr::ui {

TouchSettings& touchSettings() {
    static TouchSettings s;
    return s;
}

// Both limits are inclusive. With the default 0.35 seconds and 45 points, a lift at 1.00 with
// count 1 and a touch-down at 1.30, 10 points away, give 2; the same touch-down at 1.40 gives 1.
unsigned TapCounter::countAt(CGPoint point, double now) const {
    const auto& s = touchSettings();
    if (last_ && now - last_->liftTime <= s.doubleTapInterval &&
        distanceBetweenPoints(point, last_->point) <= s.doubleTapDistance)
        return last_->count + 1;
    return 1;
}

// Stores the count the touch had, so that countAt can add one to it. A long drag clears the
// record, and the next touch-down counts 1.
void TapCounter::lifted(CGPoint downPoint, CGPoint liftPoint, double now, unsigned tapCount) {
    if (distanceBetweenPoints(downPoint, liftPoint) <= touchSettings().doubleTapDistance)
        last_ = LastTap{now, liftPoint, tapCount};
    else
        last_.reset();
}

void playTouchSteps(const std::vector<TouchStep>& steps,
                    const std::function<void(const std::vector<TouchStep>&)>& sendEvent) {
    const double start = platform::Clock::current().nowSeconds();
    std::size_t i = 0;
    while (i < steps.size()) {
        // Times are compared exactly and only between neighbours, so times 0, 0, 0.1, 0 make three
        // events.
        std::size_t j = i + 1;
        while (j < steps.size() && steps[j].time == steps[i].time) ++j;
        // The wait is measured from the start of the script, so time spent inside sendEvent does
        // not add up over the events. A step that is already late is sent at once.
        double wait = start + steps[i].time - platform::Clock::current().nowSeconds();
        if (wait > 0) platform::RunLoop::main().advance(wait);
        sendEvent(std::vector<TouchStep>(steps.begin() + static_cast<long>(i), steps.begin() + static_cast<long>(j)));
        i = j;
    }
}

UITouchSet TouchTracker::apply(const std::vector<TouchStep>& steps, double now,
                               const std::function<CGPoint(CGPoint)>& toStored, const Configure& configure) {
    UITouchSet changed;
    for (const auto& step : steps) {
        CGPoint p = toStored(step.point);
        auto it = fingers_.find(step.finger);
        if (step.phase == UITouchPhase::Began) {
            if (it != fingers_.end()) continue;
            auto touch = std::make_shared<UITouch>();
            touch->placeAt(p);
            touch->setPhase(UITouchPhase::Began);
            touch->setTimestamp(now);
            touch->setTapCount(step.tapCount ? step.tapCount : taps_.countAt(p, now));
            configure(*touch, step);
            // The down point is kept in stored coordinates because retire compares it with the
            // touch's window location.
            fingers_[step.finger] = {touch, p, false};
            active_.push_back(touch);
            changed.push_back(touch);
            continue;
        }
        // A stationary step only says the finger is part of the event, which every finger down is.
        if (it == fingers_.end() || step.phase == UITouchPhase::Stationary || changed.containsObject(it->second.touch))
            continue;
        auto& touch = it->second.touch;
        touch->moveTo(p);
        touch->setPhase(step.phase);
        touch->setTimestamp(now);
        changed.push_back(touch);
    }
    // With no change there is no event, so the other fingers keep the phases they had.
    if (changed.empty()) return changed;
    for (const auto& t : active_) {
        if (changed.containsObject(t)) continue;
        t->setPhase(UITouchPhase::Stationary);
        t->placeAt(t->windowLocation());
    }
    return changed;
}

void TouchTracker::retire(const UITouchSet& changed, double now) {
    for (const auto& t : changed) {
        if (t->phase() != UITouchPhase::Ended && t->phase() != UITouchPhase::Cancelled) continue;
        // The changed set carries no finger numbers, so the finger is looked up by its touch.
        auto it = std::find_if(fingers_.begin(), fingers_.end(), [&](const auto& kv) { return kv.second.touch == t; });
        if (it == fingers_.end()) continue;
        // This has to come before the erase below, which destroys the down point. A cancelled
        // touch clears the record, so it cannot be the first half of a double tap.
        if (t->phase() == UITouchPhase::Ended) taps_.lifted(it->second.downPoint, t->windowLocation(), now, t->tapCount());
        else taps_.reset();
        fingers_.erase(it);
        // `changed` must be a separate set from the one active() returns, or this would alter the
        // set being looped over.
        std::erase(active_, t);
    }
}

void TouchTracker::clear() {
    fingers_.clear();
    active_.clear();
    taps_.reset();
}

// The pointer leads into the map and stays good until that finger is retired or the tracker
// cleared; new fingers do not move it.
TouchTracker::Finger* TouchTracker::find(const UITouch* touch) {
    for (auto& [finger, state] : fingers_)
        if (state.touch.get() == touch) return &state;
    return nullptr;
}

std::shared_ptr<UITouch> TouchTracker::touchForFinger(int finger) const {
    auto it = fingers_.find(finger);
    return it == fingers_.end() ? nullptr : it->second.touch;
}

std::vector<TouchStep> TouchTracker::cancelSteps() const {
    std::vector<TouchStep> steps;
    // The outer loop follows active_ so that the steps come in touch-down order; the map alone
    // would give them by finger number.
    for (const auto& t : active_)
        for (const auto& [finger, state] : fingers_)
            if (state.touch == t) steps.push_back({finger, UITouchPhase::Cancelled, t->windowLocation(), 0, 0});
    return steps;
}

void deliverTouchesToViews(const UITouchSet& changed, UIEvent& event, TouchTracker* tracker) {
    for (UITouchPhase phase : {UITouchPhase::Began, UITouchPhase::Moved, UITouchPhase::Ended, UITouchPhase::Cancelled}) {
        std::vector<std::pair<std::shared_ptr<UIView>, UITouchSet>> calls;
        for (const auto& t : changed) {
            if (t->phase() != phase || t->isDeliveryStopped()) continue;
            auto v = t->view();
            if (!v) continue;
            auto it = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == v; });
            if (it == calls.end()) {
                // The list owns a reference to each view, so a view stays alive until the calls of
                // this phase are done.
                calls.push_back({v, {}});
                it = calls.end() - 1;
            }
            it->second.push_back(t);
            if (phase == UITouchPhase::Began && tracker)
                if (auto* f = tracker->find(t.get())) f->viewSawBegin = true;
        }
        for (auto& [view, touches] : calls) {
            // A handler may have stopped some of these during an earlier call.
            std::erase_if(touches, [](const auto& t) { return t->isDeliveryStopped(); });
            if (touches.empty()) continue;
            switch (phase) {
                case UITouchPhase::Began: view->touchesBeganWithEvent(touches, &event); break;
                case UITouchPhase::Moved: view->touchesMovedWithEvent(touches, &event); break;
                case UITouchPhase::Ended: view->touchesEndedWithEvent(touches, &event); break;
                default: view->touchesCancelledWithEvent(touches, &event); break;
            }
        }
    }
}

void TouchDriver::sendTouchSteps(const std::vector<TouchStep>& steps) {
    auto view = view_;
    const double now = platform::Clock::current().nowSeconds();
    // Points are kept in the coordinates of the root of the view's tree.
    auto changed = tracker_.apply(
        steps, now, [&](CGPoint p) { return view->convertPointToView(p, nullptr); },
        [&](UITouch& touch, const TouchStep&) { touch.setView(view); });
    if (changed.empty()) return;
    UIEvent event(UIEventType::Touches, UIEventSubtype::None, now);
    // A finger lifted in this event is still among these touches, because retire runs only after
    // delivery.
    event.setTouches(tracker_.active());
    deliverTouchesToViews(changed, event, &tracker_);
    tracker_.retire(changed, now);
}

void TouchDriver::playTouchScript(const std::vector<TouchStep>& steps) {
    playTouchSteps(steps, [this](const std::vector<TouchStep>& event) { sendTouchSteps(event); });
}

// Cancels all the fingers in one event. With no finger down the step list is empty and nothing is
// delivered.
void TouchDriver::cancelAllTouches() {
    auto steps = tracker_.cancelSteps();
    // The steps carry stored points; give them back in the view's coordinates.
    for (auto& step : steps) step.point = view_->convertPointFromView(step.point, nullptr);
    sendTouchSteps(steps);
}

}  // namespace zr::ui
