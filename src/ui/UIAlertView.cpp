/*
 * Shows modal alerts and action sheets over a window and reports what happens to them to a
 * delegate. Both kinds share one panel class that measures the text, builds the buttons, draws,
 * and handles showing and dismissal, while each kind supplies its own frame and delegate calls.
 * The frame is worked out first, because that also settles the height limits of title and message,
 * which measuring, button layout and drawing then read. Shown panels sit in a process-wide list,
 * newest last, until they are dismissed.
 */
#include "ui/UIAlertView.h"

#include <algorithm>

#include "ui/ControlDrawing.h"
#include "ui/Metrics.h"
#include "ui/TextDrawing.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UIWindow.h"

namespace zr::ui {
namespace {

constexpr CGFloat kAlertButtonHeight = 43;
constexpr CGFloat kSheetButtonHeight = metrics::kActionSheetButtonHeight;
constexpr CGFloat kGap = 8;
// What an alert leaves free above and below it at most.
constexpr CGFloat kAlertScreenMargin = 10;
// These fonts serve both measuring and drawing, so the room reserved for a text matches what is
// drawn.
const UIFont kAlertTitleFont = UIFont::boldSystemFontOfSize(18);
const UIFont kAlertMessageFont = UIFont::systemFontOfSize(16);
const UIFont kSheetTitleFont = UIFont::systemFontOfSize(14);

// The list owns its panels, so a shown panel lives on even when the caller keeps no reference to
// it.
std::vector<std::shared_ptr<UIAlertPanel>>& openPanels() {
    static std::vector<std::shared_ptr<UIAlertPanel>> r;
    return r;
}

// Searches from the back and skips panels of another kind: with an alert, a sheet and a second
// alert open, asking for a sheet finds the middle one.
template <class T>
std::shared_ptr<T> newest() {
    auto& r = openPanels();
    for (auto it = r.rbegin(); it != r.rend(); ++it) {
        if (auto p = std::dynamic_pointer_cast<T>(*it)) return p;
    }
    return nullptr;
}

// A bounded message is laid out as the truncating mode lays it out within the bound.
UILineBreakMode messageMode(CGFloat limit) {
    // A limit of 0 means no bound, and the text wraps onto as many lines as it needs.
    return limit > 0 ? UILineBreakMode::TailTruncation : UILineBreakMode::WordWrap;
}

// The dimmed screen behind a panel. It takes every touch that misses the panel and does nothing
// with it, so that a finger cannot reach the screen the panel stands over (the panel is modal).
class PanelDimming : public UIView {
public:
    using UIView::UIView;
    void touchesBeganWithEvent(const UITouchSet&, UIEvent*) override {}
    void touchesMovedWithEvent(const UITouchSet&, UIEvent*) override {}
    void touchesEndedWithEvent(const UITouchSet&, UIEvent*) override {}
    void touchesCancelledWithEvent(const UITouchSet&, UIEvent*) override {}
};

// A panel's button, drawn in the panel's style.
class PanelButton : public UIButton {
public:
    enum class Role { AlertPlain, AlertCancel, SheetPlain, SheetDestructive, SheetCancel };
    explicit PanelButton(Role role) : UIButton(CGRectZero, UIButtonType::Custom), role_(role) {
        bool sheetPlain = role == Role::SheetPlain;
        titleLabel()->setFont(UIFont::boldSystemFontOfSize(sheetPlain || role == Role::SheetDestructive ||
                                                                   role == Role::SheetCancel
                                                               ? 19
                                                               : 17));
        setTitleColorForState(sheetPlain ? UIColor::blackColor() : UIColor::whiteColor(), UIControlStateNormal);
        setTitleColorForState(UIColor::whiteColor(), UIControlStateHighlighted);
        // Dark text on the light button gets a light shadow below it; white text gets a dark
        // shadow above it.
        setTitleShadowColorForState(sheetPlain ? UIColor::colorWithWhiteAlpha(1, 0.6) : UIColor::colorWithWhiteAlpha(0, 0.5),
                                    UIControlStateNormal);
        titleLabel()->setShadowOffset(sheetPlain ? CGSizeMake(0, 1) : CGSizeMake(0, -1));
    }
    void drawRect(CGRect) override {
        CGContext* ctx = UIGraphicsGetCurrentContext();
        if (!ctx) return;
        CGRect b = CGRectInset(bounds(), 0.5, 0.5);
        UIColor top, bottom;
        switch (role_) {
            case Role::AlertPlain: top = UIColor::colorWithWhiteAlpha(1, 0.35); bottom = UIColor::colorWithWhiteAlpha(1, 0.12); break;
            case Role::AlertCancel: top = UIColor::colorWithWhiteAlpha(1, 0.18); bottom = UIColor::colorWithWhiteAlpha(0, 0.15); break;
            case Role::SheetPlain: top = UIColor::whiteColor(); bottom = UIColor::colorWithWhiteAlpha(0.86, 1); break;
            case Role::SheetDestructive: top = look::shade(look::kDestructive, 0.2); bottom = look::shade(look::kDestructive, -0.2); break;
            case Role::SheetCancel: top = UIColor::colorWithWhiteAlpha(0.35, 1); bottom = UIColor::colorWithWhiteAlpha(0.15, 1); break;
        }
        // Comes after the switch so that a pressed button looks the same in every role.
        if (isHighlighted()) {
            top = look::kSelectionTop;
            bottom = look::kSelectionBottom;
        }
        look::gradient(*ctx, b, top, bottom, 8);
        look::setStroke(*ctx, role_ == Role::SheetPlain ? UIColor::colorWithWhiteAlpha(0.3, 1)
                                                       : UIColor::colorWithWhiteAlpha(0, 0.45));
        ctx->setLineWidth(1);
        ctx->strokeRoundedRectInside(bounds(), 8);
    }

private:
    Role role_;
};

}  // namespace

// A panel kind that does not override this has no message. The static string gives the returned
// reference something that outlives the call.
const std::string& UIAlertPanel::panelMessage() const {
    static const std::string none;
    return none;
}

std::string UIAlertPanel::buttonTitleAtIndex(long index) const {
    return index >= 0 && index < numberOfButtons() ? buttons_[index] : std::string();
}

// The returned index is the button's position, which is also what taps and dismissals report. No
// button view is made here; that happens when layoutButtons next runs.
long UIAlertPanel::addButtonWithTitle(std::string title) {
    buttons_.push_back(std::move(title));
    return numberOfButtons() - 1;
}

// Refuses a panel that is already showing and a container that is not in a window. The delegate
// hears willPresent before anything is added to the container, and didPresent once the panel is in
// place.
bool UIAlertPanel::showIn(const std::shared_ptr<UIView>& container, CGRect frame) {
    ZR_DCHECK_MAIN_THREAD();
    if (visible_ || !container || !container->window()) return false;
    auto self = std::static_pointer_cast<UIAlertPanel>(sharedView());
    willPresent();
    setFrame(frame);
    // Has to follow setFrame, because the buttons are placed from the panel's bounds.
    layoutButtons(0);
    setNeedsDisplay();
    // The screen behind dims while the panel shows (all of the screen a window shows on).
    auto window = std::dynamic_pointer_cast<UIWindow>(container);
    dimming_ = UIView::create<PanelDimming>(window ? window->screenRectInWindow() : container->bounds());
    dimming_->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, isSheet() ? 0.35 : 0.45));
    dimming_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Added before the panel, so that the panel lies on top and gets its own touches first.
    container->addSubview(dimming_);
    container->addSubview(self);
    // The flag and the list are set before didPresent, so a delegate can already dismiss the panel
    // from that call.
    visible_ = true;
    openPanels().push_back(self);
    didPresent();
    return true;
}

