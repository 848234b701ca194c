/*
 * Turns touches on the round button into scroll amounts, a middle click or a momentum glide, with
 * DialScrolling doing the arithmetic and the sending. A touch prepares an invisible dial picture,
 * which fades in after a delay or at the first move event. A move around the centre of the
 * superview stores its step in deltaDegrees_ and sends it, and the lift hands the last stored step
 * to the glide. The picture is added to the superview, so lift, cancel, clearTouches and the
 * destructor each take it down.
 */
#include "trackpad/CircularScrollingView.h"

#include "platform/Check.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "ui/UIImage.h"
#include "ui/UITouch.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using ui::CGPoint;
using ui::CGRectMake;

namespace {

constexpr double kShowDiscAfter = 0.5;
constexpr double kFadeIn = 0.3;
constexpr const char* kShowDiscSelector = "showDisc";
constexpr const char* kButtonPicture = "trackpad-scrollbutton.png";
constexpr const char* kButtonClickPicture = "trackpad-scrollbutton-click.png";

}  // namespace

std::shared_ptr<CircularScrollingView> CircularScrollingView::initWithFrame(ui::CGRect frame) {
    ZR_DCHECK_MAIN_THREAD();
    return std::make_shared<CircularScrollingView>(frame);
}

std::shared_ptr<CircularScrollingView> CircularScrollingView::fromLayout(ui::CGRect frame) {
    auto view = initWithFrame(frame);
    view->awakeFromNib();
    return view;
}

CircularScrollingView::CircularScrollingView(ui::CGRect frame) : MomentumScrollingView(frame) {
    setBackgroundColor(ui::UIColor::clearColor());
    setOpaque(false);
}

CircularScrollingView::~CircularScrollingView() {
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this));
    // The disc is a subview of the superview and would stay on the surface after this view is
    // gone.
    if (discView_) discView_->removeFromSuperview();
}

void CircularScrollingView::awakeFromNib() {
    ZR_DCHECK_MAIN_THREAD();
    // The layout leaves the speed at zero; the trackpad screen applies the settings.
    setScrollingSpeed(0);
    buttonView_ = std::make_shared<ui::UIImageView>(ui::UIImage::imageNamed(kButtonPicture));
    buttonView_->setFrame(CGRectMake(0, 0, bounds().size.width, bounds().size.height));
    buttonView_->setAlpha(1);
    buttonView_->setUserInteractionEnabled(false);
    addSubview(buttonView_);
}

void CircularScrollingView::highlightButton() {
    ZR_DCHECK_MAIN_THREAD();
    // Null in a view made by initWithFrame alone, which has no button picture.
    if (buttonView_) buttonView_->setImage(ui::UIImage::imageNamed(kButtonClickPicture));
}

void CircularScrollingView::unhighlightButton() {
    ZR_DCHECK_MAIN_THREAD();
    if (buttonView_) buttonView_->setImage(ui::UIImage::imageNamed(kButtonPicture));
}

void CircularScrollingView::clearTouches() {
    ZR_DCHECK_MAIN_THREAD();
    unhighlightButton();
    removeDisc();
}

// Cancelling comes first, so a showDisc still waiting cannot fire for a touch that is over.
void CircularScrollingView::removeDisc() {
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this),
                                                                      kShowDiscSelector);
    if (discView_) discView_->removeFromSuperview();
    discView_.reset();
}

void CircularScrollingView::showDisc() {
    ZR_DCHECK_MAIN_THREAD();
    fadeInDisc();
}

void CircularScrollingView::fadeInDisc() {
    // Alpha 0 marks a disc not yet shown; once it is 1, further move events return here and do not
    // restart the fade.
    if (!discView_ || discView_->alpha() != 0) return;
    ui::UIViewAnimation::beginAnimationsContext("fadeIn");
    ui::UIViewAnimation::setAnimationDuration(kFadeIn);
    discView_->setAlpha(1);
    ui::UIViewAnimation::commitAnimations();
    if (auto parent = superview()) parent->addSubview(discView_);
}

