/*
 * Adds the gesture pad's look, its tuning and hold-to-repeat to GestureEngine, which does the
 * touch tracking. Speeds set here are turned into drag thresholds that dragThreshold hands out.
 * With hold-to-repeat on, a long enough one-finger drag picks a macro by the zone the finger is
 * in; a delayed run loop request then queues its press again and again until the fingers go or the
 * view leaves the screen. lastMacro_ is the state these steps share: while it is set, ending the
 * hold queues a release. Instances come from create, which also builds the subviews.
 */
#include "pads/GesturePadView.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Check.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "ui/UIApplication.h"
#include "ui/UIImage.h"
#include "ui/UITouch.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using ui::CGPoint;
using ui::CGRect;
using ui::CGRectMake;

namespace {

// Names the delayed request both when it is scheduled and when it is cancelled; the two must match
// or a cancel would miss it.
constexpr const char* kRepeatSelector = "repeatMacro";
constexpr double kCornerRadius = 5;
constexpr int kShadowLeftCap = 13;
constexpr int kShadowTopCap = 12;
// A drag-to-macro buffer fires up to here; a single action parks it past this.
constexpr int kDragWindow = 10000;
constexpr int kSingleActionPark = 50000;

/// Truncated toward zero, kept within int's range (a value that is not finite gives 0).
int truncated(double v) {
    // Converting NaN or an out-of-range number to int is undefined, so both cases are dealt with
    // before the cast. For example, -7.9 gives -7 and 3e12 gives 1000000000.
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9));
}

}  // namespace

// Starts from the engine's own defaults and replaces only the fields listed, so a field not named
// here keeps its default.
GestureConstants GesturePadView::padConstants() {
    GestureConstants c;
    c.pointer = false;
    c.longTapDelay = 0;
    c.twoFingerTapWindow = 0.15;
    c.pinchStartGap = 4.0;
    c.pinchStep = 45;  // fires from 46 points on
    c.zorvoPcAcceleration = 1.0;
    c.swipeThreshold = 26;
    c.swipeWindow = 999;
    c.swipeSentinel = 5000;
    c.dragWindow = kDragWindow;
    c.singleActionPark = kSingleActionPark;
    // A sensitivity below 0 counts as 0 (no acceleration); there is no upper cap to keep.
    c.minTrackingSpeed = 0.0f;
    c.maxTrackingSpeed = 1000.0f;
    // For a float, min() is the smallest positive normal number, not the most negative one, so the
    // lower bound stays just above zero.
    c.minScrollingSpeed = std::numeric_limits<float>::min();
    c.maxScrollingSpeed = std::numeric_limits<float>::max();
    // Momentum: every glide fires actions; the start speed is not capped.
    c.trackingSpeedLimit = std::numeric_limits<double>::infinity();
    c.trackingMacroDecay = 0.85;
    c.trackingMacroDecayMac = 0.8;
    c.trackingStepInterval = 0.05;
    c.trackingStop = 1.0;
    c.scrollingMacroDecay = 0.8;
    c.scrollingStop = 4.0;
    return c;
}

GesturePadView::GesturePadView(CGRect frame, GestureConstants constants) : GestureEngine(frame, constants) {}

// Construction takes two steps: the object is first owned by a shared pointer, then build adds its
// pictures and border. A view made through the constructor alone has neither.
std::shared_ptr<GesturePadView> GesturePadView::create(CGRect frame) {
    ZR_DCHECK_MAIN_THREAD();
    auto view = std::make_shared<GesturePadView>(frame);
    view->build();
    return view;
}

GesturePadView::~GesturePadView() {
    // The target is passed unretained because a shared pointer to this object can no longer be
    // made during destruction.
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this),
                                                                      kRepeatSelector);
    if (!lastMacro_) return;
    // Presses still queued are dropped; the one running finishes before the release goes.
    operationQueue().cancelAllOperations();
    // Blocks the destroying thread until a running press is done; without the wait the release
    // below could overtake it and leave the key down.
    operationQueue().waitUntilAllOperationsAreFinished();
    // Sent directly rather than through finishMacro, since the queue has just been emptied.
    if (auto conn = connection()) conn->doMacroWithOptionOnProfile(*lastMacro_, 2, true);
}

