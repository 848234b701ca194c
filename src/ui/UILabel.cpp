/*
 * Measures, places and draws a label's text. fittedFont picks the font for both drawing and the
 * text rectangle, while sizeThatFits measures with the font as set. shownTexts reports the text at
 * that rectangle, so its position follows alignment and line count.
 */
#include "ui/UILabel.h"

#include <cmath>
#include "ui/TextDrawing.h"

namespace zr::ui {

UILabel::UILabel(CGRect frame) : UIView(frame) {
    // Lets touches pass the label by unless the owner turns interaction on.
    setUserInteractionEnabled(false);
    setBackgroundColor(UIColor::whiteColor());
}

void UILabel::setText(std::string t) {
    text_ = std::move(t);
    setNeedsDisplay();
}

void UILabel::setFont(UIFont f) {
    font_ = std::move(f);
    setNeedsDisplay();
}

UIFont UILabel::fittedFont() const {
    // Shrinking applies only to a limit of exactly one line; otherwise the font comes back
    // unchanged.
    if (!adjustsFontSizeToFitWidth_ || numberOfLines_ != 1) return font_;
    return fontFittingWidth(text_, font_, bounds().size.width, minimumFontSize_);
}

CGRect UILabel::textRectForBoundsLimitedToNumberOfLines(CGRect bounds, int lines) const {
    UIFont f = fittedFont();
    CGSize box = bounds.size;
    // Caps the height at the allowed lines: two lines of 20 in bounds 100 high measure in a box of
    // 40. A count of 0 leaves the full height.
    if (lines > 0) box.height = std::min(box.height, lines * f.lineHeight());
    CGSize s = lines == 1 ? sizeWithFont(text_, f)
                          : sizeWithFontConstrainedToSizeLineBreakMode(text_, f, box, lineBreakMode_);
    // A single line is measured without a width limit, so it is cut to the bounds here; otherwise
    // centring would give an x left of them.
    s.width = std::min(s.width, bounds.size.width);
    s.height = std::min(s.height, bounds.size.height);
    CGFloat x = bounds.origin.x;
    if (alignment_ == UITextAlignment::Center) x += (bounds.size.width - s.width) / 2;
    else if (alignment_ == UITextAlignment::Right) x += bounds.size.width - s.width;
    CGFloat y = bounds.origin.y + (bounds.size.height - s.height) / 2;
    return {{x, y}, s};
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    if (numberOfLines_ == 1) return sizeWithFont(text_, font_);
    CGSize box{size.width, numberOfLines_ > 0 ? numberOfLines_ * font_.lineHeight() : 0};
    return sizeWithFontConstrainedToSizeLineBreakMode(text_, font_, box, lineBreakMode_);
}

std::vector<ShownText> UILabel::shownTexts() const {
    auto out = UIView::shownTexts();
    if (text_.empty()) return out;
    // Where the text is drawn, not the whole label: a tap on it lands on the words.
    CGRect r = CGRectIntersection(textRectForBoundsLimitedToNumberOfLines(bounds(), numberOfLines_), bounds());
    // Goes in front of whatever the base class reports. An empty rectangle, as in a label with no
    // size, falls back to the bounds.
    out.insert(out.begin(), {text_, CGRectIsEmpty(r) ? bounds() : r});
    return out;
}

void UILabel::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx || text().empty()) return;
    CGRect b = bounds();
    TextStyle style;
    style.font = fittedFont();
    style.color = isHighlighted() && highlightedTextColor() ? *highlightedTextColor() : textColor();
    style.shadowColor = shadowColor();
    style.shadowOffset = shadowOffset();
    style.alignment = textAlignment();
    style.lineBreakMode = lineBreakMode();
    style.numberOfLines = numberOfLines();
    CGSize size = measureText(text(), style.font, b.size, style.lineBreakMode, style.numberOfLines);
    CGFloat height = std::min(size.height, b.size.height);
    // Keeps the full width and centres only vertically; the style's alignment places the lines
    // sideways.
    CGRect textRect = CGRectMake(b.origin.x, b.origin.y + (b.size.height - height) / 2, b.size.width, height);
    drawTextInRect(*ctx, text(), textRect, style);
}

}  // namespace zr::ui
