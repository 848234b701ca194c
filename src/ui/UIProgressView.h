// A progress bar: a rounded track filled from the left to `progress` (0...1).
#pragma once

#include "ui/UIView.h"

namespace zr::ui {

// Selects only the grey levels of the track, Bar being the darker; fill and border are the same
// for both.
enum class UIProgressViewStyle { Default = 0, Bar };

class UIProgressView : public UIView {
public:
    // Shared by the initial frame, sizeThatFits and the drawn track, whose corner radius is half
    // of it.
    static constexpr CGFloat kHeight = 9;
    explicit UIProgressView(UIProgressViewStyle style = UIProgressViewStyle::Default);

    UIProgressViewStyle progressViewStyle() const { return style_; }
    void setProgressViewStyle(UIProgressViewStyle s) { style_ = s; setNeedsDisplay(); }
    float progress() const { return progress_; }
    // Clamped to 0...1.
    void setProgress(float p);
    void setProgressAnimated(float p, bool animated) { (void)animated, setProgress(p); }
    const std::optional<UIColor>& progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<UIColor> c) { progressTint_ = c; setNeedsDisplay(); }

    // Ignores the proposed size: the answer is the current width with the fixed height.
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;

private:
    UIProgressViewStyle style_;
    float progress_ = 0;
    // While empty, drawRect falls back to look::kTint.
    std::optional<UIColor> progressTint_;
};

}  // namespace zr::ui
