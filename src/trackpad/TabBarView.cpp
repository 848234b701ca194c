/*
 * Makes one strip drive both a scroll dial and a slider hidden beneath the tabs. The pan handler
 * turns finger moves into dial steps and passes them to DialScrolling, keeping the last step so
 * that a lift can start a glide from it. An upward swipe raises the bar; after that, slider events
 * and two delayed calls on the main run loop, one lowering the bar and one repeating the rocker,
 * decide what happens. The flags raised_, isShowingDisc_ and volumeRepeating_ are set before the
 * work they stand for begins, so a repeated call does not start it twice.
 */
#include "trackpad/TabBarView.h"

#include <algorithm>
#include <cmath>

#include "platform/Check.h"
#include "platform/NotificationNames.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "ui/UIImage.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using ui::CGPoint;
using ui::CGRectMake;
using ui::UIGestureRecognizerState;

namespace {

constexpr double kDialThreshold = 20.0;   ///< pan travel (pt) past which the dial appears
constexpr CGPoint kDialCentre{160, 183};  ///< in the superview's coordinates
constexpr double kTabBarFadeIn = 0.3;
constexpr double kLongPress = 0.7;
// The slider spans y 63 to 85 in the bar. With 49 pt showing it is hidden; raised by 50, the bar
// shows down to 99 and the slider is clear.
constexpr double kSliderX = 15, kSliderY = 63, kSliderWidth = 290, kSliderHeight = 22;
constexpr double kRaise = 50;
constexpr double kRaiseDuration = 0.3;
constexpr double kHideAfter = 1.7;
// Between these two values lies the rocker's dead zone around its rest position of 0.5, where no
// macro is sent.
constexpr float kRockerUp = 0.6f, kRockerDown = 0.4f;
/// The rocker never repeats faster than this, even with the thumb at an end (the steps would
/// otherwise flood the connection at every turn of the run loop).
constexpr double kRockerMinInterval = 0.05;
constexpr int kTrackLeftCap = 5;
// These names tell the two delayed calls apart, so that one can be cancelled while the other stays
// pending. Scheduling and cancelling must use the same name.
constexpr const char* kHideSelector = "hideVolumeSlider";
constexpr const char* kRepeatSelector = "repeatVolume:";

}  // namespace

std::shared_ptr<TabBarView> TabBarView::initWithFrame(ui::CGRect frame) {
    ZR_DCHECK_MAIN_THREAD();
    auto bar = std::make_shared<TabBarView>(frame);
    bar->build();
    return bar;
}

TabBarView::TabBarView(ui::CGRect frame) : MomentumScrollingView(frame) {}

TabBarView::~TabBarView() {
    // The id is still 0 when the bar was constructed without build, and then there is nothing to
    // unregister.
    if (volumeObserver_) platform::NotificationCenter::defaultCenter().removeObserverId(volumeObserver_);
    // Without a selector this drops both the hide and the repeat. The target is unretained because
    // no shared pointer to the bar can be had during its destruction.
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this));
    // The dial's own destructor stops the glide and cancels the queued sends.
}

