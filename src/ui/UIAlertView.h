// Alerts and action sheets.
//
// Button indices follow the platform:
//   alert: the cancel button (when given) is 0, the other buttons 1..n in
//          order; without a cancel button the others start at 0;
//   sheet: the destructive button (when given) is 0, then the others, then
//          the cancel button last.
// Buttons added later with addButtonWithTitle go after those.
//
// A user tap (tapButtonAtIndex, or a touch on the panel's button) calls
// clickedButtonAtIndex, then will-dismiss and did-dismiss with that index. A
// programmatic dismissWithClickedButtonIndexAnimated calls only will- and
// did-dismiss (any index, also -1). Both dismiss calls happen inside the
// call, animated or not.
//
// An alert's buttons are always on the screen: a message taller than the screen leaves room
// for is cut after its last line that fits, which ends with an ellipsis, and so is a title
// that is still too tall (in either orientation; the panel is placed again when the device
// turns). A sheet's title is cut the same way.
//
// While showing, a panel sits in its window, is listed by
// UIAlertPanel::showingPanels() (which keeps it alive, as the platform does)
// and `isVisible()` is YES. An action sheet shown in a view that is not in a
// window does not show (showInView returns NO) instead of appearing nowhere.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/UIButton.h"
#include "ui/UIView.h"

namespace zr::ui {

class UIAlertView;
class UIActionSheet;
class UIToolbar;
class UIBarButtonItem;

// What alerts and sheets share: titles, indices, showing, tapping, dismissing.
class UIAlertPanel : public UIView {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
    // "" for an index out of range.
    std::string buttonTitleAtIndex(long index) const;
    long addButtonWithTitle(std::string title);
    long cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(long i) { cancelIndex_ = i >= 0 && i < numberOfButtons() ? i : -1; }
    bool isVisible() const { return visible_; }

    // A user tap on a button; NO (and no calls) when not showing or out of range.
    bool tapButtonAtIndex(long index);
    void dismissWithClickedButtonIndexAnimated(long index, bool animated);

    // What is showing now, oldest first.
    static std::vector<std::shared_ptr<UIAlertPanel>> showingPanels();
    // The newest showing alert / sheet, or null.
    static std::shared_ptr<UIAlertView> topAlertView();
    static std::shared_ptr<UIActionSheet> topActionSheet();
    // Drops every panel (between tests).
    static void resetForTesting();
    // The button view of an index while showing (taps go through it), or null.
    std::shared_ptr<UIButton> buttonViewAtIndex(long index) const;
    // The panel, its title and message; the buttons are subviews.
    void drawRect(CGRect rect) override;
    /// The title and message it draws (the buttons are subviews).
    std::vector<ShownText> shownTexts() const override;
    /// Places the showing panel on its window's screen again, for the screen's size now (the
    /// window calls it when the device turns): the buttons always stay on the screen.
    void placeOnScreen();

protected:
    UIAlertPanel() = default;
    // Shows in `container` (a window or a view in one); NO when there is none.
    bool showIn(const std::shared_ptr<UIView>& container, CGRect frame);
    virtual void willPresent() {}
    virtual void didPresent() {}
    virtual void clicked(long index) = 0;
    virtual void willDismiss(long index) = 0;
    virtual void didDismiss(long index) = 0;
    virtual bool isSheet() const = 0;
    virtual const std::string& panelMessage() const;
    virtual long destructiveButtonIndexForDrawing() const { return -1; }
    // Its frame on a screen of `screen` (window coordinates); it may bound the message.
    virtual CGRect frameOnScreen(CGRect screen) = 0;
    // The height the title, message and buttons take at `width`.
    CGFloat preferredHeight(CGFloat width) const;
    CGFloat textBlockHeight(CGFloat width) const;
    // The heights the title and the message take at the inner width, within titleLimit_ and
    // messageLimit_ when they are set.
    CGFloat titleHeight(CGFloat inner) const;
    CGFloat messageHeight(CGFloat inner) const;

    std::string title_;
    std::vector<std::string> buttons_;
    long cancelIndex_ = -1;
    // At most these heights for the message and the title (the last line then ends with an
    // ellipsis); 0: any.
    CGFloat messageLimit_ = 0, titleLimit_ = 0;

private:
    void layoutButtons(CGFloat top);

