// A search bar and the search display controller that shows its results in
// a separate table over a contents controller.
//
// The bar is a text input as a text field is: a tap on its field asks
// `searchBarShouldBeginEditing` and makes it first responder (the display
// controller's search begins, `searchBarTextDidBeginEditing` follows and the
// window shows the keyboard); typed text and Backspace, from the hardware
// keyboard or the drawn one, are offered to
// `searchBarShouldChangeTextInRangeReplacementText` (UTF-16 ranges) and, when
// allowed, applied and told with `searchBarTextDidChange`; Return is the
// search button (`searchBarSearchButtonClicked`, then the keyboard goes while
// the results stay); a tap on Cancel tells `searchBarCancelButtonClicked`,
// ends the search and the editing; a tap on a scope button selects it. The
// simulate... calls take the same paths (out of a window or hidden, the
// editing begins and ends without a first responder). While the display controller is
// active, a text change asks its delegate
// searchDisplayControllerShouldReloadTableForSearchString (default YES) and a
// scope change ...ShouldReloadTableForSearchScope; on YES the results table
// reloads. The results table shows (in the contents controller's view) while
// active with non-empty text. While active, the scroll view the bar lies in (the contents'
// table whose header it is) does not scroll, so the field, its scopes and Cancel stay on the
// screen until the search ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Utf16.h"
#include "ui/ControlDrawing.h"
#include "ui/UITableView.h"
#include "ui/UITextInput.h"

namespace zr::ui {

class UISearchBar;
class UISearchDisplayController;

class UISearchBarDelegate {
public:
    virtual ~UISearchBarDelegate() = default;
    virtual void searchBarTextDidBeginEditing(UISearchBar& bar) { (void)bar; }
    virtual void searchBarTextDidEndEditing(UISearchBar& bar) { (void)bar; }
    virtual void searchBarTextDidChange(UISearchBar& bar, const std::string& text) { (void)bar, (void)text; }
    virtual void searchBarSearchButtonClicked(UISearchBar& bar) { (void)bar; }
    virtual void searchBarCancelButtonClicked(UISearchBar& bar) { (void)bar; }
    virtual void searchBarSelectedScopeButtonIndexDidChange(UISearchBar& bar, long index) { (void)bar, (void)index; }
    virtual bool searchBarShouldBeginEditing(UISearchBar& bar) {
        (void)bar;
        return true;
    }
    virtual bool searchBarShouldEndEditing(UISearchBar& bar) {
        (void)bar;
        return true;
    }
    virtual void searchBarBookmarkButtonClicked(UISearchBar& bar) { (void)bar; }
    virtual void searchBarResultsListButtonClicked(UISearchBar& bar) { (void)bar; }
    // Asked before the typed change (range in UTF-16 units) is applied; NO keeps the text.
    virtual bool searchBarShouldChangeTextInRangeReplacementText(UISearchBar& bar, platform::Range range,
                                                                 const std::string& text) {
        (void)bar, (void)range, (void)text;
        return true;
    }
};

class UISearchBar : public UIView, public TextEditingSimulator {
public:
    explicit UISearchBar(CGRect frame = CGRectMake(0, 0, 320, 44));
    // The bar, its rounded field with the text or placeholder (and the caret while it is
    // edited as first responder), the Cancel button and the scope buttons when they show.
    void drawRect(CGRect rect) override;
    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle s) { barStyle_ = s; }
    const std::optional<UIColor>& tintColor() const { return tintColor_; }
    void setTintColor(std::optional<UIColor> c) { tintColor_ = c; }

