// Editing a table by touch: the delete confirmation, swipe to delete (a swipe back hides the
// button), moving rows by their reorder control (the list scrolls while the row is held near
// its top or bottom edge), and the section index. The controls: UITableViewControls.h.
#include <algorithm>
#include <cmath>

#include "platform/RunLoop.h"
#include "ui/ControlDrawing.h"
#include "ui/UITableViewControls.h"
#include "ui/ViewFinder.h"

namespace zr::ui {

namespace {

// The cell a control stands in, its table and its row.
struct RowOf {
    // Strong pointers keep the cell and the table alive while a caller works with them, even if
    // the row is taken away meanwhile.
    std::shared_ptr<UITableViewCell> cell;
    std::shared_ptr<UITableView> table;
    std::optional<NSIndexPath> ip;
};

// Goes up exactly two steps: the control must stand directly in the cell and the cell directly in
// the table. At the first miss the rest stays empty, so a set `ip` implies a table, but a table
// can come without `ip`; callers test what they use.
RowOf rowOf(const UIView& control) {
    RowOf r;
    r.cell = std::dynamic_pointer_cast<UITableViewCell>(control.superview());
    if (!r.cell) return r;
    r.table = std::dynamic_pointer_cast<UITableView>(r.cell->superview());
    if (r.table) r.ip = r.table->indexPathForCell(*r.cell);
    return r;
}

// What names the row: its text label's text, else its content's texts.
std::string rowText(const UIView& control) {
    auto cell = std::dynamic_pointer_cast<UITableViewCell>(control.superview());
    if (!cell) return {};
    if (!cell->textLabel()->text().empty()) return cell->textLabel()->text();
    std::string out;
    // The texts are joined with single spaces: "Milk" and "2 l" give "Milk 2 l".
    for (const auto& t : textsInView(*cell->contentView())) out += (out.empty() ? "" : " ") + t;
    return out;
}

// A row dragged by its reorder control with its finger this near the top or bottom edge of
// the visible rows scrolls the list, the faster the nearer the edge: at the edge itself this
// many points a second, so that a long list is crossed in a few seconds.
constexpr CGFloat kDragScrollZone = 50;
// At the full speed one tick of a sixtieth of a second moves the rows by 1200 / 60 = 20 points.
constexpr CGFloat kDragScrollFastest = 1200;
constexpr double kDragScrollTick = 1.0 / 60;

// Covers pans, such as the table's scrolling, and swipes: the gestures that a control tracking a
// finger has to hold off.
bool isDrag(const UIGestureRecognizer& r) {
    return dynamic_cast<const UIPanGestureRecognizer*>(&r) || dynamic_cast<const UISwipeGestureRecognizer*>(&r);
}

// The table's swipe runs beside its scrolling drag, and leaves a row that has a swipe of its
// own (a row menu) to that one.
class SwipeBesidePan : public UIGestureRecognizerDelegate {
public:
    // The table holds this delegate, so a strong pointer back would keep both alive for good.
    explicit SwipeBesidePan(std::weak_ptr<UITableView> table) : table_(std::move(table)) {}
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer&,
                                                                             UIGestureRecognizer& other) override {
        // Without this the scrolling pan and the swipe would shut each other out. Recognizers of
        // other kinds get no such leave.
        return dynamic_cast<UIPanGestureRecognizer*>(&other) != nullptr;
    }
    // Both swipes of the table ask here before they begin. A left swipe off the rows is let
    // through, since handleSwipe finds no row there and does nothing.
    bool gestureRecognizerShouldBegin(UIGestureRecognizer& swipe) override {
        auto table = table_.lock();
        if (!table) return false;
        // The swipe back only takes a Delete button away: without one, a right swipe is left to
        // whatever holds the table (a page turn).
        if (auto* s = dynamic_cast<UISwipeGestureRecognizer*>(&swipe);
            s && s->direction() == UISwipeGestureRecognizerDirectionRight)
            return table->indexPathForDeleteConfirmation().has_value();
        auto ip = table->indexPathForRowAtPoint(swipe.locationInView(table.get()));
        auto cell = ip ? table->cellForRowAtIndexPath(*ip) : nullptr;
        return !cell || !hasOwnSwipe(*cell);
    }

private:
    // Looks through the cell's whole subtree, because the row's swipe may sit on an inner view. A
    // swipe in any direction counts.
    static bool hasOwnSwipe(const UIView& view) {
        for (const auto& r : view.gestureRecognizers())
            if (dynamic_cast<const UISwipeGestureRecognizer*>(r.get())) return true;
        for (const auto& sub : view.subviews())
            if (hasOwnSwipe(*sub)) return true;
        return false;
    }
    std::weak_ptr<UITableView> table_;
};

}  // namespace

