/*
 * Resolves a button's title, colours and images from per-state maps, lays out its label and image
 * view, and paints what lies behind them. A setter stores a value under a state mask and marks the
 * button stale; layoutSubviews later resolves the values for the current state and pushes them
 * into the two subviews. Both frames come from pairRects, run once with the title's insets and
 * once with the image's. The background picture or the type's own shape has no subview: drawRect
 * paints it.
 */
#include "ui/UIButton.h"

#include <algorithm>

#include "ui/ControlDrawing.h"
#include "ui/UIImage.h"

namespace zr::ui {

namespace {
// How much of a disabled button's picture shows.
constexpr CGFloat kDisabledImageAlpha = 0.4;
}  // namespace

UIButton::UIButton(CGRect frame, UIButtonType type) : UIControl(frame), type_(type) {
    titleLabel_ = UIView::create<UILabel>();
    titleLabel_->setBackgroundColor(std::nullopt);
    titleLabel_->setFont(UIFont::boldSystemFontOfSize(15));
    titleLabel_->setTextAlignment(UITextAlignment::Center);
    imageView_ = UIView::create<UIImageView>();
    imageView_->setContentMode(UIViewContentMode::Center);
    setOpaque(false);
    // Highlighted gets its own white title because drawRect then swaps the white fill for the
    // selection gradient. The other types set only a normal colour, which every state falls back
    // to until another is set.
    if (type == UIButtonType::RoundedRect) {
        titleColors_[UIControlStateNormal] = UIColor::colorWithRedGreenBlueAlpha(0.196, 0.31, 0.522, 1);
        titleColors_[UIControlStateHighlighted] = UIColor::whiteColor();
    } else {
        titleColors_[UIControlStateNormal] = UIColor::whiteColor();
    }
}

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
    auto b = std::make_shared<UIButton>(CGRectZero, type);
    // These four types draw a fixed glyph scaled to the bounds, so they get a 22 by 22 frame at
    // once. Custom and RoundedRect buttons keep the zero frame and draw at no size until the
    // caller sets one.
    if (type == UIButtonType::DetailDisclosure || type == UIButtonType::InfoLight || type == UIButtonType::InfoDark ||
        type == UIButtonType::ContactAdd)
        b->setFrame(CGRectMake(0, 0, 22, 22));
    return b;
}

// The exact mask wins, then the fallbacks. Highlighted plus selected is 1 | 4 = 5, so the keys
// tried are 5, 4 and 0. Disabled plus selected (6) has no middle step and goes from 6 straight to
// 0.
template <class V>
std::optional<V> UIButton::lookup(const std::map<unsigned, V>& m, unsigned state) {
    if (auto it = m.find(state); it != m.end()) return it->second;
    if ((state & UIControlStateSelected) && (state & UIControlStateHighlighted))
        if (auto it = m.find(UIControlStateSelected); it != m.end()) return it->second;
    if (auto it = m.find(UIControlStateNormal); it != m.end()) return it->second;
    return std::nullopt;
}

namespace {
// An absent value erases the entry, so the state falls back through lookup again. An empty title
// is still a value: it is stored, hides the normal title for that state, and makes layoutSubviews
// take the label out.
template <class V>
void store(std::map<unsigned, V>& m, std::optional<V> v, unsigned state) {
    if (v) m[state] = std::move(*v);
    else m.erase(state);
}
}  // namespace

void UIButton::setTitleForState(std::optional<std::string> title, unsigned state) {
    store(titles_, std::move(title), state);
    setNeedsLayout();
}
std::optional<std::string> UIButton::titleForState(unsigned state) const { return lookup(titles_, state); }

void UIButton::setTitleColorForState(std::optional<UIColor> color, unsigned state) {
    store(titleColors_, color, state);
    setNeedsLayout();
}
std::optional<UIColor> UIButton::titleColorForState(unsigned state) const { return lookup(titleColors_, state); }

void UIButton::setTitleShadowColorForState(std::optional<UIColor> color, unsigned state) {
    store(titleShadowColors_, color, state);
    setNeedsLayout();
}
std::optional<UIColor> UIButton::titleShadowColorForState(unsigned state) const {
    return lookup(titleShadowColors_, state);
}

void UIButton::setImageForState(UIImagePtr image, unsigned state) {
    // Null is never stored, since a null entry would be found by lookup and block the fallback to
    // the normal image.
    if (image) images_[state] = std::move(image);
    else images_.erase(state);
    setNeedsLayout();
}
UIImagePtr UIButton::imageForState(unsigned state) const { return lookup(images_, state).value_or(nullptr); }

void UIButton::setBackgroundImageForState(UIImagePtr image, unsigned state) {
    if (image) backgroundImages_[state] = std::move(image);
    else backgroundImages_.erase(state);
    // Only a redraw is needed: drawRect paints the background image, and no subview frame depends
    // on it.
    setNeedsDisplay();
}
UIImagePtr UIButton::backgroundImageForState(unsigned state) const {
    return lookup(backgroundImages_, state).value_or(nullptr);
}

