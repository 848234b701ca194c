// Table views, their cells and the table view controller.
//
// Rows are laid out top to bottom: the table header view, then per section
// its header (sectionHeaderHeight when the section has a title, or the
// delegate's height), its rows (the delegate's heights or rowHeight) and its
// footer, then the table footer view. Only rows that intersect the visible
// rect (the bounds) have cells; scrolling hands cells that leave the rect to
// the reuse pool of their identifier and asks the data source for the rows
// that come in, so `dequeueReusableCellWithIdentifier` really returns cells
// that were shown before (prepareForReuse runs as they leave the pool).
// `reloadData` puts every visible cell into the pools first.
//
// Updates (insert/delete/reload of rows and sections, alone or between
// beginUpdates and endUpdates) are recorded with their animation kind and
// then checked as the platform checks them: after the batch, each section's
// row count from the data source must equal the count before, minus the
// deleted rows, plus the inserted ones (sections likewise), and every index
// must be in range. A failed check is reported to the inconsistency handler
// (tests install one that fails the test) and the table then reloads from
// the data source, so it never shows rows that do not exist. A data source
// that returns no cell is reported the same way (an empty cell stands in).
//
// Editing by touch (UITableViewEditing.cpp): in editing mode a row the data
// source lets edit shows the delete (or insert) control at its left, and a
// row it lets move the reorder control at its right; only editable rows are
// indented. Tapping the delete control turns it and shows a "Delete" button at
// the row's right; that button commits the delete through the data source,
// and any other touch on the table hides it (that touch does nothing else).
// Outside editing mode a left swipe along a deletable row shows the same
// button. The reorder control is dragged: the row follows the finger, the
// rows between make room, the delegate's target rule decides where it may
// land, and the data source hears of the move once, on release. The controls
// are named for the finder "Delete TEXT" and "Reorder TEXT" (the row's text).
// When the data source gives section index titles, they stand at the right
// edge over the visible rows; touching or sliding over one scrolls its section
// (`tableViewSectionForSectionIndexTitleAtIndex`) to the top.
//
// Test API: tapRowAtIndexPath, tapAccessoryButtonAtIndexPath,
// swipeToDeleteRowAtIndexPath, tapEditingControlAtIndexPath,
// dragRowFromIndexPathToIndexPath.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Metrics.h"
#include "ui/UIImageView.h"
#include "ui/UILabel.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UIScrollView.h"
#include "ui/UIViewController.h"

namespace zr::platform {
class Timer;
}

namespace zr::ui {

class UITableView;

struct NSIndexPath {
    long section = 0;
    long row = 0;
    static NSIndexPath indexPathForRowInSection(long row, long section) { return {section, row}; }
    auto operator<=>(const NSIndexPath&) const = default;
};

enum class UITableViewStyle { Plain = 0, Grouped };
enum class UITableViewCellStyle { Default = 0, Value1, Value2, Subtitle };
enum class UITableViewCellAccessoryType { None = 0, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class UITableViewCellSelectionStyle { None = 0, Blue, Gray };
enum class UITableViewCellEditingStyle { None = 0, Delete, Insert };
enum class UITableViewCellSeparatorStyle { None = 0, SingleLine, SingleLineEtched };
enum class UITableViewRowAnimation { Fade = 0, Right, Left, Top, Bottom, None, Middle };
enum class UITableViewScrollPosition { None = 0, Top, Middle, Bottom };

class UITableViewCell : public UIView {
public:
    UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

    UITableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    std::shared_ptr<UIView> contentView() {
        attach();
        return contentView_;
    }
    std::shared_ptr<UILabel> textLabel() {
        attach();
        return textLabel_;
    }
    // Null in the default style.
    std::shared_ptr<UILabel> detailTextLabel() {
        attach();
        return detailTextLabel_;
    }
    std::shared_ptr<UIImageView> imageView() {
        attach();
        return imageView_;
    }

    UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(UITableViewCellAccessoryType t) { accessoryType_ = t; }
    const std::shared_ptr<UIView>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<UIView> v);
    UITableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
    void setEditingAccessoryType(UITableViewCellAccessoryType t) { editingAccessoryType_ = t; }
    const std::shared_ptr<UIView>& editingAccessoryView() const { return editingAccessoryView_; }
    void setEditingAccessoryView(std::shared_ptr<UIView> v) { editingAccessoryView_ = std::move(v); }
    UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(UITableViewCellSelectionStyle s) { selectionStyle_ = s; }
    bool isSelected() const { return selected_; }
    virtual void setSelectedAnimated(bool selected, bool animated);
    void setSelected(bool s) { setSelectedAnimated(s, false); }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlightedAnimated(bool highlighted, bool animated);
    bool isEditing() const { return editing_; }
    virtual void setEditingAnimated(bool editing, bool animated);
    long indentationLevel() const { return indentationLevel_; }
    void setIndentationLevel(long l) { indentationLevel_ = l; setNeedsDisplay(); }
    CGFloat indentationWidth() const { return indentationWidth_; }
    void setIndentationWidth(CGFloat w) { indentationWidth_ = w; setNeedsDisplay(); }
    bool showsReorderControl() const { return showsReorderControl_; }
    void setShowsReorderControl(bool s) { showsReorderControl_ = s; setNeedsDisplay(); }
    const std::shared_ptr<UIView>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<UIView> v) { backgroundView_ = std::move(v); }
    const std::shared_ptr<UIView>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<UIView> v) { selectedBackgroundView_ = std::move(v); }

    // Called as the table takes the cell out of its reuse pool.
    virtual void prepareForReuse();
    void layoutSubviews() override;
    // Background (white, or the selection), the group's border and corners
    // in a grouped table, the separator, the accessory and the editing
    // controls. The labels and image are subviews.
    void drawRect(CGRect rect) override;

    static constexpr CGFloat kAccessoryWidth = metrics::kCellAccessoryWidth;

    // --- What the table tells the cell for drawing it ---
    enum class GroupPosition { None, Single, Top, Middle, Bottom };
    struct TableLook {
        GroupPosition group = GroupPosition::None;  // None in a plain table
        UITableViewCellSeparatorStyle separatorStyle = UITableViewCellSeparatorStyle::SingleLine;
        std::optional<UIColor> separatorColor;
        UITableViewCellEditingStyle editingStyle = UITableViewCellEditingStyle::None;  // while editing
        bool showsReorder = false;                                                      // while editing
        bool indentsWhileEditing = true;  // the content makes room for the editing control
        bool confirmingDelete = false;    // the "Delete" button shows at the right
    };
    const TableLook& tableLook() const { return look_; }
    void setTableLook(const TableLook& look);

    /// The cell's editing controls while they show (null otherwise): the delete or insert
    /// control, the reorder control and the "Delete" confirmation button.
    std::shared_ptr<UIView> editingControl() const { return editingControl_; }
    std::shared_ptr<UIView> reorderControl() const { return reorderControl_; }
    std::shared_ptr<UIView> deleteConfirmationButton() const { return deleteButton_; }

private:
    TableLook look_;
    std::shared_ptr<UIView> editingControl_, reorderControl_, deleteButton_;
    void placeEditingControls(CGFloat& left, CGFloat& right);
    void updateLabelHighlight();
    // Puts the content view into the cell (not possible in the constructor,
    // before the cell is shared).
    void attach();

    UITableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> textLabel_, detailTextLabel_;
    std::shared_ptr<UIImageView> imageView_;
    UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryType::None;
    UITableViewCellAccessoryType editingAccessoryType_ = UITableViewCellAccessoryType::None;
    std::shared_ptr<UIView> accessoryView_, editingAccessoryView_, backgroundView_, selectedBackgroundView_;
    UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyle::Blue;
    bool selected_ = false, highlighted_ = false, editing_ = false, showsReorderControl_ = false;
    long indentationLevel_ = 0;
    CGFloat indentationWidth_ = 10;
};

using UITableViewCellPtr = std::shared_ptr<UITableViewCell>;