void TabBarView::build() {
    auto self = std::static_pointer_cast<TabBarView>(sharedView());
    const platform::Target target{std::weak_ptr<TabBarView>(self)};
    // The callbacks below hold the bar weakly: it owns the slider and recognisers that keep them,
    // so a strong pointer would form a cycle and the destructor would never run.
    std::weak_ptr<TabBarView> weak = self;
    setBackgroundColor(ui::UIColor::clearColor());

    volumeSlider_ = std::make_shared<ui::UISlider>(CGRectMake(kSliderX, kSliderY, kSliderWidth, kSliderHeight));
    volumeSlider_->setMinimumValue(0);
    volumeSlider_->setMaximumValue(1);
    volumeSlider_->setValue(0.5f);
    volumeSlider_->setMinimumValueImage(ui::UIImage::imageNamed("volume-mute.png"));
    volumeSlider_->setMaximumValueImage(ui::UIImage::imageNamed("volume-full.png"));
    // Changes must arrive during the drag, not just at its end: the rocker starts on the first of
    // them and runs while the finger is still down.
    volumeSlider_->setContinuous(true);
    volumeSlider_->addTargetActionForControlEvents(
        target, "updateVolume:",
        [weak](ui::UIControl& sender, ui::UIEvent*) {
            if (auto bar = weak.lock()) bar->updateVolume(static_cast<ui::UISlider&>(sender));
        },
        ui::UIControlEventValueChanged);
    // Any end of the finger's touch on the slider stops the rocker and lowers the bar, not only
    // a lift inside it: a lift outside or a cancel would leave the volume repeating for ever.
    volumeSlider_->addTargetActionForControlEvents(
        target, "returnVolume:",
        [weak](ui::UIControl& sender, ui::UIEvent*) {
            if (auto bar = weak.lock()) bar->returnVolume(static_cast<ui::UISlider&>(sender));
        },
        ui::UIControlEventTouchUpInside | ui::UIControlEventTouchUpOutside | ui::UIControlEventTouchCancel);
    addSubview(volumeSlider_);

    longPress_ = ui::UIGestureRecognizer::create<ui::UILongPressGestureRecognizer>();
    longPress_->setMinimumPressDuration(kLongPress);
    longPress_->addTargetAction(target, "handleLongPress:", [weak](ui::UIGestureRecognizer& r) {
        if (auto bar = weak.lock()) bar->handleLongPress(static_cast<ui::UILongPressGestureRecognizer&>(r));
    });
    addGestureRecognizer(longPress_);

    swipe_ = ui::UIGestureRecognizer::create<ui::UISwipeGestureRecognizer>();
    swipe_->setDirection(ui::UISwipeGestureRecognizerDirectionUp);
    swipe_->addTargetAction(target, "handleSwipeUp:", [weak](ui::UIGestureRecognizer& r) {
        if (auto bar = weak.lock()) bar->handleSwipeUp(static_cast<ui::UISwipeGestureRecognizer&>(r));
    });
    addGestureRecognizer(swipe_);

    pan_ = ui::UIGestureRecognizer::create<ui::UIPanGestureRecognizer>();
    pan_->setMaximumNumberOfTouches(1);
    // The pan waits until the swipe has failed, so a quick upward flick raises the slider instead
    // of starting a scroll.
    pan_->requireGestureRecognizerToFail(swipe_);
    pan_->addTargetAction(target, "handlePan:", [weak](ui::UIGestureRecognizer& r) {
        if (auto bar = weak.lock()) bar->handlePan(static_cast<ui::UIPanGestureRecognizer&>(r));
    });
    addGestureRecognizer(pan_);

    volumeObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        target, kGetSystemVolumeNotification, {}, [weak](const platform::Notification& n) {
            if (auto bar = weak.lock()) bar->handleVolumeNotification(n);
        });
}

// --- the dial ---

void TabBarView::clearTouches() {
    ZR_DCHECK_MAIN_THREAD();
    if (!isShowingDisc_) return;
    removeDisc();
}

// The flag falls before the delegate is told, so a delegate that answers by calling clearTouches
// finds nothing left to remove.
void TabBarView::removeDisc() {
    isShowingDisc_ = false;
    stoppedScrolling();
    if (discView_) discView_->removeFromSuperview();
    discView_.reset();
}