void UIButton::setEnabled(bool e) {
    UIControl::setEnabled(e);
    setNeedsLayout();
}
void UIButton::setSelected(bool s) {
    UIControl::setSelected(s);
    setNeedsLayout();
}
void UIButton::setHighlighted(bool h) {
    UIControl::setHighlighted(h);
    setNeedsLayout();
}

CGRect UIButton::contentRectForBounds(CGRect bounds) const { return UIEdgeInsetsInsetRect(bounds, contentInsets_); }

// Measures the current title rather than the label's text, so the result is right even before
// layoutSubviews has copied the title over. With one line, or no width to wrap to, the size
// ignores both limits and the caller has to clamp it.
CGSize UIButton::titleSize(CGFloat width, CGFloat height) const {
    auto title = currentTitle();
    if (!title || title->empty()) return CGSizeZero;
    const int lines = titleLabel_->numberOfLines();
    if (lines == 1 || width <= 0) return sizeWithFont(*title, titleLabel_->font());
    // A title given more than one line wraps to the width it has, down to its line count.
    const CGFloat tallest = lines > 0 ? lines * titleLabel_->font().lineHeight() : 0;
    // Zero means no limit on either side, so the smaller value counts only when both are positive;
    // otherwise the larger picks whichever is set. With two lines of 18 points, tallest is 36: a
    // height of 30 gives 30, a height of 0 gives 36.
    const CGFloat limit = height > 0 && tallest > 0 ? std::min(height, tallest) : std::max(height, tallest);
    return sizeWithFontConstrainedToSizeLineBreakMode(*title, titleLabel_->font(), {width, limit},
                                                      titleLabel_->lineBreakMode());
}

// Image 20 wide and title 50 wide in a content width of 100, centred and without insets: total is
// 70, x is 15, the title starts at 35. With a left image inset of 80 the room is 20, the title's
// width drops to 0 and the image lands at 40; shiftByInsets then adds 40, which centres it in the
// remaining 80 to 100.
void UIButton::pairRects(CGRect content, UIEdgeInsets insets, CGRect& image, CGRect& title) const {
    // Sizes come from the room the insets leave (an image inset as wide as the room beside the
    // image leaves the title none there, so the image alone is centred); places from the content
    // rectangle, moved by the insets afterwards.
    const CGRect room = UIEdgeInsetsInsetRect(content, insets);
    const CGFloat roomW = std::max(0.0, room.size.width), roomH = std::max(0.0, room.size.height);
    CGSize is = imageSizeInPoints(currentImage());
    is.width = std::min(is.width, roomW);
    is.height = std::min(is.height, roomH);
    CGSize ts = titleSize(roomW - is.width, roomH);
    // A one-line title is measured without regard to width, so it is cut here to what the image
    // leaves; otherwise total could exceed the room.
    ts.width = std::min(ts.width, std::max(0.0, roomW - is.width));
    ts.height = std::min(ts.height, roomH);

    CGFloat total = is.width + ts.width;
    CGFloat x;
    switch (contentHorizontalAlignment()) {
        case UIControlContentHorizontalAlignment::Left: x = content.origin.x; break;
        case UIControlContentHorizontalAlignment::Right: x = CGRectGetMaxX(content) - total; break;
        // Fill is treated as centred, here and in yFor.
        default: x = content.origin.x + (content.size.width - total) / 2; break;
    }
    auto yFor = [&](CGFloat h) {
        switch (contentVerticalAlignment()) {
            case UIControlContentVerticalAlignment::Top: return content.origin.y;
            case UIControlContentVerticalAlignment::Bottom: return CGRectGetMaxY(content) - h;
            default: return content.origin.y + (content.size.height - h) / 2;
        }
    };
    image = {{x, yFor(is.height)}, is};
    title = {{x + is.width, yFor(ts.height)}, ts};
}

namespace {
// Moves without resizing, as pairRects has already taken the insets off the available room. Left
// -20 and right 20 shift by -20; equal opposite insets shift by nothing.
CGRect shiftByInsets(CGRect r, UIEdgeInsets in) {
    return CGRectOffset(r, (in.left - in.right) / 2, (in.top - in.bottom) / 2);
}
}  // namespace

// Only the title half of the pair is used. The image rectangle computed beside it follows the
// title's insets, so it can differ from what imageRectForContentRect returns.
CGRect UIButton::titleRectForContentRect(CGRect contentRect) const {
    CGRect image, title;
    pairRects(contentRect, titleInsets_, image, title);
    return shiftByInsets(title, titleInsets_);
}

CGRect UIButton::imageRectForContentRect(CGRect contentRect) const {
    CGRect image, title;
    pairRects(contentRect, imageInsets_, image, title);
    return shiftByInsets(image, imageInsets_);
}

