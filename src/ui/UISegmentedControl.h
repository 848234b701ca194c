// Segmented controls. A touch-down on an enabled segment selects it and
// sends value-changed (a momentary control deselects at the lift); touching
// the selected segment of a non-momentary control sends nothing. Setting the
// selection in code sends nothing. Segments without an explicit width share
// the width left by the others equally.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/UIControl.h"
#include "ui/UIImageView.h"

namespace zr::ui {

enum class UISegmentedControlStyle { Plain = 0, Bordered, Bar, Bezeled };

inline constexpr long UISegmentedControlNoSegment = -1;

class UISegmentedControl : public UIControl {
public:
    explicit UISegmentedControl(CGRect frame = CGRectZero);
    // -initWithItems: with titles.
    explicit UISegmentedControl(const std::vector<std::string>& titles);

    std::size_t numberOfSegments() const { return segments_.size(); }
    long selectedSegmentIndex() const { return selected_; }
    // An index out of range selects nothing.
    void setSelectedSegmentIndex(long index);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool m) { momentary_ = m; }
    UISegmentedControlStyle segmentedControlStyle() const { return style_; }
    void setSegmentedControlStyle(UISegmentedControlStyle s) { style_ = s; setNeedsDisplay(); }
    const std::optional<UIColor>& tintColor() const { return tintColor_; }
    void setTintColor(std::optional<UIColor> c) { tintColor_ = c; setNeedsDisplay(); }

    // Index beyond the end appends.
    void insertSegmentWithTitleAtIndexAnimated(std::string title, std::size_t index, bool animated);
    void insertSegmentWithImageAtIndexAnimated(UIImagePtr image, std::size_t index, bool animated);
    void removeSegmentAtIndexAnimated(std::size_t index, bool animated);
    void removeAllSegments();
    void setTitleForSegmentAtIndex(std::string title, std::size_t index);
    std::optional<std::string> titleForSegmentAtIndex(std::size_t index) const;
    void setImageForSegmentAtIndex(UIImagePtr image, std::size_t index);
    UIImagePtr imageForSegmentAtIndex(std::size_t index) const;
    // 0 = automatic.
    void setWidthForSegmentAtIndex(CGFloat width, std::size_t index);
    CGFloat widthForSegmentAtIndex(std::size_t index) const;
    void setEnabledForSegmentAtIndex(bool enabled, std::size_t index);
    bool isEnabledForSegmentAtIndex(std::size_t index) const;

    // The segment's rectangle in the control's bounds (zero when out of range).
    CGRect rectForSegmentAtIndex(std::size_t index) const;
    // The segment under a point in the control's coordinates, or NoSegment.
    long segmentIndexAtPoint(CGPoint p) const;
    void drawRect(CGRect rect) override;
    /// Each titled segment's title over the segment.
    std::vector<ShownText> shownTexts() const override;

    bool beginTrackingWithTouchWithEvent(UITouch& touch, UIEvent* event) override;
    void endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) override;
    bool preventsRecognitionBy(const UIGestureRecognizer& recognizer) const override {
        return isSingleTapRecognizer(recognizer);
    }

    // Test API: a tap on a segment.
    void simulateTapOnSegment(std::size_t index);

private:
    struct Segment {
        std::optional<std::string> title;
        UIImagePtr image;
        CGFloat width = 0;
        bool enabled = true;
    };
    void select(long index, UIEvent* event);

    std::vector<Segment> segments_;
    long selected_ = UISegmentedControlNoSegment;
    bool momentary_ = false;
    UISegmentedControlStyle style_ = UISegmentedControlStyle::Plain;
    std::optional<UIColor> tintColor_;
};

}  // namespace zr::ui