// Gives the y at which the buttons start. An alert with a title of 22 and a message of 40 gives 16
// + 22 + 6 + 40 + 16 = 100. A sheet adds 20 to its title's height, or starts at 12 when it has no
// title.
CGFloat UIAlertPanel::textBlockHeight(CGFloat width) const {
    if (isSheet()) {
        CGFloat h = titleHeight(width - 2 * metrics::kActionSheetMargin);
        return h > 0 ? h + 2 * kGap + 4 : kGap + 4;
    }
    CGFloat inner = width - 2 * metrics::kAlertMargin;
    CGFloat h = 16 + titleHeight(inner);
    if (!panelMessage().empty()) h += 6 + messageHeight(inner);
    return h + 16;
}

CGFloat UIAlertPanel::titleHeight(CGFloat inner) const {
    if (title_.empty()) return 0;
    return measureText(title_, isSheet() ? kSheetTitleFont : kAlertTitleFont, CGSizeMake(inner, titleLimit_),
                       messageMode(titleLimit_))
        .height;
}

CGFloat UIAlertPanel::messageHeight(CGFloat inner) const {
    if (panelMessage().empty()) return 0;
    return measureText(panelMessage(), kAlertMessageFont, CGSizeMake(inner, messageLimit_), messageMode(messageLimit_))
        .height;
}

