// Scroll views: a content offset (the bounds origin) over a content size,
// dragged by the view's own pan recogniser.
//
// Headless rules: a drag moves the offset with the finger within the content
// (the content rectangle grown by `contentInset`). Past an edge the content
// follows the finger at kRubberBandFactor of its motion (a rubber band),
// where the view bounces on that axis: `bounces` and the content larger than
// the view, or `alwaysBounce...` (tables always bounce vertically).
// Released past an edge, the drag ends with `willDecelerate` YES - the
// delegate hears of it before anything moves, so it can still change the
// inset (a pull-to-refresh header holds itself open that way) - then the
// offset springs back to the nearest edge over kBounceDuration seconds on
// the main run loop's clock (did-scroll at each step, ease-out), and
// `scrollViewDidEndDecelerating` follows. Within the content there is no
// free deceleration, so a drag ends with `willDecelerate` NO - except with
// paging, where the offset then settles on a page (the nearest one, or the
// next one in the direction of a flick faster than kPagingFlickSpeed) and
// `scrollViewDidEndDecelerating` follows kSettleDuration seconds later. An
// animated `setContentOffsetAnimated` moves at once (one did-scroll) and
// reports `scrollViewDidEndScrollingAnimation` after kSettleDuration.
//
// A view with `momentum` (a page of text, as the web view's) runs on after a flick instead: a
// drag let go within the content while the finger still moved faster than kMinimumFlickSpeed
// (its last move no longer than kFlickRestSeconds before the lift: a finger that came to rest
// throws nothing) ends with `willDecelerate` YES, and the offset goes on in the finger's
// direction at its speed, that speed falling by kDecelerationRate each millisecond, a frame
// each kBounceFrameInterval of the main run loop's time (a step that comes late makes up the
// frames it stands for, as a spring-back's does). Run into an edge where the view
// bounces, it goes past the edge a little, braked hard, and springs back as above; where it
// does not bounce, it stops at the edge. `scrollViewDidEndDecelerating` ends either way; a
// finger that touches down meanwhile stops the content where it is (and ends it so too). Tables
// have momentum too, as the web view's page does.
//
// A finger that touches down while the content moves (running on, or springing back to an edge)
// only stops it: neither the content's views nor their gesture recognisers ever hear of that
// touch (the window leaves them out as the finger comes down), so it follows no link, selects no
// row and is no long press on one; it may still drag, and recognisers of the scroll view and of
// its ancestors hear of it as ever. A touch on content at rest reaches it as ever.
//
// The offset stays within the content whenever a size changes: a new content size (a shorter
// page, fewer rows) or a new size of the view (a turn) brings an offset past the end back to the
// end, with did-scroll; while a finger drags or the content moves, the edge is found as it goes.
// An offset a screen sets past an edge on purpose (`setContentOffset`: a search bar scrolled out
// of sight over a short list) stays where it was put until a finger drags the content.
#pragma once

#include <memory>

#include "platform/Clock.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UIView.h"

namespace zr::ui {

class UIScrollView;

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillBeginDragging(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDraggingWillDecelerate(UIScrollView& scrollView, bool decelerate) {
        (void)scrollView, (void)decelerate;
    }
    virtual void scrollViewWillBeginDecelerating(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDecelerating(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndScrollingAnimation(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndZoomingWithViewAtScale(UIScrollView& scrollView, UIView* view, double scale) {
        (void)scrollView, (void)view, (void)scale;
    }
    virtual bool scrollViewShouldScrollToTop(UIScrollView& scrollView) {
        (void)scrollView;
        return true;
    }
    virtual void scrollViewDidScrollToTop(UIScrollView& scrollView) { (void)scrollView; }
    // The view that zooms; none by default (no zooming).
    virtual std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView& scrollView) {
        (void)scrollView;
        return nullptr;
    }
};

enum class UIScrollViewIndicatorStyle { Default = 0, Black, White };

class UIScrollView : public UIView {
public:
    static constexpr double kSettleDuration = 0.3;
    static constexpr CGFloat kPagingFlickSpeed = 500;
    static constexpr CGFloat kRubberBandFactor = 0.5;
    static constexpr double kBounceDuration = 0.4;
    static constexpr double kBounceFrameInterval = 1.0 / 60;
    static constexpr CGFloat kMinimumFlickSpeed = 250;
    static constexpr double kFlickRestSeconds = 0.05;
    static constexpr double kDecelerationRate = 0.998;

    explicit UIScrollView(CGRect frame = CGRectZero);

    CGPoint contentOffset() const { return bounds().origin; }
    void setContentOffset(CGPoint offset);
    void setContentOffsetAnimated(CGPoint offset, bool animated);
    // Scrolls as little as needed to show `rect` (content coordinates).
    void scrollRectToVisibleAnimated(CGRect rect, bool animated);
    CGSize contentSize() const { return contentSize_; }
    // Brings the offset back within the content when it lies past it (and the content is at rest).
    void setContentSize(CGSize s);
    UIEdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(UIEdgeInsets i) { contentInset_ = i; }
    UIEdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(UIEdgeInsets i) { indicatorInsets_ = i; }

    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool p) { pagingEnabled_ = p; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e);
    // Whether a flick runs on after the finger leaves (see above).
    bool momentum() const { return momentum_; }
    void setMomentum(bool m) { momentum_ = m; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsHorizontal_ = s; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool s) { showsVertical_ = s; }
    UIScrollViewIndicatorStyle indicatorStyle() const { return indicatorStyle_; }
    void setIndicatorStyle(UIScrollViewIndicatorStyle s) { indicatorStyle_ = s; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool s) { scrollsToTop_ = s; }
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool d) { delaysContentTouches_ = d; }
    // Whether a drag cancels the touches of the content it started on.
    bool canCancelContentTouches() const { return canCancelContentTouches_; }
    void setCanCancelContentTouches(bool c);
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    // Whether a drag past the edge stretches on that axis (see above).
    bool bouncesHorizontally() const;
    bool bouncesVertically() const;
    void flashScrollIndicators() {}

    const std::weak_ptr<UIScrollViewDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<UIScrollViewDelegate> d) { delegate_ = std::move(d); }