class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual long numberOfSectionsInTableView(UITableView& t) {
        (void)t;
        return 1;
    }
    virtual long tableViewNumberOfRowsInSection(UITableView& t, long section) = 0;
    virtual UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& t, NSIndexPath ip) = 0;
    virtual std::optional<std::string> tableViewTitleForHeaderInSection(UITableView& t, long section) {
        (void)t, (void)section;
        return std::nullopt;
    }
    virtual std::optional<std::string> tableViewTitleForFooterInSection(UITableView& t, long section) {
        (void)t, (void)section;
        return std::nullopt;
    }
    // By default every row is editable in editing mode, none outside it: a data source that
    // deletes rows says which ones (and so allows swipe to delete).
    virtual bool tableViewCanEditRowAtIndexPath(UITableView& t, NSIndexPath ip);
    // Rows move only where this says YES.
    virtual bool tableViewCanMoveRowAtIndexPath(UITableView& t, NSIndexPath ip) {
        (void)t, (void)ip;
        return false;
    }
    virtual void tableViewCommitEditingStyleForRowAtIndexPath(UITableView& t, UITableViewCellEditingStyle s,
                                                              NSIndexPath ip) {
        (void)t, (void)s, (void)ip;
    }
    virtual void tableViewMoveRowAtIndexPathToIndexPath(UITableView& t, NSIndexPath from, NSIndexPath to) {
        (void)t, (void)from, (void)to;
    }
    virtual std::vector<std::string> sectionIndexTitlesForTableView(UITableView& t) {
        (void)t;
        return {};
    }
    // The section an index title stands for; by default the one at the title's place.
    virtual long tableViewSectionForSectionIndexTitleAtIndex(UITableView& t, const std::string& title, long index) {
        (void)t, (void)title;
        return index;
    }
};

class UITableViewDelegate : public UIScrollViewDelegate {
public:
    virtual std::optional<CGFloat> tableViewHeightForRowAtIndexPath(UITableView& t, NSIndexPath ip) {
        (void)t, (void)ip;
        return std::nullopt;
    }
    virtual std::optional<CGFloat> tableViewHeightForHeaderInSection(UITableView& t, long s) {
        (void)t, (void)s;
        return std::nullopt;
    }
    virtual std::optional<CGFloat> tableViewHeightForFooterInSection(UITableView& t, long s) {
        (void)t, (void)s;
        return std::nullopt;
    }
    virtual std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& t, long s) {
        (void)t, (void)s;
        return nullptr;
    }
    /// A view placed over the section's footer rectangle (its height from the height operation).
    virtual std::shared_ptr<UIView> tableViewViewForFooterInSection(UITableView& t, long s) {
        (void)t, (void)s;
        return nullptr;
    }
    virtual void tableViewWillDisplayCellForRowAtIndexPath(UITableView& t, UITableViewCell& c, NSIndexPath ip) {
        (void)t, (void)c, (void)ip;
    }
    // The row to select instead, or nullopt to refuse the selection.
    virtual std::optional<NSIndexPath> tableViewWillSelectRowAtIndexPath(UITableView& t, NSIndexPath ip) {
        (void)t;
        return ip;
    }
    virtual void tableViewDidSelectRowAtIndexPath(UITableView& t, NSIndexPath ip) { (void)t, (void)ip; }
    virtual void tableViewDidDeselectRowAtIndexPath(UITableView& t, NSIndexPath ip) { (void)t, (void)ip; }
    virtual void tableViewAccessoryButtonTappedForRowWithIndexPath(UITableView& t, NSIndexPath ip) {
        (void)t, (void)ip;
    }
    virtual UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(UITableView& t, NSIndexPath ip) {
        (void)t, (void)ip;
        return UITableViewCellEditingStyle::Delete;
    }
    // NO keeps a row without an editing control where it is; a row that shows a delete or
    // insert control always makes room for it.
    virtual bool tableViewShouldIndentWhileEditingRowAtIndexPath(UITableView& t, NSIndexPath ip) {
        (void)t, (void)ip;
        return true;
    }
    virtual NSIndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(UITableView& t,
                                                                                             NSIndexPath from,
                                                                                             NSIndexPath proposed) {
        (void)t, (void)from;
        return proposed;
    }
    virtual void tableViewWillBeginEditingRowAtIndexPath(UITableView& t, NSIndexPath ip) { (void)t, (void)ip; }
    virtual void tableViewDidEndEditingRowAtIndexPath(UITableView& t, NSIndexPath ip) { (void)t, (void)ip; }
};

// One recorded update of a table.
struct UITableViewUpdate {
    enum class Kind { InsertRows, DeleteRows, ReloadRows, InsertSections, DeleteSections, ReloadSections, MoveRow };
    Kind kind;
    std::vector<NSIndexPath> indexPaths;  // rows (a move: from, to)
    std::vector<long> sections;
    UITableViewRowAnimation animation = UITableViewRowAnimation::None;
};

struct UITableViewScrollRecord {
    NSIndexPath indexPath;
    UITableViewScrollPosition position;
    bool animated;
};

class UITableView : public UIScrollView {
public:
    using InconsistencyHandler = std::function<void(const std::string& message)>;
    // Where failed consistency checks go (default: standard error).
    static void setInconsistencyHandler(InconsistencyHandler handler);