// Fits a showing panel to the current screen rectangle. The frame comes first because it resets
// the text limits, and the buttons are rebuilt because their positions depend on those limits and
// on the width.
void UIAlertPanel::placeOnScreen() {
    ZR_DCHECK_MAIN_THREAD();
    auto window = this->window();
    if (!visible_ || !window) return;
    const CGRect screen = window->screenRectInWindow();
    setFrame(frameOnScreen(screen));
    layoutButtons(0);
    setNeedsDisplay();
    if (dimming_) dimming_->setFrame(screen);
}

// Has to agree with the steps layoutButtons takes, or the last button would miss the panel's
// bottom edge. In an alert, one button adds 43 + 8 + 6 = 57, two side by side add 43 + 14 = 57,
// and three stacked add 3 * 51 + 6 = 159.
CGFloat UIAlertPanel::preferredHeight(CGFloat width) const {
    CGFloat h = textBlockHeight(width);
    long n = numberOfButtons();
    if (isSheet()) {
        h += n * (kSheetButtonHeight + kGap) + (cancelIndex_ >= 0 ? kGap : 0) + 8;
    } else if (n == 2) {
        h += kAlertButtonHeight + 14;
    } else {
        h += n * (kAlertButtonHeight + kGap) + 6;
    }
    return h;
}

// Throws away the old button views and builds new ones, so a view got earlier from
// buttonViewAtIndex is no longer part of the panel. The argument is not used.
void UIAlertPanel::layoutButtons(CGFloat) {
    for (auto& b : buttonViews_) b->removeFromSuperview();
    buttonViews_.clear();
    // The panel owns its buttons and the buttons own their actions, so a strong reference here
    // would form a cycle and keep the panel alive for good.
    std::weak_ptr<UIAlertPanel> weak = std::static_pointer_cast<UIAlertPanel>(sharedView());
    CGFloat w = bounds().size.width;
    CGFloat y = textBlockHeight(w);
    long n = numberOfButtons();
    bool sideBySide = !isSheet() && n == 2;
    for (long i = 0; i < n; ++i) {
        using Role = PanelButton::Role;
        // Cancel is tested first, so a button that is both cancel and destructive is drawn as
        // cancel.
        Role role = isSheet() ? (i == cancelIndex_ ? Role::SheetCancel
                                 : i == destructiveButtonIndexForDrawing() ? Role::SheetDestructive
                                                                          : Role::SheetPlain)
                              : (i == cancelIndex_ ? Role::AlertCancel : Role::AlertPlain);
        auto b = std::make_shared<PanelButton>(role);
        b->setTitleForState(buttons_[i], 0);
        b->setTag(i);
        CGRect r;
        if (sideBySide) {
            // With a width of 280 and a margin of 12, each button is (280 - 24 - 8) / 2 = 124
            // wide. The second starts at 12 + 132 = 144 and ends at 268, 12 short of the edge.
            CGFloat bw = (w - 2 * metrics::kAlertMargin - kGap) / 2;
            r = CGRectMake(metrics::kAlertMargin + i * (bw + kGap), y, bw, kAlertButtonHeight);
        } else if (isSheet()) {
            // Sets the cancel button apart from the one above it; preferredHeight counts the same
            // extra gap.
            if (i == cancelIndex_) y += kGap;
            r = CGRectMake(metrics::kActionSheetMargin, y, w - 2 * metrics::kActionSheetMargin, kSheetButtonHeight);
            y += kSheetButtonHeight + kGap;
        } else {
            r = CGRectMake(metrics::kAlertMargin, y, w - 2 * metrics::kAlertMargin, kAlertButtonHeight);
            y += kAlertButtonHeight + kGap;
        }
        b->setFrame(r);
        b->addTargetActionForControlEvents(
            platform::Target(weak), "buttonClicked",
            [weak, i](UIControl&, UIEvent*) {
                // The index is captured by value, so each button reports its own position. If the
                // panel is gone, the tap does nothing.
                if (auto self = weak.lock()) self->tapButtonAtIndex(i);
            },
            UIControlEventTouchUpInside);
        addSubview(b);
        buttonViews_.push_back(b);
    }
}

