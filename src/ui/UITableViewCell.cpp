// Table view cells: the content view with the style's labels and picture,
// accessories and editing state, and the cell's look.
#include <algorithm>

#include "ui/ControlDrawing.h"
#include "ui/Metrics.h"
#include "ui/UITableView.h"
#include "ui/UITableViewControls.h"

namespace zr::ui {

namespace {

using metrics::kCellContentMargin;

// The background is cleared so that what drawRect paints, the selection gradient above all, shows
// behind the text. The highlighted colour is white to stand out against that gradient.
void clearLabel(UILabel& label, UIFont font, UIColor color, UITextAlignment alignment = UITextAlignment::Left) {
    label.setBackgroundColor(std::nullopt);
    label.setFont(std::move(font));
    label.setTextColor(color);
    label.setHighlightedTextColor(UIColor::whiteColor());
    label.setTextAlignment(alignment);
    label.setLineBreakMode(UILineBreakMode::TailTruncation);
    label.setNumberOfLines(1);
}

}  // namespace

// The subviews are wired among themselves here, but the content view is not yet added to the cell:
// during construction no shared pointer owns the cell, and attach() needs one. layoutSubviews
// calls attach() later.
UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(CGRectMake(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    contentView_ = UIView::create(bounds());
    contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    imageView_ = UIView::create<UIImageView>();
    textLabel_ = UIView::create<UILabel>();
    contentView_->addSubview(imageView_);
    contentView_->addSubview(textLabel_);
    // In the Default style detailTextLabel_ stays null, so code that is not under a case for
    // another style has to test it first.
    if (style != UITableViewCellStyle::Default) {
        detailTextLabel_ = UIView::create<UILabel>();
        contentView_->addSubview(detailTextLabel_);
    }
    // In a grouped table drawRect clips its fill to rounded corners and leaves the tips unpainted,
    // so what lies behind the cell has to show through there.
    setOpaque(false);
    switch (style) {
        case UITableViewCellStyle::Default:
            clearLabel(*textLabel_, UIFont::boldSystemFontOfSize(metrics::kCellTextFontSize), UIColor::blackColor());
            break;
        // Both labels use one font size because they share a line, each in one half of the width;
        // right alignment puts the value at the far edge.
        case UITableViewCellStyle::Value1:
            clearLabel(*textLabel_, UIFont::boldSystemFontOfSize(metrics::kCellDetailFontSize), UIColor::blackColor());
            clearLabel(*detailTextLabel_, UIFont::systemFontOfSize(metrics::kCellDetailFontSize), look::kDetailText,
                       UITextAlignment::Right);
            break;
        case UITableViewCellStyle::Value2:
            clearLabel(*textLabel_, UIFont::boldSystemFontOfSize(12), look::kDetailText, UITextAlignment::Right);
            clearLabel(*detailTextLabel_, UIFont::boldSystemFontOfSize(15), UIColor::blackColor());
            break;
        case UITableViewCellStyle::Subtitle:
            clearLabel(*textLabel_, UIFont::boldSystemFontOfSize(18), UIColor::blackColor());
            clearLabel(*detailTextLabel_, UIFont::systemFontOfSize(metrics::kCellSubtitleFontSize),
                       look::kSecondaryText);
            break;
    }
}

// Puts the content view at index 0, behind accessories and editing controls. It does nothing when
// the view is already in place or while no shared pointer owns the cell, so calling it on every
// layout costs nothing.
void UITableViewCell::attach() {
    if (contentView_->superview().get() == this || weak_from_this().expired()) return;
    insertSubviewAtIndex(contentView_, 0);
}

// The old view leaves the tree before the new one takes its place. Null just removes it, after
// which layoutSubviews goes by accessoryType_ for the room at the right.
void UITableViewCell::setAccessoryView(std::shared_ptr<UIView> v) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(v);
    if (accessoryView_ && !weak_from_this().expired()) addSubview(accessoryView_);
    setNeedsLayout();
}

// The condition is the same as for `lit` in drawRect. Change both together, or the labels turn
// white without the dark gradient behind them, or stay dark on top of it.
void UITableViewCell::updateLabelHighlight() {
    bool lit = (selected_ || highlighted_) && selectionStyle_ != UITableViewCellSelectionStyle::None;
    textLabel_->setHighlighted(lit);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(lit);
}

// The animation flag is ignored: the new state holds at once. Labels and background are separate,
// so the labels are switched and a redraw is asked for.
void UITableViewCell::setSelectedAnimated(bool selected, bool) {
    selected_ = selected;
    updateLabelHighlight();
    setNeedsDisplay();
}
void UITableViewCell::setHighlightedAnimated(bool highlighted, bool) {
    highlighted_ = highlighted;
    updateLabelHighlight();
    setNeedsDisplay();
}
// Layout is asked for on a real change alone. It reads editing_ to choose the accessory, indent
// the content and show or hide the controls.
void UITableViewCell::setEditingAnimated(bool editing, bool) {
    if (editing_ == editing) return;
    editing_ = editing;
    setNeedsLayout();
}

// The look carries what the table decides for this row: group position, separators, editing style,
// reordering and the delete confirmation. Layout and drawing read the copy held here and do not
// ask the table.
void UITableViewCell::setTableLook(const TableLook& look) {
    look_ = look;
    setNeedsLayout();
}

// Clears the selection state and returns the labels to their normal colour. Texts, picture,
// accessories and editing state stay as they were, so whoever fills the cell for its next row has
// to set them.
void UITableViewCell::prepareForReuse() {
    selected_ = false;
    highlighted_ = false;
    updateLabelHighlight();
}

// The order matters: the room at both sides is worked out first, placeEditingControls may then
// widen the right side, and only after that is the content view's frame set, from which the
// labels' frames follow.
void UITableViewCell::layoutSubviews() {
    attach();
    CGRect b = bounds();
    bool hasAccessory =
        (editing_ ? (editingAccessoryView_ || editingAccessoryType_ != UITableViewCellAccessoryType::None)
                  : (accessoryView_ || accessoryType_ != UITableViewCellAccessoryType::None));
    // A custom accessory view takes its own width plus a margin of 10, so one 30 wide takes 40. In
    // editing mode the standard width is used, whatever the size of accessoryView_.
    CGFloat right =
        hasAccessory ? (accessoryView_ && !editing_ ? accessoryView_->bounds().size.width + 10 : kAccessoryWidth + 10)
                     : 0;
    // The larger of the two is taken, not the sum, since the reorder control stands at the same
    // right edge as the accessory.
    if (editing_ && look_.showsReorder) right = std::max(right, metrics::kCellReorderControlWidth + 4);
    // Two levels of 10 points give 20, and the editing control's width comes on top if the look
    // indents while editing. If it does not, the control lies over the start of the content.
    CGFloat left = indentationLevel_ * indentationWidth_ +
                   (editing_ && look_.indentsWhileEditing ? metrics::kCellEditingControlWidth : 0);
    placeEditingControls(left, right);
    // On a cell narrower than its margins the width stops at 0 instead of turning negative.
    contentView_->setFrame(CGRectMake(left, 0, std::max<CGFloat>(0, b.size.width - left - right), b.size.height));
    if (accessoryView_) {
        // Hidden, not removed, so that it comes back by itself when editing or the confirmation
        // ends. Its frame is kept up to date meanwhile.
        accessoryView_->setHidden(editing_ || look_.confirmingDelete);
        CGSize s = accessoryView_->bounds().size;
        accessoryView_->setFrame(
            CGRectMake(b.size.width - s.width - 10, (b.size.height - s.height) / 2, s.width, s.height));
    }
    CGRect c = contentView_->bounds();
    CGFloat x = kCellContentMargin;
    // A picture gets a square as high as the row, whatever its own size: in a row 44 high the text
    // starts at 44 plus the margin. Without a picture the text starts at the margin.
    if (imageView_->image()) {
        imageView_->setFrame(CGRectMake(0, 0, c.size.height, c.size.height));
        x = c.size.height + kCellContentMargin;
    } else {
        imageView_->setFrame(CGRectZero);
    }
    CGFloat w = std::max<CGFloat>(0, c.size.width - x - kCellContentMargin);
    switch (style_) {
        case UITableViewCellStyle::Default:
            textLabel_->setFrame(CGRectMake(x, 0, w, c.size.height));
            break;
        case UITableViewCellStyle::Value1:
            textLabel_->setFrame(CGRectMake(x, 0, w / 2, c.size.height));
            detailTextLabel_->setFrame(CGRectMake(x + w / 2, 0, w / 2, c.size.height));
            break;
        case UITableViewCellStyle::Value2: {
            // A narrow right-aligned caption column, the value beside it.
            CGFloat caption = std::min<CGFloat>(67, w / 3);
            // With w at 280 the caption is 67 wide and the value gets 280 - 67 - 6 = 207. Below
            // 201 the caption shrinks to a third: at 150 it is 50 and the value 94.
            textLabel_->setFrame(CGRectMake(x, 0, caption, c.size.height));
            detailTextLabel_->setFrame(CGRectMake(x + caption + 6, 0, std::max<CGFloat>(0, w - caption - 6), c.size.height));
            break;
        }
        case UITableViewCellStyle::Subtitle:
            // In a row 44 high the title runs from 2 to 26.2 and the subtitle from 24.2 to 41.8.
            // The boxes overlap by 2 points.
            textLabel_->setFrame(CGRectMake(x, 2, w, c.size.height * 0.55));
            detailTextLabel_->setFrame(CGRectMake(x, c.size.height * 0.55, w, c.size.height * 0.4));
            break;
    }
}

// Shows, hides and places the three controls for the present look. Of the two margins it changes
// `right` alone, and that just for the Delete button, so the caller must not use `right` for the
// content before this returns.
void UITableViewCell::placeEditingControls(CGFloat& /*left*/, CGFloat& right) {
    CGRect b = bounds();
    // Made as they are first needed, kept in front of the content.
    const auto ensure = [&](std::shared_ptr<UIView>& control, bool shows, auto make) {
        // A control that is not wanted is hidden and kept for the next time. The result tells the
        // caller whether there is a control to set up; on false the pointer may still be null.
        if (!shows) {
            if (control) control->setHidden(true);
            return false;
        }
        if (!control) control = make();
        if (control->superview().get() != this) addSubview(control);
        else bringSubviewToFront(control);
        control->setHidden(false);
        return true;
    };
    const bool editingControl = editing_ && look_.editingStyle != UITableViewCellEditingStyle::None;
    if (ensure(editingControl_, editingControl, [] { return UIView::create<TableEditingControl>(); })) {
        // The cast holds because ensure fills editingControl_ with a TableEditingControl.
        auto* c = static_cast<TableEditingControl*>(editingControl_.get());
        c->setInserts(look_.editingStyle == UITableViewCellEditingStyle::Insert);
        c->setTurned(look_.confirmingDelete);
        c->setFrame(CGRectMake(indentationLevel_ * indentationWidth_, 0, metrics::kCellEditingControlWidth,
                               b.size.height));
    }
    // The reorder control gives way during a confirmation, since the Delete button takes the same
    // right edge.
    if (ensure(reorderControl_, editing_ && look_.showsReorder && !look_.confirmingDelete,
               [] { return UIView::create<TableReorderControl>(); })) {
        reorderControl_->setFrame(CGRectMake(b.size.width - metrics::kCellReorderControlWidth, 0,
                                             metrics::kCellReorderControlWidth, b.size.height));
    }
    // This does not depend on editing_: a swipe brings up the button outside editing mode too.
    if (ensure(deleteButton_, look_.confirmingDelete, [] { return UIView::create<TableDeleteConfirmationButton>(); })) {
        const CGFloat w = TableDeleteConfirmationButton::kWidth, h = TableDeleteConfirmationButton::kHeight;
        deleteButton_->setFrame(CGRectMake(b.size.width - w - 10, (b.size.height - h) / 2, w, h));
        // The button's 64 points with 10 on either side make 84, which replaces the room reckoned
        // for an accessory or the reorder control.
        right = w + 20;
    }
    // Controls not made yet are null and skipped. The others get no background, so the cell's own
    // drawing shows around them.
    for (const auto& c : {editingControl_, reorderControl_, deleteButton_})
        if (c) c->setOpaque(false), c->setBackgroundColor(std::nullopt);
}

void UITableViewCell::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = bounds();
    const CGFloat radius = metrics::kGroupedCornerRadius;
    bool grouped = look_.group != GroupPosition::None;
    bool roundTop = look_.group == GroupPosition::Single || look_.group == GroupPosition::Top;
    bool roundBottom = look_.group == GroupPosition::Single || look_.group == GroupPosition::Bottom;
    // Traces the outline from the left edge round by the top, right and bottom. A corner that is
    // not rounded has radius 0 and no arc, so a row in the middle of a group gets a plain
    // rectangle.
    auto shape = [&](CGRect r) {
        ctx->beginPath();
        CGFloat x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
        CGFloat rt = roundTop ? radius : 0, rb = roundBottom ? radius : 0;
        ctx->moveToPoint(x, y + rt);
        if (rt > 0) ctx->addArc(x + rt, y + rt, rt, M_PI, 3 * M_PI / 2);
        ctx->addLineToPoint(x + w - rt, y);
        if (rt > 0) ctx->addArc(x + w - rt, y + rt, rt, -M_PI / 2, 0);
        ctx->addLineToPoint(x + w, y + h - rb);
        if (rb > 0) ctx->addArc(x + w - rb, y + h - rb, rb, 0, M_PI / 2);
        ctx->addLineToPoint(x + rb, y + h);
        if (rb > 0) ctx->addArc(x + rb, y + h - rb, rb, M_PI / 2, M_PI);
        ctx->closePath();
    };
    bool lit = (selected_ || highlighted_) && selectionStyle_ != UITableViewCellSelectionStyle::None;
    // The clip must end with the background: the border is stroked along the same path, and a clip
    // still in force would cut off the outer half of its line.
    ctx->saveGState();
    if (grouped) {
        shape(CGRectInset(b, 0.5, 0.5));
        cairo_clip(ctx->cairo());
    }
    if (lit) {
        if (selectionStyle_ == UITableViewCellSelectionStyle::Gray)
            look::gradient(*ctx, b, UIColor::colorWithWhiteAlpha(0.72, 1), UIColor::colorWithWhiteAlpha(0.55, 1));
        else look::gradient(*ctx, b, look::kSelectionTop, look::kSelectionBottom);
    } else if (!backgroundColor()) {
        // White is the fallback for a cell that is neither lit nor has a background colour; one
        // with its own colour must not be painted over.
        look::setFill(*ctx, UIColor::whiteColor());
        ctx->fillRect(b);
    }
    ctx->restoreGState();

