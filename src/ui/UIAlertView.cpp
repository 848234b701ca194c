#include "ui/UIAlertView.h"

#include <algorithm>

#include "ui/UIBarButtonItem.h"
#include "ui/UIWindow.h"

namespace zr::ui {
namespace {

constexpr CGFloat kButtonHeight = 44;
constexpr CGFloat kTitleHeight = 60;

std::vector<std::shared_ptr<UIAlertPanel>>& registry() {
    static std::vector<std::shared_ptr<UIAlertPanel>> r;
    return r;
}

template <class T>
std::shared_ptr<T> newest() {
    auto& r = registry();
    for (auto it = r.rbegin(); it != r.rend(); ++it) {
        if (auto p = std::dynamic_pointer_cast<T>(*it)) return p;
    }
    return nullptr;
}

}  // namespace

std::string UIAlertPanel::buttonTitleAtIndex(long index) const {
    return index >= 0 && index < numberOfButtons() ? buttons_[index] : std::string();
}

long UIAlertPanel::addButtonWithTitle(std::string title) {
    buttons_.push_back(std::move(title));
    return numberOfButtons() - 1;
}

bool UIAlertPanel::showIn(const std::shared_ptr<UIView>& container, CGRect frame) {
    if (visible_ || !container || !container->window()) return false;
    auto self = std::static_pointer_cast<UIAlertPanel>(sharedView());
    willPresent();
    setFrame(frame);
    layoutButtons(kTitleHeight);
    container->addSubview(self);
    visible_ = true;
    registry().push_back(self);
    didPresent();
    return true;
}

void UIAlertPanel::layoutButtons(CGFloat top) {
    for (auto& b : buttonViews_) b->removeFromSuperview();
    buttonViews_.clear();
    std::weak_ptr<UIAlertPanel> weak = std::static_pointer_cast<UIAlertPanel>(sharedView());
    for (long i = 0; i < numberOfButtons(); ++i) {
        auto b = UIButton::buttonWithType(UIButtonType::RoundedRect);
        b->setTitleForState(buttons_[i], 0);
        b->setTag(i);
        b->setFrame(CGRectMake(10, top + i * kButtonHeight, bounds().size.width - 20, kButtonHeight - 4));
        b->addTargetActionForControlEvents(
            platform::Target(weak), "buttonClicked",
            [weak, i](UIControl&, UIEvent*) {
                if (auto self = weak.lock()) self->tapButtonAtIndex(i);
            },
            UIControlEventTouchUpInside);
        addSubview(b);
        buttonViews_.push_back(b);
    }
}

bool UIAlertPanel::tapButtonAtIndex(long index) {
    if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
    auto keep = sharedView();
    clicked(index);
    dismissWithClickedButtonIndexAnimated(index, true);
    return true;
}

void UIAlertPanel::dismissWithClickedButtonIndexAnimated(long index, bool) {
    if (!visible_) return;
    auto keep = std::static_pointer_cast<UIAlertPanel>(sharedView());
    willDismiss(index);
    visible_ = false;
    removeFromSuperview();
    std::erase(registry(), keep);
    didDismiss(index);
}

std::vector<std::shared_ptr<UIAlertPanel>> UIAlertPanel::showingPanels() {
    return registry();
}
std::shared_ptr<UIAlertView> UIAlertPanel::topAlertView() {
    return newest<UIAlertView>();
}
std::shared_ptr<UIActionSheet> UIAlertPanel::topActionSheet() {
    return newest<UIActionSheet>();
}

void UIAlertPanel::resetForTesting() {
    auto panels = registry();
    registry().clear();
    for (auto& p : panels) {
        p->visible_ = false;
        p->removeFromSuperview();
    }
}

// --- Alert ---

UIAlertView::UIAlertView(std::string title, std::string message, std::weak_ptr<UIAlertViewDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : message_(std::move(message)), delegate_(std::move(delegate)) {
    title_ = std::move(title);
    if (cancelButtonTitle) cancelIndex_ = addButtonWithTitle(std::move(*cancelButtonTitle));
    for (auto& t : otherButtonTitles) {
        long i = addButtonWithTitle(std::move(t));
        if (firstOther_ < 0) firstOther_ = i;
    }
}

void UIAlertView::show() {
    auto window = UIWindow::keyWindow();
    if (!window) return;
    CGRect b = window->bounds();
    CGFloat h = kTitleHeight + numberOfButtons() * kButtonHeight + 10;
    showIn(window, CGRectMake((b.size.width - 284) / 2, std::max<CGFloat>(0, (b.size.height - h) / 2), 284, h));
}

void UIAlertView::willPresent() {
    if (auto d = delegate()) d->willPresentAlertView(*this);
}
void UIAlertView::didPresent() {
    if (auto d = delegate()) d->didPresentAlertView(*this);
}
void UIAlertView::clicked(long index) {
    if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, index);
}
void UIAlertView::willDismiss(long index) {
    if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(*this, index);
}
void UIAlertView::didDismiss(long index) {
    if (auto d = delegate()) d->alertViewDidDismissWithButtonIndex(*this, index);
}

// --- Action sheet ---

UIActionSheet::UIActionSheet(std::string title, std::weak_ptr<UIActionSheetDelegate> delegate,
                             std::optional<std::string> cancelButtonTitle,
                             std::optional<std::string> destructiveButtonTitle,
                             std::vector<std::string> otherButtonTitles)
    : delegate_(std::move(delegate)) {
    title_ = std::move(title);
    if (destructiveButtonTitle) destructiveIndex_ = addButtonWithTitle(std::move(*destructiveButtonTitle));
    for (auto& t : otherButtonTitles) {
        long i = addButtonWithTitle(std::move(t));
        if (firstOther_ < 0) firstOther_ = i;
    }
    if (cancelButtonTitle) cancelIndex_ = addButtonWithTitle(std::move(*cancelButtonTitle));
}

bool UIActionSheet::showInView(const std::shared_ptr<UIView>& view) {
    if (!view) return false;
    auto window = view->window();
    if (!window) return false;
    CGRect b = window->bounds();
    CGFloat h = std::min(b.size.height, kTitleHeight + numberOfButtons() * kButtonHeight + 10);
    return showIn(window, CGRectMake(0, b.size.height - h, b.size.width, h));
}

bool UIActionSheet::showFromToolbar(const std::shared_ptr<UIToolbar>& toolbar) {
    return showInView(toolbar);
}

bool UIActionSheet::showFromBarButtonItemAnimated(const std::shared_ptr<UIBarButtonItem>&, bool) {
    return showInView(UIWindow::keyWindow());
}

void UIActionSheet::willPresent() {
    if (auto d = delegate()) d->willPresentActionSheet(*this);
}
void UIActionSheet::didPresent() {
    if (auto d = delegate()) d->didPresentActionSheet(*this);
}
void UIActionSheet::clicked(long index) {
    if (auto d = delegate()) d->actionSheetClickedButtonAtIndex(*this, index);
}
void UIActionSheet::willDismiss(long index) {
    if (auto d = delegate()) d->actionSheetWillDismissWithButtonIndex(*this, index);
}
void UIActionSheet::didDismiss(long index) {
    if (auto d = delegate()) d->actionSheetDidDismissWithButtonIndex(*this, index);
}

}  // namespace zr::ui