std::shared_ptr<UIButton> UIAlertPanel::buttonViewAtIndex(long index) const {
    return index >= 0 && index < static_cast<long>(buttonViews_.size()) ? buttonViews_[index] : nullptr;
}

std::vector<ShownText> UIAlertPanel::shownTexts() const {
    // The same places drawRect puts them.
    auto out = UIView::shownTexts();
    CGFloat w = bounds().size.width;
    if (isSheet()) {
        CGFloat inner = w - 2 * metrics::kActionSheetMargin;
        if (!title_.empty())
            out.push_back({title_, CGRectMake(metrics::kActionSheetMargin, kGap + 2, inner, titleHeight(inner))});
        return out;
    }
    CGFloat inner = w - 2 * metrics::kAlertMargin;
    // The same top margin as in textBlockHeight. Without a title the message starts at 16 + 6 =
    // 22.
    CGFloat y = 16;
    if (!title_.empty()) {
        CGFloat h = titleHeight(inner);
        out.push_back({title_, CGRectMake(metrics::kAlertMargin, y, inner, h)});
        y += h;
    }
    if (!panelMessage().empty())
        out.push_back({panelMessage(), CGRectMake(metrics::kAlertMargin, y + 6, inner, messageHeight(inner))});
    return out;
}

void UIAlertPanel::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = bounds();
    if (isSheet()) {
        look::gradient(*ctx, b, UIColor::colorWithRedGreenBlueAlpha(0.42, 0.46, 0.53, 0.97),
                       UIColor::colorWithRedGreenBlueAlpha(0.24, 0.27, 0.33, 0.98));
        look::setFill(*ctx, UIColor::colorWithWhiteAlpha(1, 0.35));
        ctx->fillRect(CGRectMake(0, 0, b.size.width, 1));
        if (!title_.empty()) {
            CGFloat inner = b.size.width - 2 * metrics::kActionSheetMargin;
            TextStyle style;
            style.font = kSheetTitleFont;
            style.color = UIColor::whiteColor();
            style.alignment = UITextAlignment::Center;
            style.shadowColor = UIColor::colorWithWhiteAlpha(0, 0.5);
            style.shadowOffset = CGSizeMake(0, -1);
            style.lineBreakMode = messageMode(titleLimit_);
            // Without a limit the whole panel height is offered, since the frame was then sized
            // for the full title.
            drawTextInRect(*ctx, title_,
                           CGRectMake(metrics::kActionSheetMargin, kGap + 2, inner,
                                      titleLimit_ > 0 ? titleLimit_ : b.size.height),
                           style);
        }
        return;
    }
    CGRect panel = CGRectInset(b, 1, 1);
    look::gradient(*ctx, panel, UIColor::colorWithRedGreenBlueAlpha(0.16, 0.24, 0.46, 0.95),
                   UIColor::colorWithRedGreenBlueAlpha(0.05, 0.10, 0.26, 0.95), 10);
    // A gloss over the top, then the white rim.
    ctx->saveGState();
    ctx->beginPath();
    ctx->addRoundedRect(panel, 10);
    // Keeps the gloss inside the panel's rounded corners. Restoring the state lifts the clip again
    // before the rim is stroked.
    cairo_clip(ctx->cairo());
    look::gradient(*ctx, CGRectMake(panel.origin.x, panel.origin.y, panel.size.width, 28),
                   UIColor::colorWithWhiteAlpha(1, 0.28), UIColor::colorWithWhiteAlpha(1, 0.06));
    ctx->restoreGState();
    look::setStroke(*ctx, UIColor::colorWithWhiteAlpha(1, 0.85));
    ctx->setLineWidth(2);
    ctx->strokeRoundedRectInside(b, 11);
    CGFloat inner = b.size.width - 2 * metrics::kAlertMargin;
    TextStyle style;
    style.color = UIColor::whiteColor();
    style.alignment = UITextAlignment::Center;
    style.shadowColor = UIColor::colorWithWhiteAlpha(0, 0.5);
    style.shadowOffset = CGSizeMake(0, -1);
    style.font = kAlertTitleFont;
    CGFloat y = 16;
    style.lineBreakMode = messageMode(titleLimit_);
    // The message is placed below the height the title really took when drawn; with no title y
    // stays at 16.
    if (!title_.empty())
        y += drawTextInRect(*ctx, title_,
                            CGRectMake(metrics::kAlertMargin, y, inner, titleLimit_ > 0 ? titleLimit_ : b.size.height),
                            style)
                 .height;
    if (!panelMessage().empty()) {
        style.font = kAlertMessageFont;
        style.lineBreakMode = messageMode(messageLimit_);
        drawTextInRect(
            *ctx, panelMessage(),
            CGRectMake(metrics::kAlertMargin, y + 6, inner, messageLimit_ > 0 ? messageLimit_ : b.size.height), style);
    }
}

