// A text view's drawing: its text, in its font, colour and alignment, wrapped by words inside
// the margins the platform's text views keep, scrolled with the view's content offset, and the
// caret while it is edited.
#include "ui/CGContext.h"
#include "ui/ControlDrawing.h"
#include "ui/TextDrawing.h"
#include "ui/UITextView.h"

namespace zr::ui {

namespace {

/// Where the text goes in the view's own coordinates: the content area less the margins.
CGRect textArea(const UITextView& view) {
    const CGRect b = view.bounds();
    return CGRectMake(b.origin.x + UITextView::kTextInset, b.origin.y + UITextView::kTextInset,
                      std::max<CGFloat>(0, b.size.width - 2 * UITextView::kTextInset),
                      std::max<CGFloat>(0, b.size.height - 2 * UITextView::kTextInset));
}

}  // namespace

void UITextView::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    TextStyle style;
    style.font = font_;
    style.color = textColor_;
    style.alignment = alignment_;
    style.lineBreakMode = UILineBreakMode::WordWrap;
    drawTextInRect(*ctx, text(), textArea(*this), style);
    if (editing_) look::drawCaret(*ctx, caretRectInText(text(), selectedRange().end(), textArea(*this), style));
}

std::vector<ShownText> UITextView::shownTexts() const {
    auto out = UIScrollView::shownTexts();
    if (text().empty()) return out;
    const CGRect area = textArea(*this);
    const CGSize size = measureText(text(), font_, area.size, UILineBreakMode::WordWrap);
    out.insert(out.begin(), {text(), CGRectMake(area.origin.x, area.origin.y, area.size.width,
                                                std::min(size.height, area.size.height))});
    return out;
}

}  // namespace zr::ui
