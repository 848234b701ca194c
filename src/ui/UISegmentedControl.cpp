/*
 * Keeps a row of segments and the index of the selected one, draws them and turns touches into
 * selection changes. Insertions and removals shift the index so that it stays with its segment, or
 * clear it when that segment goes. No rectangle is stored: rectForSegmentAtIndex works it out from
 * the widths and the current bounds, and hit testing, drawing and shown texts all use it, so they
 * agree on where a segment lies. A touch becomes a point, then an index, then a call to select,
 * which alone sends value-changed.
 */
#include "ui/UISegmentedControl.h"

#include <algorithm>

#include "ui/UITouch.h"
#include "ui/ControlDrawing.h"
#include "ui/UIImage.h"

namespace zr::ui {

UISegmentedControl::UISegmentedControl(CGRect frame) : UIControl(frame) {}

// Each title gets 60 points of a 44-point-high frame, so three titles give 180 by 44. The widths
// stay automatic, so a later resize spreads the segments again. Nothing is selected at first.
UISegmentedControl::UISegmentedControl(const std::vector<std::string>& titles) : UIControl(CGRectZero) {
    for (const auto& t : titles) segments_.push_back({t, nullptr, 0, true});
    setFrame(CGRectMake(0, 0, 60.0 * static_cast<CGFloat>(titles.size()), 44));
}

void UISegmentedControl::setSelectedSegmentIndex(long index) {
    selected_ = index >= 0 && static_cast<std::size_t>(index) < segments_.size() ? index : UISegmentedControlNoSegment;
    setNeedsLayout();
    setNeedsDisplay();
}

// An insertion at or before the selected segment pushes it right, so the index follows: with 1
// selected, inserting at 0 makes it 2. The comparison uses the clamped index, and
// UISegmentedControlNoSegment (-1) is below any index, so no selection stays no selection.
void UISegmentedControl::insertSegmentWithTitleAtIndexAnimated(std::string title, std::size_t index, bool) {
    setNeedsDisplay();
    index = std::min(index, segments_.size());
    segments_.insert(segments_.begin() + static_cast<long>(index), Segment{std::move(title), nullptr, 0, true});
    if (selected_ >= static_cast<long>(index)) ++selected_;
}

void UISegmentedControl::insertSegmentWithImageAtIndexAnimated(UIImagePtr image, std::size_t index, bool) {
    setNeedsDisplay();
    index = std::min(index, segments_.size());
    segments_.insert(segments_.begin() + static_cast<long>(index), Segment{std::nullopt, std::move(image), 0, true});
    if (selected_ >= static_cast<long>(index)) ++selected_;
}

// Removing the selected segment clears the selection instead of passing it to a neighbour;
// removing an earlier one moves the index down, so 2 becomes 1. Neither sends an action.
void UISegmentedControl::removeSegmentAtIndexAnimated(std::size_t index, bool) {
    setNeedsDisplay();
    if (index >= segments_.size()) return;
    segments_.erase(segments_.begin() + static_cast<long>(index));
    if (selected_ == static_cast<long>(index)) selected_ = UISegmentedControlNoSegment;
    else if (selected_ > static_cast<long>(index)) --selected_;
}

void UISegmentedControl::removeAllSegments() {
    setNeedsDisplay();
    segments_.clear();
    selected_ = UISegmentedControlNoSegment;
}

// A segment shows a title or an image, not both: setting either one drops the other. The width and
// the enabled flag are kept.
void UISegmentedControl::setTitleForSegmentAtIndex(std::string title, std::size_t index) {
    setNeedsDisplay();
    if (index < segments_.size()) {
        segments_[index].title = std::move(title);
        segments_[index].image = nullptr;
    }
}
std::optional<std::string> UISegmentedControl::titleForSegmentAtIndex(std::size_t index) const {
    return index < segments_.size() ? segments_[index].title : std::nullopt;
}
void UISegmentedControl::setImageForSegmentAtIndex(UIImagePtr image, std::size_t index) {
    setNeedsDisplay();
    if (index < segments_.size()) {
        segments_[index].image = std::move(image);
        segments_[index].title.reset();
    }
}
UIImagePtr UISegmentedControl::imageForSegmentAtIndex(std::size_t index) const {
    return index < segments_.size() ? segments_[index].image : nullptr;
}
// A negative width becomes 0, which puts the segment back among the automatic ones.
void UISegmentedControl::setWidthForSegmentAtIndex(CGFloat width, std::size_t index) {
    setNeedsDisplay();
    if (index < segments_.size()) segments_[index].width = std::max(0.0, width);
}
CGFloat UISegmentedControl::widthForSegmentAtIndex(std::size_t index) const {
    return index < segments_.size() ? segments_[index].width : 0;
}
void UISegmentedControl::setEnabledForSegmentAtIndex(bool enabled, std::size_t index) {
    setNeedsDisplay();
    if (index < segments_.size()) segments_[index].enabled = enabled;
}
bool UISegmentedControl::isEnabledForSegmentAtIndex(std::size_t index) const {
    return index < segments_.size() && segments_[index].enabled;
}

CGRect UISegmentedControl::rectForSegmentAtIndex(std::size_t index) const {
    if (index >= segments_.size()) return CGRectZero;
    CGFloat fixed = 0;
    std::size_t automatic = 0;
    for (const auto& s : segments_) {
        if (s.width > 0) fixed += s.width;
        else ++automatic;
    }
    // In bounds 320 wide with widths 80, 0 and 0, the automatic segments get (320 - 80) / 2 = 120
    // each, and segment 2 starts at 80 + 120 = 200. Fixed widths beyond the bounds leave a share
    // of 0 instead of a negative one. With no automatic segment the division is skipped, and the
    // row may end short of the bounds or run past them.
    CGFloat share = automatic ? std::max(0.0, bounds().size.width - fixed) / static_cast<CGFloat>(automatic) : 0;
    CGFloat x = 0;
    for (std::size_t i = 0; i < index; ++i) x += segments_[i].width > 0 ? segments_[i].width : share;
    CGFloat w = segments_[index].width > 0 ? segments_[index].width : share;
    return {{bounds().origin.x + x, bounds().origin.y}, {w, bounds().size.height}};
}

long UISegmentedControl::segmentIndexAtPoint(CGPoint p) const {
    for (std::size_t i = 0; i < segments_.size(); ++i)
        if (CGRectContainsPoint(rectForSegmentAtIndex(i), p)) return static_cast<long>(i);
    return UISegmentedControlNoSegment;
}

// The index must be UISegmentedControlNoSegment or in range, since it is used unchecked after the
// first test. A momentary control sends even when the index is already selected. The selection is
// stored before the actions go out, so a handler reads the new index.
void UISegmentedControl::select(long index, UIEvent* event) {
    if (index == UISegmentedControlNoSegment || !segments_[static_cast<std::size_t>(index)].enabled) return;
    if (index == selected_ && !momentary_) return;
    selected_ = index;
    setNeedsLayout();
    sendActionsForControlEvents(UIControlEventValueChanged, event);
}

// Tracking is accepted even when the touch hits no segment or a disabled one; select then does
// nothing.
bool UISegmentedControl::beginTrackingWithTouchWithEvent(UITouch& touch, UIEvent* event) {
    select(segmentIndexAtPoint(touch.locationInView(this)), event);
    return true;
}

// The touch is ignored, so a momentary control deselects wherever the finger lifts.
void UISegmentedControl::endTrackingWithTouchWithEvent(UITouch*, UIEvent*) {
    if (momentary_) selected_ = UISegmentedControlNoSegment;
}

void UISegmentedControl::simulateTapOnSegment(std::size_t index) {
    if (!isEnabled() || index >= segments_.size()) return;
    auto keep = weak_from_this().lock();  // alive through the callbacks
    select(static_cast<long>(index), nullptr);
    sendActionsForControlEvents(UIControlEventTouchDown);
    // Cleared before touch-up-inside, so a momentary control's handler for that event finds no
    // selection, while the value-changed handler saw the tapped index.
    if (momentary_) selected_ = UISegmentedControlNoSegment;
    sendActionsForControlEvents(UIControlEventTouchUpInside);
}

std::vector<ShownText> UISegmentedControl::shownTexts() const {
    std::vector<ShownText> out;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        // Segments with an image have no title and are left out, as are empty titles.
        if (auto title = titleForSegmentAtIndex(i); title && !title->empty()) out.push_back({*title, rectForSegmentAtIndex(i)});
    }
    auto own = UIView::shownTexts();
    out.insert(out.end(), own.begin(), own.end());
    return out;
}

