/*
 * Converts between a value in a range and the place of a thumb on a track, and drives the one from
 * the other while a finger drags. trackRectForBounds and thumbRectForBoundsTrackRectValue give the
 * geometry for both drawing and hit testing, and valueForX is their inverse. Touch-down records
 * the grab offset and the starting value, which the later tracking calls rely on. Changes made by
 * a drag pass through changeTo and then setValue, which keeps the value in range.
 */
#include "ui/UISlider.h"

#include <algorithm>

#include "ui/UIGestureRecognizer.h"
#include "ui/UITouch.h"
#include "ui/ControlDrawing.h"
#include "ui/UIImage.h"

namespace zr::ui {

// Drawing leaves the area around the track and the thumb unpainted, so what lies behind must show
// through.
UISlider::UISlider(CGRect frame) : UIControl(frame) { setOpaque(false); }

void UISlider::setValue(float v) {
    // std::clamp needs its lower bound not to exceed the upper one, which the inner max
    // guarantees.
    value_ = std::clamp(v, min_, std::max(min_, max_));
    setNeedsLayout();
    setNeedsDisplay();
}

void UISlider::setValueAnimated(float v, bool) { setValue(v); }

// A minimum above the maximum pulls the maximum up with it: setting 5 on a range of 0 to 1 gives 5
// to 5 and a value of 5. The value is then clamped again, without an event. setMaximumValue
// mirrors this downwards.
void UISlider::setMinimumValue(float v) {
    min_ = v;
    if (max_ < min_) max_ = min_;
    setValue(value_);
}

void UISlider::setMaximumValue(float v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
}

// Each value image takes its width plus a 4-point gap from its end. In bounds 200 wide, a 20-point
// minimum image alone leaves a track from 24 that is 176 wide. The track is 9 points high, centred
// vertically.
CGRect UISlider::trackRectForBounds(CGRect bounds) const {
    CGFloat left = minValueImage_ ? imageSizeInPoints(minValueImage_).width + 4 : 0;
    CGFloat right = maxValueImage_ ? imageSizeInPoints(maxValueImage_).width + 4 : 0;
    return {{bounds.origin.x + left, CGRectGetMidY(bounds) - 4.5},
            {std::max(0.0, bounds.size.width - left - right), 9}};
}

CGRect UISlider::thumbRectForBoundsTrackRectValue(CGRect bounds, CGRect track, float value) const {
    // The thumb's left edge travels the track less one thumb width, so the thumb stays inside the
    // track at both ends. For a range of 0 to 10, a value of 2.5 puts it a quarter of the way
    // along. An empty range uses 0 and avoids a division by zero.
    CGFloat span = std::max(0.0, track.size.width - kThumbWidth);
    CGFloat fraction = max_ > min_ ? (value - min_) / (max_ - min_) : 0;
    CGFloat x = track.origin.x + span * fraction;
    return {{x, CGRectGetMidY(bounds) - kHeight / 2}, {kThumbWidth, kHeight}};
}

// Takes the thumb's centre, hence the half thumb width subtracted to get its left edge. Positions
// past the ends clamp to the minimum or maximum, and a track with no room to travel gives the
// minimum.
float UISlider::valueForX(CGFloat thumbCenterX) const {
    CGRect track = trackRectForBounds(bounds());
    CGFloat span = track.size.width - kThumbWidth;
    if (span <= 0) return min_;
    CGFloat fraction = std::clamp((thumbCenterX - track.origin.x - kThumbWidth / 2) / span, 0.0, 1.0);
    return static_cast<float>(min_ + fraction * (max_ - min_));
}

void UISlider::changeTo(float v, UIEvent* event) {
    float old = value_;
    setValue(v);
    // Compared after clamping, so a finger moving on beyond the end of the track sends no further
    // events.
    if (continuous_ && value_ != old) sendActionsForControlEvents(UIControlEventValueChanged, event);
}

bool UISlider::beginTrackingWithTouchWithEvent(UITouch& touch, UIEvent*) {
    CGRect thumb = thumbRectForBoundsTrackRectValue(bounds(), trackRectForBounds(bounds()), value_);
    CGPoint p = touch.locationInView(this);
    // The thumb is easier to hit than it looks.
    if (!CGRectContainsPoint(CGRectInset(thumb, -10, -10), p)) return false;
    // Keeps the finger's distance from the thumb's centre: grabbed at 106 with the centre at 100,
    // the offset is 6, and a move to 126 puts the centre at 120.
    grabOffset_ = p.x - CGRectGetMidX(thumb);
    valueAtTouchDown_ = value_;
    return true;
}

bool UISlider::continueTrackingWithTouchWithEvent(UITouch& touch, UIEvent* event) {
    changeTo(valueForX(touch.locationInView(this).x - grabOffset_), event);
    return true;
}

void UISlider::endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) {
    // Without a touch the value stays where the last move left it.
    if (touch) changeTo(valueForX(touch->locationInView(this).x - grabOffset_), event);
    if (!continuous_ && value_ != valueAtTouchDown_) sendActionsForControlEvents(UIControlEventValueChanged, event);
}

