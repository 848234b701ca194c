#include "ui/UIWindow.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UIKeyboard.h"

namespace zr::ui {

namespace {

std::weak_ptr<UIWindow>& keyWindowSlot() {
    static std::weak_ptr<UIWindow> w;
    return w;
}

double nowSeconds() { return platform::Clock::current().nowSeconds(); }

}  // namespace

UIWindow::UIWindow(CGRect frame) : UIView(frame) {}

UIWindow::~UIWindow() = default;

void UIWindow::makeKeyAndVisible() {
    setHidden(false);
    makeKeyWindow();
}

void UIWindow::makeKeyWindow() { keyWindowSlot() = std::static_pointer_cast<UIWindow>(sharedView()); }

bool UIWindow::isKeyWindow() const { return keyWindowSlot().lock().get() == this; }

std::shared_ptr<UIWindow> UIWindow::keyWindow() { return keyWindowSlot().lock(); }

KeyboardSettings& UIWindow::keyboardSettings() {
    static KeyboardSettings s;
    return s;
}

CGRect UIWindow::keyboardFrame() const {
    CGRect b = bounds();
    CGFloat h = keyboardSettings().height;
    return {{b.origin.x, b.origin.y + b.size.height - h}, {b.size.width, h}};
}

void UIWindow::updateKeyboard() {
    if (handingOver_) return;
    const auto& kb = keyboardSettings();
    auto responder = firstResponder();
    if (responder && responder->isTextInput()) {
        keyboardShown_ = true;
        if (kb.softwareKeyboard) postKeyboardNotifications(true, keyboardFrame(), kb.animationDuration);
    } else if (keyboardShown_) {
        keyboardShown_ = false;
        if (kb.softwareKeyboard) postKeyboardNotifications(false, keyboardFrame(), kb.animationDuration);
    }
}

std::shared_ptr<UITouch> UIWindow::touchForFinger(int finger) const {
    auto it = fingers_.find(finger);
    return it == fingers_.end() ? nullptr : it->second.touch;
}

UIWindow::FingerState* UIWindow::stateOf(const UITouch* touch) {
    for (auto& [finger, state] : fingers_)
        if (state.touch.get() == touch) return &state;
    return nullptr;
}

void UIWindow::sendTouchSteps(const std::vector<TouchStep>& steps) {
    auto self = std::static_pointer_cast<UIWindow>(sharedView());  // alive through delivery
    const double now = nowSeconds();
    UIEvent event(UIEventType::Touches, UIEventSubtype::None, now);
    event.setTouches(active_);
    UITouchSet changed;
    for (const auto& step : steps) {
        if (step.phase == UITouchPhase::Began) {
            if (fingers_.count(step.finger)) continue;
            auto touch = std::make_shared<UITouch>();
            touch->setWindow(self);
            touch->placeAt(step.point);
            touch->setPhase(UITouchPhase::Began);
            touch->setTimestamp(now);
            touch->setTapCount(step.tapCount ? step.tapCount : taps_.countAt(step.point, now));
            auto hit = hitTestWithEvent(step.point, &event);
            touch->setView(hit);
            bool ignored = !hit;
            if (hit && !hit->isMultipleTouchEnabled()) {
                for (const auto& other : active_)
                    if (other->view() == hit && !other->isDeliveryStopped()) ignored = true;
            }
            touch->setDeliveryStopped(ignored);
            if (!ignored) {
                std::vector<std::weak_ptr<UIGestureRecognizer>> recognizers;
                for (auto v = hit; v; v = v->superview()) {
                    for (const auto& gr : v->gestureRecognizers()) {
                        if (!gr->isEnabled()) continue;
                        auto d = gr->delegate().lock();
                        if (d && !d->gestureRecognizerShouldReceiveTouch(*gr, *touch)) continue;
                        recognizers.push_back(gr);
                    }
                }
                touch->setGestureRecognizers(std::move(recognizers));
            }
            fingers_[step.finger] = {touch, step.point, false};
            active_.push_back(touch);
            changed.push_back(touch);
        } else {
            auto it = fingers_.find(step.finger);
            if (it == fingers_.end() || changed.containsObject(it->second.touch)) continue;
            // A stationary step only says the finger is part of the event, which every finger down is.
            if (step.phase == UITouchPhase::Stationary) continue;
            auto& touch = it->second.touch;
            touch->moveTo(step.point);
            touch->setPhase(step.phase);
            touch->setTimestamp(now);
            changed.push_back(touch);
        }
    }
    if (changed.empty()) return;
    for (const auto& t : active_) {
        if (changed.containsObject(t)) continue;
        t->setPhase(UITouchPhase::Stationary);
        t->placeAt(t->windowLocation());
    }
    event.setTouches(active_);
    deliver(event, changed);

    // Lifted fingers leave; a lift near its touch-down is a tap for counting.
    for (const auto& t : changed) {
        if (t->phase() != UITouchPhase::Ended && t->phase() != UITouchPhase::Cancelled) continue;
        auto* st = stateOf(t.get());
        if (t->phase() == UITouchPhase::Ended && st) taps_.lifted(st->downPoint, t->windowLocation(), now, t->tapCount());
        else taps_.reset();
        std::erase_if(fingers_, [&](const auto& kv) { return kv.second.touch == t; });
        std::erase(active_, t);
    }
    sweepRecognizers();
}

void UIWindow::deliver(UIEvent& event, const UITouchSet& changed) {
    static constexpr UITouchPhase kPhases[] = {UITouchPhase::Began, UITouchPhase::Moved, UITouchPhase::Ended,
                                               UITouchPhase::Cancelled};
    // Recognisers first, each with its touches of each phase.
    struct Batch {
        std::shared_ptr<UIGestureRecognizer> recognizer;
        UITouchSet byPhase[4];
    };
    std::vector<Batch> batches;
    for (const auto& t : changed) {
        for (const auto& weak : t->gestureRecognizers()) {
            auto gr = weak.lock();
            if (!gr) continue;
            auto it = std::find_if(batches.begin(), batches.end(), [&](const Batch& b) { return b.recognizer == gr; });
            if (it == batches.end()) {
                batches.push_back({gr, {}});
                it = batches.end() - 1;
            }
            for (int p = 0; p < 4; ++p)
                if (t->phase() == kPhases[p]) it->byPhase[p].push_back(t);
        }
    }
    for (auto& b : batches) {
        if (std::find(inPlay_.begin(), inPlay_.end(), b.recognizer) == inPlay_.end()) inPlay_.push_back(b.recognizer);
        for (int p = 0; p < 4; ++p)
            if (!b.byPhase[p].empty()) b.recognizer->handleTouches(kPhases[p], b.byPhase[p], &event);
    }
    // Then the views, one call per view and phase, views in the order their touches came.
    for (UITouchPhase phase : kPhases) {
        std::vector<std::pair<std::shared_ptr<UIView>, UITouchSet>> calls;
        for (const auto& t : changed) {
            if (t->phase() != phase || t->isDeliveryStopped()) continue;
            auto v = t->view();
            if (!v) continue;
            auto it = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == v; });
            if (it == calls.end()) {
                calls.push_back({v, {}});
                it = calls.end() - 1;
            }
            it->second.push_back(t);
            if (phase == UITouchPhase::Began)
                if (auto* st = stateOf(t.get())) st->viewSawBegin = true;
        }
        for (auto& [view, touches] : calls) {
            // A recogniser may have cancelled some of these during an earlier call.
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

void UIWindow::cancelTouchesInViews(const UITouchSet& touches) {
    std::vector<std::pair<std::shared_ptr<UIView>, UITouchSet>> calls;
    for (const auto& t : touches) {
        if (!t || t->isDeliveryStopped()) continue;
        t->setDeliveryStopped(true);
        auto* st = stateOf(t.get());
        auto v = t->view();
        if (!st || !st->viewSawBegin || !v) continue;
        auto it = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == v; });
        if (it == calls.end()) {
            calls.push_back({v, {}});
            it = calls.end() - 1;
        }
        it->second.push_back(t);
    }
    if (calls.empty()) return;
    UIEvent event(UIEventType::Touches, UIEventSubtype::None, nowSeconds());
    event.setTouches(active_);
    for (auto& [view, set] : calls) view->touchesCancelledWithEvent(set, &event);
}

