/*
 * Layers cross-fading artwork over the gesture pad's background. setWallpaper renders a picture at
 * its display size, puts it in a new view and fades that in while all earlier ones fade out; the
 * completion then makes it `artwork_` and removes the rest. Each fade, in or out, takes a new
 * generation number, and a completion holding an older number does nothing, so only the latest
 * request tidies up.
 */
#include "pads/BoxeeGesturePadView.h"

#include "platform/Check.h"
#include "ui/CGContext.h"
#include "ui/UIImage.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using namespace ui;

namespace {

// Touches keep working during a fade, and a fade that interrupts another starts from the alpha
// then showing instead of jumping.
constexpr unsigned kFadeOptions =
    UIViewAnimationOptionAllowUserInteraction | UIViewAnimationOptionBeginFromCurrentState;

}  // namespace

std::shared_ptr<BoxeeGesturePadView> BoxeeGesturePadView::create(CGRect frame) {
    ZR_DCHECK_MAIN_THREAD();
    auto view = std::make_shared<BoxeeGesturePadView>(frame);
    view->build();
    // Runs after build() because the artwork is stacked relative to imageView().
    view->buildArtwork();
    return view;
}

void BoxeeGesturePadView::buildArtwork() {
    const CGRect b = bounds();
    // Starts without a picture and transparent; it gives setWallpaper a view to insert the first
    // picture below.
    artwork_ = std::make_shared<UIImageView>(nullptr);
    artwork_->setFrame(CGRectMake(0, 0, b.size.width, b.size.height));
    artwork_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    artwork_->setContentMode(UIViewContentMode::ScaleAspectFill);
    artwork_->setAlpha(0);
    artwork_->setUserInteractionEnabled(false);
    // Directly above the background picture.
    if (imageView()) {
        insertSubviewAboveSubview(artwork_, imageView());
    } else {
        insertSubviewAtIndex(artwork_, 0);
    }
}

void BoxeeGesturePadView::setActions(GestureActions actions) {
    actions.threeFingerTap.reset();
    GesturePadView::setActions(std::move(actions));
}

CGSize BoxeeGesturePadView::artworkSize(CGSize picture, CGSize bounds) {
    // Both picture sides must be above zero, which setWallpaper checks first. In a 320x480 view an
    // 800x400 picture has ratio 0.5 and becomes 960x480; a square one takes the second branch and
    // becomes 480x480.
    const double ratio = picture.height / picture.width;
    if (ratio > 1.0) return {bounds.width, bounds.width * ratio};
    return {bounds.height / ratio, bounds.height};
}

void BoxeeGesturePadView::setWallpaper(std::shared_ptr<UIImage> image) {
    ZR_DCHECK_MAIN_THREAD();
    if (!artwork_) return;
    const CGSize pictureSize = image ? image->size() : CGSize{};
    // The negated comparisons also catch a NaN size.
    if (!image || !(pictureSize.width > 0) || !(pictureSize.height > 0)) {
        fadeOutArtwork();
        return;
    }
    const CGRect b = bounds();
    const CGSize target = artworkSize(pictureSize, b.size);
    // Drawn once at the size it shows, not scaled on every frame.
    UIGraphicsBeginImageContextWithOptions(target, false, 1.0);
    image->drawInRect(CGRectMake(0, 0, target.width, target.height));
    auto scaled = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();

    auto incoming = std::make_shared<UIImageView>(scaled ? scaled : image);
    // A 960 wide picture in a 320 wide view starts at x = -320, so equal parts overhang on both
    // sides.
    incoming->setFrame(CGRectMake((b.size.width - target.width) / 2, 0, target.width, target.height));
    incoming->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    incoming->setContentMode(UIViewContentMode::ScaleAspectFill);
    incoming->setAlpha(0);
    incoming->setUserInteractionEnabled(false);
    insertSubviewBelowSubview(incoming, artwork_);

    const std::uint64_t generation = ++generation_;
    // Copied before the new view joins `incoming_`, so it holds the earlier pictures still fading
    // in as well as the current one, and not the new one.
    auto outgoing = incoming_;
    outgoing.push_back(artwork_);
    incoming_.push_back(incoming);
    // Weak, so that a running fade does not keep the pad alive.
    std::weak_ptr<BoxeeGesturePadView> weak = std::static_pointer_cast<BoxeeGesturePadView>(shared_from_this());
    UIViewAnimation::animateWithDurationDelayOptionsAnimationsCompletion(
        kArtworkFade, 0, kFadeOptions,
        [outgoing, incoming] {
            for (const auto& v : outgoing) v->setAlpha(0);
            incoming->setAlpha(1);
        },
        [weak, generation, incoming](bool) {
            auto self = weak.lock();
            // A later picture took over: its own completion tidies up.
            if (!self || generation != self->generation_) return;
            // If B follows A during A's fade, A's completion has returned above and B's removes
            // both the old artwork and A. The removal must come before `artwork_` is reassigned,
            // or the old view could no longer be reached through it.
            if (self->artwork_ && self->artwork_ != incoming) self->artwork_->removeFromSuperview();
            for (const auto& v : self->incoming_)
                if (v != incoming) v->removeFromSuperview();
            self->incoming_.clear();
            self->artwork_ = incoming;
        });
}

void BoxeeGesturePadView::fadeOutArtwork() {
    // The new number also stops a cross-fade still under way from making its picture the artwork
    // after the wallpaper was cleared.
    const std::uint64_t generation = ++generation_;
    auto fading = incoming_;
    fading.push_back(artwork_);
    std::weak_ptr<BoxeeGesturePadView> weak = std::static_pointer_cast<BoxeeGesturePadView>(shared_from_this());
    UIViewAnimation::animateWithDurationDelayOptionsAnimationsCompletion(
        kArtworkFade, 0, kFadeOptions,
        [fading] {
            for (const auto& v : fading) v->setAlpha(0);
        },
        [weak, generation](bool) {
            auto self = weak.lock();
            if (!self || generation != self->generation_) return;
            // Pictures that never arrived go; the artwork view stays, hidden, with its picture.
            for (const auto& v : self->incoming_) v->removeFromSuperview();
            self->incoming_.clear();
        });
}

}  // namespace zr