void CircularScrollingView::scrollMouse(CGPoint point) { dial_->scrollMouse(point.y); }

// A step of magnitude 4 or less ends the glide before its first send, and a larger one is cut to
// 45, so 60 starts as 45.
void CircularScrollingView::doScrollingMomentum() { dial_->startMomentum(deltaDegrees_); }

// --- touches ---

void CircularScrollingView::touchesBeganWithEvent(const ui::UITouchSet&, ui::UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    highlightButton();
    // A new touch starts afresh: a tap must not glide on with the last turn's step.
    deltaDegrees_ = 0;
    moved_ = false;
    removeDisc();
    auto image = ui::UIImage::imageNamed("dial.png");
    discView_ = std::make_shared<ui::UIImageView>(image);
    const ui::CGSize size = ui::imageSizeInPoints(image);
    const auto parent = superview();
    const ui::CGSize area = parent ? parent->bounds().size : bounds().size;
    // Centres the picture on the surface: 200 points wide in an area of 320 gives x = 60.
    discView_->setFrame(
        CGRectMake((area.width - size.width) / 2, (area.height - size.height) / 2, size.width, size.height));
    // The picture only shows the dial; other fingers on the surface pass through it.
    discView_->setUserInteractionEnabled(false);
    discView_->setAlpha(0);
    auto self = std::static_pointer_cast<CircularScrollingView>(sharedView());
    platform::RunLoop::main().performAfterDelay(platform::Target(self), kShowDiscSelector, nullptr, kShowDiscAfter,
                                                [weak = std::weak_ptr<CircularScrollingView>(self)] {
                                                    if (auto view = weak.lock()) view->showDisc();
                                                });
}

void CircularScrollingView::touchesMovedWithEvent(const ui::UITouchSet& touches, ui::UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    const auto touch = touches.anyObject();
    if (!touch) return;
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this),
                                                                      kShowDiscSelector);
    // The dial appears without waiting out the delay. This happens even for an event without a
    // change of place, which leaves moved_ false and so can still end as a click.
    fadeInDisc();
    const auto parent = superview();
    // Both points and the centre are taken in the superview's coordinates, since the finger
    // circles the surface's centre and not the button's.
    const ui::UIView* space = parent ? parent.get() : this;
    const ui::CGSize area = space->bounds().size;
    const CGPoint c{area.width / 2, area.height / 2};
    const CGPoint p = touch->previousLocationInView(space);
    const CGPoint q = touch->locationInView(space);
    if (p.x == q.x && p.y == q.y) return;
    moved_ = true;
    // A finger on the centre has no angle: that move sends nothing.
    if (const auto step = DialScrolling::step(c, p, q, scrollingSpeed(), reverseScrolling_)) {
        deltaDegrees_ = *step;
        scrollMouse({0, deltaDegrees_});
    }
    if (discView_) discView_->setTransform(ui::CGAffineTransformMakeRotation(DialScrolling::discRotation(c, q)));
}

void CircularScrollingView::touchesEndedWithEvent(const ui::UITouchSet& touches, ui::UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    unhighlightButton();
    const auto touch = touches.anyObject();
    // Only a touch that stayed where it landed is a click; a turn of the dial is not.
    if (touch && touch->tapCount() == 1 && !moved_) {
        if (auto conn = AppServices::sharedConn()) {
            conn->pressMouseMiddle();
            conn->releaseMouseMiddle();
        }
    }
    removeDisc();
    // After a tap the step is 0: the new glide ends at once, but its start still supersedes an
    // older one.
    if (useScrollingMomentum_) doScrollingMomentum();
}

// A cancelled touch sends no click and starts no glide, whatever it did before.
void CircularScrollingView::touchesCancelledWithEvent(const ui::UITouchSet&, ui::UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    unhighlightButton();
    removeDisc();
}

}  // namespace zr
