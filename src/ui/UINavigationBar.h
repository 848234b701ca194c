// The bar at the top of a navigation controller's view, made of real views:
// the top item's title (a label, or the item's title view) in the middle, its
// left item, or else a back button titled for the item below, at the left,
// and its right item at the right. Items are UIBarItemButtons (custom views
// as they are) laid out and hit-tested like the toolbar's; a tap on the back
// button calls the back action (the navigation controller pops, animated).
//
// The bar follows its items: a navigation item or bar button item changed
// while it shows (a new right item, Edit turning into Done) is shown at once.
//
// Drawing: the bar's background picture (or the one set for every bar),
// stretched over the bar; else a gradient in the bar style's colours (the
// tint when set). A program that replaces the bar's drawing for every bar
// sets a custom drawing (what a category replacing drawRect does).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/UIBarButtonItem.h"
#include "ui/Metrics.h"
#include "ui/UILabel.h"

namespace zr::ui {

class CGContext;

class UINavigationBar : public UIView {
public:
    static constexpr CGFloat kHeight = metrics::kNavigationBarHeight;
    explicit UINavigationBar(CGRect frame = CGRectZero);

    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle s);
    const std::optional<UIColor>& tintColor() const { return tintColor_; }
    void setTintColor(std::optional<UIColor> c);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t) { translucent_ = t; setNeedsDisplay(); }
    // A picture stretched over the bar instead of the gradient.
    const UIImagePtr& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(UIImagePtr image) { backgroundImage_ = std::move(image); setNeedsDisplay(); }
    // The picture for every bar without one of its own (the appearance proxy).
    static void setDefaultBackgroundImage(UIImagePtr image);
    static UIImagePtr defaultBackgroundImage();
    // Replaces the drawing of every bar (null restores the built-in drawing).
    using CustomDrawing = std::function<void(UINavigationBar& bar, CGContext& context, CGRect rect)>;
    static void setCustomDrawing(CustomDrawing drawing);

    // The items of the controllers on the stack, bottom to top. After
    // changing them, call reloadItems (the navigation controller does).
    std::vector<UINavigationItem*> items;
    void reloadItems();
    UINavigationItem* topItem() const { return items.empty() ? nullptr : items.back(); }
    UINavigationItem* backItem() const { return items.size() < 2 ? nullptr : items[items.size() - 2]; }
    // What a tap on the back button does.
    void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }

    // --- The views (after reloadItems) ---
    // The back button, or null when none shows.
    std::shared_ptr<UIBarItemButton> backButton() const { return backButton_; }
    // The title label, or the top item's title view.
    std::shared_ptr<UIView> titleView() const;
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    // The view standing for a left or right item, or null.
    std::shared_ptr<UIView> viewForItem(const UIBarButtonItem& item) const;

    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

private:
    std::shared_ptr<UIView> makeItemView(const std::shared_ptr<UIBarButtonItem>& item);
    void clearViews();

    UIBarStyle barStyle_ = UIBarStyle::Default;
    std::optional<UIColor> tintColor_;
    bool translucent_ = false;
    UIImagePtr backgroundImage_;
    std::function<void()> backAction_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIView> shownTitleView_;  // the label or the item's title view
    std::shared_ptr<UIBarItemButton> backButton_;
    std::shared_ptr<UIBarButtonItem> leftItem_, rightItem_;
    std::shared_ptr<UIView> leftView_, rightView_;
    bool reloading_ = false;
};

}  // namespace zr::ui
