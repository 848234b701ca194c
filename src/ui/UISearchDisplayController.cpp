#include "ui/UISearchDisplayController.h"
#include "ui/ControlDrawing.h"
#include "ui/Metrics.h"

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

void UISearchBar::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = bounds();
    UIColor top = tintColor_ ? look::shade(*tintColor_, 0.3) : (barStyle_ == UIBarStyle::Default ? look::kBarTop : look::kBlackBarTop);
    UIColor bottom = tintColor_ ? *tintColor_ : (barStyle_ == UIBarStyle::Default ? look::kBarBottom : look::kBlackBarBottom);
    look::drawBarBackground(*ctx, b, look::shade(top, 0.25), look::shade(bottom, 0.25), false);
    CGFloat barH = std::min(b.size.height, metrics::kSearchBarHeight);
    CGFloat cancelW = showsCancel_ ? 66 : 0;
    CGRect field = CGRectMake(7, (barH - 31) / 2, b.size.width - 14 - cancelW, 31);
    look::setFill(*ctx, UIColor::whiteColor());
    ctx->fillRoundedRect(field, 15.5);
    look::setStroke(*ctx, look::shade(bottom, -0.3));
    ctx->setLineWidth(1);
    ctx->strokeRoundedRectInside(field, 15.5);
    // A magnifying glass.
    CGRect lens = CGRectMake(field.origin.x + 9, CGRectGetMidY(field) - 7, 10, 10);
    look::setStroke(*ctx, look::kSecondaryText);
    ctx->setLineWidth(2);
    ctx->strokeEllipseInRect(lens);
    ctx->strokeLine({CGRectGetMaxX(lens) - 1, CGRectGetMaxY(lens) - 1}, {CGRectGetMaxX(lens) + 4, CGRectGetMaxY(lens) + 4});
    CGRect textRect = CGRectMake(field.origin.x + 26, field.origin.y, field.size.width - 34, field.size.height);
    if (text_.empty()) look::drawTextLine(*ctx, placeholder_, textRect, UIFont::systemFontOfSize(14), look::kPlaceholder, UITextAlignment::Left);
    else look::drawTextLine(*ctx, text_, textRect, UIFont::systemFontOfSize(14), UIColor::blackColor(), UITextAlignment::Left);
    if (showsCancel_) {
        CGRect cancel = CGRectMake(b.size.width - cancelW, (barH - 30) / 2, cancelW - 6, 30);
        look::drawBarButton(*ctx, cancel, look::shade(bottom, -0.05), false, false);
        look::drawTextLine(*ctx, "Cancel", cancel, UIFont::boldSystemFontOfSize(12), UIColor::whiteColor());
    }
    if (showsScopeBar_ && !scopes_.empty() && b.size.height >= barH + 30) {
        CGFloat w = (b.size.width - 20) / static_cast<CGFloat>(scopes_.size());
        for (std::size_t i = 0; i < scopes_.size(); ++i) {
            CGRect r = CGRectMake(10 + w * static_cast<CGFloat>(i), barH + 1, w, 29);
            bool selected = static_cast<long>(i) == selectedScope_;
            look::gradient(*ctx, r, look::shade(bottom, selected ? -0.3 : 0.2), look::shade(bottom, selected ? -0.1 : 0));
            look::drawTextLine(*ctx, scopes_[i], r, UIFont::boldSystemFontOfSize(12), UIColor::whiteColor());
        }
    }
}

}  // namespace zr::ui