// By default rows can be edited in editing mode alone. As handleSwipe works outside that mode,
// swipe to delete needs a data source that overrides this and returns true for the row.
bool UITableViewDataSource::tableViewCanEditRowAtIndexPath(UITableView& t, NSIndexPath ip) {
    (void)ip;
    return t.isEditing();
}

// --- The delete or insert control ---

void TableEditingControl::setInserts(bool insert) {
    // The cell's layout calls this on every pass, so a redraw is asked for just when the value
    // changes. setTurned does the same.
    if (insert_ != insert) setNeedsDisplay();
    insert_ = insert;
}

void TableEditingControl::setTurned(bool turned) {
    if (turned_ != turned) setNeedsDisplay();
    turned_ = turned;
}

bool TableEditingControl::pointInsideWithEvent(CGPoint point, UIEvent*) const {
    const CGRect b = bounds();
    // Leaves the last 4 points at the right to the row.
    return point.x >= 0 && point.x < b.size.width - 4 && point.y >= 0 && point.y < b.size.height;
}

// The base class runs first, as isTouchInside is read afterwards. A finger lifted outside the
// control does nothing, so a touch can still be taken back. The row is looked up at this moment,
// not when the touch began.
void TableEditingControl::endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) {
    UIControl::endTrackingWithTouchWithEvent(touch, event);
    if (!isTouchInside()) return;
    auto r = rowOf(*this);
    if (r.table && r.ip) r.table->editingControlTapped(*r.ip);
}

void TableEditingControl::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = bounds();
    if (!turned_) {
        look::drawEditingControl(*ctx, CGRectMake(6, 0, b.size.width - 6, b.size.height), insert_);
        return;
    }
    // Turned a quarter: the bar stands upright while the row asks to confirm.
    CGFloat d = std::min<CGFloat>(22, std::min(b.size.width - 6, b.size.height));
    // The left 6 points stay free, as in the unturned state. In a strip 32 wide and 44 high, d is
    // 22 and the circle starts at x = 6 + (26 - 22) / 2 = 8 and y = 11; its bar is 22 * 0.55 =
    // 12.1 high.
    CGRect circle = CGRectMake(6 + (b.size.width - 6 - d) / 2, (b.size.height - d) / 2, d, d);
    look::setFill(*ctx, UIColor::whiteColor());
    ctx->fillEllipseInRect(CGRectInset(circle, -1.5, -1.5));
    look::setFill(*ctx, look::kDestructive);
    ctx->fillEllipseInRect(circle);
    look::setFill(*ctx, UIColor::whiteColor());
    CGFloat bar = d * 0.55, thick = 3;
    ctx->fillRect(CGRectMake(CGRectGetMidX(circle) - thick / 2, CGRectGetMidY(circle) - bar / 2, thick, bar));
}

std::vector<ShownText> TableEditingControl::shownTexts() const {
    return {{(insert_ ? "Insert " : "Delete ") + rowText(*this), bounds()}};
}

// --- The reorder control ---

bool TableReorderControl::beginTrackingWithTouchWithEvent(UITouch& touch, UIEvent*) {
    auto r = rowOf(*this);
    if (!r.table || !r.ip || !r.table->isEditing()) return false;
    r.table->beginMove(*r.ip, touch.locationInView(r.table.get()));
    return r.table->moving_.has_value();
}

bool TableReorderControl::continueTrackingWithTouchWithEvent(UITouch& touch, UIEvent*) {
    auto r = rowOf(*this);
    // The move may have ended while the finger was still down; false then ends the tracking as
    // well.
    if (!r.table || !r.table->moving_) return false;
    r.table->continueMove(touch.locationInView(r.table.get()));
    return true;
}

void TableReorderControl::endTrackingWithTouchWithEvent(UITouch* touch, UIEvent*) {
    auto r = rowOf(*this);
    if (!r.table) return;
    // The finger's last place is taken in before the drop, so that the row lands where it was
    // released. Without a touch the last target stands.
    if (touch) r.table->continueMove(touch->locationInView(r.table.get()));
    r.table->endMove(true);
}

