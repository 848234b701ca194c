#include "ui/UIScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/RunLoop.h"

namespace zr::ui {

namespace {

/// The scroll view's drag recogniser: it tells the view of each finger that touches down, so a
/// finger stops a flick where the content runs before any drag begins, as on the phone. A finger
/// that comes down while the content moves (running on, or springing back) is the scroll view's
/// alone: the window keeps it from the content, its views and its recognisers alike, so it is no
/// tap on a link, no row selected, no long press on a row. It can still drag.
class ScrollPanGestureRecognizer final : public UIPanGestureRecognizer {
public:
    /// Whether the content moves now.
    std::function<bool()> contentMoves;
    /// A finger touched down: the content stops where it is.
    std::function<void()> touchedDown;

    bool takesTouchFromSubviews() const override { return contentMoves && contentMoves(); }

protected:
    void touchesBeganWithEvent(const UITouchSet& touches, UIEvent* event) override {
        if (touchedDown) touchedDown();
        UIPanGestureRecognizer::touchesBeganWithEvent(touches, event);
    }
};

}  // namespace

UIScrollView::UIScrollView(CGRect frame) : UIView(frame) {
    setMultipleTouchEnabled(true);
    setClipsToBounds(true);
}

void UIScrollView::setContentOffset(CGPoint offset) {
    // Set from outside, the offset wins over a spring-back or a flick in progress.
    if (bouncing_ || coasting_) {
        stopBounce();
        decelerating_ = false;
    }
    // A screen may place its content past an edge on purpose (a header scrolled out of sight
    // over a short list): that place is kept as sizes change, until a finger moves the content.
    if (!dragging_) placedPastEdge_ = clamp(offset) != offset;
    applyOffset(offset);
}

void UIScrollView::applyOffset(CGPoint offset) {
    CGRect b = bounds();
    if (b.origin == offset) return;
    b.origin = offset;
    setBounds(b);
    if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
}

void UIScrollView::settle(const std::string& name, std::function<void(UIScrollView&)> done) {
    auto self = std::static_pointer_cast<UIScrollView>(weak_from_this().lock());
    if (!self) return;
    std::weak_ptr<UIScrollView> weak = self;
    auto& loop = platform::RunLoop::main();
    loop.cancelPreviousPerformRequestsWithTarget(platform::Target(self), name);
    loop.performAfterDelay(platform::Target(self), name, {}, kSettleDuration, [weak, done = std::move(done)] {
        if (auto s = weak.lock()) done(*s);
    });
}

void UIScrollView::setContentOffsetAnimated(CGPoint offset, bool animated) {
    setContentOffset(offset);
    if (!animated) return;
    settle("scrollingAnimation", [](UIScrollView& s) {
        if (auto d = s.delegate_.lock()) d->scrollViewDidEndScrollingAnimation(s);
    });
}

void UIScrollView::scrollRectToVisibleAnimated(CGRect rect, bool animated) {
    CGRect visible = bounds();
    CGPoint o = visible.origin;
    if (rect.origin.x < o.x) o.x = rect.origin.x;
    else if (CGRectGetMaxX(rect) > o.x + visible.size.width) o.x = CGRectGetMaxX(rect) - visible.size.width;
    if (rect.origin.y < o.y) o.y = rect.origin.y;
    else if (CGRectGetMaxY(rect) > o.y + visible.size.height) o.y = CGRectGetMaxY(rect) - visible.size.height;
    o = clamp(o);
    if (o != visible.origin) setContentOffsetAnimated(o, animated);
}

CGPoint UIScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

CGPoint UIScrollView::maximumContentOffset() const {
    CGPoint min = minimumContentOffset();
    CGSize size = bounds().size;
    return {std::max(min.x, contentSize_.width + contentInset_.right - size.width),
            std::max(min.y, contentSize_.height + contentInset_.bottom - size.height)};
}

bool UIScrollView::bouncesHorizontally() const {
    return bounces_ && (alwaysBounceHorizontal_ || contentSize_.width > bounds().size.width);
}

bool UIScrollView::bouncesVertically() const {
    return bounces_ && (alwaysBounceVertical_ || contentSize_.height > bounds().size.height);
}

CGPoint UIScrollView::rubberBand(CGPoint p) const {
    CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    auto axis = [](CGFloat v, CGFloat l, CGFloat h, bool stretches) {
        if (!stretches) return std::clamp(v, l, h);
        if (v < l) return l + (v - l) * kRubberBandFactor;
        if (v > h) return h + (v - h) * kRubberBandFactor;
        return v;
    };
    return {axis(p.x, lo.x, hi.x, bouncesHorizontally()), axis(p.y, lo.y, hi.y, bouncesVertically())};
}

CGPoint UIScrollView::rubberBandInverse(CGPoint p) const {
    CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    auto axis = [](CGFloat v, CGFloat l, CGFloat h) {
        if (v < l) return l + (v - l) / kRubberBandFactor;
        if (v > h) return h + (v - h) / kRubberBandFactor;
        return v;
    };
    return {axis(p.x, lo.x, hi.x), axis(p.y, lo.y, hi.y)};
}

void UIScrollView::stopBounce() {
    if (auto self = weak_from_this().lock()) {
        platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(self), "bounceStep");
        platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(self), "coastStep");
    }
    bouncing_ = false;
    coasting_ = false;
}

