/*
 * Keeps a spinner view whose size and colour follow its style and whose visibility follows whether
 * it is animating. Starting shows it, and stopping hides it only while the hide flag is set.
 */
#include "ui/UIActivityIndicatorView.h"
#include "ui/ControlDrawing.h"
#include "ui/Metrics.h"

namespace zr::ui {

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style) : style_(style) {
    setFrame({CGPointZero, sizeThatFits({})});
    setUserInteractionEnabled(false);
    setOpaque(false);
    setHidden(true);
}

CGSize UIActivityIndicatorView::sizeThatFits(CGSize) const {
    return style_ == UIActivityIndicatorViewStyle::WhiteLarge ? CGSize{metrics::kActivityIndicatorLargeSize, metrics::kActivityIndicatorLargeSize}
                                                               : CGSize{metrics::kActivityIndicatorSize, metrics::kActivityIndicatorSize};
}

// Resizes about the old centre: a frame at x 100 that grows from 20 to 40 wide moves to x 90.
void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle s) {
    style_ = s;
    setNeedsDisplay();
    CGRect f = frame();
    CGSize size = sizeThatFits({});
    setFrame({{CGRectGetMidX(f) - size.width / 2, CGRectGetMidY(f) - size.height / 2}, size});
}

void UIActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // A running spinner is left visible and the flag takes effect at the next stop. On a stopped
    // one, false makes it show at once.
    if (!animating_) setHidden(h);
}

void UIActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void UIActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void UIActivityIndicatorView::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    UIColor color = style_ == UIActivityIndicatorViewStyle::Gray ? UIColor::colorWithWhiteAlpha(0.35, 1)
                                                                 : UIColor::whiteColor();
    CGRect b = bounds();
    // The spinner gets the largest centred square, so a frame that is not square does not stretch
    // it.
    CGFloat side = std::min(b.size.width, b.size.height);
    look::drawSpinner(*ctx, CGRectMake(CGRectGetMidX(b) - side / 2, CGRectGetMidY(b) - side / 2, side, side), color);
}

}  // namespace zr::ui
