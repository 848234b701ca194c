/*
 * Draws the shared look of bars, buttons, text lines and small symbols from plain rectangles and
 * colours. Text goes through a few helpers that fix the style and the line's rectangle, so that
 * drawing and caret placement agree. An edited line takes two steps: layOutEditedLine decides the
 * scroll and caret, then drawEditedLine paints from that result with the same text, rectangle and
 * font. Shapes that change the clip, line width or caps do so between a save and a restore of the
 * context's state, while fill colours are simply left set.
 */
#include "ui/ControlDrawing.h"

#include <algorithm>
#include <cmath>

#include "ui/UIBarButtonItem.h"

namespace zr::ui::look {

void setFill(CGContext& ctx, const UIColor& c) { ctx.setRGBFillColor(c.red, c.green, c.blue, c.alpha); }
void setStroke(CGContext& ctx, const UIColor& c) { ctx.setRGBStrokeColor(c.red, c.green, c.blue, c.alpha); }

UIColor shade(const UIColor& c, CGFloat amount) {
    // Moves each component a share of the way to 1 or to 0: 0.62 with 0.35 becomes 0.753, and 0.60
    // with -0.45 becomes 0.33. Amounts from -1 to 1 keep components in range; alpha is untouched.
    auto mix = [amount](CGFloat v) { return amount >= 0 ? v + (1 - v) * amount : v * (1 + amount); };
    return {mix(c.red), mix(c.green), mix(c.blue), c.alpha};
}

void gradient(CGContext& ctx, CGRect rect, const UIColor& top, const UIColor& bottom, CGFloat radius) {
    const CGFloat t[4] = {top.red, top.green, top.blue, top.alpha};
    const CGFloat b[4] = {bottom.red, bottom.green, bottom.blue, bottom.alpha};
    ctx.fillVerticalGradient(rect, t, b, radius);
}

namespace {

// How drawTextLine lays its line out: one line, cut with an ellipsis, in a line's height
// centred in `rect`.
TextStyle lineStyle(const UIFont& font, UITextAlignment alignment) {
    TextStyle style;
    style.font = font;
    style.alignment = alignment;
    style.lineBreakMode = UILineBreakMode::TailTruncation;
    style.numberOfLines = 1;
    return style;
}

CGRect lineRect(CGRect rect, const UIFont& font) {
    const CGFloat h = lineHeightOfFont(font);
    // A 20-point line in a 44-point rectangle starts 12 points down. When the line is taller than
    // the rectangle the offset is negative, and it sticks out equally above and below.
    return CGRectMake(rect.origin.x, rect.origin.y + (rect.size.height - h) / 2, rect.size.width, h);
}

}  // namespace

void drawTextLine(CGContext& ctx, const std::string& text, CGRect rect, const UIFont& font, const UIColor& color,
                  UITextAlignment alignment, std::optional<UIColor> shadow, CGSize shadowOffset) {
    if (text.empty() || rect.size.width <= 0) return;
    TextStyle style = lineStyle(font, alignment);
    style.color = color;
    style.shadowColor = shadow;
    style.shadowOffset = shadowOffset;
    drawTextInRect(ctx, text, lineRect(rect, font), style);
}

CGRect caretRectInTextLine(const std::string& text, std::size_t utf16Index, CGRect rect, const UIFont& font,
                           UITextAlignment alignment) {
    // Uses the same rectangle and style helpers as drawTextLine; if the two differed, the caret
    // would drift from the letters.
    return caretRectInText(text, utf16Index, lineRect(rect, font), lineStyle(font, alignment));
}

namespace {

/// The whole of an edited line that does not fit, at its place in `rect` moved left by `scroll`.
CGRect editedLineRect(CGRect rect, const UIFont& font, CGFloat width, CGFloat scroll) {
    // One point wider than the measured text, so that the layout never gets less room than the
    // line needs.
    return lineRect(CGRectMake(rect.origin.x - scroll, rect.origin.y, width + 1, rect.size.height), font);
}

TextStyle editedLineStyle(const UIFont& font) {
    // Left aligned because the scroll is counted from the line's left end.
    TextStyle style = lineStyle(font, UITextAlignment::Left);
    style.lineBreakMode = UILineBreakMode::Clip;
    return style;
}

}  // namespace

EditedLine layOutEditedLine(const std::string& text, std::size_t utf16Index, CGRect rect, const UIFont& font,
                            UITextAlignment alignment, CGFloat scroll) {
    EditedLine line;
    line.width = measureText(text, font, CGSizeZero, UILineBreakMode::Clip).width;
    // A line that fits keeps the field's alignment, and its scroll stays 0 whatever was passed in.
    if (line.width <= rect.size.width) {
        line.caret = caretRectInTextLine(text, utf16Index, rect, font, alignment);
        line.shown = text;
        return line;
    }
    const TextStyle style = editedLineStyle(font);
    // Laid out with no scroll and taken relative to the field's left edge, so that the caret's
    // place is on the same scale as `scroll`.
    const CGFloat caretX =
        caretRectInText(text, utf16Index, editedLineRect(rect, font, line.width, 0), style).origin.x - rect.origin.x;
    // The caret keeps its own width inside the field; the line never ends short of its right edge.
    const CGFloat room = std::max<CGFloat>(0, rect.size.width - kCaretWidth);
    // Brings the old scroll into range first, as the text may have become shorter. In a 100-point
    // field room is 98: a line cut from 250 to 150 points allows at most 52, so an old scroll of
    // 152 drops to 52.
    scroll = std::clamp<CGFloat>(scroll, 0, std::max<CGFloat>(0, line.width - room));
    // Moves only when the caret is outside the visible stretch. With a 250-point line and scroll
    // 0, a caret at 250 gives 250 - 98 = 152; from there a caret at 200 changes nothing, and one
    // at 40 moves the scroll to 40.
    if (caretX < scroll)
        scroll = caretX;
    else if (caretX > scroll + room)
        scroll = caretX - room;
    line.scroll = scroll;
    // Worked out again, since the first caret position was for an unscrolled line.
    line.caret = caretRectInText(text, utf16Index, editedLineRect(rect, font, line.width, scroll), style);
    line.shown = textOfLineBetween(text, font, scroll, scroll + rect.size.width);
    return line;
}

void drawEditedLine(CGContext& ctx, const std::string& text, const EditedLine& line, CGRect rect,
                    const UIFont& font, const UIColor& color, UITextAlignment alignment) {
    // The same test as in layOutEditedLine, so `rect` must be as wide here as it was there;
    // otherwise the alignment and the caret no longer match.
    if (line.width <= rect.size.width) {
        drawTextLine(ctx, text, rect, font, color, alignment);
        return;
    }
    TextStyle style = editedLineStyle(font);
    style.color = color;
    ctx.saveGState();
    // The scrolled line starts left of the field and may run past its right edge; the clip hides
    // both ends and is lifted by the restore.
    ctx.clipToRect(rect);
    drawTextInRect(ctx, text, editedLineRect(rect, font, line.width, line.scroll), style);
    ctx.restoreGState();
}

void drawCaret(CGContext& ctx, CGRect caret) {
    // On whole points, so that the bar is as sharp as the phone's at every scale.
    setFill(ctx, kTint);
    // Only the height and position of `caret` count; its own width is ignored.
    ctx.fillRect(CGRectMake(std::round(caret.origin.x), caret.origin.y, kCaretWidth, caret.size.height));
}

CGFloat drawWrappedText(CGContext& ctx, const std::string& text, CGRect rect, const UIFont& font,
                        const UIColor& color, UITextAlignment alignment) {
    if (text.empty()) return 0;
    TextStyle style;
    style.font = font;
    style.color = color;
    style.alignment = alignment;
    style.lineBreakMode = UILineBreakMode::WordWrap;
    return drawTextInRect(ctx, text, rect, style).height;
}

void drawBarBackground(CGContext& ctx, CGRect rect, const UIColor& top, const UIColor& bottom, bool lineAtTop) {
    gradient(ctx, rect, top, bottom);
    // A highlight line under the top edge gives the bar its gloss.
    setFill(ctx, shade(top, 0.35));
    // With the dark line at the top the highlight moves down one point, so that the dark line does
    // not cover it.
    ctx.fillRect(CGRectMake(rect.origin.x, rect.origin.y + (lineAtTop ? 1 : 0), rect.size.width, 1));
    setFill(ctx, shade(bottom, -0.45));
    CGFloat y = lineAtTop ? rect.origin.y : rect.origin.y + rect.size.height - 1;
    ctx.fillRect(CGRectMake(rect.origin.x, y, rect.size.width, 1));
}

namespace {

// Only builds the path and paints nothing; the caller clips to it or strokes it.
void barButtonPath(CGContext& ctx, CGRect r, bool back) {
    CGFloat radius = 5;
    ctx.beginPath();
    if (!back) {
        ctx.addRoundedRect(r, radius);
        return;
    }
    CGFloat x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    // The point is at most 12 points deep and never more than half the height: 12 for a height of
    // 30, 10 for a height of 20.
    CGFloat point = std::min<CGFloat>(12, h / 2);
    // Goes from the tip at the middle of the left side over the top, round the two right corners
    // and back along the bottom; closing the path draws the last slant.
    ctx.moveToPoint(x, y + h / 2);
    ctx.addLineToPoint(x + point, y + 1);
    ctx.addArc(x + w - radius, y + radius, radius, -M_PI / 2, 0);
    ctx.addArc(x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    ctx.addLineToPoint(x + point, y + h - 1);
    ctx.closePath();
}

}  // namespace

void drawBarButton(CGContext& ctx, CGRect rect, const UIColor& base, bool back, bool highlighted) {
    // The half-point inset puts the one-point border on whole points: an edge at 10 is stroked
    // along 10.5 and covers 10 to 11.
    CGRect r = CGRectInset(rect, 0.5, 0.5);
    UIColor top = shade(base, highlighted ? -0.25 : 0.15);
    UIColor bottom = shade(base, highlighted ? -0.45 : -0.2);
    ctx.saveGState();
    barButtonPath(ctx, r, back);
    // Fill with the gradient: clip to the shape, then paint.
    ctx.saveGState();
    cairo_clip(ctx.cairo());
    gradient(ctx, rect, top, bottom);
    ctx.restoreGState();
    // Clipping used up the path, so it is built a second time for the border. The inner restore
    // has lifted the clip by now, which would otherwise cut away the outer half of the stroke.
    barButtonPath(ctx, r, back);
    setStroke(ctx, shade(base, -0.6));
    ctx.setLineWidth(1);
    ctx.strokePath();
    ctx.restoreGState();
}

void drawChevron(CGContext& ctx, CGRect rect, const UIColor& color, CGFloat lineWidth) {
    CGFloat cx = rect.origin.x + rect.size.width / 2, cy = rect.origin.y + rect.size.height / 2;
    // The arms run at 45 degrees: in a 20 x 20 rectangle s is 5, and the chevron is 5 wide and 10
    // high.
    CGFloat s = std::min(rect.size.width, rect.size.height) / 4;
    ctx.saveGState();
    ctx.setRoundLineCaps(true);
    setStroke(ctx, color);
    ctx.setLineWidth(lineWidth);
    ctx.beginPath();
    ctx.moveToPoint(cx - s / 2, cy - s);
    ctx.addLineToPoint(cx + s / 2, cy);
    ctx.addLineToPoint(cx - s / 2, cy + s);
    ctx.strokePath();
    ctx.restoreGState();
}

void drawCheckmark(CGContext& ctx, CGRect rect, const UIColor& color) {
    CGFloat x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    ctx.saveGState();
    ctx.setRoundLineCaps(true);
    setStroke(ctx, color);
    ctx.setLineWidth(3);
    ctx.beginPath();
    // Corners are shares of the rectangle, so the mark stretches with it, while the line stays 3
    // points wide. In 20 x 20 they fall at (3, 11), (8, 16) and (17.6, 4).
    ctx.moveToPoint(x + w * 0.15, y + h * 0.55);
    ctx.addLineToPoint(x + w * 0.4, y + h * 0.8);
    ctx.addLineToPoint(x + w * 0.88, y + h * 0.2);
    ctx.strokePath();
    ctx.restoreGState();
}

void drawDetailDisclosureButton(CGContext& ctx, CGRect rect) {
    // Two points less than the shorter side leaves room for the white ring: in 29 x 31 the disc is
    // 27 across and the ring 29.
    CGFloat d = std::min(rect.size.width, rect.size.height) - 2;
    CGRect circle = CGRectMake(rect.origin.x + (rect.size.width - d) / 2, rect.origin.y + (rect.size.height - d) / 2,
                               d, d);
    setFill(ctx, UIColor::whiteColor());
    ctx.fillEllipseInRect(CGRectInset(circle, -1, -1));
    ctx.saveGState();
    ctx.beginPath();
    // A square with a corner radius of half its side is a circle; the gradient fills a rectangle
    // and needs this clip to come out round.
    ctx.addRoundedRect(circle, d / 2);
    cairo_clip(ctx.cairo());
    gradient(ctx, circle, shade(kTint, 0.3), kTintDark);
    ctx.restoreGState();
    drawChevron(ctx, CGRectOffset(circle, 1, 0), UIColor::whiteColor(), 2.5);
}

void drawEditingControl(CGContext& ctx, CGRect rect, bool insert) {
    // At most 22 points across; the white disc below it adds 1.5 on each side, 25 in all.
    CGFloat d = std::min<CGFloat>(22, std::min(rect.size.width, rect.size.height));
    CGRect circle = CGRectMake(rect.origin.x + (rect.size.width - d) / 2, rect.origin.y + (rect.size.height - d) / 2,
                               d, d);
    setFill(ctx, UIColor::whiteColor());
    ctx.fillEllipseInRect(CGRectInset(circle, -1.5, -1.5));
    setFill(ctx, insert ? kInsertGreen : kDestructive);
    ctx.fillEllipseInRect(circle);
    setFill(ctx, UIColor::whiteColor());
    CGFloat bar = d * 0.55, thick = 3;
    CGFloat cx = circle.origin.x + d / 2, cy = circle.origin.y + d / 2;
    ctx.fillRect(CGRectMake(cx - bar / 2, cy - thick / 2, bar, thick));
    // The horizontal bar alone is the minus; the upright one across it makes the plus.
    if (insert) ctx.fillRect(CGRectMake(cx - thick / 2, cy - bar / 2, thick, bar));
}

void drawReorderControl(CGContext& ctx, CGRect rect) {
    setFill(ctx, UIColor::colorWithWhiteAlpha(0.6, 1));
    CGFloat w = std::min<CGFloat>(18, rect.size.width);
    CGFloat x = rect.origin.x + (rect.size.width - w) / 2, cy = rect.origin.y + rect.size.height / 2;
    // Two-point lines centred 5 points apart, together 12 points high around the middle.
    for (int i = -1; i <= 1; ++i) ctx.fillRect(CGRectMake(x, cy + i * 5 - 1, w, 2));
}

void drawSpinner(CGContext& ctx, CGRect rect, const UIColor& color) {
    CGFloat cx = rect.origin.x + rect.size.width / 2, cy = rect.origin.y + rect.size.height / 2;
    CGFloat outer = std::min(rect.size.width, rect.size.height) / 2;
    CGFloat inner = outer * 0.45;
    ctx.saveGState();
    ctx.setRoundLineCaps(true);
    // Grows with the spinner but stays at 1.5 or more: radius 10 gives 2.2, radius 5 would give
    // only 1.1.
    ctx.setLineWidth(std::max<CGFloat>(1.5, outer * 0.22));
    for (int i = 0; i < 12; ++i) {
        // Starts at the top and goes clockwise in steps of 30 degrees, y growing downwards.
        double angle = -M_PI / 2 + i * M_PI / 6;
        // Fades from the full colour at the first spoke to 0.3125 of its alpha at the last, on top
        // of any transparency the colour already has.
        setStroke(ctx, color.colorWithAlphaComponent(color.alpha * (0.25 + 0.75 * (12 - i) / 12.0)));
        CGFloat c = std::cos(angle), s = std::sin(angle);
        // Stops a point short of the radius to leave room for the round cap.
        ctx.strokeLine({cx + c * inner, cy + s * inner}, {cx + c * (outer - 1), cy + s * (outer - 1)});
    }
    ctx.restoreGState();
}

void drawSystemItemGlyph(CGContext& ctx, CGRect rect, UIBarButtonSystemItem item, const UIColor& color) {
    // Only the centre of `rect` matters: the glyphs have fixed sizes, reaching up to 9 points from
    // it before the line's thickness, and do not shrink in a small rectangle.
    const CGFloat cx = rect.origin.x + rect.size.width / 2, cy = rect.origin.y + rect.size.height / 2;
    ctx.saveGState();
    ctx.setRoundLineCaps(true);
    setStroke(ctx, color);
    ctx.setLineWidth(2);
    ctx.beginPath();
    switch (item) {
        case UIBarButtonSystemItem::Action:
            // The tray, open at the top, and the arrow rising out of it to the right.
            ctx.moveToPoint(cx - 5, cy - 3);
            ctx.addLineToPoint(cx - 9, cy - 3);
            ctx.addLineToPoint(cx - 9, cy + 9);
            ctx.addLineToPoint(cx + 9, cy + 9);
            ctx.addLineToPoint(cx + 9, cy + 3);
            ctx.moveToPoint(cx - 3, cy + 4);
            ctx.addLineToPoint(cx + 8, cy - 8);
            ctx.moveToPoint(cx + 1, cy - 8);
            ctx.addLineToPoint(cx + 8, cy - 8);
            ctx.addLineToPoint(cx + 8, cy - 1);
            break;
        case UIBarButtonSystemItem::Add:
            // Replaces the width of 2 set above; the width in force when the path is stroked at
            // the end is the one that counts.
            ctx.setLineWidth(3);
            ctx.moveToPoint(cx - 7, cy);
            ctx.addLineToPoint(cx + 7, cy);
            ctx.moveToPoint(cx, cy - 7);
            ctx.addLineToPoint(cx, cy + 7);
            break;
        case UIBarButtonSystemItem::Trash:
            // The lid with its handle, and the can narrowing to its foot, ribbed.
            ctx.moveToPoint(cx - 9, cy - 6);
            ctx.addLineToPoint(cx + 9, cy - 6);
            ctx.moveToPoint(cx - 3, cy - 6);
            ctx.addLineToPoint(cx - 3, cy - 9);
            ctx.addLineToPoint(cx + 3, cy - 9);
            ctx.addLineToPoint(cx + 3, cy - 6);
            ctx.moveToPoint(cx - 7, cy - 3);
            ctx.addLineToPoint(cx - 6, cy + 9);
            ctx.addLineToPoint(cx + 6, cy + 9);
            ctx.addLineToPoint(cx + 7, cy - 3);
            ctx.moveToPoint(cx - 2.5, cy - 1);
            ctx.addLineToPoint(cx - 2.5, cy + 6);
            ctx.moveToPoint(cx + 2.5, cy - 1);
            ctx.addLineToPoint(cx + 2.5, cy + 6);
            break;
        // The path stays empty, so the stroke below paints nothing, but the saved state is still
        // restored.
        default: break;
    }
    // Strokes all the separate pieces of a glyph at once; each moveToPoint above began a new
    // piece.
    ctx.strokePath();
    ctx.restoreGState();
}

}  // namespace zr::ui::look
