/*
 * Draws the box and places a spinner, a picture and a title in it. beveledBoxFrame is the single
 * source of the geometry: drawRect paints that rectangle and layoutSubviews places the children by
 * it, so they move together. A view is made by initWithTitle, put on the key window by show, and
 * taken off by finishDismiss, either at once or after the fade in dismissAnimated.
 */
#include "screens/CloudLoadingView.h"

#include <cmath>
#include <numbers>

#include "platform/Check.h"
#include "ui/CGContext.h"
#include "ui/UIApplication.h"
#include "ui/UIViewAnimation.h"
#include "ui/UIWindow.h"

namespace zr {

using namespace ui;

namespace {

/// The box's fill: black at alpha 128/255.
constexpr CGFloat kBoxAlpha = 128.0 / 255.0;
/// The spinner sits this far above the box's centre, the title this far above its bottom.
constexpr CGFloat kSpinnerRise = 10;
constexpr CGFloat kTitleBottomInset = 20;
constexpr CGFloat kTitleSideInset = 10;

// Without a key window the frame is empty; show sets it again from the window of that moment.
CGRect keyWindowFrame() {
    auto window = UIWindow::keyWindow();
    return window ? window->frame() : CGRectZero;
}

}  // namespace

// The children are made in initWithTitle, not here. show, setImage and finishDismiss use them
// without a null test, so they need a view that came from there.
CloudLoadingView::CloudLoadingView() : UIView(CGRectZero) {
    setOpaque(false);
    setBackgroundColor(UIColor::clearColor());
    // Touches fall through to whatever lies below, so this view alone does not block the form.
    setUserInteractionEnabled(false);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
}

std::shared_ptr<CloudLoadingView> CloudLoadingView::initWithTitle(const std::string& title) {
    ZR_DCHECK_MAIN_THREAD();
    auto view = UIView::create<CloudLoadingView>();
    view->setFrame(keyWindowFrame());
    view->activityIndicator_ = UIView::create<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge);
    view->addSubview(view->activityIndicator_);
    // Without a picture this stays at zero size and shows nothing.
    view->imageView_ = UIView::create<UIImageView>(CGRectZero);
    view->addSubview(view->imageView_);
    view->titleLabel_ = UIView::create<UILabel>(CGRectZero);
    view->titleLabel_->setText(title);
    view->titleLabel_->setTextColor(UIColor::whiteColor());
    view->titleLabel_->setBackgroundColor(UIColor::clearColor());
    view->titleLabel_->setTextAlignment(UITextAlignment::Center);
    view->addSubview(view->titleLabel_);
    view->setNeedsLayout();
    return view;
}

void CloudLoadingView::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    const CGRect box = beveledBoxFrame();
    const CGFloat r = kCornerRadius;
    const CGFloat minX = CGRectGetMinX(box), maxX = CGRectGetMaxX(box);
    const CGFloat minY = CGRectGetMinY(box), maxY = CGRectGetMaxY(box);
    constexpr CGFloat pi = std::numbers::pi;
    // Straight edges joined by quarter circles, clockwise from the top left.
    ctx->setRGBFillColor(0, 0, 0, kBoxAlpha);
    // With y growing downwards, -pi/2 points up, 0 right and pi/2 down, so each arc begins where
    // the line before it ended. For a box from x 80 to 240 the top edge stops at 234, and the
    // first arc, centred at x 234, ends on the right edge 6 points down.
    ctx->beginPath();
    ctx->moveToPoint(minX + r, minY);
    ctx->addLineToPoint(maxX - r, minY);
    ctx->addArc(maxX - r, minY + r, r, -pi / 2, 0);
    ctx->addLineToPoint(maxX, maxY - r);
    ctx->addArc(maxX - r, maxY - r, r, 0, pi / 2);
    ctx->addLineToPoint(minX + r, maxY);
    ctx->addArc(minX + r, maxY - r, r, pi / 2, pi);
    ctx->addLineToPoint(minX, minY + r);
    ctx->addArc(minX + r, minY + r, r, pi, 3 * pi / 2);
    ctx->closePath();
    ctx->fillPath();
}