// Follows one pan from touch to lift. Points are taken in the superview's coordinates, because the
// dial's centre is given in them and the bar itself can move.
void TabBarView::handlePan(ui::UIPanGestureRecognizer& recognizer) {
    ZR_DCHECK_MAIN_THREAD();
    if (editMode_) return;
    auto parent = superview();
    switch (recognizer.state()) {
        case UIGestureRecognizerState::Began:
            prevPoint_ = recognizer.locationInView(parent ? parent.get() : this);
            // Each pan starts afresh: the threshold applies to every pan, and a short pan does not
            // glide on with the step of the pan before it.
            dragDistance_ = 0;
            deltaDegrees_ = 0;
            break;
        case UIGestureRecognizerState::Changed: {
            const CGPoint t = recognizer.translationInView(this);
            dragDistance_ += static_cast<float>(std::sqrt(t.x * t.x + t.y * t.y));
            // Returning here leaves prevPoint_ at the pan's starting point, so the first step past
            // the threshold covers the whole turn made since the touch began.
            if (!(dragDistance_ > kDialThreshold)) return;
            if (!isShowingDisc_) {
                isShowingDisc_ = true;
                startedScrolling();
                auto image = ui::UIImage::imageNamed("dial.png");
                discView_ = std::make_shared<ui::UIImageView>(image);
                const ui::CGSize size = ui::imageSizeInPoints(image);
                // Centres the picture on the dial: one of 200 x 200 pt gets its origin at (60,
                // 83).
                discView_->setFrame(CGRectMake(kDialCentre.x - size.width / 2, kDialCentre.y - size.height / 2,
                                               size.width, size.height));
                // The picture only shows the dial; fingers pass through it.
                discView_->setUserInteractionEnabled(false);
                // Made transparent before it is added, so that the animation below has 0 to start
                // from and the dial does not flash up.
                discView_->setAlpha(0);
                if (parent) parent->addSubview(discView_);
                ui::UIViewAnimation::beginAnimationsContext("fadeIn");
                ui::UIViewAnimation::setAnimationDuration(kTabBarFadeIn);
                discView_->setAlpha(1);
                ui::UIViewAnimation::commitAnimations();
            }
            const CGPoint q = recognizer.locationInView(parent ? parent.get() : this);
            // A finger on the centre has no angle: that move sends nothing.
            if (const auto step =
                    DialScrolling::step(kDialCentre, prevPoint_, q, scrollingSpeed(), reverseScrolling_)) {
                // Kept for the glide. A move without an angle leaves the last real step in place.
                deltaDegrees_ = *step;
                scrollMouse({0, deltaDegrees_});
                // Turned to the finger's own angle rather than by adding up steps, so scrolling
                // speed and reversal do not affect how the picture follows the finger.
                discView_->setTransform(ui::CGAffineTransformMakeRotation(DialScrolling::discRotation(kDialCentre, q)));
            }
            prevPoint_ = q;
            break;
        }
        case UIGestureRecognizerState::Ended:
        case UIGestureRecognizerState::Cancelled:
            // The delegate hears that scrolling stopped before any glide starts. A pan that never
            // passed the threshold hands the glide a step of 0.
            if (isShowingDisc_) removeDisc();
            if (useScrollingMomentum_) doScrollingMomentum();
            break;
        default: break;
    }
}

// Only y counts; the point's x is dropped.
void TabBarView::scrollMouse(CGPoint point) { dial_->scrollMouse(point.y); }

void TabBarView::doScrollingMomentum() { dial_->startMomentum(deltaDegrees_); }

void TabBarView::startedScrolling() {
    if (auto d = delegate()) d->tabBarViewIsScrolling(*this, true);
}

void TabBarView::stoppedScrolling() {
    if (auto d = delegate()) d->tabBarViewIsScrolling(*this, false);
}

// --- the hold ---

void TabBarView::handleLongPress(ui::UILongPressGestureRecognizer& recognizer) {
    ZR_DCHECK_MAIN_THREAD();
    if (editMode_) return;
    wasHeld(static_cast<float>(recognizer.locationInView(this).x));
}

void TabBarView::wasHeld(float x) {
    if (auto d = delegate()) d->tabBarViewWasHeld(*this, x);
}

bool TabBarView::holdJustBegan() const { return longPress_->state() == UIGestureRecognizerState::Began; }