void UIButton::layoutSubviews() {
    CGRect content = contentRectForBounds(bounds());
    auto title = currentTitle();
    titleLabel_->setText(title.value_or(""));
    // With no colour for the state or for normal, the label keeps the colour it last had. The
    // shadow colour is passed on even when absent, which clears an earlier one.
    if (auto c = currentTitleColor()) titleLabel_->setTextColor(*c);
    titleLabel_->setShadowColor(currentTitleShadowColor());
    titleLabel_->setFrame(titleRectForContentRect(content));
    imageView_->setImage(currentImage());
    imageView_->setFrame(imageRectForContentRect(content));
    // A disabled button without a picture of its own for that state shows its picture faded.
    const bool fades = !isEnabled() && adjustsImageWhenDisabled_ && !images_.count(state());
    imageView_->setAlpha(fades ? kDisabledImageAlpha : 1);
    if (title && !title->empty()) {
        // The superview check keeps a repeated layout pass from adding the label again.
        if (titleLabel_->superview().get() != this) addSubview(titleLabel_);
    } else if (titleLabel_->superview().get() == this) {
        titleLabel_->removeFromSuperview();
    }
    if (currentImage()) {
        // Index 0 puts the image beneath the title, whichever of the two was added first.
        if (imageView_->superview().get() != this) insertSubviewAtIndex(imageView_, 0);
    } else if (imageView_->superview().get() == this) {
        imageView_->removeFromSuperview();
    }
}

// The offered width matters only to a title that wraps, and the height is ignored. Image 20, title
// 50 and content insets of 10 on each side give a width of 90; a background image 120 wide raises
// it to 120. Title and image insets do not count.
CGSize UIButton::sizeThatFits(CGSize size) const {
    CGSize is = imageSizeInPoints(currentImage());
    CGSize ts = titleSize(size.width - is.width - contentInsets_.left - contentInsets_.right, 0);
    CGSize bs = imageSizeInPoints(currentBackgroundImage());
    CGSize s{is.width + ts.width + contentInsets_.left + contentInsets_.right,
             std::max(is.height, ts.height) + contentInsets_.top + contentInsets_.bottom};
    return {std::max(s.width, bs.width), std::max(s.height, bs.height)};
}

std::vector<ShownText> UIButton::shownTexts() const {
    auto out = UIView::shownTexts();
    auto title = currentTitle();
    if (!title || title->empty()) return out;
    CGRect r = CGRectIntersection(titleRectForContentRect(contentRectForBounds(bounds())), bounds());
    // The title goes ahead of the texts from UIView. If its rectangle falls wholly outside the
    // bounds, the whole button stands in as its place.
    out.insert(out.begin(), {*title, CGRectIsEmpty(r) ? bounds() : r});
    return out;
}

void UIButton::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = bounds();
    // A background image replaces the type's own drawing entirely, border and glyph included.
    if (UIImagePtr background = currentBackgroundImage()) {
        background->drawInRect(*ctx, b);
        return;
    }
    switch (type_) {
        case UIButtonType::RoundedRect: {
            CGRect r = CGRectInset(b, 0.5, 0.5);
            if (isHighlighted()) look::gradient(*ctx, r, look::kSelectionTop, look::kSelectionBottom, 8);
            else {
                look::setFill(*ctx, UIColor::whiteColor());
                ctx->fillRoundedRect(r, 8);
            }
            look::setStroke(*ctx, look::kControlBorder);
            ctx->setLineWidth(1);
            ctx->strokeRoundedRectInside(b, 8);
            break;
        }
        case UIButtonType::DetailDisclosure: look::drawDetailDisclosureButton(*ctx, b); break;
        case UIButtonType::ContactAdd: {
            CGRect r = CGRectInset(b, 1, 1);
            look::setFill(*ctx, look::kTint);
            ctx->fillEllipseInRect(r);
            look::setFill(*ctx, UIColor::whiteColor());
            // The plus is two crossed bars 3 points thick. At 22 by 22, r is 20 wide, so arm is 6
            // and each bar is 12 long, centred on 11, 11.
            CGFloat cx = r.origin.x + r.size.width / 2, cy = r.origin.y + r.size.height / 2, arm = r.size.width * 0.3;
            ctx->fillRect(CGRectMake(cx - arm, cy - 1.5, 2 * arm, 3));
            ctx->fillRect(CGRectMake(cx - 1.5, cy - arm, 3, 2 * arm));
            break;
        }
        case UIButtonType::InfoLight:
        case UIButtonType::InfoDark: {
            UIColor c = type_ == UIButtonType::InfoLight ? UIColor::whiteColor() : UIColor::darkGrayColor();
            look::setStroke(*ctx, c);
            ctx->setLineWidth(2);
            ctx->strokeEllipseInRect(CGRectInset(b, 2, 2));
            look::drawTextLine(*ctx, "i", b, UIFont::boldSystemFontOfSize(b.size.height * 0.55), c);
            break;
        }
        case UIButtonType::Custom: break;
    }
}

}  // namespace zr::ui
