/*
 * Shows the top navigation item as a left view or back button, a title and a right view.
 * reloadItems brings the views in line with the items and installs change handlers that call it
 * again, so an edit to a visible item reaches the bar by itself. It ends by forcing a layout,
 * where layoutSubviews places the side views first and gives the title the room that remains. The
 * default background image and the custom drawing are shared by all bars.
 */
#include "ui/UINavigationBar.h"

#include <algorithm>

#include "ui/ControlDrawing.h"
#include "ui/Metrics.h"
#include "ui/UIImage.h"

namespace zr::ui {

namespace {

// A function-local static is created on first use, so the slot is ready even if it is set during
// static initialisation.
UIImagePtr& defaultImageSlot() {
    static UIImagePtr image;
    return image;
}

UINavigationBar::CustomDrawing& customDrawingSlot() {
    static UINavigationBar::CustomDrawing drawing;
    return drawing;
}

// The back button's title when the item below has a long one.
constexpr std::size_t kLongBackTitle = 14;

}  // namespace

UINavigationBar::UINavigationBar(CGRect frame) : UIView(frame), titleLabel_(UIView::create<UILabel>()) {
    titleLabel_->setFont(UIFont::boldSystemFontOfSize(metrics::kNavigationTitleFontSize));
    titleLabel_->setTextColor(UIColor::whiteColor());
    titleLabel_->setShadowColor(UIColor::colorWithWhiteAlpha(0, 0.5));
    titleLabel_->setShadowOffset(CGSizeMake(0, -1));
    titleLabel_->setTextAlignment(UITextAlignment::Center);
    // Removes the white background that UILabel sets in its constructor, which would cover the
    // bar.
    titleLabel_->setBackgroundColor(std::nullopt);
    titleLabel_->setLineBreakMode(UILineBreakMode::TailTruncation);
    titleLabel_->setNumberOfLines(1);
}

void UINavigationBar::setBarStyle(UIBarStyle s) {
    barStyle_ = s;
    reloadItems();
    setNeedsDisplay();
}

void UINavigationBar::setTintColor(std::optional<UIColor> c) {
    tintColor_ = c;
    reloadItems();
    setNeedsDisplay();
}

// Only stores the image; a bar picks it up the next time it draws.
void UINavigationBar::setDefaultBackgroundImage(UIImagePtr image) { defaultImageSlot() = std::move(image); }
UIImagePtr UINavigationBar::defaultBackgroundImage() { return defaultImageSlot(); }
void UINavigationBar::setCustomDrawing(CustomDrawing drawing) { customDrawingSlot() = std::move(drawing); }

std::shared_ptr<UIView> UINavigationBar::titleView() const { return shownTitleView_; }

// Matches by identity, not by content, and returns null for an item that is not on the bar. The
// back button is not found this way, because it belongs to neither slot.
std::shared_ptr<UIView> UINavigationBar::viewForItem(const UIBarButtonItem& item) const {
    if (leftItem_.get() == &item) return leftView_;
    if (rightItem_.get() == &item) return rightView_;
    return nullptr;
}

std::shared_ptr<UIView> UINavigationBar::makeItemView(const std::shared_ptr<UIBarButtonItem>& item) {
    if (item->customView()) return item->customView();
    auto button = std::make_shared<UIBarItemButton>(barItemButtonKind(*item, true), barItemColor(barStyle_, tintColor_));
    // The button holds its item weakly, so it does not keep it alive; a tap after the item has
    // gone does nothing.
    std::weak_ptr<UIBarButtonItem> weak = item;
    button->addTargetActionForControlEvents({}, "sendAction", [weak](UIControl&, UIEvent*) {
        if (auto i = weak.lock()) i->sendAction();
    }, UIControlEventTouchUpInside);
    return button;
}

// Detaches the views before letting go of them, since the superview would otherwise still show
// them. Forgetting the items too makes the next reloadItems build new views instead of keeping the
// old.
void UINavigationBar::clearViews() {
    for (auto* v : {&leftView_, &rightView_}) {
        if (*v) (*v)->removeFromSuperview();
        v->reset();
    }
    if (backButton_) backButton_->removeFromSuperview();
    backButton_.reset();
    if (shownTitleView_) shownTitleView_->removeFromSuperview();
    shownTitleView_.reset();
    leftItem_.reset();
    rightItem_.reset();
}

void UINavigationBar::reloadItems() {
    // reloading_ stops a change handler that fires during the update from starting a second one
    // inside it. The other test leaves early when no shared pointer owns the bar, as in a
    // constructor, because sharedView is needed below.
    if (reloading_ || weak_from_this().expired()) return;
    reloading_ = true;
    // The handlers are stored in the items, so they hold the bar weakly; an item that outlives its
    // bar then calls a handler that does nothing.
    std::weak_ptr<UINavigationBar> weakSelf = std::static_pointer_cast<UINavigationBar>(sharedView());
    auto onChange = [weakSelf] {
        if (auto bar = weakSelf.lock()) bar->reloadItems();
    };
    UINavigationItem* top = topItem();
    UINavigationItem* below = backItem();
    auto newLeft = top ? top->leftBarButtonItem() : nullptr;
    auto newRight = top ? top->rightBarButtonItem() : nullptr;

    // Items that stay keep their views, so a button that changes its own item
    // while it sends its action (Edit turning into Done) is not pulled away.
    auto place = [&](std::shared_ptr<UIBarButtonItem>& current, std::shared_ptr<UIView>& view,
                     const std::shared_ptr<UIBarButtonItem>& next) {
        // The same item is not enough: its view must still be of the right sort. An item that has
        // gained a custom view, or lost one, fails this test and gets a new view.
        bool keep = current == next && view && (!next || (next->customView() ? view == next->customView()
                                                                              : !!std::dynamic_pointer_cast<UIBarItemButton>(view)));
        if (!keep) {
            if (view) view->removeFromSuperview();
            view = next ? makeItemView(next) : nullptr;
            current = next;
        }
        // A kept button is refreshed here too, which is how a changed title shows up. A view
        // exists only when next does, so next can be dereferenced.
        if (auto button = std::dynamic_pointer_cast<UIBarItemButton>(view)) {
            button->setKind(barItemButtonKind(*next, true));
            button->showItem(*next);
        }
        if (view && view->superview().get() != this) addSubview(view);
        if (next) next->setChangeHandler(onChange);
    };
    place(leftItem_, leftView_, newLeft);
    place(rightItem_, rightView_, newRight);

    // An own left item takes the place of the back button, and with no item below there is nothing
    // to go back to.
    bool showsBack = top && below && !newLeft && !top->hidesBackButton();
    if (showsBack) {
        std::string title = below->backBarButtonItem() && below->backBarButtonItem()->title()
                                ? *below->backBarButtonItem()->title()
                                : below->title();
        // The length is in bytes: "Configurations" has 14 and stays, "Account Details" has 15 and
        // becomes "Back". Titles outside ASCII reach the limit with fewer characters.
        if (title.empty() || title.size() > kLongBackTitle) title = "Back";
        if (!backButton_) {
            backButton_ = std::make_shared<UIBarItemButton>(UIBarItemButton::Kind::Back,
                                                            barItemColor(barStyle_, tintColor_));
            backButton_->addTargetActionForControlEvents({}, "popItem", [weakSelf](UIControl&, UIEvent*) {
                if (auto bar = weakSelf.lock(); bar && bar->backAction_) bar->backAction_();
            }, UIControlEventTouchUpInside);
        }
        // The button is reused between reloads; this local item just carries the title to it.
        auto item = UIBarButtonItem::withTitle(title, UIBarButtonItemStyle::Bordered);
        backButton_->showItem(*item);
        if (backButton_->superview().get() != this) addSubview(backButton_);
        if (below->backBarButtonItem()) below->backBarButtonItem()->setChangeHandler(onChange);
    } else if (backButton_) {
        backButton_->removeFromSuperview();
        backButton_.reset();
    }

    std::shared_ptr<UIView> title = top && top->titleView() ? top->titleView() : titleLabel_;
    if (shownTitleView_ && shownTitleView_ != title) shownTitleView_->removeFromSuperview();
    shownTitleView_ = title;
    titleLabel_->setText(top ? top->title() : "");
    if (title->superview().get() != this) addSubview(title);
    // Only the top item and the one below affect what is shown. The others have their handlers
    // cleared, so changing a buried item does not reload the bar.
    for (UINavigationItem* item : items)
        if (item) item->setChangeHandler(item == top || item == below ? std::function<void()>(onChange) : nullptr);

    // Cleared before the layout, so a change made from there on can start a reload again.
    reloading_ = false;
    setNeedsLayout();
    layoutIfNeeded();
}

void UINavigationBar::layoutSubviews() {
    CGRect b = bounds();
    CGFloat h = b.size.height;
    auto sized = [&](const std::shared_ptr<UIView>& v, const std::shared_ptr<UIBarButtonItem>& item) {
        // A custom view keeps the size its owner gave it. Other items use their fitted width, or
        // their own positive width, but at most a third of the bar, about 106 points of 320.
        if (item && item->customView()) return v->frame().size;
        CGSize s = v->sizeThatFits({});
        if (item && item->width() > 0) s.width = item->width();
        s.width = std::min(s.width, b.size.width / 3);
        return s;
    };
    CGFloat leftEdge = metrics::kBarItemMargin, rightEdge = b.size.width - metrics::kBarItemMargin;
    // A left item's view wins over the back button, which is sized without an item and so has no
    // width of its own to apply.
    std::shared_ptr<UIView> left = leftView_ ? leftView_ : backButton_;
    if (left) {
        CGSize s = sized(left, leftView_ ? leftItem_ : nullptr);
        left->setFrame(CGRectMake(leftEdge, std::round((h - s.height) / 2), s.width, s.height));
        leftEdge += s.width;
    }
    if (rightView_) {
        CGSize s = sized(rightView_, rightItem_);
        rightView_->setFrame(CGRectMake(rightEdge - s.width, std::round((h - s.height) / 2), s.width, s.height));
        rightEdge -= s.width;
    }
    if (!shownTitleView_) return;
    // The title is centred on the bar when it fits beside the items, else in the room they leave.
    constexpr CGFloat kGap = 10;
    CGFloat roomLeft = leftEdge + (left ? kGap : 0), roomRight = rightEdge - (rightView_ ? kGap : 0);
    CGFloat room = std::max<CGFloat>(0, roomRight - roomLeft);
    CGSize size = shownTitleView_ == titleLabel_
                      ? CGSizeMake(std::min(room, std::ceil(titleLabel_->sizeThatFits({}).width)), h)
                      : CGSizeMake(std::min(room, shownTitleView_->frame().size.width),
                                   std::min(h, shownTitleView_->frame().size.height));
    // Starts from the centre and moves only as far as needed. In a 320-wide bar with room from 100
    // to 315, a title 200 wide would start at 60 and is pushed to 100. The inner max keeps the
    // upper limit from falling below the lower one when there is no room, which std::clamp does
    // not allow.
    CGFloat x = std::clamp((b.size.width - size.width) / 2, roomLeft, std::max(roomLeft, roomRight - size.width));
    shownTitleView_->setFrame(CGRectMake(std::round(x), std::round((h - size.height) / 2), size.width, size.height));
}

void UINavigationBar::drawRect(CGRect rect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    // The first match wins and the rest is skipped: custom drawing, this bar's image, the shared
    // image, the tint, a black style, then the default gradient. A tinted bar therefore ignores
    // its style here.
    if (const CustomDrawing& custom = customDrawingSlot()) {
        custom(*this, *ctx, rect);
        return;
    }
    CGRect b = bounds();
    if (UIImagePtr image = backgroundImage_ ? backgroundImage_ : defaultImageSlot()) {
        image->drawInRect(*ctx, b);
        return;
    }
    if (tintColor_) {
        look::drawBarBackground(*ctx, b, look::shade(*tintColor_, 0.3), *tintColor_, false);
    } else if (barStyle_ != UIBarStyle::Default) {
        CGFloat a = barStyle_ == UIBarStyle::BlackTranslucent || translucent_ ? 0.7 : 1;
        look::drawBarBackground(*ctx, b, look::kBlackBarTop.colorWithAlphaComponent(a),
                                look::kBlackBarBottom.colorWithAlphaComponent(a), false);
    } else {
        look::drawBarBackground(*ctx, b, look::kBarTop, look::kBarBottom, false);
    }
}

}  // namespace zr::ui
