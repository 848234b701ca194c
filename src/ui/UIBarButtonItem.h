// Bar items: bar button items (system, titled, image or custom-view items
// with target-action), toolbars that lay them out as buttons, and the
// navigation item a screen shows in a navigation bar.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/TargetAction.h"
#include "ui/UIButton.h"

namespace zr::ui {

enum class UIBarButtonSystemItem {
    Done = 0, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action, Organize,
    Bookmarks, Search, Refresh, Stop, Camera, Trash, Play, Pause, Rewind, FastForward, Undo, Redo,
};

/// The name a person calls a system item by ("Add", "Action", "Edit"...), whatever it draws;
/// "" for spaces.
std::string systemItemName(UIBarButtonSystemItem item);

enum class UIBarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

enum class UIBarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

class UIBarButtonItem : public std::enable_shared_from_this<UIBarButtonItem> {
public:
    using Action = std::function<void(UIBarButtonItem& sender)>;

    UIBarButtonItem() = default;
    UIBarButtonItem(const UIBarButtonItem&) = delete;
    UIBarButtonItem& operator=(const UIBarButtonItem&) = delete;

    static std::shared_ptr<UIBarButtonItem> withBarButtonSystemItem(UIBarButtonSystemItem item);
    static std::shared_ptr<UIBarButtonItem> withTitle(std::string title, UIBarButtonItemStyle style);
    static std::shared_ptr<UIBarButtonItem> withImage(UIImagePtr image, UIBarButtonItemStyle style);
    static std::shared_ptr<UIBarButtonItem> withCustomView(std::shared_ptr<UIView> view);

    // The item's action (the platform's single target and action).
    void setTargetAction(platform::Target target, std::string selector, Action action);
    std::string action() const;
    // Calls the action when enabled; what a tap on the item does.
    void sendAction();

    std::optional<UIBarButtonSystemItem> systemItem() const { return systemItem_; }
    UIBarButtonItemStyle style() const { return style_; }
    void setStyle(UIBarButtonItemStyle s) { style_ = s; changed(); }
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> t) { title_ = std::move(t); changed(); }
    const UIImagePtr& image() const { return image_; }
    void setImage(UIImagePtr i) { image_ = std::move(i); changed(); }
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; changed(); }
    CGFloat width() const { return width_; }
    void setWidth(CGFloat w) { width_ = w; changed(); }
    /// What a picture-only item is called by (a script or a screen reader finds it by this).
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string l) { accessibilityLabel_ = std::move(l); changed(); }
    const std::shared_ptr<UIView>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<UIView> v) { customView_ = std::move(v); changed(); }
    // The bar showing the item redraws it when it changes (one bar at a time:
    // the last one that showed it).
    void setChangeHandler(std::function<void()> handler) { changeHandler_ = std::move(handler); }
    bool isSpace() const {
        return systemItem_ == UIBarButtonSystemItem::FlexibleSpace || systemItem_ == UIBarButtonSystemItem::FixedSpace;
    }

private:
    void changed() {
        if (changeHandler_) changeHandler_();
    }

    std::optional<UIBarButtonSystemItem> systemItem_;
    UIBarButtonItemStyle style_ = UIBarButtonItemStyle::Plain;
    std::optional<std::string> title_;
    UIImagePtr image_;
    long tag_ = 0;
    bool enabled_ = true;
    CGFloat width_ = 0;
    std::shared_ptr<UIView> customView_;
    TargetActionList<UIBarButtonItem&> action_;
    std::function<void()> changeHandler_;
    std::string accessibilityLabel_;
};

// The button standing for a bar button item in a toolbar or navigation bar:
// a bordered (or Done-tinted, or back-pointed) rounded button in the bar's
// colours with the item's title or picture; plain items in a toolbar show
// only their title or picture. Taps send the item's action.
class UIBarItemButton : public UIButton {
public:
    enum class Kind { Plain, Bordered, Done, Back };
    UIBarItemButton(Kind kind, UIColor barColor);

