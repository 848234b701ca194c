// Fonts by name and point size, and the text measurement hook.
// Measurement is a replaceable function: the drawing layer installs one
// backed by its real font stack; until then (and in tests that want exact
// numbers) a deterministic estimate is used.
#pragma once

#include <functional>
#include <string>

#include "ui/Geometry.h"

namespace zr::ui {

enum class UILineBreakMode {
    WordWrap = 0,
    CharacterWrap,
    Clip,
    HeadTruncation,
    TailTruncation,
    MiddleTruncation,
};

enum class UITextAlignment { Left = 0, Center, Right };

struct UIFont {
    std::string fontName = "Helvetica";
    CGFloat pointSize = 17;
    bool bold = false;

    friend bool operator==(const UIFont&, const UIFont&) = default;

    static UIFont systemFontOfSize(CGFloat size) { return {"Helvetica", size, false}; }
    static UIFont boldSystemFontOfSize(CGFloat size) { return {"Helvetica-Bold", size, true}; }
    // A name containing "Bold" selects the bold face of the stand-in font.
    static UIFont fontWithNameSize(const std::string& name, CGFloat size) {
        return {name, size, name.find("Bold") != std::string::npos};
    }
    UIFont fontWithSize(CGFloat size) const { return {fontName, size, bold}; }
    CGFloat lineHeight() const { return pointSize * 1.2; }
};

// Size of `text` laid out in `font` within `constrained` (a dimension of 0
// or less means unbounded), as the platform's sizeWithFont:constrainedToSize:lineBreakMode:.
using TextMeasurer =
    std::function<CGSize(const std::string& text, const UIFont& font, CGSize constrained, UILineBreakMode mode)>;

// Replace the process-wide measurer; an empty function restores the estimate.
void setTextMeasurer(TextMeasurer measurer);

CGSize sizeWithFont(const std::string& text, const UIFont& font);
// `font`, made smaller a point at a time, down to `minimumSize` (1 when 0 or less), until
// `text` fits `width` on one line (a label's or a field's adjustsFontSizeToFitWidth).
UIFont fontFittingWidth(const std::string& text, const UIFont& font, CGFloat width, CGFloat minimumSize);
CGSize sizeWithFontConstrainedToSizeLineBreakMode(const std::string& text, const UIFont& font, CGSize constrained,
                                                  UILineBreakMode mode);

// The deterministic estimate: every character (code point) is 0.6 em wide
// (0.65 em in bold), a line is 1.2 em high, words wrap at spaces within a
// given width (except when clipping), a word wider than the width is cut.
CGSize estimateTextSize(const std::string& text, const UIFont& font, CGSize constrained, UILineBreakMode mode);

}  // namespace zr::ui