    explicit UITableView(CGRect frame = CGRectZero, UITableViewStyle style = UITableViewStyle::Plain);

    UITableViewStyle style() const { return style_; }
    std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<UITableViewDataSource> d) { dataSource_ = std::move(d); }
    std::shared_ptr<UITableViewDelegate> tableDelegate() const { return delegate_.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(std::weak_ptr<UITableViewDelegate> d);

    CGFloat rowHeight() const { return rowHeight_; }
    void setRowHeight(CGFloat h) { rowHeight_ = h; }
    CGFloat sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(CGFloat h) { sectionHeaderHeight_ = h; }
    CGFloat sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(CGFloat h) { sectionFooterHeight_ = h; }
    UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(UITableViewCellSeparatorStyle s) { separatorStyle_ = s; }
    const std::optional<UIColor>& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(std::optional<UIColor> c) { separatorColor_ = c; }
    const std::shared_ptr<UIView>& backgroundView() const { return backgroundView_; }
    // Shown behind the rows, over the whole visible area: it stays put while the rows scroll.
    void setBackgroundView(std::shared_ptr<UIView> v);
    const std::shared_ptr<UIView>& tableHeaderView() const { return headerView_; }
    void setTableHeaderView(std::shared_ptr<UIView> v);
    const std::shared_ptr<UIView>& tableFooterView() const { return footerView_; }
    void setTableFooterView(std::shared_ptr<UIView> v);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool a) { allowsSelectionDuringEditing_ = a; }

    // --- Data ---
    void reloadData();
    int reloadCount() const { return reloadCount_; }
    long numberOfSections() const { return static_cast<long>(sections_.size()); }
    long numberOfRowsInSection(long section) const;
    std::optional<std::string> headerTitleForSection(long section) const;
    std::optional<std::string> footerTitleForSection(long section) const;
    const std::vector<std::string>& sectionIndexTitles() const { return indexTitles_; }

    // --- Cells ---
    UITableViewCellPtr dequeueReusableCellWithIdentifier(const std::string& identifier);
    // The visible cell of a row, or null.
    UITableViewCellPtr cellForRowAtIndexPath(NSIndexPath ip) const;
    std::vector<UITableViewCellPtr> visibleCells() const;
    std::vector<NSIndexPath> indexPathsForVisibleRows() const;
    std::optional<NSIndexPath> indexPathForCell(const UITableViewCell& cell) const;
    std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint p) const;
    CGRect rectForRowAtIndexPath(NSIndexPath ip) const;
    // The delegate's header view of a section while it shows (placed over the header's rectangle).
    std::shared_ptr<UIView> headerViewForSection(long section) const;
    // The delegate's footer view of a section while it shows.
    std::shared_ptr<UIView> footerViewForSection(long section) const;
    CGRect rectForSection(long section) const;

    // --- Updates ---
    void beginUpdates();
    void endUpdates();
    void insertRowsAtIndexPathsWithRowAnimation(std::vector<NSIndexPath> paths, UITableViewRowAnimation a);
    void deleteRowsAtIndexPathsWithRowAnimation(std::vector<NSIndexPath> paths, UITableViewRowAnimation a);
    void reloadRowsAtIndexPathsWithRowAnimation(std::vector<NSIndexPath> paths, UITableViewRowAnimation a);
    void insertSectionsWithRowAnimation(std::vector<long> sections, UITableViewRowAnimation a);
    void deleteSectionsWithRowAnimation(std::vector<long> sections, UITableViewRowAnimation a);
    void reloadSectionsWithRowAnimation(std::vector<long> sections, UITableViewRowAnimation a);
    const std::vector<UITableViewUpdate>& updates() const { return updates_; }
    void clearRecordedUpdates() { updates_.clear(); }
    // Messages of failed checks on this table.
    const std::vector<std::string>& inconsistencies() const { return inconsistencies_; }

    // --- Editing and selection ---
    bool isEditing() const { return editing_; }
    void setEditingAnimated(bool editing, bool animated);
    void setEditing(bool editing) { setEditingAnimated(editing, false); }
    std::optional<NSIndexPath> indexPathForSelectedRow() const { return selected_; }
    // No delegate calls, as on the platform.
    void selectRowAtIndexPathAnimatedScrollPosition(NSIndexPath ip, bool animated, UITableViewScrollPosition pos);
    void deselectRowAtIndexPathAnimated(NSIndexPath ip, bool animated);
    void scrollToRowAtIndexPathAtScrollPositionAnimated(NSIndexPath ip, UITableViewScrollPosition pos, bool animated);
    const std::vector<UITableViewScrollRecord>& scrollRecords() const { return scrollRecords_; }

    // --- Test API (what a finger does); NO when the gesture does nothing ---
    bool tapRowAtIndexPath(NSIndexPath ip);
    bool tapAccessoryButtonAtIndexPath(NSIndexPath ip);
    // Swipe across the row and tap its Delete button (outside editing mode).
    bool swipeToDeleteRowAtIndexPath(NSIndexPath ip);
    // In editing mode: the row's delete or insert control (delete confirmed).
    bool tapEditingControlAtIndexPath(NSIndexPath ip);
    // In editing mode: drag a row by its reorder control and drop it at `to`.
    bool dragRowFromIndexPathToIndexPath(NSIndexPath from, NSIndexPath to);

    // --- Editing by touch ---
    /// The row whose "Delete" button shows, if any.
    std::optional<NSIndexPath> indexPathForDeleteConfirmation() const { return confirming_; }
    /// The row being dragged by its reorder control, if any. Held near the top or bottom edge
    /// of the visible rows, the rows scroll under it (faster nearer the edge); a reload or an
    /// update ends the drag, the row back in its place.
    std::optional<NSIndexPath> indexPathForMovingRow() const {
        return moving_ ? std::optional<NSIndexPath>(moving_->from) : std::nullopt;
    }
    /// The section index at the right edge while the data source gives titles, else null.
    std::shared_ptr<UIView> sectionIndexView() const { return indexView_; }
    /// Whether the row can show the delete confirmation (editable with the delete style).
    bool canDeleteRowAtIndexPath(NSIndexPath ip);

    void setBounds(CGRect bounds) override;
    void setContentInset(UIEdgeInsets inset);
    void didMoveToSuperview() override;
    // While the keyboard shows, a table in the window that it covers makes room (the bottom
    // content inset) so that every row can be scrolled above it, also a table that comes
    // while it shows (a search's results); the row of the first responder is scrolled above
    // it. The room goes when the keyboard goes, also from a table that left the window.
    void didMoveToWindow() override;
    // A touch that begins while a "Delete" button shows hides it, and is no tap.
    void touchesBeganWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelledWithEvent(const UITouchSet& touches, UIEvent* event) override;
    // A finger lifted where it went down (a tap, not a drag: a drag is the pan's and cancels
    // the touches) selects the row under it, as tapRowAtIndexPath does.
    void touchesEndedWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void layoutSubviews() override;
    // Section header and footer titles; the cells draw themselves.
    void drawRect(CGRect rect) override;
    /// The section header and footer titles it draws.
    std::vector<ShownText> shownTexts() const override;