void GesturePadView::build() {
    const auto& device = ui::UIDevice::currentDevice();
    const double screenScale = ui::UIScreen::mainScreen().scale();
    // rfind with position 0 tests for a prefix. An iPad model, or a screen scale of 0 or less,
    // gives 1.0; any other device uses its screen's scale.
    const double rasterScale = device.model().rfind("iPad", 0) == 0 || screenScale <= 0 ? 1.0 : screenScale;
    const bool multitasking = device.isMultitaskingSupported();
    const CGRect b = bounds();

    imageView_ = std::make_shared<ui::UIImageView>(ui::UIImage::imageNamed("trackpad-bg.png"));
    imageView_->setFrame(CGRectMake(0, 0, b.size.width, b.size.height));
    imageView_->setAutoresizingMask(ui::UIViewAutoresizingFlexibleWidth | ui::UIViewAutoresizingFlexibleHeight);
    // The picture keeps its size and is aligned to the top edge instead of being stretched with
    // the view.
    imageView_->setContentMode(ui::UIViewContentMode::Top);
    imageView_->setOpaque(true);
    insertSubviewAtIndex(imageView_, 0);

    auto services = AppServices::shared();
    if (services && services->showShadows()) {
        auto picture = ui::UIImage::imageNamed("trackpad-shadow.png");
        auto shadow = std::make_shared<ui::UIImageView>(
            picture ? picture->stretchableImageWithLeftCapWidthTopCapHeight(kShadowLeftCap, kShadowTopCap) : nullptr);
        shadow->setFrame(CGRectMake(-3, -2, b.size.width + 6, b.size.height + 5));
        shadow->setAutoresizingMask(ui::UIViewAutoresizingFlexibleWidth | ui::UIViewAutoresizingFlexibleHeight);
        shadow->setOpaque(true);
        // Index 0 was taken by the background picture a moment ago; inserting here pushes that up,
        // so the shadow ends below it.
        insertSubviewAtIndex(shadow, 0);
    }

    if (multitasking) {
        layer().shouldRasterize = true;
        // A rasterized layer is drawn at scale 1 unless told otherwise, which would look blurred
        // on a screen of higher scale.
        layer().rasterizationScale = rasterScale;
    }
    layer().cornerRadius = multitasking ? kCornerRadius : 0;
    layer().borderWidth = 1;
    layer().borderColor = ui::UIColor::colorWithWhiteAlpha(0.7, 0.2);
    setClipsToBounds(true);
}

// Returns the pad to its starting settings. The hold is ended first, while lastMacro_ still tells
// which macro to release.
void GesturePadView::trackpadInit() {
    ZR_DCHECK_MAIN_THREAD();
    endHoldToRepeat();
    resetToStartState();
    clearAllTouches();
    // The base setters are called by name because the overrides in this class would also recompute
    // the thresholds; for the scrolling speed that would give 33, as 150 / 4.5 is truncated.
    GestureEngine::setTrackingSpeed(1.0f);
    GestureEngine::setScrollingSpeed(kDefaultScrollingSpeed);
    // Set directly: 35 is not 150 / 4.5.
    threshold1f_ = kDefaultThreshold1f;
    threshold2f_ = kDefaultThreshold2f;
    setReverseGestures(false);
    setSingleAction(false);
    holdToRepeat_ = false;
    // Needed besides endHoldToRepeat, which leaves the buffer alone when no macro was held.
    repeatDragBuffer_ = 0;
}

// --- speeds ---

void GesturePadView::setTrackingSpeed(float speed) {
    GestureEngine::setTrackingSpeed(speed);
    // Read back from the engine, so the threshold follows the speed it kept and not the one asked
    // for.
    const float stored = trackingSpeed();
    // Speeds up to 1 use the default threshold, and so does NaN because of the negated test. Above
    // 1 a faster speed means a shorter drag per step.
    threshold1f_ = !(stored > 1.0f) ? kDefaultThreshold1f : truncated(kThreshold1fBase / stored);
}

