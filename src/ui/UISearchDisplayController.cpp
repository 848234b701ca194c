#include "ui/UISearchDisplayController.h"

namespace zr::ui {

void UISearchBar::setScopeButtonTitles(std::vector<std::string> s) {
    scopes_ = std::move(s);
    if (selectedScope_ >= static_cast<long>(scopes_.size())) selectedScope_ = 0;
}

void UISearchBar::setSelectedScopeButtonIndex(long i) {
    if (i >= 0 && i < static_cast<long>(scopes_.size())) selectedScope_ = i;
}

void UISearchBar::simulateBeginEditing() {
    if (auto d = display_.lock()) d->setActiveAnimated(true, true);
    if (auto d = delegate()) d->searchBarTextDidBeginEditing(*this);
}

void UISearchBar::simulateTextChange(std::string text) {
    text_ = std::move(text);
    if (auto d = delegate()) d->searchBarTextDidChange(*this, text_);
    if (auto d = display_.lock()) d->textDidChange();
}

void UISearchBar::simulateScopeSelection(long index) {
    if (index < 0 || index >= static_cast<long>(scopes_.size()) || index == selectedScope_) return;
    selectedScope_ = index;
    if (auto d = delegate()) d->searchBarSelectedScopeButtonIndexDidChange(*this, index);
    if (auto d = display_.lock()) d->scopeDidChange();
}

void UISearchBar::simulateSearchButton() {
    if (auto d = delegate()) d->searchBarSearchButtonClicked(*this);
}

void UISearchBar::simulateCancel() {
    if (auto d = delegate()) d->searchBarCancelButtonClicked(*this);
    if (auto d = display_.lock()) d->setActiveAnimated(false, true);
    if (auto d = delegate()) d->searchBarTextDidEndEditing(*this);
}

std::shared_ptr<UISearchDisplayController> UISearchDisplayController::initWithSearchBarContentsController(
    const std::shared_ptr<UISearchBar>& bar, const std::shared_ptr<UIViewController>& contents) {
    auto c = std::shared_ptr<UISearchDisplayController>(new UISearchDisplayController());
    c->bar_ = bar ? bar : UIView::create<UISearchBar>();
    c->bar_->display_ = c;
    c->contents_ = contents;
    return c;
}

std::shared_ptr<UITableView> UISearchDisplayController::searchResultsTableView() {
    if (!results_) {
        results_ = UIView::create<UITableView>(UIScreen::mainScreen().applicationFrame());
        results_->setDataSource(resultsDataSource_);
        results_->setDelegate(resultsDelegate_);
        results_->setHidden(true);
    }
    return results_;
}

void UISearchDisplayController::setSearchResultsDataSource(std::weak_ptr<UITableViewDataSource> d) {
    resultsDataSource_ = d;
    if (results_) results_->setDataSource(std::move(d));
}

void UISearchDisplayController::setSearchResultsDelegate(std::weak_ptr<UITableViewDelegate> d) {
    resultsDelegate_ = d;
    if (results_) results_->setDelegate(std::move(d));
}

void UISearchDisplayController::setActiveAnimated(bool active, bool) {
    if (active == active_) return;
    auto d = delegate();
    if (active) {
        if (d) d->searchDisplayControllerWillBeginSearch(*this);
        active_ = true;
        bar_->setShowsCancelButton(true);
        if (d) d->searchDisplayControllerDidBeginSearch(*this);
    } else {
        if (d) d->searchDisplayControllerWillEndSearch(*this);
        active_ = false;
        bar_->text_.clear();
        bar_->setShowsCancelButton(false);
        if (d) d->searchDisplayControllerDidEndSearch(*this);
    }
    updateResultsTable();
}

bool UISearchDisplayController::isResultsTableVisible() const {
    return results_ && !results_->isHidden() && results_->superview() != nullptr;
}

void UISearchDisplayController::updateResultsTable() {
    auto table = searchResultsTableView();
    bool show = active_ && !bar_->text().empty();
    auto contents = contents_.lock();
    if (show && contents) {
        auto v = contents->view();
        if (table->superview() != v) {
            table->setFrame(v->bounds());
            v->addSubview(table);
        }
        table->setHidden(false);
    } else {
        table->setHidden(true);
        table->removeFromSuperview();
    }
}

void UISearchDisplayController::textDidChange() {
    if (!active_) return;
    updateResultsTable();
    auto d = delegate();
    if (!d || d->searchDisplayControllerShouldReloadTableForSearchString(*this, bar_->text())) {
        searchResultsTableView()->reloadData();
    }
}

void UISearchDisplayController::scopeDidChange() {
    if (!active_) return;
    auto d = delegate();
    if (!d || d->searchDisplayControllerShouldReloadTableForSearchScope(*this, bar_->selectedScopeButtonIndex())) {
        searchResultsTableView()->reloadData();
    }
}

}  // namespace zr::ui