int UIScrollView::framesDue() {
    // No more than a few seconds' worth: a flick has long come to rest by then.
    constexpr int kMostFrames = 600;
    const platform::MonoNanos frame = platform::nanosFromSeconds(kBounceFrameInterval);
    const platform::MonoNanos now = platform::RunLoop::main().time();
    // Rounded: a step that comes a little late is one frame, as it is on a quiet machine.
    const auto frames = std::clamp<platform::MonoNanos>((now - lastStep_ + frame / 2) / frame, 1,
                                                        static_cast<platform::MonoNanos>(kMostFrames));
    lastStep_ += frames * frame;
    return static_cast<int>(frames);
}

void UIScrollView::scheduleStep(const char* name, void (UIScrollView::*step)(), bool UIScrollView::*running) {
    std::weak_ptr<UIScrollView> weak = std::static_pointer_cast<UIScrollView>(shared_from_this());
    platform::RunLoop::main().performAfterDelay(platform::Target(weak), name, {}, kBounceFrameInterval,
                                                [weak, step, running] {
                                                    if (auto s = weak.lock(); s && (*s).*running) ((*s).*step)();
                                                });
}

void UIScrollView::coast(CGPoint velocity) {
    auto self = std::static_pointer_cast<UIScrollView>(weak_from_this().lock());
    if (!self) return;
    stopBounce();
    coasting_ = true;
    coastVelocity_ = velocity;
    lastStep_ = platform::RunLoop::main().time();
    scheduleStep("coastStep", &UIScrollView::coastStep, &UIScrollView::coasting_);
}

void UIScrollView::catchFlick() {
    if (!coasting_) return;  // at rest, or a spring-back that goes on to its edge
    stopBounce();
    // Caught past an edge, the content still springs back to it.
    if (clamp(contentOffset()) != contentOffset()) {
        bounceTo(clamp(contentOffset()));
        return;
    }
    decelerating_ = false;
    if (auto d = delegate_.lock()) d->scrollViewDidEndDecelerating(*this);
}

void UIScrollView::coastStep() {
    for (int frames = framesDue(); frames > 0; --frames) {
        if (!coastFrame()) return;
    }
    scheduleStep("coastStep", &UIScrollView::coastStep, &UIScrollView::coasting_);
}

bool UIScrollView::coastFrame() {
    // Below this speed the content has come to rest (a point in a tenth of a second).
    constexpr CGFloat kRestSpeed = 10;
    // Past an edge the content is braked hard: most of its speed goes each frame.
    constexpr CGFloat kPastEdgeKept = 0.6;
    const double dt = kBounceFrameInterval;
    const CGFloat kept = static_cast<CGFloat>(std::pow(kDecelerationRate, dt * 1000));
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    CGPoint o = contentOffset();
    bool past = false;
    const auto axis = [&](CGFloat& v, CGFloat& at, CGFloat l, CGFloat h, bool stretches) {
        v *= kept;
        at += v * static_cast<CGFloat>(dt);
        if (at >= l && at <= h) return;
        if (!stretches) {
            at = std::clamp(at, l, h);
            v = 0;
            return;
        }
        past = true;
        v *= kPastEdgeKept;
    };
    axis(coastVelocity_.x, o.x, lo.x, hi.x, bouncesHorizontally());
    axis(coastVelocity_.y, o.y, lo.y, hi.y, bouncesVertically());
    applyOffset(o);
    // At rest, or turned back by the brake past an edge: spring back (if past it) or stop.
    const CGFloat speed = std::hypot(coastVelocity_.x, coastVelocity_.y);
    if (speed < kRestSpeed || (past && speed < 4 * kRestSpeed)) {
        coasting_ = false;
        if (clamp(contentOffset()) != contentOffset()) {
            bounceTo(clamp(contentOffset()));
            return false;
        }
        decelerating_ = false;
        if (auto d = delegate_.lock()) d->scrollViewDidEndDecelerating(*this);
        return false;
    }
    return true;
}

