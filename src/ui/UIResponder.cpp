/*
 * Moves the first-responder slot between responders and passes unhandled events up the chain. The
 * slot lives in the window, so a responder's status is found by comparing it with that window's
 * entry. Taking the slot first asks the holder to resign, and both paths change the slot, then
 * call the did... hook, then update the keyboard.
 */
#include "ui/UIResponder.h"

#include "ui/UIWindow.h"

namespace zr::ui {

bool UIResponder::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    auto window = responderWindow();
    if (!window) return false;
    auto current = window->firstResponder();
    if (current) {
        // Tells the window, while the old responder resigns and updates the keyboard, whether its
        // successor takes text. It is reset before the refusal check so that no exit leaves it
        // set.
        window->handingOver_ = isTextInput();
        bool resigned = current->resignFirstResponder();
        window->handingOver_ = false;
        if (!resigned) return false;
    }
    // The resigning responder's callbacks may have moved this one out of its window.
    auto keep = weak_from_this().lock();  // alive through the callbacks
    // The slot refers to responders held by shared_ptr.
    if (responderWindow() != window || !keep) {
        window->updateKeyboard();  // the old one has gone; hide the keyboard if it was its
        return false;
    }
    window->setFirstResponder(keep);
    didBecomeFirstResponder();
    window->updateKeyboard();
    return true;
}

bool UIResponder::resignFirstResponder() {
    if (!canResignFirstResponder()) return false;
    auto window = responderWindow();
    if (window && window->firstResponder().get() == this) {
        auto keep = weak_from_this().lock();  // alive through the callbacks
        // Cleared before the hook runs, so isFirstResponder is already false inside it.
        window->setFirstResponder(nullptr);
        didResignFirstResponder();
        window->updateKeyboard();
    }
    // Also true when this was not the first responder; only canResignFirstResponder makes it fail
    // here.
    return true;
}

bool UIResponder::isFirstResponder() const {
    auto window = responderWindow();
    return window && window->firstResponder().get() == this;
}

// Like the other handlers below, recurses along nextResponder until an override keeps the event or
// the chain ends, where it is dropped.
void UIResponder::touchesBeganWithEvent(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesBeganWithEvent(touches, event);
}
void UIResponder::touchesMovedWithEvent(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesMovedWithEvent(touches, event);
}
void UIResponder::touchesEndedWithEvent(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesEndedWithEvent(touches, event);
}
void UIResponder::touchesCancelledWithEvent(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesCancelledWithEvent(touches, event);
}
void UIResponder::motionBeganWithEvent(UIEventSubtype motion, UIEvent* event) {
    if (auto next = nextResponder()) next->motionBeganWithEvent(motion, event);
}
void UIResponder::motionEndedWithEvent(UIEventSubtype motion, UIEvent* event) {
    if (auto next = nextResponder()) next->motionEndedWithEvent(motion, event);
}
void UIResponder::motionCancelledWithEvent(UIEventSubtype motion, UIEvent* event) {
    if (auto next = nextResponder()) next->motionCancelledWithEvent(motion, event);
}

}  // namespace zr::ui