void UIWindow::cancelAllTouches() {
    if (active_.empty()) return;
    auto self = sharedView();
    const double now = nowSeconds();
    UITouchSet changed = active_;
    for (const auto& t : changed) {
        t->setPhase(UITouchPhase::Cancelled);
        t->setTimestamp(now);
    }
    UIEvent event(UIEventType::Touches, UIEventSubtype::None, now);
    event.setTouches(active_);
    deliver(event, changed);
    // A cancel from inside a touch handler must not be followed by more
    // deliveries of these touches from the event that was running.
    for (const auto& t : changed) t->setDeliveryStopped(true);
    fingers_.clear();
    active_.clear();
    taps_.reset();
    sweepRecognizers();
}

void UIWindow::playTouchScript(const std::vector<TouchStep>& steps) {
    playTouchSteps(steps, [this](const std::vector<TouchStep>& event) { sendTouchSteps(event); });
}

void UIWindow::sweepRecognizers() {
    auto copy = inPlay_;
    for (const auto& gr : copy) {
        if (gr->isFinished()) {
            std::erase(inPlay_, gr);
            gr->resetForNextGesture();
        }
    }
}

void UIWindow::shake() {
    sendMotion(UIEventSubtype::MotionShake, true);
    sendMotion(UIEventSubtype::MotionShake, false);
}

void UIWindow::sendMotion(UIEventSubtype motion, bool began, bool cancelled) {
    UIEvent event(UIEventType::Motion, motion, nowSeconds());
    std::shared_ptr<UIResponder> target = firstResponder();
    if (!target) target = weak_from_this().lock();
    if (!target) return;
    if (began) target->motionBeganWithEvent(motion, &event);
    else if (cancelled) target->motionCancelledWithEvent(motion, &event);
    else target->motionEndedWithEvent(motion, &event);
}

}  // namespace zr::ui