void GesturePadView::setScrollingSpeed(float speed) {
    // 150 / 0 has no int value: such a speed keeps the previous threshold.
    if (!(speed > 0.0f) || !std::isfinite(speed)) return;
    GestureEngine::setScrollingSpeed(speed);
    // High speeds would truncate to 0: 150 / 200 is 0.75, which becomes 0 and is raised to 1. A
    // speed of 50 gives 3.
    threshold2f_ = std::max(1, truncated(kThreshold2fBase / speed));
}

int GesturePadView::dragThreshold(bool twoFingers) const {
    // Floors both thresholds at 1, because the one-finger value is stored without a lower bound
    // and could be 0 at a very high speed.
    return std::max(1, twoFingers ? threshold2f_.load() : threshold1f_.load());
}

// --- pictures and labels ---

void GesturePadView::setWallpaper(std::shared_ptr<ui::UIImage> image) {
    ZR_DCHECK_MAIN_THREAD();
    // A null image brings back the standard background. There is no image view to change until
    // build has run.
    if (imageView_) imageView_->setImage(image ? std::move(image) : ui::UIImage::imageNamed("trackpad-bg.png"));
}

void GesturePadView::setLabel(int index, std::shared_ptr<ui::UILabel> label) {
    // A bad index when setting a label is a programming error and fails the check, while label()
    // answers one with null.
    ZR_CHECK(index >= 0 && index < static_cast<int>(labels_.size()));
    labels_[static_cast<std::size_t>(index)] = std::move(label);
}

std::shared_ptr<ui::UILabel> GesturePadView::label(int index) const {
    if (index < 0 || index >= static_cast<int>(labels_.size())) return nullptr;
    return labels_[static_cast<std::size_t>(index)];
}

void GesturePadView::hideLabels() {
    ZR_DCHECK_MAIN_THREAD();
    // The blocks work on a copy that keeps the labels alive, so they never reach into the view,
    // which may be gone before the fade ends.
    auto labels = labels_;
    ui::UIViewAnimation::animateWithDurationDelayOptionsAnimationsCompletion(
        kLabelFade, 0, ui::UIViewAnimationOptionAllowUserInteraction,
        [labels] {
            for (const auto& l : labels)
                if (l) l->setAlpha(0);
        },
        [labels](bool) {
            for (const auto& l : labels)
                if (l) l->setHidden(true);
        });
}

// --- touches ---

void GesturePadView::touchesBeganWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) {
    // Label 0 stands for the whole set. It becomes hidden only when the fade completes, so a touch
    // during the fade starts the animation again.
    if (labels_[0] && !labels_[0]->isHidden()) hideLabels();
    GestureEngine::touchesBeganWithEvent(touches, event);
}

ui::UIViewPtr GesturePadView::makeHalo(CGPoint p) {
    auto halo = std::make_shared<ui::UIImageView>(ui::UIImage::imageNamed("Images/halo.png"));
    halo->setBackgroundColor(ui::UIColor::clearColor());
    // The halo is added to the pad itself, so it must not catch touches meant for the gestures.
    halo->setUserInteractionEnabled(false);
    halo->setCenter(haloCenterForTouchAt(p));
    addSubview(halo);
    return halo;
}

// y grows downward, so subtracting kHaloRise puts the halo above the finger.
CGPoint GesturePadView::haloCenterForTouchAt(CGPoint p) const { return {p.x, p.y - kHaloRise}; }

// --- hold-to-repeat ---