void TableReorderControl::cancelTrackingWithEvent(UIEvent*) {
    // A cancelled touch puts the row back; the data source hears nothing of the move.
    if (auto r = rowOf(*this); r.table) r.table->endMove(false);
}

bool TableReorderControl::preventsRecognitionBy(const UIGestureRecognizer& recognizer) const {
    // Holds off drags just while the control has accepted a touch, so otherwise the table scrolls
    // as usual.
    return isTrackingAccepted() && isDrag(recognizer);
}

void TableReorderControl::drawRect(CGRect) {
    if (CGContext* ctx = UIGraphicsGetCurrentContext())
        look::drawReorderControl(*ctx, CGRectMake(0, 0, bounds().size.width - 8, bounds().size.height));
}

std::vector<ShownText> TableReorderControl::shownTexts() const { return {{"Reorder " + rowText(*this), bounds()}}; }

// --- The "Delete" button ---

void TableDeleteConfirmationButton::endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) {
    UIControl::endTrackingWithTouchWithEvent(touch, event);
    if (!isTouchInside()) return;
    // The row itself is not passed on: the table knows it from confirming_, and
    // commitDeleteConfirmation does nothing if that has been cleared.
    if (auto r = rowOf(*this); r.table) r.table->commitDeleteConfirmation();
}

bool TableDeleteConfirmationButton::preventsRecognitionBy(const UIGestureRecognizer& recognizer) const {
    // A finger on the button does not swipe the row again.
    return dynamic_cast<const UISwipeGestureRecognizer*>(&recognizer) != nullptr;
}

void TableDeleteConfirmationButton::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = CGRectInset(bounds(), 0.5, 0.5);
    UIColor top = isHighlighted() ? look::shade(look::kDestructive, -0.25) : look::shade(look::kDestructive, 0.25);
    UIColor bottom = isHighlighted() ? look::shade(look::kDestructive, -0.4) : look::kDestructive;
    look::gradient(*ctx, b, top, bottom, 5);
    look::drawTextLine(*ctx, "Delete", b, UIFont::boldSystemFontOfSize(13), UIColor::whiteColor(),
                       UITextAlignment::Center, UIColor::colorWithWhiteAlpha(0, 0.4), CGSizeMake(0, -1));
}

std::vector<ShownText> TableDeleteConfirmationButton::shownTexts() const { return {{"Delete", bounds()}}; }

// --- The section index ---

CGRect TableSectionIndexView::rectForTitle(long index) const {
    auto table = std::dynamic_pointer_cast<UITableView>(superview());
    long n = table ? static_cast<long>(table->sectionIndexTitles().size()) : 0;
    CGRect b = bounds();
    if (n == 0) return CGRectZero;
    // Slots are 18 high at most and shrink to fit the height less 8. In 400 points, 5 titles take
    // 90 and start at 155, while 26 titles get slots of 392 / 26, about 15.1, and start at 4. The
    // test for n == 0 above keeps this from dividing by zero.
    CGFloat slot = std::min<CGFloat>(18, (b.size.height - 8) / n);
    CGFloat top = (b.size.height - slot * n) / 2;
    return CGRectMake(0, top + slot * index, b.size.width, slot);
}

// Gives the title at height y, or -1 if there are no titles or no room for them. Places above the
// first or below the last title count as that title: with 5 titles from 155 on, 200 gives floor(45
// / 18) = 2 and 10 gives 0.
long TableSectionIndexView::titleAt(CGFloat y) const {
    auto table = std::dynamic_pointer_cast<UITableView>(superview());
    long n = table ? static_cast<long>(table->sectionIndexTitles().size()) : 0;
    if (n == 0) return -1;
    CGRect first = rectForTitle(0);
    if (first.size.height <= 0) return -1;
    return std::clamp<long>(static_cast<long>(std::floor((y - first.origin.y) / first.size.height)), 0, n - 1);
}

// Runs at touch down and for each movement, so the list jumps along as the finger slides over the
// titles and does not wait for the release.
void TableSectionIndexView::touched(UITouch& touch) {
    auto table = std::dynamic_pointer_cast<UITableView>(superview());
    long i = titleAt(touch.locationInView(this).y);
    if (table && i >= 0) table->scrollToSectionIndexTitle(i);
}

bool TableSectionIndexView::beginTrackingWithTouchWithEvent(UITouch& touch, UIEvent*) {
    touching_ = true;
    setNeedsDisplay();
    touched(touch);
    return true;
}