    bool visible_ = false;
    std::vector<std::shared_ptr<UIButton>> buttonViews_;
    std::shared_ptr<UIView> dimming_;
};

class UIAlertViewDelegate {
public:
    virtual ~UIAlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(UIAlertView& alert, long index) { (void)alert, (void)index; }
    virtual void willPresentAlertView(UIAlertView& alert) { (void)alert; }
    virtual void didPresentAlertView(UIAlertView& alert) { (void)alert; }
    virtual void alertViewWillDismissWithButtonIndex(UIAlertView& alert, long index) { (void)alert, (void)index; }
    virtual void alertViewDidDismissWithButtonIndex(UIAlertView& alert, long index) { (void)alert, (void)index; }
};

class UIAlertView : public UIAlertPanel {
public:
    UIAlertView(std::string title, std::string message, std::weak_ptr<UIAlertViewDelegate> delegate,
                std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles);

    const std::string& message() const { return message_; }
    void setMessage(std::string m) { message_ = std::move(m); }
    std::shared_ptr<UIAlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIAlertViewDelegate> d) { delegate_ = std::move(d); }
    // -1 when there are no other buttons.
    long firstOtherButtonIndex() const { return firstOther_; }
    // In the key window; does nothing when already showing or without one.
    void show();

protected:
    void willPresent() override;
    void didPresent() override;
    void clicked(long index) override;
    void willDismiss(long index) override;
    void didDismiss(long index) override;
    bool isSheet() const override { return false; }
    const std::string& panelMessage() const override { return message_; }
    // Centred; a message too long for the screen is cut so that the buttons show.
    CGRect frameOnScreen(CGRect screen) override;

private:
    std::string message_;
    std::weak_ptr<UIAlertViewDelegate> delegate_;
    long firstOther_ = -1;
};

class UIActionSheetDelegate {
public:
    virtual ~UIActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(UIActionSheet& sheet, long index) { (void)sheet, (void)index; }
    virtual void willPresentActionSheet(UIActionSheet& sheet) { (void)sheet; }
    virtual void didPresentActionSheet(UIActionSheet& sheet) { (void)sheet; }
    virtual void actionSheetWillDismissWithButtonIndex(UIActionSheet& sheet, long index) { (void)sheet, (void)index; }
    virtual void actionSheetDidDismissWithButtonIndex(UIActionSheet& sheet, long index) { (void)sheet, (void)index; }
};

enum class UIActionSheetStyle { Automatic = -1, Default = 0, BlackTranslucent = 2, BlackOpaque = 1 };

class UIActionSheet : public UIAlertPanel {
public:
    UIActionSheet(std::string title, std::weak_ptr<UIActionSheetDelegate> delegate,
                  std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
                  std::vector<std::string> otherButtonTitles);

    std::shared_ptr<UIActionSheetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIActionSheetDelegate> d) { delegate_ = std::move(d); }
    long destructiveButtonIndex() const { return destructiveIndex_; }
    long firstOtherButtonIndex() const { return firstOther_; }
    UIActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(UIActionSheetStyle s) { style_ = s; }

    // NO (nothing shows) when `view` is not in a window.
    bool showInView(const std::shared_ptr<UIView>& view);
    bool showFromToolbar(const std::shared_ptr<UIToolbar>& toolbar);
    // In the key window.
    bool showFromBarButtonItemAnimated(const std::shared_ptr<UIBarButtonItem>& item, bool animated);

protected:
    void willPresent() override;
    void didPresent() override;
    void clicked(long index) override;
    void willDismiss(long index) override;
    void didDismiss(long index) override;
    bool isSheet() const override { return true; }
    long destructiveButtonIndexForDrawing() const override { return destructiveIndex_; }
    CGRect frameOnScreen(CGRect screen) override;

private:
    std::weak_ptr<UIActionSheetDelegate> delegate_;
    long destructiveIndex_ = -1;
    long firstOther_ = -1;
    UIActionSheetStyle style_ = UIActionSheetStyle::Automatic;
};

}  // namespace zr::ui