    // The table's separator colour wins; without one a grouped row uses the border's colour and a
    // plain row the standard one.
    UIColor separator = look_.separatorColor ? *look_.separatorColor : (grouped ? look::kGroupBorder : look::kSeparator);
    if (grouped) {
        look::setStroke(*ctx, look::kGroupBorder);
        ctx->setLineWidth(1);
        shape(CGRectInset(b, 0.5, 0.5));
        ctx->strokePath();
        // The last row of a group has the border as its lower edge and needs no separator. For the
        // others the line leaves 1 point free at both ends, so that it does not cover the side
        // borders: from 1 to 299 in a cell 300 wide.
        if (!roundBottom && look_.separatorStyle != UITableViewCellSeparatorStyle::None) {
            look::setFill(*ctx, separator);
            ctx->fillRect(CGRectMake(1, b.size.height - 1, b.size.width - 2, 1));
        }
    } else if (look_.separatorStyle != UITableViewCellSeparatorStyle::None) {
        look::setFill(*ctx, separator);
        ctx->fillRect(CGRectMake(0, b.size.height - 1, b.size.width, 1));
    }

    // The accessory (a custom accessory view draws itself as a subview).
    auto type = editing_ ? editingAccessoryType_ : accessoryType_;
    // In editing mode the editing accessory alone counts: the normal one is then not drawn, even
    // if no editing accessory is set.
    bool customAccessory = editing_ ? editingAccessoryView_ != nullptr : accessoryView_ != nullptr;
    if (!customAccessory && type != UITableViewCellAccessoryType::None && !look_.confirmingDelete) {
        // The box ends 10 points from the right edge and so fills just the room that
        // layoutSubviews kept free with kAccessoryWidth + 10.
        CGRect a = CGRectMake(b.size.width - kAccessoryWidth - 10, 0, kAccessoryWidth, b.size.height);
        UIColor ink = lit ? UIColor::whiteColor() : UIColor::colorWithWhiteAlpha(0.5, 1);
        switch (type) {
            case UITableViewCellAccessoryType::DisclosureIndicator:
                look::drawChevron(*ctx, CGRectMake(a.origin.x, CGRectGetMidY(a) - 10, a.size.width, 20), ink);
                break;
            case UITableViewCellAccessoryType::Checkmark:
                look::drawCheckmark(*ctx, CGRectMake(a.origin.x, CGRectGetMidY(a) - 8, 18, 16),
                                    lit ? UIColor::whiteColor() : look::kDetailText);
                break;
            case UITableViewCellAccessoryType::DetailDisclosureButton: {
                CGFloat d = metrics::kCellDetailButtonSize;
                // The button is pushed 4 points out of the box to the right and so ends 6 points
                // from the cell's edge.
                look::drawDetailDisclosureButton(
                    *ctx, CGRectMake(CGRectGetMaxX(a) - d + 4, CGRectGetMidY(a) - d / 2, d, d));
                break;
            }
            case UITableViewCellAccessoryType::None: break;
        }
    }
    // The editing controls are subviews (they take touches and are named for the finder).
}

}  // namespace zr::ui