    Kind kind() const { return kind_; }
    void setKind(Kind k) { kind_ = k; setNeedsLayout(); }
    const UIColor& barColor() const { return barColor_; }
    // Shows the item's title, picture and enabled state.
    void showItem(const UIBarButtonItem& item);
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;
    /// The title, and the name of what the button is whatever it draws: the system item's name
    /// ("Add", "Action", "Edit"...) and "Back" for the navigation bar's back button.
    std::vector<ShownText> shownTexts() const override;
    /// The system item shown (from showItem), if any.
    std::optional<UIBarButtonSystemItem> systemItem() const { return systemItem_; }

private:
    Kind kind_;
    std::optional<UIBarButtonSystemItem> systemItem_;
    UIColor barColor_;
};

// The kind of button an item gets in a bar.
UIBarItemButton::Kind barItemButtonKind(const UIBarButtonItem& item, bool inNavigationBar);
// The base colour of items on a bar of this style (and tint).
UIColor barItemColor(UIBarStyle style, const std::optional<UIColor>& tint);

// Lays out its items left to right with 10-point margins and gaps: a fixed
// space takes its width, flexible spaces share what is left, a custom view
// keeps its width, other items become buttons (UIBarItemButton) as wide as
// their title (or image) plus 20 points, unless their width is set. A tap on
// such a button sends the item's action; an item changed while shown (its
// title, picture, enabled state) shows the change at once.
class UIToolbar : public UIView {
public:
    explicit UIToolbar(CGRect frame = CGRectZero);

    const std::vector<std::shared_ptr<UIBarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<UIBarButtonItem>> items);
    void setItemsAnimated(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool animated);
    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle s) { barStyle_ = s; }
    const std::optional<UIColor>& tintColor() const { return tintColor_; }
    void setTintColor(std::optional<UIColor> c) { tintColor_ = c; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t) { translucent_ = t; }

    // The view standing for an item (its button or custom view), after layout.
    std::shared_ptr<UIView> viewForItem(const UIBarButtonItem& item) const;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

private:
    void itemChanged(const UIBarButtonItem& item);
    CGFloat translucentAlpha() const { return barStyle_ == UIBarStyle::BlackTranslucent || translucent_ ? 0.7 : 1; }

    std::vector<std::shared_ptr<UIBarButtonItem>> items_;
    std::vector<std::shared_ptr<UIView>> itemViews_;  // parallel to items_; null for spaces
    UIBarStyle barStyle_ = UIBarStyle::Default;
    std::optional<UIColor> tintColor_;
    bool translucent_ = false;
};

class UINavigationItem {
public:
    explicit UINavigationItem(std::string title = "") : title_(std::move(title)) {}
    UINavigationItem(const UINavigationItem&) = delete;
    UINavigationItem& operator=(const UINavigationItem&) = delete;

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); changed(); }
    const std::shared_ptr<UIView>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<UIView> v) { titleView_ = std::move(v); changed(); }
    const std::optional<std::string>& prompt() const { return prompt_; }
    void setPrompt(std::optional<std::string> p) { prompt_ = std::move(p); }
    const std::shared_ptr<UIBarButtonItem>& leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> i) { left_ = std::move(i); changed(); }
    void setLeftBarButtonItemAnimated(std::shared_ptr<UIBarButtonItem> i, bool) { setLeftBarButtonItem(std::move(i)); }
    const std::shared_ptr<UIBarButtonItem>& rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> i) { right_ = std::move(i); changed(); }
    void setRightBarButtonItemAnimated(std::shared_ptr<UIBarButtonItem> i, bool) {
        setRightBarButtonItem(std::move(i));
    }
    const std::shared_ptr<UIBarButtonItem>& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<UIBarButtonItem> i) { back_ = std::move(i); changed(); }
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool h) { hidesBackButton_ = h; changed(); }
    void setHidesBackButtonAnimated(bool h, bool) { setHidesBackButton(h); }
    // The navigation bar showing the item rebuilds itself when it changes.
    void setChangeHandler(std::function<void()> handler) { changeHandler_ = std::move(handler); }

private:
    void changed() {
        if (changeHandler_) changeHandler_();
    }
    std::function<void()> changeHandler_;
    std::string title_;
    std::shared_ptr<UIView> titleView_;
    std::optional<std::string> prompt_;
    std::shared_ptr<UIBarButtonItem> left_, right_, back_;
    bool hidesBackButton_ = false;
};

}  // namespace zr::ui
