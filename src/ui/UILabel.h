// Labels: text with font, colour, alignment, line count, shadow; sizes come
// from the text measurement hook (UIFont.h).
#pragma once

#include <optional>
#include <string>

#include "ui/UIFont.h"
#include "ui/UIView.h"

namespace zr::ui {

// The setters store a value and ask for a redraw, without comparing it with the old one. None of
// them measures text or changes the frame, so an owner who wants the label to follow its text must
// call sizeThatFits and set the frame. Measurements are taken from the current fields at each
// call, so nothing cached can go stale.
class UILabel : public UIView {
public:
    explicit UILabel(CGRect frame = CGRectZero);

    const std::string& text() const { return text_; }
    void setText(std::string t);
    const UIFont& font() const { return font_; }
    void setFont(UIFont f);
    const UIColor& textColor() const { return textColor_; }
    void setTextColor(UIColor c) { textColor_ = c; setNeedsDisplay(); }
    const std::optional<UIColor>& highlightedTextColor() const { return highlightedTextColor_; }
    // With no value here, a highlighted label keeps its normal text colour.
    void setHighlightedTextColor(std::optional<UIColor> c) { highlightedTextColor_ = c; setNeedsDisplay(); }
    UITextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(UITextAlignment a) { alignment_ = a; setNeedsDisplay(); }
    // 0 = as many lines as needed.
    int numberOfLines() const { return numberOfLines_; }
    // Negative counts become 0, so the measuring code has to tell apart only 0, 1 and more.
    void setNumberOfLines(int n) { numberOfLines_ = std::max(0, n); setNeedsDisplay(); }
    UILineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(UILineBreakMode m) { lineBreakMode_ = m; setNeedsDisplay(); }
    const std::optional<UIColor>& shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<UIColor> c) { shadowColor_ = c; setNeedsDisplay(); }
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize o) { shadowOffset_ = o; setNeedsDisplay(); }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSizeToFitWidth_; }
    // Has an effect only while numberOfLines is 1; see fittedFont.
    void setAdjustsFontSizeToFitWidth(bool a) { adjustsFontSizeToFitWidth_ = a; setNeedsDisplay(); }
    CGFloat minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(CGFloat s) { minimumFontSize_ = s; setNeedsDisplay(); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; setNeedsDisplay(); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; setNeedsDisplay(); }

    // Where the text is drawn within `bounds`, given at most `lines` lines
    // (0 = unlimited): measured, vertically centred, horizontally aligned.
    CGRect textRectForBoundsLimitedToNumberOfLines(CGRect bounds, int lines) const;
    // The font after shrinking to fit the width (when adjustsFontSizeToFitWidth).
    UIFont fittedFont() const;
    // For one line the given size is ignored and the text's own width is returned, which may
    // exceed it. Otherwise the width limits the wrapping, and the height comes from the line
    // count, not from the argument.
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;
    /// Its text, where it is drawn.
    std::vector<ShownText> shownTexts() const override;

private:
    std::string text_;
    UIFont font_ = UIFont::systemFontOfSize(17);
    UIColor textColor_ = UIColor::blackColor();
    std::optional<UIColor> highlightedTextColor_;
    UITextAlignment alignment_ = UITextAlignment::Left;
    int numberOfLines_ = 1;
    UILineBreakMode lineBreakMode_ = UILineBreakMode::TailTruncation;
    std::optional<UIColor> shadowColor_;
    CGSize shadowOffset_{0, -1};
    bool adjustsFontSizeToFitWidth_ = false;
    // Passed to fontFittingWidth as the minimum size when the font is fitted to the width.
    CGFloat minimumFontSize_ = 0;
    bool highlighted_ = false;
    bool enabled_ = true;
};

}  // namespace zr::ui
