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

unsigned TapCounter::countAt(CGPoint point, double now) const {
    const auto& s = touchSettings();
    if (last_ && now - last_->liftTime <= s.doubleTapInterval &&
        distanceBetweenPoints(point, last_->point) <= s.doubleTapDistance)
        return last_->count + 1;
    return 1;
}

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
        std::size_t j = i + 1;
        while (j < steps.size() && steps[j].time == steps[i].time) ++j;
        double wait = start + steps[i].time - platform::Clock::current().nowSeconds();
        if (wait > 0) platform::RunLoop::main().advance(wait);
        sendEvent(std::vector<TouchStep>(steps.begin() + static_cast<long>(i), steps.begin() + static_cast<long>(j)));
        i = j;
    }
}

std::shared_ptr<UITouch> TouchDriver::touchForFinger(int finger) const {
    auto it = fingers_.find(finger);
    return it == fingers_.end() ? nullptr : it->second.first;
}

void TouchDriver::sendTouchSteps(const std::vector<TouchStep>& steps) {
    auto view = view_;
    const double now = platform::Clock::current().nowSeconds();
    UITouchSet changed;
    for (const auto& step : steps) {
        // Points are kept in the coordinates of the root of the view's tree.
        CGPoint p = view->convertPointToView(step.point, nullptr);
        auto it = fingers_.find(step.finger);
        if (step.phase == UITouchPhase::Began) {
            if (it != fingers_.end()) continue;
            auto touch = std::make_shared<UITouch>();
            touch->setView(view);
            touch->placeAt(p);
            touch->setTapCount(step.tapCount ? step.tapCount : taps_.countAt(p, now));
            touch->setPhase(UITouchPhase::Began);
            touch->setTimestamp(now);
            fingers_[step.finger] = {touch, p};
            active_.push_back(touch);
            changed.push_back(touch);
            continue;
        }
        if (it == fingers_.end() || step.phase == UITouchPhase::Stationary || changed.containsObject(it->second.first))
            continue;
        auto& touch = it->second.first;
        touch->moveTo(p);
        touch->setPhase(step.phase);
        touch->setTimestamp(now);
        changed.push_back(touch);
    }
    if (changed.empty()) return;
    for (const auto& t : active_) {
        if (changed.containsObject(t)) continue;
        t->setPhase(UITouchPhase::Stationary);
        t->placeAt(t->windowLocation());
    }
    UIEvent event(UIEventType::Touches, UIEventSubtype::None, now);
    event.setTouches(active_);
    for (UITouchPhase phase : {UITouchPhase::Began, UITouchPhase::Moved, UITouchPhase::Ended, UITouchPhase::Cancelled}) {
        UITouchSet set;
        for (const auto& t : changed)
            if (t->phase() == phase) set.push_back(t);
        if (set.empty()) continue;
        switch (phase) {
            case UITouchPhase::Began: view->touchesBeganWithEvent(set, &event); break;
            case UITouchPhase::Moved: view->touchesMovedWithEvent(set, &event); break;
            case UITouchPhase::Ended: view->touchesEndedWithEvent(set, &event); break;
            default: view->touchesCancelledWithEvent(set, &event); break;
        }
    }
    for (const auto& t : changed) {
        if (t->phase() != UITouchPhase::Ended && t->phase() != UITouchPhase::Cancelled) continue;
        auto it = std::find_if(fingers_.begin(), fingers_.end(), [&](const auto& kv) { return kv.second.first == t; });
        if (it == fingers_.end()) continue;
        if (t->phase() == UITouchPhase::Ended) taps_.lifted(it->second.second, t->windowLocation(), now, t->tapCount());
        else taps_.reset();
        fingers_.erase(it);
        std::erase(active_, t);
    }
}

void TouchDriver::playTouchScript(const std::vector<TouchStep>& steps) {
    playTouchSteps(steps, [this](const std::vector<TouchStep>& event) { sendTouchSteps(event); });
}

void TouchDriver::cancelAllTouches() {
    std::vector<TouchStep> steps;
    for (const auto& [finger, entry] : fingers_)
        steps.push_back({finger, UITouchPhase::Cancelled, entry.first->locationInView(view_.get()), 0, 0});
    sendTouchSteps(steps);
}

}  // namespace zr::ui
