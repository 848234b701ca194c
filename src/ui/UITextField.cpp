/*
 * Runs a one-line text field: it asks the delegate before editing starts, ends or changes the
 * text, reports what happened, and draws the line with its border, caret and clear button. The
 * responder hooks switch editing_, which decides what is shown, how the text is laid out and
 * whether return and clear do anything. textRectForBounds gives the box that layout, drawing and
 * shownTexts share. While editing, editedLine places the caret and keeps the horizontal scroll in
 * editScroll_, so a long line moves along with the caret.
 */
#include "ui/UITextField.h"

#include "platform/NotificationCenter.h"
#include "platform/Utf16.h"
#include "ui/ControlDrawing.h"
#include "ui/UIImage.h"
#include "ui/UIWindow.h"

namespace zr::ui {

namespace {

// The field itself is the notification's object, which lets an observer tell which field it came
// from.
void post(const char* name, UIView& view) {
    platform::NotificationCenter::defaultCenter().postNotificationName(name, platform::Object(view.sharedView()));
}

}  // namespace

// Not opaque, because some border styles leave the background unpainted and the rounded one leaves
// its corners.
UITextField::UITextField(CGRect frame) : UIControl(frame) { setOpaque(false); }

// Calls neither shouldChange nor didChange here, unlike pressClearButton, which reports its change
// itself.
void UITextField::setText(std::string text) { assignText(std::move(text)); }

bool UITextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    // Tested before the delegate is asked, so textFieldShouldBeginEditing is not called for a
    // field that cannot take focus or has no window.
    if (!canBecomeFirstResponder() || !window()) return false;
    if (auto d = lockDelegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    return UIControl::becomeFirstResponder();
}

void UITextField::didBecomeFirstResponder() {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    // State is updated before the callbacks, so a delegate or target that queries the field sees
    // it as being edited.
    editing_ = true;
    editScroll_ = 0;
    setNeedsLayout();
    // Otherwise the caret goes behind the last character as an empty selection: {5, 0} for
    // "hello".
    if (clearsOnBeginEditing_)
        assignText("");
    else
        setSelectedRange({textLength(), 0});
    if (auto d = lockDelegate()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    post(UITextFieldTextDidBeginEditingNotification, *this);
}

bool UITextField::resignFirstResponder() {
    // A field that is not first responder skips the delegate's question, as there is no editing to
    // end.
    if (!isFirstResponder()) return UIControl::resignFirstResponder();
    if (auto d = lockDelegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
    return UIControl::resignFirstResponder();
}

void UITextField::didResignFirstResponder() {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    // Cleared before the callbacks, as in didBecomeFirstResponder. Resetting the scroll makes the
    // next edit start from the beginning of the line.
    editing_ = false;
    editScroll_ = 0;
    setNeedsLayout();
    if (auto d = lockDelegate()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    post(UITextFieldTextDidEndEditingNotification, *this);
}

// Only asks; the text is not touched here. Without a delegate every change is allowed.
bool UITextField::shouldChange(platform::Range range, const std::string& replacement) {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    auto d = lockDelegate();
    return !d || d->textFieldShouldChangeCharactersInRangeReplacementString(*this, range, replacement);
}

// To be called after the text has changed, so targets and observers read the new value.
void UITextField::didChange() {
    sendActionsForControlEvents(UIControlEventEditingChanged);
    post(UITextFieldTextDidChangeNotification, *this);
}

// False means not editing or refused by the delegate. True does not mean editing has ended:
// without a target for EditingDidEndOnExit the field keeps focus, and the delegate may still
// refuse the resign.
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

// The delegate is asked through textFieldShouldClear, not through shouldChange.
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

// needsText affects WhileEditing alone. The clear button passes true and so disappears from an
// empty field; the left view passes false.
bool UITextField::showsInMode(UITextFieldViewMode mode, bool needsText) const {
    switch (mode) {
        case UITextFieldViewMode::Never: return false;
        case UITextFieldViewMode::WhileEditing: return editing_ && (!needsText || !text().empty());
        case UITextFieldViewMode::UnlessEditing: return !editing_;
        case UITextFieldViewMode::Always: return true;
    }
    return false;
}

// A RoundedRect field 200 wide with the clear button and a 30 wide left view starts its text at 8
// + 30 = 38 and leaves 200 - 16 - 22 - 30 = 132 for it. The width stops at 0 in a field too narrow
// for its decorations.
CGRect UITextField::textRectForBounds(CGRect b) const {
    CGFloat pad =
        borderStyle_ == UITextBorderStyle::None ? 0 : (borderStyle_ == UITextBorderStyle::RoundedRect ? 8 : 4);
    CGFloat clear = showsInMode(clearButtonMode_, true) ? 22 : 0;
    CGFloat left = leftView_ && showsInMode(leftViewMode_, false) ? leftView_->frame().size.width : 0;
    return CGRectMake(b.origin.x + pad + left, b.origin.y, std::max<CGFloat>(0, b.size.width - 2 * pad - clear - left),
                      b.size.height);
}

// The old view leaves the hierarchy before the new one enters. Redrawing is needed as well as
// layout, because the text shifts with the view's width.
void UITextField::setLeftView(UIViewPtr view) {
    if (leftView_ == view) return;
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(view);
    if (leftView_) addSubview(leftView_);
    setNeedsLayout();
    setNeedsDisplay();
}

void UITextField::setLeftViewMode(UITextFieldViewMode m) {
    if (leftViewMode_ == m) return;  // a cell sets it on every layout
    leftViewMode_ = m;
    setNeedsLayout();
    setNeedsDisplay();
}

// Keeps the view's own size and centres it vertically on a whole point: a 20 high view in a 31
// high field sits at round(5.5) = 6.
CGRect UITextField::leftViewRectForBounds(CGRect b) const {
    if (!leftView_) return CGRectZero;
    const CGSize size = leftView_->frame().size;
    return CGRectMake(b.origin.x, b.origin.y + std::round((b.size.height - size.height) / 2), size.width, size.height);
}

void UITextField::layoutSubviews() {
    UIControl::layoutSubviews();
    if (editing_) followCaret();  // a field made narrower still shows its caret
    if (!leftView_) return;
    leftView_->setFrame(leftViewRectForBounds(bounds()));
    // Hidden rather than removed, so a change of editing state or mode can bring it back on the
    // next layout.
    leftView_->setHidden(!showsInMode(leftViewMode_, false));
}

std::vector<ShownText> UITextField::shownTexts() const {
    auto out = UIView::shownTexts();
    // A secure text yields an empty string, so neither it nor its bullets are reported. The
    // placeholder stands in for an empty text, secure or not.
    std::string shown = text().empty() ? placeholder_ : isSecureTextEntry() ? std::string() : text();
    // Being edited, a line wider than the field shows only the part around the caret.
    if (editing_ && !shown.empty() && !text().empty()) shown = editedLine(shown, shownFont(shown)).shown;
    if (!shown.empty()) out.insert(out.begin(), {shown, textRectForBounds(bounds())});
    return out;
}

std::string UITextField::shownLine() const {
    if (text().empty()) return placeholder_;
    if (!isSecureTextEntry()) return text();
    std::string dots;
    // One bullet per code point, not per byte. editedLine converts the caret the same way, and the
    // two must agree.
    for (std::size_t i = 0, n = platform::codePointCount(text()); i < n; ++i) dots += "\u2022";
    return dots;
}

UIFont UITextField::shownFont(const std::string& shown) const {
    // A long text shrinks to fit, down to the minimum size, before it is cut (or, being
    // edited, moved along).
    return adjustsFontSizeToFitWidth_
               ? fontFittingWidth(shown, font_, textRectForBounds(bounds()).size.width, minimumFontSize_)
               : font_;
}

// Const, yet it updates editScroll_: the previous scroll goes into the layout and the resulting
// one is kept for the next call.
look::EditedLine UITextField::editedLine(const std::string& shown, const UIFont& font) const {
    // The caret at the insertion point (the end of a selection), in the text as shown: among
    // the bullets of a secure field.
    std::size_t at = selectedRange().end();
    // The selection counts UTF-16 units, the bullets code points. After a letter and an emoji
    // stored as a surrogate pair, the selection ends at 3 but the caret belongs behind bullet 2.
    if (isSecureTextEntry())
        at = platform::codePointCount(platform::utf16ToUtf8(platform::utf8ToUtf16(text()).substr(0, at)));
    const auto line = look::layOutEditedLine(shown, at, textRectForBounds(bounds()), font, alignment_, editScroll_);
    editScroll_ = line.scroll;
    return line;
}

void UITextField::followCaret() {
    if (editing_ && !text().empty()) {
        const std::string shown = shownLine();
        // The result is dropped on purpose; the call is made for the scroll it stores.
        editedLine(shown, shownFont(shown));
    } else {
        editScroll_ = 0;
    }
    setNeedsDisplay();
}

void UITextField::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = bounds();
    // A background image replaces the border drawing, but borderStyle_ still sets the text
    // padding.
    if (background_) {
        background_->drawInRect(*ctx, b);
    } else {
        switch (borderStyle_) {
            case UITextBorderStyle::RoundedRect:
                look::setFill(*ctx, UIColor::whiteColor());
                ctx->fillRoundedRect(b, 7);
                look::setStroke(*ctx, look::kControlBorder);
                ctx->setLineWidth(1);
                ctx->strokeRoundedRectInside(b, 7);
                break;
            case UITextBorderStyle::Bezel:
                look::setFill(*ctx, UIColor::whiteColor());
                ctx->fillRect(b);
                look::setStroke(*ctx, UIColor::colorWithWhiteAlpha(0.45, 1));
                ctx->setLineWidth(2);
                ctx->strokeRoundedRectInside(b, 0);
                break;
            case UITextBorderStyle::Line:
                look::setStroke(*ctx, UIColor::blackColor());
                ctx->setLineWidth(1);
                ctx->strokeRoundedRectInside(b, 0);
                break;
            case UITextBorderStyle::None: break;
        }
    }
    const CGRect textRect = textRectForBounds(b);
    UIColor color = text().empty() ? look::kPlaceholder : textColor_;
    // Halves the existing alpha, so the placeholder colour fades along with the text colour.
    if (!isEnabled()) color = color.colorWithAlphaComponent(color.alpha * 0.5);
    const std::string shown = shownLine();
    const UIFont font = shownFont(shown);
    // An empty text takes the other branch, since the placeholder is neither scrolled nor edited.
    if (editing_ && !text().empty()) {
        const look::EditedLine line = editedLine(shown, font);
        look::drawEditedLine(*ctx, shown, line, textRect, font, color, alignment_);
        look::drawCaret(*ctx, line.caret);
    } else {
        look::drawTextLine(*ctx, shown, textRect, font, color, alignment_);
        // Before a placeholder the caret stands at the start of the line.
        if (editing_) look::drawCaret(*ctx, look::caretRectInTextLine("", 0, textRect, font, alignment_));
    }
    // The same test as in textRectForBounds, so the button appears exactly when room was reserved
    // for it. In a RoundedRect field 200 wide the text ends at 170 and the circle spans 176 to
    // 195.
    if (showsInMode(clearButtonMode_, true)) {
        // The clear button: a grey circle with a white cross.
        CGRect c = CGRectMake(CGRectGetMaxX(b) - 24, CGRectGetMidY(b) - 9.5, 19, 19);
        look::setFill(*ctx, UIColor::colorWithWhiteAlpha(0.7, 1));
        ctx->fillEllipseInRect(c);
        look::setStroke(*ctx, UIColor::whiteColor());
        ctx->setLineWidth(2);
        // Half the extent of the cross: its arms span 9 points and stay inside the 19 point
        // circle.
        CGFloat d = 4.5;
        ctx->strokeLine({CGRectGetMidX(c) - d, CGRectGetMidY(c) - d}, {CGRectGetMidX(c) + d, CGRectGetMidY(c) + d});
        ctx->strokeLine({CGRectGetMidX(c) - d, CGRectGetMidY(c) + d}, {CGRectGetMidX(c) + d, CGRectGetMidY(c) - d});
    }
}

}  // namespace zr::ui