bool TableSectionIndexView::continueTrackingWithTouchWithEvent(UITouch& touch, UIEvent*) {
    touched(touch);
    return true;
}

// Only the backing goes away; the list has already been scrolled by the earlier touch events.
void TableSectionIndexView::endTrackingWithTouchWithEvent(UITouch*, UIEvent*) {
    touching_ = false;
    setNeedsDisplay();
}

void TableSectionIndexView::cancelTrackingWithEvent(UIEvent*) {
    touching_ = false;
    setNeedsDisplay();
}

bool TableSectionIndexView::preventsRecognitionBy(const UIGestureRecognizer& recognizer) const {
    // While a finger slides along the titles, the table's own drag would scroll against the jumps.
    return isTrackingAccepted() && isDrag(recognizer);
}

void TableSectionIndexView::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    auto table = std::dynamic_pointer_cast<UITableView>(superview());
    if (!ctx || !table) return;
    if (touching_) {
        look::setFill(*ctx, UIColor::colorWithWhiteAlpha(0, 0.25));
        // With the view 24 wide, the inset shape is 20 wide and the radius 10, so its ends are
        // half circles.
        ctx->fillRoundedRect(CGRectInset(bounds(), 2, 2), bounds().size.width / 2 - 2);
    }
    const auto& titles = table->sectionIndexTitles();
    // The size follows the slot, between 7 and 12: a slot of 18 gives 12, one of 10 gives 8, and
    // anything below 9 gives 7.
    UIFont font = UIFont::boldSystemFontOfSize(std::min<CGFloat>(12, std::max<CGFloat>(7, rectForTitle(0).size.height - 2)));
    UIColor ink = touching_ ? UIColor::whiteColor() : UIColor::colorWithWhiteAlpha(0.4, 1);
    for (long i = 0; i < static_cast<long>(titles.size()); ++i)
        look::drawTextLine(*ctx, titles[static_cast<std::size_t>(i)], rectForTitle(i), font, ink);
}

std::vector<ShownText> TableSectionIndexView::shownTexts() const {
    std::vector<ShownText> out;
    auto table = std::dynamic_pointer_cast<UITableView>(superview());
    if (!table) return out;
    const auto& titles = table->sectionIndexTitles();
    for (long i = 0; i < static_cast<long>(titles.size()); ++i) out.push_back({titles[std::size_t(i)], rectForTitle(i)});
    return out;
}

// --- The table's side ---

bool UITableView::canDeleteRowAtIndexPath(NSIndexPath ip) {
    auto ds = dataSource();
    if (!ds || !valid(ip) || !ds->tableViewCanEditRowAtIndexPath(*this, ip)) return false;
    auto d = tableDelegate();
    return (d ? d->tableViewEditingStyleForRowAtIndexPath(*this, ip) : UITableViewCellEditingStyle::Delete) ==
           UITableViewCellEditingStyle::Delete;
}

// At most one row confirms at a time: the earlier confirmation is ended first, with its delegate
// call, and that holds even if the new row is then refused. The state is set before the cell is
// placed again. The delegate hears of editing only for a swipe.
void UITableView::showDeleteConfirmation(NSIndexPath ip, bool bySwipe) {
    hideDeleteConfirmation();
    if (!canDeleteRowAtIndexPath(ip)) return;
    confirming_ = ip;
    confirmingBySwipe_ = bySwipe;
    if (bySwipe)
        if (auto d = tableDelegate()) d->tableViewWillBeginEditingRowAtIndexPath(*this, ip);
    if (auto c = cellForRowAtIndexPath(ip)) placeCell(c, ip);
}

// The state is copied and cleared before the cell is placed and the delegate called, so a callback
// that comes back here finds nothing to hide. The delegate's end call pairs with the begin call in
// showDeleteConfirmation.
void UITableView::hideDeleteConfirmation() {
    if (!confirming_) return;
    NSIndexPath ip = *confirming_;
    bool bySwipe = confirmingBySwipe_;
    confirming_.reset();
    confirmingBySwipe_ = false;
    if (auto c = cellForRowAtIndexPath(ip)) placeCell(c, ip);
    if (bySwipe)
        if (auto d = tableDelegate()) d->tableViewDidEndEditingRowAtIndexPath(*this, ip);
}