private:
    friend class TableEditingControl;
    friend class TableReorderControl;
    friend class TableDeleteConfirmationButton;
    friend class TableSectionIndexView;
    struct Move {
        NSIndexPath from;
        NSIndexPath target;     // where the row lands if released now
        CGFloat grabOffset = 0;  // finger's distance below the row's top
        CGFloat y = 0;           // the dragged row's top, in content coordinates
        CGFloat fingerY = 0;     // the finger's height over the visible part (not the content)
    };
    void showDeleteConfirmation(NSIndexPath ip, bool bySwipe);
    void hideDeleteConfirmation();
    void commitDeleteConfirmation();
    void editingControlTapped(NSIndexPath ip);
    void handleSwipe(UIGestureRecognizer& swipe);
    void beginMove(NSIndexPath from, CGPoint pointInTable);
    void continueMove(CGPoint pointInTable);
    void endMove(bool commit);
    // Places the dragged row under the finger (fingerY) and works out where it would land.
    void followFinger();
    // While the dragged row's finger rests near the top or bottom edge the rows scroll.
    void updateDragScroll();
    void dragScrollStep(double seconds);
    // A reload or an update ends a drag: the lifted row goes back to the rows, without a shadow.
    void dropMove();
    std::optional<NSIndexPath> allowedDrop(NSIndexPath from, NSIndexPath proposed);
    NSIndexPath proposedDrop(CGFloat midY) const;
    void keyboardChanged(bool shows);
    void updateSectionIndex();
    void placeSectionIndex();
    void scrollToSectionIndexTitle(long index);
    CGFloat groupedCellMargin() const;
    CGFloat groupedFooterTextHeight(const std::string& text, CGFloat width) const;
    struct Section {
        long rows = 0;
        CGFloat top = 0, header = 0, footer = 0;
        std::vector<CGFloat> heights;
        // Where each row starts below the section's header (one more: where the rows end), so
        // that a row's place, and the rows a scroll shows, are found without adding up every
        // row above: a list of tens of thousands scrolls as one of ten.
        std::vector<CGFloat> tops;
        /// The first row whose bottom lies below `y` (relative to the rows' start), else `rows`.
        long firstRowEndingBelow(CGFloat y) const;
        CGFloat rowTop(long r) const;
        std::optional<std::string> headerTitle, footerTitle;
    };
    struct Batch {
        std::vector<NSIndexPath> insertedRows, deletedRows, reloadedRows;
        std::vector<long> insertedSections, deletedSections, reloadedSections;
        std::optional<std::pair<NSIndexPath, NSIndexPath>> move;  // a dragged row keeps its cell
    };

    bool valid(NSIndexPath ip) const;
    void queryStructure();
    void computeGeometry();
    void recycle(const UITableViewCellPtr& cell);
    void recycleAll();
    void tile();
    void placeCell(const UITableViewCellPtr& cell, NSIndexPath ip);
    void placeHeaderViews();
    // Records an update and adds it to the open batch (or applies it alone).
    void recordUpdate(UITableViewUpdate update);
    void applyBatch(const Batch& b);
    void fail(const std::string& message);
    std::optional<NSIndexPath> mapOldToNew(NSIndexPath old, const Batch& b) const;

    UITableViewStyle style_;
    std::weak_ptr<UITableViewDataSource> dataSource_;
    std::weak_ptr<UITableViewDelegate> delegate_;
    CGFloat rowHeight_ = metrics::kTableRowHeight, sectionHeaderHeight_ = metrics::kPlainSectionHeaderHeight,
            sectionFooterHeight_ = metrics::kPlainSectionHeaderHeight;
    UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyle::SingleLine;
    std::optional<UIColor> separatorColor_;
    std::shared_ptr<UIView> backgroundView_, headerView_, footerView_;
    bool allowsSelection_ = true, allowsSelectionDuringEditing_ = false, editing_ = false;

    std::vector<Section> sections_;
    std::vector<std::string> indexTitles_;
    std::map<NSIndexPath, UITableViewCellPtr> visible_;
    std::map<std::string, std::vector<UITableViewCellPtr>> pools_;
    std::map<long, std::shared_ptr<UIView>> headerViews_;
    std::map<long, std::shared_ptr<UIView>> footerViews_;
    std::optional<NSIndexPath> selected_;
    int updateDepth_ = 0;
    Batch batch_;
    std::vector<UITableViewUpdate> updates_;
    std::vector<UITableViewScrollRecord> scrollRecords_;
    std::vector<std::string> inconsistencies_;
    int reloadCount_ = 0;
    bool loaded_ = false;
    bool tiling_ = false;
    std::optional<NSIndexPath> confirming_;
    bool confirmingBySwipe_ = false;
    bool touchHidConfirmation_ = false;
    std::optional<Move> moving_;
    std::shared_ptr<platform::Timer> dragScrollTimer_;
    std::shared_ptr<UIView> indexView_;
    std::shared_ptr<UISwipeGestureRecognizer> swipe_, swipeBack_;
    std::shared_ptr<UIGestureRecognizerDelegate> swipeDelegate_;
    CGFloat keyboardInset_ = 0;  // what the keyboard added to the bottom inset
    bool keyboardObserved_ = false;
};

// A controller whose view is a table that uses it as data source and
// delegate. Reloads the table when it first appears and clears the
// selection on each appearance (clearsSelectionOnViewWillAppear).
class UITableViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit UITableViewController(UITableViewStyle style = UITableViewStyle::Plain, std::string nibName = {});

    std::shared_ptr<UITableView> tableView();
    void setTableView(std::shared_ptr<UITableView> t);
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool c) { clearsSelection_ = c; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void setEditingAnimated(bool editing, bool animated) override;

    long tableViewNumberOfRowsInSection(UITableView&, long) override { return 0; }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath) override { return nullptr; }

private:
    UITableViewStyle style_;
    bool clearsSelection_ = true;
};

}  // namespace zr::ui