void UIScrollView::bounceTo(CGPoint target) {
    auto self = std::static_pointer_cast<UIScrollView>(weak_from_this().lock());
    if (!self) {
        setContentOffset(target);
        return;
    }
    stopBounce();
    bouncing_ = true;
    bounceFrom_ = contentOffset();
    bounceTarget_ = target;
    bounceFrame_ = 0;
    lastStep_ = platform::RunLoop::main().time();
    scheduleStep("bounceStep", &UIScrollView::bounceStep, &UIScrollView::bouncing_);
}

void UIScrollView::bounceStep() {
    // Counted in frames, so the last one lands exactly at the target.
    const int frames = static_cast<int>(std::lround(kBounceDuration / kBounceFrameInterval));
    bounceFrame_ += framesDue();
    double f = std::clamp(static_cast<double>(bounceFrame_) / frames, 0.0, 1.0);
    double eased = 1 - (1 - f) * (1 - f) * (1 - f);  // fast at first, settling gently
    if (f >= 1) {
        bouncing_ = false;
        decelerating_ = false;
        applyOffset(bounceTarget_);
        if (auto d = delegate_.lock()) d->scrollViewDidEndDecelerating(*this);
        return;
    }
    applyOffset({bounceFrom_.x + (bounceTarget_.x - bounceFrom_.x) * eased,
                      bounceFrom_.y + (bounceTarget_.y - bounceFrom_.y) * eased});
    scheduleStep("bounceStep", &UIScrollView::bounceStep, &UIScrollView::bouncing_);
}

CGPoint UIScrollView::clamp(CGPoint p) const { return clampFor(p, bounds().size); }