    using TextEditingSimulator::text;
    // Programmatic: no delegate calls.
    void setText(std::string t) { assignText(std::move(t)); }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) {
        placeholder_ = std::move(p);
        setNeedsDisplay();
    }
    const std::vector<std::string>& scopeButtonTitles() const { return scopes_; }
    void setScopeButtonTitles(std::vector<std::string> s);
    long selectedScopeButtonIndex() const { return selectedScope_; }
    void setSelectedScopeButtonIndex(long i);
    bool showsScopeBar() const { return showsScopeBar_; }
    void setShowsScopeBar(bool s) {
        showsScopeBar_ = s;
        setNeedsDisplay();
    }
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool s) {
        showsCancel_ = s;
        setNeedsDisplay();
    }
    std::shared_ptr<UISearchBarDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UISearchBarDelegate> d) { delegate_ = std::move(d); }

    bool isEditing() const { return editing_; }

    // --- Where its parts are, in its own coordinates ---
    CGRect fieldRect() const;
    // Where the text or the placeholder is drawn inside the field.
    CGRect textRect() const;
    // Zero while Cancel does not show.
    CGRect cancelButtonRect() const;
    // Zero while the scope bar does not show.
    CGRect scopeButtonRect(std::size_t index) const;

    // --- The first responder ---
    bool canBecomeFirstResponder() const override { return !isHidden(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isTextInput() const override { return true; }
    // The field's text (or its placeholder while empty), Cancel and the scope titles while they show.
    std::vector<ShownText> shownTexts() const override;
    // A tap on Cancel, on a scope button, or on the field (which begins editing).
    void touchesEndedWithEvent(const UITouchSet& touches, UIEvent* event) override;
    // The search button.
    bool pressReturn() override;

    // --- What the user does ---
    void simulateBeginEditing();
    // The whole text replaced by one user edit; nothing while the bar is not being edited.
    void simulateTextChange(std::string text);
    void simulateScopeSelection(long index);
    void simulateSearchButton();
    void simulateCancel();

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    bool acceptsUserInput() const override { return editing_; }
    bool isSingleLine() const override { return true; }
    bool shouldChange(platform::Range range, const std::string& replacement) override;
    void didChange() override;
    void textStorageDidChange() override { followCaret(); }
    // The caret moves, and the text with it where it is wider than the field.
    void didChangeSelection() override { followCaret(); }

private:
    /// The text being edited, moved along to show its caret (and where it was moved kept).
    look::EditedLine editedLine() const;
    void followCaret();
    friend class UISearchDisplayController;
    // The editing's start and end, with or without the window's first responder.
    void beganEditing();
    void endEditing();

    std::string placeholder_;
    bool editing_ = false;
    /// How far the text being edited is moved left (kept from one caret move to the next).
    mutable CGFloat editScroll_ = 0;
    std::vector<std::string> scopes_;
    long selectedScope_ = 0;
    bool showsScopeBar_ = false, showsCancel_ = false;
    UIBarStyle barStyle_ = UIBarStyle::Default;
    std::optional<UIColor> tintColor_;
    std::weak_ptr<UISearchBarDelegate> delegate_;
    std::weak_ptr<UISearchDisplayController> display_;
};

class UISearchDisplayDelegate {
public:
    virtual ~UISearchDisplayDelegate() = default;
    virtual void searchDisplayControllerWillBeginSearch(UISearchDisplayController& c) { (void)c; }
    virtual void searchDisplayControllerDidBeginSearch(UISearchDisplayController& c) { (void)c; }
    virtual void searchDisplayControllerWillEndSearch(UISearchDisplayController& c) { (void)c; }
    virtual void searchDisplayControllerDidEndSearch(UISearchDisplayController& c) { (void)c; }
    virtual bool searchDisplayControllerShouldReloadTableForSearchString(UISearchDisplayController& c,
                                                                         const std::string& s) {
        (void)c, (void)s;
        return true;
    }
    virtual bool searchDisplayControllerShouldReloadTableForSearchScope(UISearchDisplayController& c, long scope) {
        (void)c, (void)scope;
        return true;
    }
};

class UISearchDisplayController : public std::enable_shared_from_this<UISearchDisplayController> {
public:
    // Use create: the bar refers back to the controller once it is shared.
    static std::shared_ptr<UISearchDisplayController> initWithSearchBarContentsController(
        const std::shared_ptr<UISearchBar>& bar, const std::shared_ptr<UIViewController>& contents);

    std::shared_ptr<UISearchBar> searchBar() const { return bar_; }
    std::shared_ptr<UIViewController> searchContentsController() const { return contents_.lock(); }
    std::shared_ptr<UITableView> searchResultsTableView();
    void setSearchResultsDataSource(std::weak_ptr<UITableViewDataSource> d);
    void setSearchResultsDelegate(std::weak_ptr<UITableViewDelegate> d);
    std::shared_ptr<UISearchDisplayDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UISearchDisplayDelegate> d) { delegate_ = std::move(d); }

    bool isActive() const { return active_; }
    void setActiveAnimated(bool active, bool animated);
    bool isResultsTableVisible() const;

private:
    friend class UISearchBar;
    void textDidChange();
    void scopeDidChange();
    void updateResultsTable();
    /// While searching, the scroll view the bar lies in (the contents' table) does not scroll.
    void holdBarInPlace(bool hold);

    std::shared_ptr<UISearchBar> bar_;
    std::weak_ptr<UIViewController> contents_;
    std::shared_ptr<UITableView> results_;
    std::weak_ptr<UITableViewDataSource> resultsDataSource_;
    std::weak_ptr<UITableViewDelegate> resultsDelegate_;
    std::weak_ptr<UISearchDisplayDelegate> delegate_;
    bool active_ = false;
    std::weak_ptr<UIScrollView> heldScroll_;
    bool heldScrollWasEnabled_ = true;
};

}  // namespace zr::ui