// --- the volume slider ---

void TabBarView::handleSwipeUp(ui::UISwipeGestureRecognizer&) {
    ZR_DCHECK_MAIN_THREAD();
    if (editMode_) return;
    showVolumeSlider();
}

// Covers whatever recognisers are attached to the bar itself; the slider's control events do not
// pass through them.
void TabBarView::setRecognizersEnabled(bool on) {
    for (const auto& r : gestureRecognizers()) r->setEnabled(on);
}

// Adds a delayed hide without replacing one already pending. Callers that may have one waiting
// call cancelHide first, or the older one would lower the bar too early.
void TabBarView::scheduleHide() {
    auto self = std::static_pointer_cast<TabBarView>(sharedView());
    platform::RunLoop::main().performAfterDelay(platform::Target(self), kHideSelector, nullptr, kHideAfter,
                                                [weak = std::weak_ptr<TabBarView>(self)] {
                                                    if (auto bar = weak.lock()) bar->hideVolumeSlider();
                                                });
}

void TabBarView::cancelHide() {
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this),
                                                                      kHideSelector);
}

void TabBarView::showVolumeSlider() {
    ZR_DCHECK_MAIN_THREAD();
    // Raised or on its way up: a second raise would lift the bar another 50 pt.
    if (raised_) return;
    raised_ = true;
    auto conn = AppServices::sharedConn();
    if (conn && conn->isMac()) {
        // The result of getVolume only decides whether the slider can be used; the level is set by
        // handleVolumeNotification. The null images below bring back the standard track after a
        // raise that used the uniform one.
        volumeSlider_->setEnabled(conn->getVolume());
        volumeSlider_->setMinimumTrackImageForState(nullptr, ui::UIControlStateNormal);
        volumeSlider_->setMaximumTrackImageForState(nullptr, ui::UIControlStateNormal);
    } else {
        // A uniform track: the rocker shows no level. It works on every computer, also after a
        // Mac whose server could not report its volume left the slider disabled.
        auto fill = ui::UIImage::imageNamed("slider-fill.png");
        // The leftmost 5 pt keep their shape and the column next to them is stretched, so the
        // rounded end is not distorted; a top cap of 0 means no vertical stretching.
        auto track = fill ? fill->stretchableImageWithLeftCapWidthTopCapHeight(kTrackLeftCap, 0) : nullptr;
        volumeSlider_->setMinimumTrackImageForState(track, ui::UIControlStateNormal);
        volumeSlider_->setMaximumTrackImageForState(track, ui::UIControlStateNormal);
        volumeSlider_->setEnabled(true);
    }
    std::weak_ptr<TabBarView> weak = std::static_pointer_cast<TabBarView>(sharedView());
    ui::UIViewAnimation::animateWithDurationAnimationsCompletion(
        kRaiseDuration,
        [this] {
            auto f = frame();
            // Relative to the present frame, so each raise needs exactly one lowering: a bar at y
            // 400 goes to 350 and back to 400.
            f.origin.y -= kRaise;
            setFrame(f);
        },
        [weak](bool) {
            auto bar = weak.lock();
            // If the bar was told to drop while still rising, going on would switch the
            // recognisers off with no later hide to switch them on again.
            if (!bar || !bar->raised_) return;
            bar->scheduleHide();
            bar->setRecognizersEnabled(false);
        });
}

void TabBarView::hideVolumeSlider() {
    ZR_DCHECK_MAIN_THREAD();
    if (!raised_) return;
    // Cleared first, so that showVolumeSlider can raise the bar again even while it is still on
    // its way down.
    raised_ = false;
    std::weak_ptr<TabBarView> weak = std::static_pointer_cast<TabBarView>(sharedView());
    ui::UIViewAnimation::animateWithDurationAnimationsCompletion(
        kRaiseDuration,
        [this] {
            auto f = frame();
            f.origin.y += kRaise;
            setFrame(f);
        },
        [weak](bool) {
            // The recognisers come back only once the bar is down, and stay off if a new raise has
            // begun in the meantime.
            if (auto bar = weak.lock(); bar && !bar->raised_) bar->setRecognizersEnabled(true);
        });
}