CGPoint UIScrollView::clampFor(CGPoint p, CGSize size) const {
    const CGPoint lo = minimumContentOffset();
    const CGPoint hi{std::max(lo.x, contentSize_.width + contentInset_.right - size.width),
                     std::max(lo.y, contentSize_.height + contentInset_.bottom - size.height)};
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

bool UIScrollView::keepsWithinContent() const { return !dragging_ && !coasting_ && !bouncing_ && !placedPastEdge_; }

void UIScrollView::setContentSize(CGSize s) {
    contentSize_ = s;
    // A shorter page, fewer rows: what was shown may now lie past the end. A drag or a flick in
    // progress finds the new edge itself (and springs back to it).
    if (keepsWithinContent()) applyOffset(clamp(contentOffset()));
}

void UIScrollView::setBounds(CGRect b) {
    // A turn: the offset stays within the content for the new size, set together with the size
    // so that the view is never laid out past its end.
    bool clamped = false;
    if (b.size != bounds().size && keepsWithinContent()) {
        const CGPoint within = clampFor(b.origin, CGRectStandardize(b).size);
        clamped = within != b.origin;
        b.origin = within;
    }
    UIView::setBounds(b);
    if (clamped)
        if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
}

void UIScrollView::setScrollEnabled(bool e) {
    scrollEnabled_ = e;
    if (pan_) pan_->setEnabled(e);
}

void UIScrollView::setCanCancelContentTouches(bool c) {
    canCancelContentTouches_ = c;
    if (pan_) pan_->setCancelsTouchesInView(c);
}

std::shared_ptr<UIPanGestureRecognizer> UIScrollView::panGestureRecognizer() {
    if (!pan_) {
        auto self = weak_from_this().lock();
        if (!self) return nullptr;
        auto pan = UIGestureRecognizer::create<ScrollPanGestureRecognizer>();
        pan->contentMoves = [this] { return coasting_ || bouncing_; };
        pan->touchedDown = [this] { catchFlick(); };
        pan_ = pan;
        pan_->setEnabled(scrollEnabled_);
        pan_->setCancelsTouchesInView(canCancelContentTouches_);
        pan_->addTargetAction(platform::Target(self), "handlePan", [this](UIGestureRecognizer& g) {
            handlePan(static_cast<UIPanGestureRecognizer&>(g));
        });
        addGestureRecognizer(pan_);
    }
    return pan_;
}

void UIScrollView::didMoveToSuperview() {
    UIView::didMoveToSuperview();
    panGestureRecognizer();
}

CGPoint UIScrollView::pageTarget(CGPoint velocity) const {
    CGSize page = bounds().size;
    auto axis = [&](CGFloat offset, CGFloat start, CGFloat size, CGFloat speed) -> CGFloat {
        if (size <= 0) return offset;
        CGFloat startPage = std::round(start / size);
        CGFloat nearest = std::round(offset / size);
        // A fling scrolls opposite to the finger's motion.
        if (speed < -kPagingFlickSpeed && nearest <= startPage) nearest = startPage + 1;
        else if (speed > kPagingFlickSpeed && nearest >= startPage) nearest = startPage - 1;
        return nearest * size;
    };
    CGPoint o = contentOffset();
    return clamp({axis(o.x, dragStart_.x, page.width, velocity.x), axis(o.y, dragStart_.y, page.height, velocity.y)});
}

void UIScrollView::handlePan(UIPanGestureRecognizer& pan) {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    auto d = delegate_.lock();
    switch (pan.state()) {
        case UIGestureRecognizerState::Began:
            stopBounce();
            // The finger takes the content where it is (also mid-bounce).
            dragStart_ = rubberBandInverse(contentOffset());
            dragging_ = true;
            placedPastEdge_ = false;
            lastDragTime_ = pan.lastTouchTime();
            decelerating_ = false;
            if (d) d->scrollViewWillBeginDragging(*this);
            [[fallthrough]];
        case UIGestureRecognizerState::Changed: {
            lastDragTime_ = pan.lastTouchTime();
            CGPoint t = pan.translationInView(this);
            setContentOffset(rubberBand({dragStart_.x - t.x, dragStart_.y - t.y}));
            break;
        }
        case UIGestureRecognizerState::Ended:
        case UIGestureRecognizerState::Cancelled: {
            dragging_ = false;
            CGPoint velocity = pan.state() == UIGestureRecognizerState::Ended ? pan.velocityInView(this) : CGPointZero;
            // Past an edge the content will spring back; the delegate hears of
            // it first and may move the edge (an inset that holds a header).
            bool pastEdge = clamp(contentOffset()) != contentOffset();
            CGPoint target = pagingEnabled_ ? pageTarget(velocity) : contentOffset();
            // A flick: the content runs on opposite to the finger's motion, on the axes it can move.
            CGPoint throwVelocity{};
            if (momentum_ && !pagingEnabled_ && !pastEdge && pan.lastTouchTime() - lastDragTime_ <= kFlickRestSeconds) {
                const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
                throwVelocity = {hi.x > lo.x ? -velocity.x : 0, hi.y > lo.y ? -velocity.y : 0};
                if (std::hypot(throwVelocity.x, throwVelocity.y) < kMinimumFlickSpeed) throwVelocity = {};
            }
            const bool thrown = throwVelocity != CGPointZero;
            bool decelerate = pastEdge || thrown || target != contentOffset();
            if (d) d->scrollViewDidEndDraggingWillDecelerate(*this, decelerate);
            if (!decelerate) break;
            if (!pagingEnabled_) target = clamp(contentOffset());
            decelerating_ = true;
            if (d) d->scrollViewWillBeginDecelerating(*this);
            if (thrown) {
                coast(throwVelocity);
                break;
            }
            if (pastEdge) {
                bounceTo(target);
                break;
            }
            setContentOffset(target);
            settle("deceleration", [](UIScrollView& s) {
                s.decelerating_ = false;
                if (auto dd = s.delegate_.lock()) dd->scrollViewDidEndDecelerating(s);
            });
            break;
        }
        default: break;
    }
}

}  // namespace zr::ui
