/*
 * Draws and runs a search bar, and a controller that shows a results table while a search is
 * active. Taps and key input reach the bar, which asks or tells its delegate first and then, in
 * most cases, the controller it is linked to. The controller turns the search on and off, holds
 * the enclosing scroll view still meanwhile, and shows the table only while the search is active
 * and the text is not empty. The controller owns the bar, while the bar refers back to it weakly,
 * so callers must keep the controller alive.
 */
#include "ui/UISearchDisplayController.h"
#include "ui/ControlDrawing.h"
#include "ui/Metrics.h"
#include "ui/UITouch.h"

namespace zr::ui {

namespace {

// Width taken from the field when Cancel shows; the button itself is 6 narrower, which leaves a
// margin at the right edge.
constexpr CGFloat kCancelWidth = 66;
constexpr CGFloat kScopeHeight = 29;
// Shared by the caret layout and the drawing: with two different fonts the caret would drift away
// from the glyphs.
const UIFont kFieldFont = UIFont::systemFontOfSize(14);

}  // namespace

UISearchBar::UISearchBar(CGRect frame) : UIView(frame) {
    setReturnKeyType(UIReturnKeyType::Search);
    setAutocapitalizationType(UITextAutocapitalizationType::None);
}

// --- Its parts ---

CGRect UISearchBar::fieldRect() const {
    // The bar proper is at most kSearchBarHeight high; a taller view leaves the rest for the scope
    // row. In a view 320 wide with Cancel showing, the field is 320 - 14 - 66 = 240 wide, from x 7
    // to 247, and the button starts at 254.
    const CGRect b = bounds();
    const CGFloat barH = std::min(b.size.height, metrics::kSearchBarHeight);
    const CGFloat cancelW = showsCancel_ ? kCancelWidth : 0;
    return CGRectMake(7, (barH - 31) / 2, b.size.width - 14 - cancelW, 31);
}

// Leaves 26 on the left for the magnifying glass and 8 on the right for the round end: a field 240
// wide at x 7 gives text 206 wide at x 33.
CGRect UISearchBar::textRect() const {
    const CGRect field = fieldRect();
    return CGRectMake(field.origin.x + 26, field.origin.y, field.size.width - 34, field.size.height);
}

// Lays out the text around the end of the selection, starting from the last scroll, and stores the
// new scroll although the method is const. Each call therefore depends on the one before, which
// keeps the visible part steady as the caret moves.
look::EditedLine UISearchBar::editedLine() const {
    const auto line = look::layOutEditedLine(text(), selectedRange().end(), textRect(), kFieldFont,
                                             UITextAlignment::Left, editScroll_);
    editScroll_ = line.scroll;
    return line;
}

// Calls editedLine only for its effect on editScroll_. Without editing or without text the scroll
// goes back to 0, so the next layout starts at the beginning of the text.
void UISearchBar::followCaret() {
    if (editing_ && !text().empty())
        editedLine();
    else
        editScroll_ = 0;
    setNeedsDisplay();
}

CGRect UISearchBar::cancelButtonRect() const {
    if (!showsCancel_) return CGRectZero;
    const CGRect b = bounds();
    const CGFloat barH = std::min(b.size.height, metrics::kSearchBarHeight);
    return CGRectMake(b.size.width - kCancelWidth, (barH - 30) / 2, kCancelWidth - 6, 30);
}

// Returns an empty rectangle when the scope bar is off, the index is out of range, or the view is
// too low for the row (barH + 30); callers test for that instead of repeating the conditions. With
// three titles in a width of 320, each is (320 - 20) / 3 = 100 wide, and index 1 starts at x 110.
CGRect UISearchBar::scopeButtonRect(std::size_t index) const {
    const CGRect b = bounds();
    const CGFloat barH = std::min(b.size.height, metrics::kSearchBarHeight);
    if (!showsScopeBar_ || index >= scopes_.size() || b.size.height < barH + kScopeHeight + 1) return CGRectZero;
    const CGFloat w = (b.size.width - 20) / static_cast<CGFloat>(scopes_.size());
    return CGRectMake(10 + w * static_cast<CGFloat>(index), barH + 1, w, kScopeHeight);
}

std::vector<ShownText> UISearchBar::shownTexts() const {
    auto out = UIView::shownTexts();
    std::vector<ShownText> own;
    // Being edited, a text wider than the field shows only the part around the caret.
    const std::string shown = text().empty() ? placeholder_ : editing_ ? editedLine().shown : text();
    if (!shown.empty()) own.push_back({shown, textRect()});
    if (showsCancel_) own.push_back({"Cancel", cancelButtonRect()});
    for (std::size_t i = 0; i < scopes_.size(); ++i) {
        const CGRect r = scopeButtonRect(i);
        if (r.size.width > 0) own.push_back({scopes_[i], r});
    }
    // The bar's own texts go ahead of those that UIView gathered.
    out.insert(out.begin(), own.begin(), own.end());
    return out;
}

void UISearchBar::setScopeButtonTitles(std::vector<std::string> s) {
    scopes_ = std::move(s);
    // A selection past the end of the new list falls back to 0, also when the list is empty; the
    // delegate is not told.
    if (selectedScope_ >= static_cast<long>(scopes_.size())) selectedScope_ = 0;
}

// Ignores an index out of range and calls neither delegate nor controller, unlike
// simulateScopeSelection.
void UISearchBar::setSelectedScopeButtonIndex(long i) {
    if (i >= 0 && i < static_cast<long>(scopes_.size())) selectedScope_ = i;
}

// --- Editing ---

bool UISearchBar::becomeFirstResponder() {
    // Already editing as first responder counts as success, and the delegate is not asked a second
    // time.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !window()) return false;
    if (auto d = delegate(); d && !d->searchBarShouldBeginEditing(*this)) return false;
    return UIView::becomeFirstResponder();
}

bool UISearchBar::resignFirstResponder() {
    // The delegate can refuse only when there is something to resign; otherwise the call goes
    // straight to UIView.
    if (!isFirstResponder()) return UIView::resignFirstResponder();
    if (auto d = delegate(); d && !d->searchBarShouldEndEditing(*this)) return false;
    return UIView::resignFirstResponder();
}

void UISearchBar::didBecomeFirstResponder() { beganEditing(); }

void UISearchBar::didResignFirstResponder() {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    // Cleared before followCaret, which then resets the scroll, and before the delegate hears of
    // the end.
    editing_ = false;
    followCaret();
    if (auto d = delegate()) d->searchBarTextDidEndEditing(*this);
}

// Shared start of editing, with or without a first responder. editing_ must be set before
// followCaret, which looks at it, and the caret goes to the end of the text. The controller
// becomes active before the delegate hears that editing began, so its begin-search callbacks come
// first.
void UISearchBar::beganEditing() {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    editing_ = true;
    editScroll_ = 0;
    setSelectedRange({textLength(), 0});
    followCaret();
    if (auto d = display_.lock()) d->setActiveAnimated(true, true);
    if (auto d = delegate()) d->searchBarTextDidBeginEditing(*this);
}

// A first responder resigns, and resignFirstResponder asks the delegate; editing without one asks
// here instead. If neither holds, nothing happens.
void UISearchBar::endEditing() {
    if (isFirstResponder()) {
        resignFirstResponder();
    } else if (editing_) {
        // Edited without a first responder: nothing to resign, the same calls.
        if (auto d = delegate(); d && !d->searchBarShouldEndEditing(*this)) return;
        didResignFirstResponder();
    }
}

bool UISearchBar::shouldChange(platform::Range range, const std::string& replacement) {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    auto d = delegate();
    // Without a delegate each change is allowed.
    return !d || d->searchBarShouldChangeTextInRangeReplacementText(*this, range, replacement);
}

void UISearchBar::didChange() {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    // The delegate goes first, so it can update its data before the controller reloads the results
    // table. The controller reads the text from the bar again, so it sees what the delegate may
    // have set.
    if (auto d = delegate()) d->searchBarTextDidChange(*this, text());
    if (auto d = display_.lock()) d->textDidChange();
}

bool UISearchBar::pressReturn() {
    // False tells the caller that the key was not used, as the bar is not being edited.
    if (!editing_) return false;
    auto keep = weak_from_this().lock();  // alive through the callbacks
    if (auto d = delegate()) d->searchBarSearchButtonClicked(*this);
    // The keyboard goes so that the whole list of results can be read.
    if (display_.lock()) endEditing();
    return true;
}

// --- What the user does ---

void UISearchBar::simulateBeginEditing() {
    if (editing_) return;
    if (window() && canBecomeFirstResponder()) {
        becomeFirstResponder();
        return;
    }
    // Out of a window or hidden: the editing begins without a first responder (no keyboard).
    if (auto d = delegate(); d && !d->searchBarShouldBeginEditing(*this)) return;
    beganEditing();
}

// Replaces the whole text as one edit, with a range from 0 to the full length.
void UISearchBar::simulateTextChange(std::string text) { userEdit({0, textLength()}, text); }

void UISearchBar::simulateScopeSelection(long index) {
    // Choosing the scope already selected does nothing, so neither callback runs for it.
    if (index < 0 || index >= static_cast<long>(scopes_.size()) || index == selectedScope_) return;
    auto keep = weak_from_this().lock();  // alive through the callbacks
    // Stored before the callbacks, as scopeDidChange reads the index back from the bar.
    selectedScope_ = index;
    setNeedsDisplay();
    if (auto d = delegate()) d->searchBarSelectedScopeButtonIndexDidChange(*this, index);
    if (auto d = display_.lock()) d->scopeDidChange();
}

void UISearchBar::simulateSearchButton() { pressReturn(); }

// The order matters: the delegate still sees the typed text, then the controller clears it and
// ends the search, and only then does editing end. When a controller is linked, the end-editing
// callbacks thus find the text already emptied.
void UISearchBar::simulateCancel() {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    if (auto d = delegate()) d->searchBarCancelButtonClicked(*this);
    if (auto d = display_.lock()) d->setActiveAnimated(false, true);
    endEditing();
}

// Only the first touch counts. Cancel is tested first, then the scopes, then the field; hidden
// scope buttons have empty rectangles, which contain no point. A touch elsewhere goes on to
// UIView.
void UISearchBar::touchesEndedWithEvent(const UITouchSet& touches, UIEvent* event) {
    if (touches.empty()) return UIView::touchesEndedWithEvent(touches, event);
    const CGPoint at = touches.front()->locationInView(this);
    if (showsCancel_ && CGRectContainsPoint(cancelButtonRect(), at)) return simulateCancel();
    for (std::size_t i = 0; i < scopes_.size(); ++i) {
        if (CGRectContainsPoint(scopeButtonRect(i), at)) return simulateScopeSelection(static_cast<long>(i));
    }
    if (CGRectContainsPoint(fieldRect(), at)) {
        if (!isFirstResponder()) becomeFirstResponder();
        return;
    }
    UIView::touchesEndedWithEvent(touches, event);
}

std::shared_ptr<UISearchDisplayController> UISearchDisplayController::initWithSearchBarContentsController(
    const std::shared_ptr<UISearchBar>& bar, const std::shared_ptr<UIViewController>& contents) {
    auto c = std::shared_ptr<UISearchDisplayController>(new UISearchDisplayController());
    // A null bar is replaced by a new one, since the other methods use bar_ without a check.
    c->bar_ = bar ? bar : UIView::create<UISearchBar>();
    c->bar_->display_ = c;
    c->contents_ = contents;
    return c;
}

// Creates the table on first use, hidden, and hands it the data source and delegate set so far;
// the setters below keep theirs for a table not made yet.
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

// The second argument is ignored: the change happens at once. Asking for the current state returns
// early, so beginning to edit again during a search sends no second round of callbacks. active_
// changes between the "will" and "did" calls, and the table is updated after both.
void UISearchDisplayController::setActiveAnimated(bool active, bool) {
    if (active == active_) return;
    auto d = delegate();
    if (active) {
        if (d) d->searchDisplayControllerWillBeginSearch(*this);
        active_ = true;
        bar_->setShowsCancelButton(true);
        holdBarInPlace(true);
        if (d) d->searchDisplayControllerDidBeginSearch(*this);
    } else {
        if (d) d->searchDisplayControllerWillEndSearch(*this);
        active_ = false;
        // active_ is already false here, so a textDidChange that reaches the controller from now
        // on returns without touching the table.
        bar_->assignText("");
        bar_->setShowsCancelButton(false);
        holdBarInPlace(false);
        if (d) d->searchDisplayControllerDidEndSearch(*this);
    }
    updateResultsTable();
}

void UISearchDisplayController::holdBarInPlace(bool hold) {
    if (hold) {
        // The list the bar heads (the contents' table) stands still while the search runs: a
        // drag there would carry the field, its scopes and Cancel off the screen, and the
        // search with them. The results table scrolls on its own.
        std::shared_ptr<UIScrollView> holder;
        // Climbs from the bar to the nearest enclosing scroll view; without one there is nothing
        // to hold.
        for (auto v = bar_->superview(); v && !holder; v = v->superview())
            holder = std::dynamic_pointer_cast<UIScrollView>(v);
        if (!holder) return;
        heldScroll_ = holder;
        // Remembered so that a list whose scrolling was already off stays off after the search.
        heldScrollWasEnabled_ = holder->isScrollEnabled();
        holder->setScrollEnabled(false);
        // Converted to the holder's coordinates, which are content coordinates because its bounds
        // origin is the content offset. This brings a bar that was partly scrolled away back into
        // sight before the list stands still.
        holder->scrollRectToVisibleAnimated(bar_->convertRectToView(bar_->bounds(), holder.get()), false);
    } else if (auto holder = heldScroll_.lock()) {
        holder->setScrollEnabled(heldScrollWasEnabled_);
        heldScroll_.reset();
    }
}

// Reads results_ directly, so asking does not create the table as searchResultsTableView would.
bool UISearchDisplayController::isResultsTableVisible() const {
    return results_ && !results_->isHidden() && results_->superview() != nullptr;
}

void UISearchDisplayController::updateResultsTable() {
    auto table = searchResultsTableView();
    bool show = active_ && !bar_->text().empty();
    auto contents = contents_.lock();
    if (show && contents) {
        auto v = contents->view();
        // The frame is worked out only when the table joins the view; later keystrokes leave it
        // alone.
        if (table->superview() != v) {
            // The results never cover the bar being typed in (nor its Cancel and scopes).
            CGRect frame = v->bounds();
            if (bar_->isDescendantOfView(v.get())) {
                const CGFloat barBottom = CGRectGetMaxY(bar_->convertRectToView(bar_->bounds(), v.get()));
                const CGFloat top = std::max(frame.origin.y, barBottom);
                // The top moves down to the bar's lower edge while the bottom stays: a view 460
                // high with the bar ending at 44 gives a table at 44, 416 high. A bar reaching
                // past the bottom gives height 0, not a negative one.
                frame.size.height = std::max<CGFloat>(0, CGRectGetMaxY(frame) - top);
                frame.origin.y = top;
            }
            table->setFrame(frame);
            v->addSubview(table);
        }
        table->setHidden(false);
    } else {
        // Reached when the search is off, the text is empty or the contents controller is gone.
        // Leaving the view means the frame is computed afresh next time.
        table->setHidden(true);
        table->removeFromSuperview();
    }
}

void UISearchDisplayController::textDidChange() {
    if (!active_) return;
    // Runs before the delegate is asked, so the table appears or goes even if the delegate
    // declines the reload.
    updateResultsTable();
    auto d = delegate();
    if (!d || d->searchDisplayControllerShouldReloadTableForSearchString(*this, bar_->text())) {
        searchResultsTableView()->reloadData();
    }
}

// Only reloads: whether the table shows depends on the search being active and on the text, not on
// the scope.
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
    // A tint colour takes precedence over the bar style; the field outline, Cancel and scope
    // buttons are then shaded from the same bottom colour.
    UIColor top = tintColor_ ? look::shade(*tintColor_, 0.3) : (barStyle_ == UIBarStyle::Default ? look::kBarTop : look::kBlackBarTop);
    UIColor bottom = tintColor_ ? *tintColor_ : (barStyle_ == UIBarStyle::Default ? look::kBarBottom : look::kBlackBarBottom);
    look::drawBarBackground(*ctx, b, look::shade(top, 0.25), look::shade(bottom, 0.25), false);
    CGRect field = fieldRect();
    look::setFill(*ctx, UIColor::whiteColor());
    // 15.5 is half the field's height of 31, so the ends are half circles.
    ctx->fillRoundedRect(field, 15.5);
    look::setStroke(*ctx, look::shade(bottom, -0.3));
    ctx->setLineWidth(1);
    ctx->strokeRoundedRectInside(field, 15.5);
    // A magnifying glass.
    CGRect lens = CGRectMake(field.origin.x + 9, CGRectGetMidY(field) - 7, 10, 10);
    look::setStroke(*ctx, look::kSecondaryText);
    ctx->setLineWidth(2);
    ctx->strokeEllipseInRect(lens);
    // The handle ends 23 from the field's left edge (9 + 10 + 4), short of the text, which starts
    // at 26.
    ctx->strokeLine({CGRectGetMaxX(lens) - 1, CGRectGetMaxY(lens) - 1}, {CGRectGetMaxX(lens) + 4, CGRectGetMaxY(lens) + 4});
    CGRect textArea = textRect();
    const UIFont& font = kFieldFont;
    if (text().empty()) {
        look::drawTextLine(*ctx, placeholder_, textArea, font, look::kPlaceholder, UITextAlignment::Left);
        // The caret needs a first responder; editing begun without one draws the text as if at
        // rest.
        if (editing_ && isFirstResponder())
            look::drawCaret(*ctx, look::caretRectInTextLine("", 0, textArea, font, UITextAlignment::Left));
    } else if (editing_ && isFirstResponder()) {
        // One layout serves both text and caret, so they agree on the scroll.
        const look::EditedLine line = editedLine();
        look::drawEditedLine(*ctx, text(), line, textArea, font, UIColor::blackColor(), UITextAlignment::Left);
        look::drawCaret(*ctx, line.caret);
    } else {
        look::drawTextLine(*ctx, text(), textArea, font, UIColor::blackColor(), UITextAlignment::Left);
    }
    if (showsCancel_) {
        CGRect cancel = cancelButtonRect();
        look::drawBarButton(*ctx, cancel, look::shade(bottom, -0.05), false, false);
        look::drawTextLine(*ctx, "Cancel", cancel, UIFont::boldSystemFontOfSize(12), UIColor::whiteColor());
    }
    for (std::size_t i = 0; i < scopes_.size(); ++i) {
        CGRect r = scopeButtonRect(i);
        // An empty rectangle marks a scope button that is not shown.
        if (r.size.width <= 0) continue;
        bool selected = static_cast<long>(i) == selectedScope_;
        look::gradient(*ctx, r, look::shade(bottom, selected ? -0.3 : 0.2), look::shade(bottom, selected ? -0.1 : 0));
        look::drawTextLine(*ctx, scopes_[i], r, UIFont::boldSystemFontOfSize(12), UIColor::whiteColor());
    }
}

}  // namespace zr::ui