void CloudLoadingView::layoutSubviews() {
    const CGRect box = beveledBoxFrame();
    if (activityIndicator_) {
        // For a box at (80, 160) the centre is (160, 240), and the spinner goes to (160, 230),
        // which leaves room for the title.
        activityIndicator_->setCenter(CGPointMake(std::floor(box.origin.x + box.size.width / 2),
                                                  std::floor(box.origin.y + box.size.height / 2) - kSpinnerRise));
    }
    if (titleLabel_) {
        const CGFloat leading = titleLabel_->font().lineHeight();
        // In the same box, which ends at y 320, a line height of 20 puts the label at y 280 to
        // 300, from x 90 and 140 wide.
        titleLabel_->setFrame(CGRectMake(box.origin.x + kTitleSideInset,
                                         CGRectGetMaxY(box) - kTitleBottomInset - leading,
                                         box.size.width - 2 * kTitleSideInset, leading));
    }
    if (imageView_) {
        const CGSize size = imageView_->bounds().size;
        imageView_->setFrame(CGRectMake(box.origin.x + std::floor((box.size.width - size.width) / 2),
                                        box.origin.y + std::floor((box.size.height - size.height) / 2), size.width,
                                        size.height));
    }
}

void CloudLoadingView::setImage(std::shared_ptr<UIImage> image) {
    ZR_DCHECK_MAIN_THREAD();
    imageView_->setImage(std::move(image));
    // The fitted size is what layoutSubviews reads to centre the picture. Set the picture before
    // show, which starts the spinner only while there is none.
    imageView_->sizeToFit();
    setNeedsLayout();
}

void CloudLoadingView::setOrientation(int orientation) {
    ZR_DCHECK_MAIN_THREAD();
    if (orientation == orientation_) return;
    orientation_ = orientation;
    constexpr CGFloat pi = std::numbers::pi;
    switch (orientation) {
        case static_cast<int>(UIInterfaceOrientation::Portrait): setTransform(CGAffineTransformIdentity); break;
        case static_cast<int>(UIInterfaceOrientation::PortraitUpsideDown):
            setTransform(CGAffineTransformMakeRotation(pi));
            break;
        case 3: setTransform(CGAffineTransformMakeRotation(pi / 2)); break;
        default: setTransform(CGAffineTransformMakeRotation(-pi / 2)); break;
    }
    // A change of orientation can move the box by kPortraitDrop. The children follow through
    // layout, the painted box only through a redraw.
    setNeedsLayout();
    setNeedsDisplay();
}

void CloudLoadingView::show() {
    ZR_DCHECK_MAIN_THREAD();
    if (!imageView_->image()) activityIndicator_->startAnimating();
    auto window = UIWindow::keyWindow();
    if (!window) return;
    // The key window may have changed since the view was made.
    setFrame(window->frame());
    window->addSubview(sharedView());
    layoutIfNeeded();
}

void CloudLoadingView::finishDismiss() {
    ZR_DCHECK_MAIN_THREAD();
    activityIndicator_->stopAnimating();
    removeFromSuperview();
}

void CloudLoadingView::dismissAnimated(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    if (!animated) {
        finishDismiss();
        return;
    }
    // The strong captures keep the view alive through the fade, even if the caller drops its own
    // pointer right after this call.
    auto self = std::static_pointer_cast<CloudLoadingView>(sharedView());
    UIViewAnimation::animateWithDurationAnimationsCompletion(
        kFadeSeconds, [self] { self->setAlpha(0); }, [self](bool) { self->finishDismiss(); });
}

CGRect CloudLoadingView::beveledBoxFrame() const {
    const CGRect b = bounds();
    // A view of 320 by 480 gives x (320 - 160) / 2 = 80 and y (480 - 160) / 2 = 160, or 178 once
    // an upright orientation is set. The initial 0 matches neither orientation and leaves the box
    // centred.
    CGFloat y = b.origin.y + std::floor((b.size.height - kBoxSide) / 2);
    if (orientation_ == static_cast<int>(UIInterfaceOrientation::Portrait) ||
        orientation_ == static_cast<int>(UIInterfaceOrientation::PortraitUpsideDown))
        y += kPortraitDrop;
    return CGRectMake(b.origin.x + std::floor((b.size.width - kBoxSide) / 2), y, kBoxSide, kBoxSide);
}

}  // namespace zr