    // A new size keeps the offset within the content, as setContentSize does (a turn).
    void setBounds(CGRect b) override;

    // The drag recogniser (attached when the view joins a superview).
    std::shared_ptr<UIPanGestureRecognizer> panGestureRecognizer();
    void didMoveToSuperview() override;

    // The offsets a drag may reach.
    CGPoint minimumContentOffset() const;
    CGPoint maximumContentOffset() const;

private:
    void handlePan(UIPanGestureRecognizer& pan);
    CGPoint clamp(CGPoint p) const;
    // The offset nearest `p` that keeps a view of `size` within the content.
    CGPoint clampFor(CGPoint p, CGSize size) const;
    // Whether a change of size brings the offset back within the content: no finger drags it, it
    // does not move by itself, and the screen did not place it past an edge.
    bool keepsWithinContent() const;
    CGPoint rubberBand(CGPoint p) const;
    CGPoint rubberBandInverse(CGPoint p) const;
    void applyOffset(CGPoint offset);
    void bounceTo(CGPoint target);
    void bounceStep();
    void stopBounce();
    void coast(CGPoint velocity);
    void coastStep();
    // One frame of a flick running on; false once it has come to rest (or turned to a bounce).
    bool coastFrame();
    // The frames of a flick or a spring-back that have passed since the last step, by the main
    // run loop's time (at least one): a step that a busy main thread runs late makes up the
    // frames it stands for, so the content moves as far in the same time.
    int framesDue();
    // The next step, a frame from now.
    void scheduleStep(const char* name, void (UIScrollView::*step)(), bool UIScrollView::*running);
    // A finger touched down: a flick running on stops where it is (past an edge, it still
    // springs back to it); a spring-back goes on.
    void catchFlick();
    CGPoint pageTarget(CGPoint velocity) const;
    void settle(const std::string& name, std::function<void(UIScrollView&)> done);

    CGSize contentSize_{};
    UIEdgeInsets contentInset_{};
    UIEdgeInsets indicatorInsets_{};
    bool pagingEnabled_ = false;
    bool momentum_ = false;
    bool scrollEnabled_ = true;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool showsHorizontal_ = true;
    bool showsVertical_ = true;
    UIScrollViewIndicatorStyle indicatorStyle_ = UIScrollViewIndicatorStyle::Default;
    bool scrollsToTop_ = true;
    bool delaysContentTouches_ = true;
    bool canCancelContentTouches_ = true;
    bool dragging_ = false;
    // The screen set the offset past an edge (setContentOffset); a drag ends that.
    bool placedPastEdge_ = false;
    bool decelerating_ = false;
    CGPoint dragStart_{};
    bool bouncing_ = false;
    CGPoint bounceFrom_{}, bounceTarget_{};
    int bounceFrame_ = 0;
    platform::MonoNanos lastStep_ = 0;  // the main run loop's time of the last frame counted
    // A flick running on: its velocity in content points a second, and when the finger last moved.
    bool coasting_ = false;
    CGPoint coastVelocity_{};
    double lastDragTime_ = 0;
    std::weak_ptr<UIScrollViewDelegate> delegate_;
    std::shared_ptr<UIPanGestureRecognizer> pan_;
};

}  // namespace zr::ui