// Like hideDeleteConfirmation, but with the delete before the delegate's end call. The cell is put
// back first, because after the delete `ip` may name another row or none.
void UITableView::commitDeleteConfirmation() {
    if (!confirming_) return;
    NSIndexPath ip = *confirming_;
    bool bySwipe = confirmingBySwipe_;
    confirming_.reset();
    confirmingBySwipe_ = false;
    auto keep = shared_from_this();  // the data source may take the table off the screen
    if (auto c = cellForRowAtIndexPath(ip)) placeCell(c, ip);
    // The index is checked again, since the rows may have changed since the button appeared.
    if (auto ds = dataSource(); ds && valid(ip))
        ds->tableViewCommitEditingStyleForRowAtIndexPath(*this, UITableViewCellEditingStyle::Delete, ip);
    if (bySwipe)
        if (auto d = tableDelegate()) d->tableViewDidEndEditingRowAtIndexPath(*this, ip);
}

void UITableView::editingControlTapped(NSIndexPath ip) {
    if (!editing_ || !valid(ip)) return;
    // A touch elsewhere only takes the button away, also on another row's control.
    if (confirming_) {
        hideDeleteConfirmation();
        return;
    }
    auto ds = dataSource();
    auto d = tableDelegate();
    if (!ds || !ds->tableViewCanEditRowAtIndexPath(*this, ip)) return;
    auto style = d ? d->tableViewEditingStyleForRowAtIndexPath(*this, ip) : UITableViewCellEditingStyle::Delete;
    // Deleting takes a second tap on the button that appears, while inserting is committed at
    // once. With the style None nothing happens.
    if (style == UITableViewCellEditingStyle::Delete) {
        showDeleteConfirmation(ip, false);
    } else if (style == UITableViewCellEditingStyle::Insert) {
        ds->tableViewCommitEditingStyleForRowAtIndexPath(*this, style, ip);
    }
}

// Serves both swipes and tells them apart by the recognizer's address. In editing mode the round
// controls do this work, and during a move the rows must stay put.
void UITableView::handleSwipe(UIGestureRecognizer& swipe) {
    if (editing_ || moving_ || swipe.state() != UIGestureRecognizerState::Recognized) return;
    if (&swipe == swipeBack_.get()) {
        // Swiped back the other way: the Delete button goes.
        hideDeleteConfirmation();
        return;
    }
    auto ip = indexPathForRowAtPoint(swipe.locationInView(this));
    if (ip && canDeleteRowAtIndexPath(*ip)) showDeleteConfirmation(*ip, true);
}

void UITableView::didMoveToSuperview() {
    UIScrollView::didMoveToSuperview();
    // The setup waits for this call because it needs weak pointers to the table, which do not work
    // in the constructor. The test of swipe_ keeps a table that changes its superview from getting
    // the recognizers twice.
    if (swipe_ || weak_from_this().expired()) return;
    auto self = std::static_pointer_cast<UITableView>(shared_from_this());
    std::weak_ptr<UITableView> weak = self;
    swipe_ = UIGestureRecognizer::create<UISwipeGestureRecognizer>();
    swipe_->setDirection(UISwipeGestureRecognizerDirectionLeft);
    // The swipe leaves the touch with the views under it, so that rows and scrolling go on getting
    // their events.
    swipe_->setCancelsTouchesInView(false);
    swipeDelegate_ = std::make_shared<SwipeBesidePan>(weak);
    swipe_->setDelegate(swipeDelegate_);
    // The table holds the recognizer, so the action keeps only a weak pointer; a strong one would
    // close a cycle.
    swipe_->addTargetAction(platform::Target(weak), "handleSwipe", [weak](UIGestureRecognizer& g) {
        if (auto t = weak.lock()) t->handleSwipe(g);
    });
    addGestureRecognizer(swipe_);
    swipeBack_ = UIGestureRecognizer::create<UISwipeGestureRecognizer>();
    swipeBack_->setDirection(UISwipeGestureRecognizerDirectionRight);
    swipeBack_->setCancelsTouchesInView(false);
    swipeBack_->setDelegate(swipeDelegate_);
    swipeBack_->addTargetAction(platform::Target(weak), "handleSwipe", [weak](UIGestureRecognizer& g) {
        if (auto t = weak.lock()) t->handleSwipe(g);
    });
    addGestureRecognizer(swipeBack_);
}

