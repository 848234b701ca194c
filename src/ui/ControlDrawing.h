// The look of the built-in views: one palette and the shapes the controls,
// bars, tables and alerts share, so that every piece of the layer draws in
// one style. Our own look, clean and legible at phone size; sizes come from
// Metrics.h. Each function draws into `ctx` in the caller's coordinates.
#pragma once

#include <cstddef>
#include <string>

#include "ui/CGContext.h"
#include "ui/TextDrawing.h"
#include "ui/UIColor.h"

namespace zr::ui {
enum class UIBarButtonSystemItem;
}  // namespace zr::ui

namespace zr::ui::look {

// --- Palette ---
inline constexpr UIColor kTint{0.16, 0.45, 0.88, 1};        // selected segments, on switches, slider fill
inline constexpr UIColor kTintDark{0.08, 0.30, 0.70, 1};
inline constexpr UIColor kBarTop{0.62, 0.69, 0.78, 1};      // default bars
inline constexpr UIColor kBarBottom{0.38, 0.47, 0.60, 1};
inline constexpr UIColor kBarLine{0.24, 0.29, 0.38, 1};
inline constexpr UIColor kBlackBarTop{0.24, 0.24, 0.24, 1};
inline constexpr UIColor kBlackBarBottom{0.04, 0.04, 0.04, 1};
inline constexpr UIColor kGroupedBackground{0.78, 0.81, 0.86, 1};
inline constexpr UIColor kGroupedTitle{0.27, 0.31, 0.40, 1};
inline constexpr UIColor kSeparator{0.85, 0.85, 0.87, 1};
inline constexpr UIColor kGroupBorder{0.66, 0.68, 0.72, 1};
inline constexpr UIColor kDetailText{0.22, 0.33, 0.53, 1};
inline constexpr UIColor kSecondaryText{0.45, 0.45, 0.48, 1};
inline constexpr UIColor kPlaceholder{0.70, 0.70, 0.72, 1};
inline constexpr UIColor kControlBorder{0.58, 0.60, 0.64, 1};
inline constexpr UIColor kDestructive{0.82, 0.14, 0.12, 1};
inline constexpr UIColor kInsertGreen{0.20, 0.66, 0.22, 1};
inline constexpr UIColor kSelectionTop{0.09, 0.53, 0.94, 1};
inline constexpr UIColor kSelectionBottom{0.02, 0.36, 0.86, 1};

void setFill(CGContext& ctx, const UIColor& c);
void setStroke(CGContext& ctx, const UIColor& c);
/// A colour lighter (amount > 0) or darker (< 0), by mixing with white or black.
UIColor shade(const UIColor& c, CGFloat amount);
/// A vertical gradient from `top` to `bottom`.
void gradient(CGContext& ctx, CGRect rect, const UIColor& top, const UIColor& bottom, CGFloat radius = 0);

/// One line of text, vertically centred in `rect`.
void drawTextLine(CGContext& ctx, const std::string& text, CGRect rect, const UIFont& font, const UIColor& color,
                  UITextAlignment alignment = UITextAlignment::Center,
                  std::optional<UIColor> shadow = std::nullopt, CGSize shadowOffset = CGSizeZero);
/// Where the insertion point at `utf16Index` of `text` stands in the line drawTextLine draws
/// with the same arguments (TextDrawing.h's caretRectInText).
CGRect caretRectInTextLine(const std::string& text, std::size_t utf16Index, CGRect rect, const UIFont& font,
                           UITextAlignment alignment);
/// The caret's width, in points.
inline constexpr CGFloat kCaretWidth = 2;
/// The caret of a text being edited, at `caret` (a place from caretRectInText): a steady bar
/// in the tint colour, kCaretWidth wide, over the line's height. Steady: a blinking one would
/// cost an idle phone a frame twice a second.
void drawCaret(CGContext& ctx, CGRect caret);
/// A line of text being edited in `rect` (a text field, a search field): never cut with an
/// ellipsis; wider than the rectangle, it is moved left by `scroll` points so that the caret
/// and the text around it show, as a person expects of a field they type in.
struct EditedLine {
    /// How far the line is moved left; 0 while it fits (it is then aligned as drawTextLine does).
    CGFloat scroll = 0;
    /// The whole line's width.
    CGFloat width = 0;
    /// Where the caret stands.
    CGRect caret = CGRectZero;
    /// The characters that show whole.
    std::string shown;
};
/// The line of `text` with its caret at `utf16Index`; `scroll` is where it was moved before:
/// it moves only as far as the caret needs (typing at the end follows the end, moving the
/// caret within what shows moves nothing).
EditedLine layOutEditedLine(const std::string& text, std::size_t utf16Index, CGRect rect, const UIFont& font,
                            UITextAlignment alignment, CGFloat scroll);
/// Draws the line layOutEditedLine laid out, clipped to `rect`.
void drawEditedLine(CGContext& ctx, const std::string& text, const EditedLine& line, CGRect rect,
                    const UIFont& font, const UIColor& color, UITextAlignment alignment);
/// Wrapped text from the top of `rect`; returns the height used.
CGFloat drawWrappedText(CGContext& ctx, const std::string& text, CGRect rect, const UIFont& font,
                        const UIColor& color, UITextAlignment alignment = UITextAlignment::Center);

// --- Shapes ---
/// A bar's background (navigation bar, toolbar, search bar): a tinted
/// gradient with a dark line at the bottom (or top, for a toolbar).
void drawBarBackground(CGContext& ctx, CGRect rect, const UIColor& top, const UIColor& bottom, bool lineAtTop);
/// A bordered bar button (or a back button, with its point on the left).
void drawBarButton(CGContext& ctx, CGRect rect, const UIColor& base, bool back, bool highlighted);
/// ">" of a disclosure indicator, centred in `rect`.
void drawChevron(CGContext& ctx, CGRect rect, const UIColor& color, CGFloat lineWidth = 3);
void drawCheckmark(CGContext& ctx, CGRect rect, const UIColor& color);
/// The blue round button with a white chevron.
void drawDetailDisclosureButton(CGContext& ctx, CGRect rect);
/// Red circle with a bar (delete) or green circle with a plus (insert).
void drawEditingControl(CGContext& ctx, CGRect rect, bool insert);
/// Three grey lines.
void drawReorderControl(CGContext& ctx, CGRect rect);
/// Twelve spokes fading round the circle.
void drawSpinner(CGContext& ctx, CGRect rect, const UIColor& color);
/// The picture of a bar's system item that has no title, centred in `rect`: "Action" a tray
/// with an arrow leaving it, "Add" a plus, "Trash" a waste can. Nothing for the others.
void drawSystemItemGlyph(CGContext& ctx, CGRect rect, UIBarButtonSystemItem item, const UIColor& color);

}  // namespace zr::ui::look
