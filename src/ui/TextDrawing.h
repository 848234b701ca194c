// Text layout, drawing and measurement with one font stack (pango over the
// 2-D library, Liberation Sans standing in for the platform's sans fonts, its
// bold face for every bold or "-Bold" font), so that what is measured is what
// is drawn. Glyph positions are not hinted or rounded, so a text measures the
// same at every scale.
//
// Each thread uses its own font map and layout context: drawing on worker
// threads is safe as long as each thread has its own CGContext.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ui/CGContext.h"
#include "ui/Geometry.h"
#include "ui/UIColor.h"
#include "ui/UIFont.h"

namespace zr::ui {

struct TextStyle {
    UIFont font = UIFont::systemFontOfSize(17);
    UIColor color = UIColor::blackColor();
    /// Drawn first, under the text, moved by `shadowOffset`; none when absent.
    std::optional<UIColor> shadowColor;
    CGSize shadowOffset = CGSizeZero;
    UITextAlignment alignment = UITextAlignment::Left;
    UILineBreakMode lineBreakMode = UILineBreakMode::WordWrap;
    /// At most this many lines; 0 = as many as fit.
    int numberOfLines = 0;
};

/// The size `text` takes in `font` within `constrained` (a width or height of
/// 0 or less means unbounded): lines break at words (at characters for
/// CharacterWrap; a word wider than the box is broken too) when the width is
/// bounded; only whole lines that fit the height (at least one) and at most
/// `numberOfLines` lines (0 = no limit) count; the truncation modes end the
/// last line with an ellipsis. Sizes are rounded up to whole points. Empty
/// text measures 0 x 0.
CGSize measureText(const std::string& text, const UIFont& font, CGSize constrained, UILineBreakMode mode,
                   int numberOfLines = 0);

/// Draws `text` into `rect` (points) from its top edge, laid out as
/// measureText lays it out with the rectangle's size as the constraint, each
/// line aligned by `style.alignment`. Returns the size of the drawn text.
CGSize drawTextInRect(CGContext& context, const std::string& text, CGRect rect, const TextStyle& style);

/// Where the insertion point before the character at `utf16Index` of `text` (at or past the
/// end: after the text) stands when drawTextInRect draws `text` into `rect` with `style`: a
/// rectangle of no width at the insertion point's x, over the height of its line. In an empty
/// text it stands where the alignment starts the first line. A point past what fits (lines
/// dropped, an ellipsis) stands at the end of what is drawn.
CGRect caretRectInText(const std::string& text, std::size_t utf16Index, CGRect rect, const TextStyle& style);

/// One line of a laid-out text: the characters it holds and where drawTextInRect draws them.
struct TextLine {
    std::string text;
    CGRect frame;
    /// Where the line starts in the text, and its length with its line end (bytes).
    std::size_t start = 0, length = 0;
};
/// The lines of `text` as drawTextInRect lays it out in `rect` with `style` (line ends dropped).
std::vector<TextLine> linesOfText(const std::string& text, CGRect rect, const TextStyle& style);

/// The characters of `text`, laid out in `font` as one line from x = 0 (neither wrapped nor
/// cut), that lie wholly between `fromX` and `toX`: what shows of the line through a window.
std::string textOfLineBetween(const std::string& text, const UIFont& font, CGFloat fromX, CGFloat toX);

/// The height of one line of `font` as laid out here.
CGFloat lineHeightOfFont(const UIFont& font);

/// Makes the UI layer's text measurement (sizeWithFont...) use this font stack.
void installTextMeasurer();

}  // namespace zr::ui