void UITableView::touchesBeganWithEvent(const UITouchSet& touches, UIEvent* event) {
    // This touch is used up by taking the button away: it is not passed on to the scroll view, and
    // touchHidConfirmation_ marks it as such until a new touch begins or this one is cancelled.
    if (confirming_) {
        hideDeleteConfirmation();
        touchHidConfirmation_ = true;
        return;
    }
    touchHidConfirmation_ = false;
    UIScrollView::touchesBeganWithEvent(touches, event);
}

void UITableView::touchesCancelledWithEvent(const UITouchSet& touches, UIEvent* event) {
    touchHidConfirmation_ = false;
    UIScrollView::touchesCancelledWithEvent(touches, event);
}

// --- Moving a row ---

NSIndexPath UITableView::proposedDrop(CGFloat midY) const {
    const NSIndexPath from = moving_->from;
    // The section under the row's middle (the first or last one beyond them).
    long s = 0;
    for (long i = 0; i < numberOfSections(); ++i)
        if (sections_[i].top <= midY) s = i;
    long row = 0;
    // The heights are those of the list at rest, with the dragged row still in its old place. The
    // result thus depends on the finger's position alone and not on where the last target was.
    CGFloat y = sections_[s].top + sections_[s].header;
    for (long r = 0; r < sections_[s].rows; ++r) {
        CGFloat h = sections_[s].heights[r];
        // A row counts once the dragged one's middle reaches its middle (passes it, going up).
        const bool below = s == from.section && r > from.row;
        // Take rows 44 high from y = 0 and row 1 dragged, its middle at 66. It becomes row 2 once
        // its middle reaches 110, and row 0 once it is back up at 22. The two comparisons differ
        // so that meeting the other row's middle is enough in both directions.
        if (!(s == from.section && r == from.row) && (below ? y + h / 2 <= midY : y + h / 2 < midY)) ++row;
        y += h;
    }
    return {s, row};
}

std::optional<NSIndexPath> UITableView::allowedDrop(NSIndexPath from, NSIndexPath proposed) {
    // A drop place counts rows without the dragged one.
    auto droppable = [&](NSIndexPath p) {
        if (p.section < 0 || p.section >= numberOfSections() || p.row < 0) return false;
        // In its own section of 4 rows the dragged row can land at 0 to 3, in another section of 4
        // rows at 0 to 4, the last being after all of them.
        long rows = sections_[p.section].rows - (p.section == from.section ? 1 : 0);
        return p.row <= rows;
    };
    if (!droppable(proposed)) return std::nullopt;
    NSIndexPath final = proposed;
    if (auto d = tableDelegate())
        final = d->tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(*this, from, proposed);
    // The delegate may answer with any index, so its answer passes the same test as the proposal.
    // No value makes followFinger fall back to the row's old place.
    if (!droppable(final)) return std::nullopt;
    return final;
}

void UITableView::beginMove(NSIndexPath from, CGPoint p) {
    hideDeleteConfirmation();
    auto ds = dataSource();
    // A second move cannot start while one is running, and the data source has the last word on
    // whether the row may move.
    if (moving_ || !ds || !editing_ || !valid(from) || !ds->tableViewCanMoveRowAtIndexPath(*this, from)) return;
    CGRect r = rectForRowAtIndexPath(from);
    // For a row at 440, a finger at 460 and a list scrolled by 300, the grab offset is 20, the
    // row's place 440 and the finger's height in the visible part 160. The target starts as the
    // row's own place, so an immediate release changes nothing.
    moving_ = Move{from, from, p.y - r.origin.y, r.origin.y, p.y - bounds().origin.y};
    if (auto c = cellForRowAtIndexPath(from)) {
        // Lifted: it floats over the others, opaque, its shadow telling it from the row below.
        bringSubviewToFront(c);
        c->layer().shadowOpacity = 0.5;
        c->layer().shadowRadius = 3;
        c->layer().shadowOffset = CGSizeMake(0, 2);
    }
    tile();
}

void UITableView::continueMove(CGPoint p) {
    if (!moving_) return;
    // `p` is in the table's scrolling coordinates. The height is kept relative to the visible
    // part, so that it stays right when the rows scroll under a finger that does not move.
    moving_->fingerY = p.y - bounds().origin.y;
    followFinger();
    updateDragScroll();
}

