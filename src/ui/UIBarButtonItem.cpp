#include "ui/UIBarButtonItem.h"

namespace zr::ui {

namespace {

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

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withBarButtonSystemItem(UIBarButtonSystemItem item) {
    auto b = std::make_shared<UIBarButtonItem>();
    b->systemItem_ = item;
    if (auto t = systemTitle(item)) b->title_ = t;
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
    action_ = {};
    if (action) action_.add(std::move(target), std::move(selector), std::move(action));
}

std::string UIBarButtonItem::action() const {
    auto s = action_.selectorsFor(1);
    return s.empty() ? std::string() : s.front();
}

void UIBarButtonItem::sendAction() {
    if (!enabled_) return;
    auto keep = weak_from_this().lock();  // alive through the callbacks
    action_.send(1, *this);
}

UIToolbar::UIToolbar(CGRect frame) : UIView(frame) {}

void UIToolbar::setItems(std::vector<std::shared_ptr<UIBarButtonItem>> items) {
    for (const auto& v : itemViews_)
        if (v) v->removeFromSuperview();
    itemViews_.clear();
    items_ = std::move(items);
    for (const auto& item : items_) {
        std::shared_ptr<UIView> view;
        if (item->customView()) {
            view = item->customView();
        } else if (!item->isSpace()) {
            auto button = UIButton::buttonWithType(UIButtonType::Custom);
            if (item->title()) button->setTitleForState(*item->title(), UIControlStateNormal);
            button->setImageForState(item->image(), UIControlStateNormal);
            button->setTag(item->tag());
            std::weak_ptr<UIBarButtonItem> weak = item;
            button->addTargetActionForControlEvents({}, "sendAction", [weak](UIControl&, UIEvent*) {
                if (auto i = weak.lock()) i->sendAction();
            }, UIControlEventTouchUpInside);
            view = button;
        }
        if (view) addSubview(view);
        itemViews_.push_back(view);
    }
    setNeedsLayout();
    layoutIfNeeded();
}

void UIToolbar::setItemsAnimated(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool) {
    setItems(std::move(items));
}

std::shared_ptr<UIView> UIToolbar::viewForItem(const UIBarButtonItem& item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == &item) return itemViews_[i];
    return nullptr;
}

void UIToolbar::layoutSubviews() {
    constexpr CGFloat kMargin = 10;
    std::vector<CGFloat> widths(items_.size(), 0);
    CGFloat used = kMargin * static_cast<CGFloat>(items_.size() + 1);
    std::size_t flexible = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& item = *items_[i];
        if (item.systemItem() == UIBarButtonSystemItem::FlexibleSpace) {
            ++flexible;
            continue;
        }
        if (item.width() > 0) widths[i] = item.width();
        else if (itemViews_[i] && item.customView()) widths[i] = itemViews_[i]->frame().size.width;
        else if (auto b = std::dynamic_pointer_cast<UIButton>(itemViews_[i])) widths[i] = b->sizeThatFits({}).width + 20;
        used += widths[i];
    }
    CGFloat share = flexible ? std::max(0.0, bounds().size.width - used) / static_cast<CGFloat>(flexible) : 0;
    CGFloat x = kMargin;
    CGFloat h = bounds().size.height;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        CGFloat w = items_[i]->systemItem() == UIBarButtonSystemItem::FlexibleSpace ? share : widths[i];
        if (auto v = itemViews_[i]) {
            CGFloat vh = items_[i]->customView() ? v->frame().size.height : std::min(h, 30.0);
            v->setFrame({{x, (h - vh) / 2}, {w, vh}});
        }
        x += w + kMargin;
    }
}

}  // namespace zr::ui
