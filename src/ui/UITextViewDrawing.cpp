// A text view's drawing: its text, in its font, colour and alignment, wrapped by words inside
// the margins the platform's text views keep, as the view's content (it scrolls with the
// content offset), and the caret while it is edited.
#include "ui/CGContext.h"
#include "ui/ControlDrawing.h"
#include "ui/TextDrawing.h"
#include "ui/UITextView.h"

#include <optional>

namespace zr::ui {

namespace {

/// Where the text goes in the view's content: inside the margins, as long as it is.
CGRect textArea(const UITextView& view) {
    return CGRectMake(UITextView::kTextInset, UITextView::kTextInset,
                      std::max<CGFloat>(0, view.bounds().size.width - 2 * UITextView::kTextInset), 0);
}

TextStyle textStyle(const UITextView& view) {
    TextStyle style;
    style.font = view.font();
    style.color = view.textColor();
    style.alignment = view.textAlignment();
    style.lineBreakMode = UILineBreakMode::WordWrap;
    return style;
}

}  // namespace

void UITextView::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    const TextStyle style = textStyle(*this);
    drawTextInRect(*ctx, text(), textArea(*this), style);
    if (editing_) look::drawCaret(*ctx, caretRect());
}

CGRect UITextView::caretRect() const {
    return caretRectInText(text(), selectedRange().end(), textArea(*this), textStyle(*this));
}

void UITextView::updateContentSize() {
    const CGRect area = textArea(*this);
    const CGFloat height = text().empty() ? 0 : measureText(text(), font_, CGSizeMake(area.size.width, 0),
                                                            UILineBreakMode::WordWrap).height;
    setContentSize(CGSizeMake(bounds().size.width, height + 2 * kTextInset));
}

void UITextView::scrollRangeToVisible(platform::Range range) {
    updateContentSize();
    const CGRect at = caretRectInText(text(), range.end(), textArea(*this), textStyle(*this));
    // The line with its margins above and below.
    scrollRectToVisibleAnimated(CGRectMake(0, at.origin.y - kTextInset, bounds().size.width,
                                           at.size.height + 2 * kTextInset),
                                false);
}

std::vector<ShownText> UITextView::shownTexts() const {
    auto out = UIScrollView::shownTexts();
    // What shows through the view: the lines from the first to the last that show (the whole
    // text when it all does).
    const CGRect visible = bounds();
    std::optional<std::size_t> from;
    std::size_t to = 0;
    CGRect frame = CGRectZero;
    for (const auto& line : linesOfText(text(), textArea(*this), textStyle(*this))) {
        // An empty line is a line too: it shows where its height does.
        CGRect box = line.frame;
        box.size.width = std::max<CGFloat>(box.size.width, 1);
        const CGRect shows = CGRectIntersection(box, visible);
        if (CGRectIsEmpty(shows) || shows.size.height < box.size.height / 2) continue;
        if (!from) from = line.start;
        to = line.start + line.length;
        frame = CGRectUnion(frame, shows);
    }
    if (!from) return out;
    std::string shown = text().substr(std::min(*from, text().size()), to - std::min(to, *from));
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    if (!shown.empty()) out.insert(out.begin(), {std::move(shown), frame});
    return out;
}

}  // namespace zr::ui
