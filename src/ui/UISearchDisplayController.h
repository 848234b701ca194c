// A search bar and the search display controller that shows its results in
// a separate table over a contents controller.
//
// Headless stand-in: the bar holds text, scope titles and the selected scope;
// a test (or the simulator) types with simulateTextChange, picks a scope with
// simulateScopeSelection and ends with simulateCancel. The bar tells its
// delegate and its display controller. While the display controller is
// active, a text change asks its delegate
// searchDisplayControllerShouldReloadTableForSearchString (default YES) and a
// scope change ...ShouldReloadTableForSearchScope; on YES the results table
// reloads. The results table shows (in the contents controller's view) while
// active with non-empty text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Utf16.h"
#include "ui/UITableView.h"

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

class UISearchBar : public UIView {
public:
    explicit UISearchBar(CGRect frame = CGRectMake(0, 0, 320, 44)) : UIView(frame) {}
    // The bar, its rounded field with the text or placeholder, the Cancel
    // button and the scope buttons when they show.
    void drawRect(CGRect rect) override;
    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle s) { barStyle_ = s; }
    const std::optional<UIColor>& tintColor() const { return tintColor_; }
    void setTintColor(std::optional<UIColor> c) { tintColor_ = c; }

    const std::string& text() const { return text_; }
    // Programmatic: no delegate calls.
    void setText(std::string t) { text_ = std::move(t); }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) { placeholder_ = std::move(p); }
    const std::vector<std::string>& scopeButtonTitles() const { return scopes_; }
    void setScopeButtonTitles(std::vector<std::string> s);
    long selectedScopeButtonIndex() const { return selectedScope_; }
    void setSelectedScopeButtonIndex(long i);
    bool showsScopeBar() const { return showsScopeBar_; }
    void setShowsScopeBar(bool s) { showsScopeBar_ = s; }
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool s) { showsCancel_ = s; }
    std::shared_ptr<UISearchBarDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UISearchBarDelegate> d) { delegate_ = std::move(d); }

    // --- What the user does ---
    void simulateBeginEditing();
    void simulateTextChange(std::string text);
    void simulateScopeSelection(long index);
    void simulateSearchButton();
    void simulateCancel();

private:
    friend class UISearchDisplayController;
    std::string text_, placeholder_;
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

    std::shared_ptr<UISearchBar> bar_;
    std::weak_ptr<UIViewController> contents_;
    std::shared_ptr<UITableView> results_;
    std::weak_ptr<UITableViewDataSource> resultsDataSource_;
    std::weak_ptr<UITableViewDelegate> resultsDelegate_;
    std::weak_ptr<UISearchDisplayDelegate> delegate_;
    bool active_ = false;
};

}  // namespace zr::ui