// Acts as a tap on the button would: the delegate hears of the click first, then the panel goes.
// If the delegate dismisses the panel during the click, the dismissal here finds it no longer
// visible and returns, so nothing is reported twice.
bool UIAlertPanel::tapButtonAtIndex(long index) {
    if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
    // Dismissal drops the reference held by the open list, which may be the last one, so one is
    // held until this returns.
    auto keep = sharedView();
    clicked(index);
    dismissWithClickedButtonIndexAnimated(index, true);
    return true;
}

// A panel that is not showing is left alone and its delegate hears nothing. didDismiss comes last,
// when the panel is off the screen and out of the list, so the delegate can show it or another
// panel from there.
void UIAlertPanel::dismissWithClickedButtonIndexAnimated(long index, bool) {
    ZR_DCHECK_MAIN_THREAD();
    if (!visible_) return;
    auto keep = std::static_pointer_cast<UIAlertPanel>(sharedView());
    willDismiss(index);
    visible_ = false;
    removeFromSuperview();
    if (dimming_) dimming_->removeFromSuperview();
    dimming_.reset();
    std::erase(openPanels(), keep);
    didDismiss(index);
}

// Returns a copy, so a caller can dismiss panels while going through the result.
std::vector<std::shared_ptr<UIAlertPanel>> UIAlertPanel::showingPanels() {
    return openPanels();
}
std::shared_ptr<UIAlertView> UIAlertPanel::topAlertView() {
    return newest<UIAlertView>();
}
std::shared_ptr<UIActionSheet> UIAlertPanel::topActionSheet() {
    return newest<UIActionSheet>();
}

// Removes the panels without any delegate call. The copy keeps them alive after the list is
// cleared, until their views are taken down.
void UIAlertPanel::resetForTesting() {
    auto panels = openPanels();
    openPanels().clear();
    for (auto& p : panels) {
        p->visible_ = false;
        p->removeFromSuperview();
        if (p->dimming_) p->dimming_->removeFromSuperview();
        p->dimming_.reset();
    }
}

// --- Alert ---