void GesturePadView::oneFingerDragStepped(const ui::UITouch& touch) {
    // Steps made by momentum, after the finger has lifted, must not start a repeat.
    if (!holdToRepeat_ || inMomentumTracking()) return;
    const float dx = lastDx(), dy = lastDy();
    // Follows the axis with the larger whole-number movement; a tie goes to the vertical. With dx
    // 7.6 and dy -7.2 both count as 7, so -7.2 is used.
    const float step = std::abs(truncated(dy)) < std::abs(truncated(dx)) ? dx : dy;
    // Signed and truncated at each step: 5 plus 2.9 is kept as 7, and moving back reduces the sum,
    // so jitter around one spot does not add up.
    repeatDragBuffer_ = truncated(static_cast<double>(repeatDragBuffer_) + step);
    if (std::abs(repeatDragBuffer_) <= kRepeatRetest) return;
    // The old request and macro are finished before a zone is chosen, so there is at most one held
    // macro. Changing direction releases the first one before the next can be pressed.
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this),
                                                                      kRepeatSelector);
    if (lastMacro_) finishMacro();
    lastMacro_.reset();
    const CGPoint p = touch.locationInView(this);
    const GestureActions acts = actions();
    // Each zone that matches replaces the one before (a corner takes the later side).
    if (p.x > kRightZone) lastMacro_ = acts.oneFingerDragRight;
    if (p.x < kLeftZone) lastMacro_ = acts.oneFingerDragLeft;
    if (p.y < kTopZone) lastMacro_ = acts.oneFingerDragUp;
    if (p.y > kBottomZone) lastMacro_ = acts.oneFingerDragDown;
    if (!lastMacro_) return;  // the buffer stays full: every further move tests the zones again
    // Starts counting afresh, so the finger has to travel beyond kRepeatRetest again before the
    // zones are looked at anew.
    repeatDragBuffer_ = 0;
    scheduleRepeat(kRepeatDelay);
}

// Schedules a single call; repeatMacro keeps the chain going by scheduling the next one. It needs
// a shared pointer to the view, so it cannot be used while the view is being destroyed.
void GesturePadView::scheduleRepeat(double delay) {
    auto self = std::static_pointer_cast<GesturePadView>(sharedView());
    platform::RunLoop::main().performAfterDelay(platform::Target(self), kRepeatSelector, nullptr, delay,
                                                [weak = std::weak_ptr<GesturePadView>(self)] {
                                                    if (auto view = weak.lock()) view->repeatMacro();
                                                });
}

void GesturePadView::repeatMacro() {
    ZR_DCHECK_MAIN_THREAD();
    // A call that arrives after the hold has ended does nothing and schedules nothing, which ends
    // the chain.
    if (!lastMacro_) return;
    // The block carries its own copy of the macro, so lastMacro_ can change or be reset before the
    // queue gets to it.
    operationQueue().addOperationWithBlock([macro = *lastMacro_] {
        if (auto conn = connection()) conn->doMacroWithOptionOnProfile(macro, 1, true);
    });
    // Switching hold-to-repeat off stops further presses but leaves lastMacro_ set, so the release
    // still follows when the hold is ended.
    if (holdToRepeat_) scheduleRepeat(kRepeatInterval);
}

// Queues the release only; lastMacro_ stays set, and the callers reset it so that the same hold is
// not released twice.
void GesturePadView::finishMacro() {
    ZR_DCHECK_MAIN_THREAD();
    if (!lastMacro_) return;
    // Behind the presses still queued, so the release never overtakes one of them.
    operationQueue().addOperationWithBlock([macro = *lastMacro_] {
        if (auto conn = connection()) conn->doMacroWithOptionOnProfile(macro, 2, true);
    });
}

// Ends the hold from any state. The request is cancelled even when no macro is set, and a second
// call finds lastMacro_ empty and queues nothing.
void GesturePadView::endHoldToRepeat() {
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this),
                                                                      kRepeatSelector);
    if (!lastMacro_) return;
    repeatDragBuffer_ = 0;
    finishMacro();
    lastMacro_.reset();
}

void GesturePadView::fingersGone() {
    // Also when hold-to-repeat was switched off meanwhile: a held key is always released.
    endHoldToRepeat();
}

void GesturePadView::willMoveToWindow(const std::shared_ptr<ui::UIWindow>& newWindow) {
    GestureEngine::willMoveToWindow(newWindow);
    // A null window means the view is leaving the screen, where no lift may be reported, so the
    // held macro is released now.
    if (!newWindow) endHoldToRepeat();
}

void GesturePadView::willMoveToSuperview(const std::shared_ptr<ui::UIView>& newSuperview) {
    GestureEngine::willMoveToSuperview(newSuperview);
    // Covers removal from the parent as well; when both notices arrive, the second one finds
    // nothing left to release.
    if (!newSuperview) endHoldToRepeat();
}

}  // namespace zr