void TabBarView::updateVolume(ui::UISlider& slider) {
    ZR_DCHECK_MAIN_THREAD();
    // No hide may fire during a drag. The Mac branch starts the 1.7 s afresh at each change; the
    // rocker branch leaves it to returnVolume, so the bar stays up for as long as the finger
    // holds.
    cancelHide();
    auto conn = AppServices::sharedConn();
    if (slider.isEnabled() && conn && conn->isMac()) {
        conn->setVolume(slider.value());
        scheduleHide();
        return;
    }
    // Only the first change starts the rocker. Later ones merely move the thumb, whose value
    // repeatVolume reads afresh at each step; starting it again would run several repeats side by
    // side.
    if (!volumeRepeating_) {
        volumeRepeating_ = true;
        repeatVolume(slider);
    }
}

void TabBarView::returnVolume(ui::UISlider& slider) {
    ZR_DCHECK_MAIN_THREAD();
    auto conn = AppServices::sharedConn();
    // Here each change was already sent and set its own hide in updateVolume, and the thumb must
    // stay at the chosen level instead of springing back.
    if (slider.isEnabled() && conn && conn->isMac()) return;
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this),
                                                                      kRepeatSelector);
    slider.setValueAnimated(0.5f, true);
    volumeRepeating_ = false;
    // A touch that never moved the thumb leaves the hide from the raise pending; dropping it gives
    // the full 1.7 s from the lift.
    cancelHide();
    scheduleHide();
}

// Sends at most one macro, then schedules itself again, also from the dead zone, so that a thumb
// leaving the middle is noticed without a new start. It goes on until returnVolume cancels the
// pending call and clears volumeRepeating_.
void TabBarView::repeatVolume(ui::UISlider& slider) {
    ZR_DCHECK_MAIN_THREAD();
    const float v = slider.value();
    double next = 0;
    if (v > kRockerUp) {
        if (auto conn = AppServices::sharedConn()) conn->doMacro("[VOLUMEUP]");
        // The further the thumb is from the middle, the shorter the wait: 0.8 repeats after about
        // 0.2 s, 0.1 after about 0.1 s. At 1.0 the wait would be 0, so the 0.05 s minimum applies,
        // as it does in the dead zone.
        next = 1.0 - v;
    } else if (v < kRockerDown) {
        if (auto conn = AppServices::sharedConn()) conn->doMacro("[VOLUMEDOWN]");
        next = v;
    }
    auto self = std::static_pointer_cast<TabBarView>(sharedView());
    auto sliderPtr = std::static_pointer_cast<ui::UISlider>(slider.sharedView());
    platform::RunLoop::main().performAfterDelay(
        platform::Target(self), kRepeatSelector, platform::Object(sliderPtr), std::max(next, kRockerMinInterval),
        [weak = std::weak_ptr<TabBarView>(self), weakSlider = std::weak_ptr<ui::UISlider>(sliderPtr)] {
            auto bar = weak.lock();
            auto s = weakSlider.lock();
            if (bar && s && bar->volumeRepeating_) bar->repeatVolume(*s);
        });
}

void TabBarView::handleVolumeNotification(const platform::Notification& notification) {
    ZR_DCHECK_MAIN_THREAD();
    const platform::Value& volume = notification.object.value()["volume"];
    // Anything but a number is no volume; the slider keeps its value.
    if (!volume.isNumber()) return;
    const double v = volume.doubleValue();
    // NaN and infinity can pass as numbers but have no place on the slider's 0 to 1 track, so they
    // are dropped as well.
    if (!std::isfinite(v)) return;
    volumeSlider_->setValueAnimated(static_cast<float>(v), true);
}

}  // namespace zr