void UITableView::followFinger() {
    CGRect r = rectForRowAtIndexPath(moving_->from);
    const CGFloat finger = bounds().origin.y + moving_->fingerY;
    // With the finger at 160 in the visible part, the list now scrolled to 340 and a grab offset
    // of 20, the row goes to 340 + 160 - 20 = 480. It is held within the content: a row 44 high in
    // 1000 points stops at 956.
    moving_->y = std::clamp<CGFloat>(finger - moving_->grabOffset, 0,
                                     std::max<CGFloat>(0, contentSize().height - r.size.height));
    NSIndexPath proposed = proposedDrop(moving_->y + r.size.height / 2);
    moving_->target = allowedDrop(moving_->from, proposed).value_or(moving_->from);
    tile();
}

namespace {

// Points a second the rows scroll for a dragging finger `fingerY` over a visible part from
// `top` to `bottom`: negative towards the top.
CGFloat dragScrollSpeed(CGFloat fingerY, CGFloat top, CGFloat bottom) {
    // A zone takes at most a third of the visible part, so that in a low table there is still a
    // middle where the list rests: 90 points give zones of 30.
    const CGFloat zone = std::min(kDragScrollZone, std::max<CGFloat>(0, bottom - top) / 3);
    // With no visible height there is no zone, and the divisions below would be by zero.
    if (zone <= 0) return 0;
    // From 0 to 460 with zones of 50, a finger at 25 gives -600 and one at 450 gives 1200 * 40 /
    // 50 = 960. Past the edge the speed stays at 1200.
    if (fingerY < top + zone) return -kDragScrollFastest * std::min<CGFloat>(1, (top + zone - fingerY) / zone);
    if (fingerY > bottom - zone) return kDragScrollFastest * std::min<CGFloat>(1, (fingerY - (bottom - zone)) / zone);
    return 0;
}

}  // namespace

// Brings the timer in line with the move: it runs while the finger is in a scroll zone and is
// dropped otherwise. It can be called at any time, with or without a move.
void UITableView::updateDragScroll() {
    const bool scrolls = moving_ && dragScrollSpeed(moving_->fingerY, contentInset().top,
                                                    bounds().size.height - contentInset().bottom) != 0;
    if (!scrolls) {
        if (dragScrollTimer_) dragScrollTimer_->invalidate();
        dragScrollTimer_.reset();
        return;
    }
    // A running timer is left alone; starting it anew at each movement of the finger would keep
    // putting off its next tick.
    if (dragScrollTimer_) return;
    std::weak_ptr<UITableView> weak = std::static_pointer_cast<UITableView>(shared_from_this());
    // By the time that passed (a late tick scrolls as far as the ticks it stands for, up to a
    // few of them), so that the speed holds on a busy main thread too: the main loop's time,
    // which is the fingers' while the simulator plays a finger resting at the edge.
    auto& loop = platform::RunLoop::main();
    // The time of the last step outlives this call in a shared pointer, which the callback can
    // write through. It starts at now, so that the first tick counts from here.
    auto last = std::make_shared<platform::MonoNanos>(loop.time());
    dragScrollTimer_ = platform::Timer::create(kDragScrollTick, true, [weak, last](platform::Timer& timer) {
        auto t = weak.lock();
        // The table is held weakly, so the timer does not keep it alive; once the table is gone
        // the timer ends itself.
        if (!t) return timer.invalidate();
        const platform::MonoNanos now = platform::RunLoop::main().time();
        // At most 6 ticks, a tenth of a second, count at once, so after a long stall the rows jump
        // by no more than 120 points.
        const double seconds = std::clamp(platform::secondsFromNanos(now - *last), 0.0, 6 * kDragScrollTick);
        *last = now;
        t->dragScrollStep(seconds);
    });
    // Also while the run loop tracks the finger.
    loop.addTimer(dragScrollTimer_, {platform::kRunLoopCommonModes});
}

void UITableView::dragScrollStep(double seconds) {
    if (!moving_) return updateDragScroll();
    const CGFloat speed =
        dragScrollSpeed(moving_->fingerY, contentInset().top, bounds().size.height - contentInset().bottom);
    // When the content is shorter than the view, the maximum offset can lie below the minimum; the
    // inner max keeps the bounds in the order that clamp requires.
    const CGFloat y =
        std::clamp<CGFloat>(contentOffset().y + speed * static_cast<CGFloat>(seconds), minimumContentOffset().y,
                            std::max(minimumContentOffset().y, maximumContentOffset().y));
    // At the end of the list the offset no longer changes, but the speed is not 0, so the timer
    // goes on and the list can move again when the finger changes edges.
    if (speed == 0 || y == contentOffset().y) return updateDragScroll();
    setContentOffset(CGPointMake(contentOffset().x, y));
    // The finger rests; the rows pass under it.
    followFinger();
}

