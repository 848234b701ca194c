#include "ui/UITextField.h"

#include "platform/NotificationCenter.h"
#include "ui/UIWindow.h"

namespace zr::ui {

namespace {

void post(const char* name, UIView& view) {
    platform::NotificationCenter::defaultCenter().postNotificationName(name, platform::Object(view.sharedView()));
}

}  // namespace

UITextField::UITextField(CGRect frame) : UIControl(frame) { setOpaque(false); }

void UITextField::setText(std::string text) { assignText(std::move(text)); }

bool UITextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !window()) return false;
    if (auto d = lockDelegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    return UIControl::becomeFirstResponder();
}

void UITextField::didBecomeFirstResponder() {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    editing_ = true;
    if (clearsOnBeginEditing_) assignText("");
    else setSelectedRange({textLength(), 0});
    if (auto d = lockDelegate()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    post(UITextFieldTextDidBeginEditingNotification, *this);
}

bool UITextField::resignFirstResponder() {
    if (!isFirstResponder()) return UIControl::resignFirstResponder();
    if (auto d = lockDelegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
    return UIControl::resignFirstResponder();
}

void UITextField::didResignFirstResponder() {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    editing_ = false;
    if (auto d = lockDelegate()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    post(UITextFieldTextDidEndEditingNotification, *this);
}

bool UITextField::shouldChange(platform::Range range, const std::string& replacement) {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    auto d = lockDelegate();
    return !d || d->textFieldShouldChangeCharactersInRangeReplacementString(*this, range, replacement);
}

void UITextField::didChange() {
    sendActionsForControlEvents(UIControlEventEditingChanged);
    post(UITextFieldTextDidChangeNotification, *this);
}

bool UITextField::pressReturn() {
    if (!editing_) return false;
    auto keep = weak_from_this().lock();  // alive through the callbacks
    if (auto d = lockDelegate(); d && !d->textFieldShouldReturn(*this)) return false;
    if (allControlEvents() & UIControlEventEditingDidEndOnExit) {
        sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
        resignFirstResponder();
    }
    return true;
}

bool UITextField::pressClearButton() {
    if (!editing_) return false;
    auto keep = weak_from_this().lock();  // alive through the callbacks
    if (auto d = lockDelegate(); d && !d->textFieldShouldClear(*this)) return false;
    assignText("");
    didChange();
    return true;
}

void UITextField::touchesEndedWithEvent(const UITouchSet& touches, UIEvent* event) {
    UIControl::touchesEndedWithEvent(touches, event);
    if (isEnabled() && !isFirstResponder()) becomeFirstResponder();
}

}  // namespace zr::ui
