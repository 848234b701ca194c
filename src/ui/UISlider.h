// Sliders. A finger that starts on the thumb drags it (the value follows
// the finger along the track, without jumping at touch-down); a continuous
// slider sends value-changed on every change, a non-continuous one once at
// the lift when the value changed. Setting the value in code sends nothing.
#pragma once

#include <map>

#include "ui/Metrics.h"
#include "ui/UIControl.h"
#include "ui/UIImageView.h"

namespace zr::ui {

class UISlider : public UIControl {
public:
    static constexpr CGFloat kThumbWidth = metrics::kSliderThumbWidth;
    static constexpr CGFloat kHeight = metrics::kSliderHeight;

    explicit UISlider(CGRect frame = CGRectZero);

    float value() const { return value_; }
    // Clamped to [minimumValue, maximumValue].
    void setValue(float v);
    void setValueAnimated(float v, bool animated);
    float minimumValue() const { return min_; }
    void setMinimumValue(float v);
    float maximumValue() const { return max_; }
    void setMaximumValue(float v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }

    void setMinimumTrackImageForState(UIImagePtr image, unsigned state) { set(minTrack_, std::move(image), state); setNeedsDisplay(); }
    UIImagePtr minimumTrackImageForState(unsigned state) const { return get(minTrack_, state); }
    void setMaximumTrackImageForState(UIImagePtr image, unsigned state) { set(maxTrack_, std::move(image), state); setNeedsDisplay(); }
    UIImagePtr maximumTrackImageForState(unsigned state) const { return get(maxTrack_, state); }
    void setThumbImageForState(UIImagePtr image, unsigned state) { set(thumb_, std::move(image), state); setNeedsDisplay(); }
    UIImagePtr thumbImageForState(unsigned state) const { return get(thumb_, state); }
    const UIImagePtr& minimumValueImage() const { return minValueImage_; }
    void setMinimumValueImage(UIImagePtr i) { minValueImage_ = std::move(i); setNeedsDisplay(); }
    const UIImagePtr& maximumValueImage() const { return maxValueImage_; }
    void setMaximumValueImage(UIImagePtr i) { maxValueImage_ = std::move(i); setNeedsDisplay(); }

    CGRect trackRectForBounds(CGRect bounds) const;
    void drawRect(CGRect rect) override;
    CGRect thumbRectForBoundsTrackRectValue(CGRect bounds, CGRect track, float value) const;

    bool beginTrackingWithTouchWithEvent(UITouch& touch, UIEvent* event) override;
    bool continueTrackingWithTouchWithEvent(UITouch& touch, UIEvent* event) override;
    void endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) override;
    void cancelTrackingWithEvent(UIEvent* event) override;
    // A finger on the thumb drags the thumb, not an ancestor's pan or swipe.
    bool preventsRecognitionBy(const UIGestureRecognizer& recognizer) const override;

    // Test API: a finger drags the thumb to `value` and lifts, with the
    // events a real drag sends.
    void simulateDragToValue(float value);

private:
    static void set(std::map<unsigned, UIImagePtr>& m, UIImagePtr i, unsigned s) {
        if (i) m[s] = std::move(i);
        else m.erase(s);
    }
    static UIImagePtr get(const std::map<unsigned, UIImagePtr>& m, unsigned s) {
        if (auto it = m.find(s); it != m.end()) return it->second;
        if (auto it = m.find(UIControlStateNormal); it != m.end()) return it->second;
        return nullptr;
    }
    float valueForX(CGFloat x) const;
    void changeTo(float v, UIEvent* event);

    float value_ = 0, min_ = 0, max_ = 1;
    bool continuous_ = true;
    float valueAtTouchDown_ = 0;
    CGFloat grabOffset_ = 0;
    std::map<unsigned, UIImagePtr> minTrack_, maxTrack_, thumb_;
    UIImagePtr minValueImage_, maxValueImage_;
};

}  // namespace zr::ui
