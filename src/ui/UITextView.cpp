#include "ui/UITextView.h"

#include "ui/UIWindow.h"

namespace zr::ui {

UITextView::UITextView(CGRect frame) : UIScrollView(frame) { setMultipleTouchEnabled(false); }

void UITextView::setText(std::string text) { assignText(std::move(text)); }

void UITextView::setEditable(bool e) {
    editable_ = e;
    if (!e && isFirstResponder()) resignFirstResponder();
}

bool UITextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !window()) return false;
    if (auto d = delegate_.lock(); d && !d->textViewShouldBeginEditing(*this)) return false;
    return UIScrollView::becomeFirstResponder();
}

void UITextView::didBecomeFirstResponder() {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    editing_ = true;
    scrollRangeToVisible(selectedRange());
    setNeedsDisplay();
    if (auto d = delegate_.lock()) d->textViewDidBeginEditing(*this);
}

bool UITextView::resignFirstResponder() {
    if (!isFirstResponder()) return UIScrollView::resignFirstResponder();
    if (auto d = delegate_.lock(); d && !d->textViewShouldEndEditing(*this)) return false;
    return UIScrollView::resignFirstResponder();
}

void UITextView::didResignFirstResponder() {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    editing_ = false;
    if (auto d = delegate_.lock()) d->textViewDidEndEditing(*this);
}

bool UITextView::shouldChange(platform::Range range, const std::string& replacement) {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    auto d = delegate_.lock();
    return !d || d->textViewShouldChangeTextInRangeReplacementText(*this, range, replacement);
}

void UITextView::didChange() {
    if (auto d = delegate_.lock()) d->textViewDidChange(*this);
}

void UITextView::textStorageDidChange() {
    updateContentSize();
    // Typing moves the caret without a selection change of its own: the view follows it.
    if (editing_) scrollRangeToVisible(selectedRange());
    setNeedsDisplay();
}

void UITextView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    updateContentSize();
    // A view made shorter (room for the keyboard) still shows the line being typed.
    if (editing_) scrollRangeToVisible(selectedRange());
}

void UITextView::didChangeSelection() {
    // Only the user's cursor moves are reported; setSelectedRange from code
    // goes through the same path, as on the platform while editing.
    if (!editing_) return;
    scrollRangeToVisible(selectedRange());  // the view follows the caret
    setNeedsDisplay();
    if (auto d = delegate_.lock()) d->textViewDidChangeSelection(*this);
}

void UITextView::touchesEndedWithEvent(const UITouchSet&, UIEvent*) {
    if (editable_ && !isFirstResponder()) becomeFirstResponder();
}

}  // namespace zr::ui