void UISegmentedControl::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx || segments_.empty()) return;
    CGRect b = bounds();
    bool bar = style_ == UISegmentedControlStyle::Bar;
    // Without a tint of its own the control takes a default for its style. Outside the Bar style
    // the tint colours just the selected segment.
    UIColor tint = tintColor_ ? *tintColor_ : (bar ? look::kBarBottom : look::kTint);
    CGFloat radius = bar ? 5 : 8;
    ctx->saveGState();
    if (!isEnabled()) ctx->setAlpha(0.5);
    ctx->beginPath();
    ctx->addRoundedRect(CGRectInset(b, 0.5, 0.5), radius);
    // The segments are filled as plain rectangles; this clip gives the end ones their rounded
    // corners.
    cairo_clip(ctx->cairo());
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        CGRect r = rectForSegmentAtIndex(i);
        bool selected = static_cast<long>(i) == selected_;
        if (selected) look::gradient(*ctx, r, look::shade(tint, -0.2), look::shade(tint, 0.1));
        else if (bar) look::gradient(*ctx, r, look::shade(tint, 0.3), tint);
        else look::gradient(*ctx, r, UIColor::whiteColor(), UIColor::colorWithWhiteAlpha(0.88, 1));
        UIColor text = selected || bar ? UIColor::whiteColor() : look::kDetailText;
        if (!isEnabledForSegmentAtIndex(i)) text = text.colorWithAlphaComponent(0.4);
        if (UIImagePtr image = imageForSegmentAtIndex(i)) {
            // The image keeps its own size, centred in the segment, and is neither scaled to fit
            // nor dimmed for a disabled segment.
            CGSize s = imageSizeInPoints(image);
            image->drawInRect(*ctx, CGRectMake(CGRectGetMidX(r) - s.width / 2, CGRectGetMidY(r) - s.height / 2,
                                               s.width, s.height));
        } else if (auto title = titleForSegmentAtIndex(i)) {
            look::drawTextLine(*ctx, *title, CGRectInset(r, 4, 0), UIFont::boldSystemFontOfSize(bar ? 12 : 13), text);
        }
        // The divider lies on the left edge of each segment but the first, so three segments have
        // two. It is drawn after the segment's own fill, which would otherwise cover it.
        if (i > 0) {
            look::setFill(*ctx, look::kControlBorder);
            ctx->fillRect(CGRectMake(r.origin.x, r.origin.y, 1, r.size.height));
        }
    }
    // Drops the clip and the disabled state's alpha, so the border is drawn whole and at full
    // strength.
    ctx->restoreGState();
    look::setStroke(*ctx, bar ? look::shade(tint, -0.5) : look::kControlBorder);
    ctx->setLineWidth(1);
    ctx->strokeRoundedRectInside(b, radius);
}

}  // namespace zr::ui