// moving_ is cleared before updateDragScroll, which then sees no move and stops the timer. An
// opacity of 0 is enough to take away the shadow that beginMove gave the row.
void UITableView::dropMove() {
    if (!moving_) return;
    const NSIndexPath from = moving_->from;
    moving_.reset();
    updateDragScroll();
    if (auto c = cellForRowAtIndexPath(from)) c->layer().shadowOpacity = 0;
}

void UITableView::endMove(bool commit) {
    if (!moving_) return;
    // Copied because dropMove clears moving_, while the indexes are needed below.
    Move m = *moving_;
    dropMove();
    auto ds = dataSource();
    // A cancelled move, a drop on the old place and a row that has gone meanwhile all end here,
    // and the rows are laid out without a change of data.
    if (!commit || !ds || m.target == m.from || !valid(m.from)) {
        tile();
        return;
    }
    auto keep = shared_from_this();
    // The data source changes its data before the table applies the batch. keep holds the table in
    // case the data source lets go of it during the call.
    ds->tableViewMoveRowAtIndexPathToIndexPath(*this, m.from, m.target);
    updates_.push_back({UITableViewUpdate::Kind::MoveRow, {m.from, m.target}, {}, UITableViewRowAnimation::None});
    Batch b;
    // The move is a delete at the old index followed by an insert at an index counted without the
    // row, just as proposedDrop counts. With A B C D, moving row 1 to 3 leaves A C D and then
    // gives A C D B. b.move marks the two as one row.
    b.deletedRows = {m.from};
    b.insertedRows = {m.target};
    b.move = std::make_pair(m.from, m.target);
    applyBatch(b);
    tile();
}

// --- The section index ---

void UITableView::updateSectionIndex() {
    // Without titles the view is dropped altogether, and the other methods take a null indexView_
    // as no index.
    if (indexTitles_.empty()) {
        if (indexView_) indexView_->removeFromSuperview();
        indexView_.reset();
        return;
    }
    if (!indexView_) {
        indexView_ = UIView::create<TableSectionIndexView>();
        indexView_->setOpaque(false);
        indexView_->setBackgroundColor(std::nullopt);
        addSubview(indexView_);
    }
    // The view stays when the titles change and reads them from the table as it draws, so it has
    // to be told to draw again.
    indexView_->setNeedsDisplay();
    placeSectionIndex();
}

void UITableView::placeSectionIndex() {
    if (!indexView_) return;
    CGRect b = bounds();
    UIEdgeInsets inset = contentInset();
    // The bounds' origin moves with scrolling, so the frame has to follow it to stay at the
    // visible edge. With a width of 320, a height of 480, an offset of 500 and a top inset of 64,
    // the frame starts at 296, 564 and is 416 high.
    indexView_->setFrame(CGRectMake(b.origin.x + b.size.width - TableSectionIndexView::kWidth, b.origin.y + inset.top,
                                    TableSectionIndexView::kWidth,
                                    std::max<CGFloat>(0, b.size.height - inset.top - inset.bottom)));
    // Cells added later or brought forward, such as a dragged row, would cover the index. The test
    // spares the reordering when it is already in front.
    if (subviews().empty() || subviews().back() != indexView_) bringSubviewToFront(indexView_);
}

void UITableView::scrollToSectionIndexTitle(long index) {
    auto ds = dataSource();
    if (!ds || index < 0 || index >= static_cast<long>(indexTitles_.size())) return;
    // Titles and sections need not match one to one, so the data source says which section a title
    // stands for. An answer outside the sections is ignored.
    long s = ds->tableViewSectionForSectionIndexTitleAtIndex(*this, indexTitles_[std::size_t(index)], index);
    if (s < 0 || s >= numberOfSections()) return;
    CGFloat y = std::clamp<CGFloat>(rectForSection(s).origin.y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset(CGPointMake(contentOffset().x, y));
}

void UITableView::setContentInset(UIEdgeInsets inset) {
    UIScrollView::setContentInset(inset);
    // The index fills the height between the insets, so it is placed anew when they change.
    placeSectionIndex();
}

}  // namespace zr::ui