// A cancelled drag keeps the value it reached, so a non-continuous slider still has to report the
// change.
void UISlider::cancelTrackingWithEvent(UIEvent* event) {
    if (!continuous_ && value_ != valueAtTouchDown_) sendActionsForControlEvents(UIControlEventValueChanged, event);
}

// Taps and other recognizers are not held back, nor are pans and swipes until the touch is
// accepted.
bool UISlider::preventsRecognitionBy(const UIGestureRecognizer& recognizer) const {
    return isTrackingAccepted() && (dynamic_cast<const UIPanGestureRecognizer*>(&recognizer) ||
                                    dynamic_cast<const UISwipeGestureRecognizer*>(&recognizer));
}

void UISlider::simulateDragToValue(float target) {
    if (!isEnabled()) return;
    auto keep = weak_from_this().lock();  // alive through the callbacks
    // Sets what touch-down would record, as the comparison for a non-continuous slider below needs
    // it. The target goes straight to changeTo, so the result does not depend on the slider's
    // size.
    valueAtTouchDown_ = value_;
    grabOffset_ = 0;
    setHighlighted(true);
    sendActionsForControlEvents(UIControlEventTouchDown);
    changeTo(target, nullptr);
    sendActionsForControlEvents(UIControlEventTouchDragInside);
    setHighlighted(false);
    if (!continuous_ && value_ != valueAtTouchDown_) sendActionsForControlEvents(UIControlEventValueChanged);
    sendActionsForControlEvents(UIControlEventTouchUpInside);
}

void UISlider::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = bounds();
    CGRect track = trackRectForBounds(b);
    CGRect thumb = thumbRectForBoundsTrackRectValue(b, track, value_);
    ctx->saveGState();
    if (!isEnabled()) ctx->setAlpha(0.5);
    if (minValueImage_) {
        CGSize s = imageSizeInPoints(minValueImage_);
        minValueImage_->drawInRect(*ctx, CGRectMake(b.origin.x, CGRectGetMidY(b) - s.height / 2, s.width, s.height));
    }
    if (maxValueImage_) {
        CGSize s = imageSizeInPoints(maxValueImage_);
        maxValueImage_->drawInRect(*ctx, CGRectMake(CGRectGetMaxX(b) - s.width, CGRectGetMidY(b) - s.height / 2,
                                                   s.width, s.height));
    }
    // The two parts of the track meet under the middle of the thumb, which is drawn later and
    // covers the join.
    CGFloat split = CGRectGetMidX(thumb);
    CGRect minPart = CGRectMake(track.origin.x, track.origin.y, split - track.origin.x, track.size.height);
    CGRect maxPart = CGRectMake(split, track.origin.y, CGRectGetMaxX(track) - split, track.size.height);
    unsigned st = state();
    if (UIImagePtr image = minimumTrackImageForState(st)) image->drawInRect(*ctx, minPart);
    else look::gradient(*ctx, minPart, look::shade(look::kTint, 0.25), look::kTint, track.size.height / 2);
    if (UIImagePtr image = maximumTrackImageForState(st)) image->drawInRect(*ctx, maxPart);
    else look::gradient(*ctx, maxPart, UIColor::colorWithWhiteAlpha(0.82, 1), UIColor::whiteColor(),
                        track.size.height / 2);
    look::setStroke(*ctx, look::kControlBorder);
    ctx->setLineWidth(1);
    ctx->strokeRoundedRectInside(track, track.size.height / 2);
    if (UIImagePtr image = thumbImageForState(st)) {
        // A custom thumb image is drawn at its own size around the thumb's centre; the area that
        // takes touches still follows kThumbWidth and kHeight.
        CGSize s = imageSizeInPoints(image);
        image->drawInRect(*ctx, CGRectMake(CGRectGetMidX(thumb) - s.width / 2, CGRectGetMidY(thumb) - s.height / 2,
                                           s.width, s.height));
    } else {
        look::gradient(*ctx, CGRectInset(thumb, 0.5, 0.5), UIColor::whiteColor(),
                       UIColor::colorWithWhiteAlpha(isHighlighted() ? 0.7 : 0.85, 1), thumb.size.height / 2);
        // Uses the stroke colour and line width set for the track's outline above.
        ctx->strokeEllipseInRect(CGRectInset(thumb, 0.5, 0.5));
    }
    ctx->restoreGState();
}

}  // namespace zr::ui