UIAlertView::UIAlertView(std::string title, std::string message, std::weak_ptr<UIAlertViewDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : message_(std::move(message)), delegate_(std::move(delegate)) {
    title_ = std::move(title);
    // Cancel comes first: with a cancel title and two others the indices are 0, 1 and 2 and
    // firstOther_ is 1. Without a cancel title the others start at 0.
    if (cancelButtonTitle) cancelIndex_ = addButtonWithTitle(std::move(*cancelButtonTitle));
    for (auto& t : otherButtonTitles) {
        long i = addButtonWithTitle(std::move(t));
        if (firstOther_ < 0) firstOther_ = i;
    }
}

// Without a key window nothing is shown and the delegate is not called.
void UIAlertView::show() {
    auto window = UIWindow::keyWindow();
    if (!window) return;
    // On the screen, also when a screen has moved its window.
    showIn(window, frameOnScreen(window->screenRectInWindow()));
}

// Picks the height and sets the text limits as it goes. On a screen 480 high the room is 460; if
// the alert wants 600, of which the message is 400, the other parts need 200 and the message is
// limited to 260.
CGRect UIAlertView::frameOnScreen(CGRect b) {
    const CGFloat w = metrics::kAlertWidth;
    const CGFloat room = std::max<CGFloat>(0, b.size.height - 2 * kAlertScreenMargin);
    const CGFloat inner = w - 2 * metrics::kAlertMargin;
    // Limits from an earlier fit have to go first, because preferredHeight reads them and would
    // return a height that is already cut.
    messageLimit_ = titleLimit_ = 0;
    CGFloat h = preferredHeight(w);
    if (h > room && !message_.empty()) {
        // The message gives up its last lines (cut with an ellipsis) so that the buttons show;
        // at least one line of it stays.
        messageLimit_ = std::max(lineHeightOfFont(kAlertMessageFont), room - (h - messageHeight(inner)));
        h = preferredHeight(w);
    }
    if (h > room && !title_.empty()) {
        // Then the title does.
        titleLimit_ = std::max(lineHeightOfFont(kAlertTitleFont), room - (h - titleHeight(inner)));
        h = preferredHeight(w);
    }
    // Many buttons can still need more than the room after both cuts. The panel may then use the
    // margins too, but never more than the screen's height.
    h = std::min(b.size.height, h);
    // Centred.
    return CGRectMake(b.origin.x + std::round((b.size.width - w) / 2),
                      b.origin.y + std::round(std::max<CGFloat>(0, (b.size.height - h) / 2)), w, h);
}

void UIAlertView::willPresent() {
    if (auto d = delegate()) d->willPresentAlertView(*this);
}
void UIAlertView::didPresent() {
    if (auto d = delegate()) d->didPresentAlertView(*this);
}
// Called for a tap on a button. A dismissal requested directly skips it and reports only
// willDismiss and didDismiss.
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
    // Destructive comes first and cancel last, so with two other titles the indices are 0, then 1
    // and 2, then 3. Buttons are laid out in index order, which puts cancel at the bottom.
    if (destructiveButtonTitle) destructiveIndex_ = addButtonWithTitle(std::move(*destructiveButtonTitle));
    for (auto& t : otherButtonTitles) {
        long i = addButtonWithTitle(std::move(t));
        if (firstOther_ < 0) firstOther_ = i;
    }
    if (cancelButtonTitle) cancelIndex_ = addButtonWithTitle(std::move(*cancelButtonTitle));
}

// The view only serves to find the window; the sheet covers that window's screen width, whatever
// the view's own size.
bool UIActionSheet::showInView(const std::shared_ptr<UIView>& view) {
    if (!view) return false;
    auto window = view->window();
    if (!window) return false;
    // At the bottom of the screen, also when a screen has moved its window.
    return showIn(window, frameOnScreen(window->screenRectInWindow()));
}

// Takes the full width and rests on the bottom edge. On a screen 480 high, a sheet that wants 600
// with a title of 200 needs 400 for the rest, so the title is limited to 80.
CGRect UIActionSheet::frameOnScreen(CGRect b) {
    titleLimit_ = 0;
    CGFloat h = preferredHeight(b.size.width);
    if (h > b.size.height && !title_.empty()) {
        // The title gives up its last lines so that the buttons show.
        titleLimit_ = std::max(lineHeightOfFont(kSheetTitleFont),
                               b.size.height - (h - titleHeight(b.size.width - 2 * metrics::kActionSheetMargin)));
        h = preferredHeight(b.size.width);
    }
    h = std::min(b.size.height, h);
    return CGRectMake(b.origin.x, CGRectGetMaxY(b) - h, b.size.width, h);
}

bool UIActionSheet::showFromToolbar(const std::shared_ptr<UIToolbar>& toolbar) {
    return showInView(toolbar);
}

// The item has no influence on the place: the sheet rises from the bottom of the key window's
// screen. Without a key window the result is false.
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
