/*
 * Bar button items are plain data, and a toolbar turns them into views: setItems makes a button
 * for each item that is neither a space nor a custom view, and layoutSubviews then places the
 * views in a row. Taps travel from the button to the item's sendAction, while changes travel the
 * other way, from the item's change handler to itemChanged, which refreshes the button or rebuilds
 * the row. Items and views sit in two lists matched by index, so both must grow together. The
 * links between bar, button and item callbacks are weak, and the bar's own list is what holds the
 * items.
 */
#include "ui/UIBarButtonItem.h"

#include "ui/ControlDrawing.h"
#include "ui/Metrics.h"
#include "ui/TextDrawing.h"

namespace zr::ui {

namespace {

// How much of a disabled item's title or drawn glyph shows.
constexpr CGFloat kDisabledAlpha = 0.45;

// Names just the system items that show words. Null leaves the item's title unset, which is what
// later makes UIBarItemButton::drawRect draw a glyph: Save gets a text title, Trash gets a
// picture.
const char* systemTitle(UIBarButtonSystemItem item) {
    switch (item) {
        case UIBarButtonSystemItem::Done: return "Done";
        case UIBarButtonSystemItem::Cancel: return "Cancel";
        case UIBarButtonSystemItem::Edit: return "Edit";
        case UIBarButtonSystemItem::Save: return "Save";
        case UIBarButtonSystemItem::Undo: return "Undo";
        case UIBarButtonSystemItem::Redo: return "Redo";
        default: return nullptr;
    }
}

}  // namespace

std::string systemItemName(UIBarButtonSystemItem item) {
    switch (item) {
        case UIBarButtonSystemItem::Done: return "Done";
        case UIBarButtonSystemItem::Cancel: return "Cancel";
        case UIBarButtonSystemItem::Edit: return "Edit";
        case UIBarButtonSystemItem::Save: return "Save";
        case UIBarButtonSystemItem::Add: return "Add";
        case UIBarButtonSystemItem::FlexibleSpace: return "";
        case UIBarButtonSystemItem::FixedSpace: return "";
        case UIBarButtonSystemItem::Compose: return "Compose";
        case UIBarButtonSystemItem::Reply: return "Reply";
        case UIBarButtonSystemItem::Action: return "Action";
        case UIBarButtonSystemItem::Organize: return "Organize";
        case UIBarButtonSystemItem::Bookmarks: return "Bookmarks";
        case UIBarButtonSystemItem::Search: return "Search";
        case UIBarButtonSystemItem::Refresh: return "Refresh";
        case UIBarButtonSystemItem::Stop: return "Stop";
        case UIBarButtonSystemItem::Camera: return "Camera";
        case UIBarButtonSystemItem::Trash: return "Trash";
        case UIBarButtonSystemItem::Play: return "Play";
        case UIBarButtonSystemItem::Pause: return "Pause";
        case UIBarButtonSystemItem::Rewind: return "Rewind";
        case UIBarButtonSystemItem::FastForward: return "FastForward";
        case UIBarButtonSystemItem::Undo: return "Undo";
        case UIBarButtonSystemItem::Redo: return "Redo";
    }
    // Each enumerator returns above, so this is reached only by a value cast from outside the
    // enumeration.
    return "";
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withBarButtonSystemItem(UIBarButtonSystemItem item) {
    auto b = std::make_shared<UIBarButtonItem>();
    b->systemItem_ = item;
    if (auto t = systemTitle(item)) b->title_ = t;
    // Spaces come out Bordered too, but that has no effect in a toolbar, since setItems makes no
    // button for them.
    b->style_ = item == UIBarButtonSystemItem::Done ? UIBarButtonItemStyle::Done : UIBarButtonItemStyle::Bordered;
    return b;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withTitle(std::string title, UIBarButtonItemStyle style) {
    auto b = std::make_shared<UIBarButtonItem>();
    b->title_ = std::move(title);
    b->style_ = style;
    return b;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withImage(UIImagePtr image, UIBarButtonItemStyle style) {
    auto b = std::make_shared<UIBarButtonItem>();
    b->image_ = std::move(image);
    b->style_ = style;
    return b;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withCustomView(std::shared_ptr<UIView> view) {
    auto b = std::make_shared<UIBarButtonItem>();
    b->customView_ = std::move(view);
    return b;
}

void UIBarButtonItem::setTargetAction(platform::Target target, std::string selector, Action action) {
    // Clearing first keeps the item to a single action. Passing an empty action therefore just
    // removes the old one, and action() then has no selector to return.
    action_ = {};
    if (action) action_.add(std::move(target), std::move(selector), std::move(action));
}

std::string UIBarButtonItem::action() const {
    auto s = action_.selectorsFor(1);
    return s.empty() ? std::string() : s.front();
}

void UIBarButtonItem::sendAction() {
    if (!enabled_) return;
    // For an item that no shared_ptr owns, lock() gives null instead of throwing as
    // shared_from_this() would, and the action is still sent.
    auto keep = weak_from_this().lock();  // alive through the callbacks
    action_.send(1, *this);
}

// --- Bar item button ---

UIBarItemButton::Kind barItemButtonKind(const UIBarButtonItem& item, bool inNavigationBar) {
    // Back never comes from here; code that wants a back button has to pass that kind itself.
    if (item.style() == UIBarButtonItemStyle::Done) return UIBarItemButton::Kind::Done;
    if (item.style() == UIBarButtonItemStyle::Bordered) return UIBarItemButton::Kind::Bordered;
    // Plain items are bordered in a navigation bar, as the platform draws them.
    return inNavigationBar ? UIBarItemButton::Kind::Bordered : UIBarItemButton::Kind::Plain;
}

UIColor barItemColor(UIBarStyle style, const std::optional<UIColor>& tint) {
    // A tint wins over the bar style, the same precedence UIToolbar::drawRect uses for the
    // background.
    if (tint) return look::shade(*tint, -0.1);
    if (style != UIBarStyle::Default) return UIColor::colorWithWhiteAlpha(0.16, 1);
    return look::shade(look::kBarBottom, -0.05);
}

UIBarItemButton::UIBarItemButton(Kind kind, UIColor barColor)
    : UIButton(CGRectZero, UIButtonType::Custom), kind_(kind), barColor_(barColor) {
    titleLabel()->setFont(UIFont::boldSystemFontOfSize(metrics::kBarButtonFontSize));
    setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
    setTitleColorForState(UIColor::colorWithWhiteAlpha(1, kDisabledAlpha), UIControlStateDisabled);
    setTitleShadowColorForState(UIColor::colorWithWhiteAlpha(0, 0.5), UIControlStateNormal);
    titleLabel()->setShadowOffset(CGSizeMake(0, -1));
}

// Copies the item's state and keeps no link to it, so this has to be called again after the item
// changes.
void UIBarItemButton::showItem(const UIBarButtonItem& item) {
    systemItem_ = item.systemItem();
    setTitleForState(item.title(), UIControlStateNormal);
    setImageForState(item.image(), UIControlStateNormal);
    setTag(item.tag());
    setAccessibilityLabel(item.accessibilityLabel());
    setEnabled(item.isEnabled());
    // The inset depends on the current kind, so setKind must come before showItem, as in
    // itemChanged. It keeps the content of a back button clear of the arrow on its left.
    setContentEdgeInsets(kind_ == Kind::Back ? UIEdgeInsetsMake(0, metrics::kBackButtonArrowWidth, 0, 0)
                                             : UIEdgeInsetsZero);
    setNeedsLayout();
}

std::vector<ShownText> UIBarItemButton::shownTexts() const {
    auto out = UIButton::shownTexts();
    auto add = [&](const std::string& name) {
        if (name.empty()) return;
        // Done has both a title and a system name, so a text already reported is not added twice.
        // An Add item without a title gains "Add", placed over the whole button.
        for (const auto& t : out) {
            if (t.text == name) return;
        }
        out.push_back({name, bounds()});
    };
    if (systemItem_) add(systemItemName(*systemItem_));
    if (kind_ == Kind::Back) add("Back");
    return out;
}

CGSize UIBarItemButton::sizeThatFits(CGSize size) const {
    CGSize content = UIButton::sizeThatFits(size);
    CGFloat w = content.width + 2 * metrics::kBarItemPadding;
    // The minimum applies after padding. With 20 points of padding in all, a back button whose
    // content is 24.3 wide comes to 44.3 and is raised to 50; content of 40.3 gives 60.3, rounded
    // up to 61. Plain buttons have no minimum.
    if (kind_ != Kind::Plain) w = std::max(w, kind_ == Kind::Back ? 50.0 : metrics::kBarButtonMinWidth);
    return {std::ceil(w), metrics::kBarButtonHeight};
}

void UIBarItemButton::drawRect(CGRect rect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    if (kind_ != Kind::Plain) {
        UIColor base = kind_ == Kind::Done ? look::kTint : barColor_;
        look::drawBarButton(*ctx, bounds(), base, kind_ == Kind::Back, isHighlighted());
    } else if (isHighlighted()) {
        look::setFill(*ctx, UIColor::colorWithWhiteAlpha(1, 0.25));
        ctx->fillEllipseInRect(bounds());
    }
    UIButton::drawRect(rect);  // a background picture, if the item has one
    // Drawn last, over the button's shape. Giving a system item a title or picture replaces its
    // glyph. The glyph is not covered by the title colours, so it needs its own dimming when
    // disabled.
    if (systemItem_ && !titleForState(UIControlStateNormal) && !imageForState(UIControlStateNormal))
        look::drawSystemItemGlyph(*ctx, bounds(), *systemItem_,
                                  UIColor::colorWithWhiteAlpha(1, isEnabled() ? 1 : kDisabledAlpha));
}

// --- Toolbar ---

UIToolbar::UIToolbar(CGRect frame) : UIView(frame) {}

// Items must not be null, as each is dereferenced below. The list is taken by value, so
// itemChanged can pass items_ itself and still have it replaced here.
void UIToolbar::setItems(std::vector<std::shared_ptr<UIBarButtonItem>> items) {
    for (const auto& v : itemViews_)
        if (v) v->removeFromSuperview();
    itemViews_.clear();
    items_ = std::move(items);
    // A bar that no shared_ptr owns gets an empty weakBar, and the handlers below then do nothing.
    std::weak_ptr<UIToolbar> weakBar =
        weak_from_this().expired() ? std::weak_ptr<UIToolbar>() : std::static_pointer_cast<UIToolbar>(sharedView());
    for (const auto& item : items_) {
        std::shared_ptr<UIView> view;
        if (item->customView()) {
            view = item->customView();
        } else if (!item->isSpace()) {
            auto button = std::make_shared<UIBarItemButton>(barItemButtonKind(*item, false),
                                                            barItemColor(barStyle_, tintColor_));
            button->showItem(*item);
            // The button does not keep the item alive. A tap goes through sendAction, so an action
            // set later works without rebuilding the button.
            std::weak_ptr<UIBarButtonItem> weak = item;
            button->addTargetActionForControlEvents({}, "sendAction", [weak](UIControl&, UIEvent*) {
                if (auto i = weak.lock()) i->sendAction();
            }, UIControlEventTouchUpInside);
            view = button;
        }
        if (view) addSubview(view);
        // Spaces add a null view, which keeps itemViews_ in step with items_.
        itemViews_.push_back(view);
        std::weak_ptr<UIBarButtonItem> weakItem = item;
        // The item stores this handler, so capturing it strongly would make it own itself. Both
        // pointers are locked into locals before the call because itemChanged may run setItems,
        // which replaces this very handler while it is running; nothing captured may be used after
        // that.
        item->setChangeHandler([weakBar, weakItem] {
            auto bar = weakBar.lock();
            auto it = weakItem.lock();
            if (bar && it) bar->itemChanged(*it);
        });
    }
    setNeedsLayout();
    layoutIfNeeded();
}

// An item that is no longer in the bar matches nothing and merely causes a new layout.
void UIToolbar::itemChanged(const UIBarButtonItem& item) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() != &item) continue;
        // True when the item now has a custom view other than the one shown. An ordinary button
        // also differs from the null custom view, but fails the second half and is updated in
        // place; a space has null on both sides.
        if (item.customView() != itemViews_[i] && (item.customView() || !itemViews_[i])) {
            setItems(items_);  // what stands for the item changed: build anew
            return;
        }
        // The loop goes on after a match, so an item listed twice has both of its buttons
        // refreshed.
        if (auto button = std::dynamic_pointer_cast<UIBarItemButton>(itemViews_[i])) {
            button->setKind(barItemButtonKind(item, false));
            button->showItem(item);
        }
    }
    // A new title can change the button's width and so move its neighbours, hence the whole row is
    // laid out again.
    setNeedsLayout();
    layoutIfNeeded();
}

void UIToolbar::setItemsAnimated(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool) {
    setItems(std::move(items));
}

// Null means either a space or an item not in this bar; for an item listed twice, the first view
// is returned.
std::shared_ptr<UIView> UIToolbar::viewForItem(const UIBarButtonItem& item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == &item) return itemViews_[i];
    return nullptr;
}

// Two passes: the first measures everything but the flexible spaces, the second places the views.
// In a bar 320 wide with 10-point margins, a 60-point button, a flexible space and a 50-point
// button use 40 + 110 = 150. The space gets 170, so the buttons start at 10 and 260 and the last
// ends at 310.
void UIToolbar::layoutSubviews() {
    constexpr CGFloat kMargin = metrics::kToolbarItemMargin;
    std::vector<CGFloat> widths(items_.size(), 0);
    CGFloat used = kMargin * static_cast<CGFloat>(items_.size() + 1);
    std::size_t flexible = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& item = *items_[i];
        if (item.systemItem() == UIBarButtonSystemItem::FlexibleSpace) {
            ++flexible;
            continue;
        }
        // A set width comes first, then a custom view's own width, then the button's fitted one. A
        // fixed space without a width stays at 0 but still adds a margin.
        if (item.width() > 0) widths[i] = item.width();
        else if (itemViews_[i] && item.customView()) widths[i] = itemViews_[i]->frame().size.width;
        else if (auto b = std::dynamic_pointer_cast<UIBarItemButton>(itemViews_[i])) widths[i] = b->sizeThatFits({}).width;
        used += widths[i];
    }
    // When the items are wider than the bar, flexible spaces shrink to 0 rather than going
    // negative, and the row runs past the right edge instead of overlapping.
    CGFloat share = flexible ? std::max(0.0, bounds().size.width - used) / static_cast<CGFloat>(flexible) : 0;
    CGFloat x = kMargin;
    CGFloat h = bounds().size.height;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        CGFloat w = items_[i]->systemItem() == UIBarButtonSystemItem::FlexibleSpace ? share : widths[i];
        if (auto v = itemViews_[i]) {
            // A custom view keeps its height and is centred: 30 points in a 44-point bar puts it
            // at y = 7, and a view taller than the bar gets a negative y. Buttons are capped at
            // the bar's height.
            CGFloat vh = items_[i]->customView() ? v->frame().size.height : std::min(h, metrics::kBarButtonHeight);
            v->setFrame({{x, (h - vh) / 2}, {w, vh}});
        }
        x += w + kMargin;
    }
}

void UIToolbar::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = bounds();
    // Only the black styles without a tint use translucentAlpha(); the tinted and default
    // backgrounds pass their colours without it.
    if (tintColor_) look::drawBarBackground(*ctx, b, look::shade(*tintColor_, 0.3), *tintColor_, true);
    else if (barStyle_ != UIBarStyle::Default)
        look::drawBarBackground(*ctx, b, look::kBlackBarTop.colorWithAlphaComponent(translucentAlpha()),
                                look::kBlackBarBottom.colorWithAlphaComponent(translucentAlpha()), true);
    else look::drawBarBackground(*ctx, b, look::kBarTop, look::kBarBottom, true);
}

}  // namespace zr::ui
