// Table views: structure, geometry, cells on screen, editing, selection and the test API.
// Cells: UITableViewCell.cpp; updates and their checks: UITableViewUpdates.cpp.
#include "ui/UITableView.h"

#include <algorithm>

#include "ui/ControlDrawing.h"
#include "platform/NotificationCenter.h"
#include "ui/Metrics.h"
#include "ui/UIKeyboard.h"
#include "ui/UIWindow.h"
#include "ui/UITableViewControls.h"

namespace zr::ui {

// --- Table: structure and geometry ---


UITableView::UITableView(CGRect frame, UITableViewStyle style) : UIScrollView(frame), style_(style) {
    setAlwaysBounceVertical(true);
    // A list runs on after a flick as a page does, and a touch stops it.
    setMomentum(true);
    // In a grouped table these defaults apply to sections without a title too, which keeps the
    // groups apart. In a plain table computeGeometry() uses the defaults only where there is a
    // title or, for headers, a view from the delegate.
    if (style == UITableViewStyle::Grouped) {
        sectionHeaderHeight_ = metrics::kGroupedSectionGap;
        sectionFooterHeight_ = metrics::kGroupedSectionFooterHeight;
        setBackgroundColor(look::kGroupedBackground);
    } else {
        setBackgroundColor(UIColor::whiteColor());
    }
}

void UITableView::setDelegate(std::weak_ptr<UITableViewDelegate> d) {
    delegate_ = d;
    // The scroll view underneath reports to the same object. A delegate that has already expired
    // locks to null and leaves the base without one.
    UIScrollView::setDelegate(std::weak_ptr<UIScrollViewDelegate>(d.lock()));
}

void UITableView::setBackgroundView(std::shared_ptr<UIView> v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(v);
    if (!backgroundView_) return;
    backgroundView_->setFrame(bounds());
    // Index 0 puts the view behind the other subviews. While it is set, tile() inserts new cells
    // at index 1, so that they stay in front of it.
    insertSubviewAtIndex(backgroundView_, 0);
}

void UITableView::setTableHeaderView(std::shared_ptr<UIView> v) {
    // The same header again only lays the rows out anew: taking it out of the window would end
    // its editing (a search bar that grows its scopes as its search begins).
    if (v != headerView_) {
        if (headerView_) headerView_->removeFromSuperview();
        headerView_ = std::move(v);
        if (headerView_) addSubview(headerView_);
    }
    // Before the first load there are no sections to measure. The view is kept, and reloadData()
    // lays it out through computeGeometry().
    if (loaded_) {
        computeGeometry();
        tile();
    }
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> v) {
    if (footerView_) footerView_->removeFromSuperview();
    footerView_ = std::move(v);
    if (footerView_) addSubview(footerView_);
    if (loaded_) {
        computeGeometry();
        tile();
    }
}

// Goes by the row counts held in sections_, not by what the data source would answer now. Methods
// here call it before they use a path as an index into sections_ or a section's heights, which are
// not checked themselves.
bool UITableView::valid(NSIndexPath ip) const {
    return ip.section >= 0 && ip.section < numberOfSections() && ip.row >= 0 && ip.row < sections_[ip.section].rows;
}

long UITableView::numberOfRowsInSection(long section) const {
    return section >= 0 && section < numberOfSections() ? sections_[section].rows : 0;
}

std::optional<std::string> UITableView::headerTitleForSection(long section) const {
    return section >= 0 && section < numberOfSections() ? sections_[section].headerTitle : std::nullopt;
}

std::optional<std::string> UITableView::footerTitleForSection(long section) const {
    return section >= 0 && section < numberOfSections() ? sections_[section].footerTitle : std::nullopt;
}

// Copies the data source's counts and titles into sections_. Geometry, drawing and hit tests work
// from this copy, so a change in the data goes unseen until the structure is taken anew. Without a
// data source the table has no sections, and a negative count becomes 0.
void UITableView::queryStructure() {
    sections_.clear();
    indexTitles_.clear();
    auto ds = dataSource();
    if (!ds) return;
    long n = std::max(0L, ds->numberOfSectionsInTableView(*this));
    sections_.resize(n);
    for (long s = 0; s < n; ++s) {
        sections_[s].rows = std::max(0L, ds->tableViewNumberOfRowsInSection(*this, s));
        sections_[s].headerTitle = ds->tableViewTitleForHeaderInSection(*this, s);
        sections_[s].footerTitle = ds->tableViewTitleForFooterInSection(*this, s);
    }
    indexTitles_ = ds->sectionIndexTitlesForTableView(*this);
}

// Stacks the table header, the sections and the table footer downwards from y = 0 and makes the
// sum the content height. It needs sections_ to be filled first, and has to run again when the
// width or a height changes, because rows, titles and touches are all located by the tops and
// heights stored here.
void UITableView::computeGeometry() {
    auto d = tableDelegate();
    CGFloat width = bounds().size.width;
    CGFloat y = 0;
    if (headerView_) {
        // The header view keeps its own height and takes the table's width. The footer view is
        // treated alike further down.
        headerView_->setFrame(CGRectMake(0, 0, width, headerView_->bounds().size.height));
        y = headerView_->bounds().size.height;
    }
    for (long s = 0; s < numberOfSections(); ++s) {
        Section& sec = sections_[s];
        sec.top = y;
        auto hh = d ? d->tableViewHeightForHeaderInSection(*this, s) : std::nullopt;
        bool hasHeader =
            (sec.headerTitle && !sec.headerTitle->empty()) || (d && d->tableViewViewForHeaderInSection(*this, s));
        auto fh = d ? d->tableViewHeightForFooterInSection(*this, s) : std::nullopt;
        bool hasFooter = sec.footerTitle && !sec.footerTitle->empty();
        if (style_ == UITableViewStyle::Grouped) {
            // Every group stands apart; a title needs room for its line above the group.
            bool titled = sec.headerTitle && !sec.headerTitle->empty();
            CGFloat titledHeight = s == 0 ? metrics::kGroupedSectionHeaderHeight
                                          : metrics::kGroupedSectionHeaderHeight - metrics::kGroupedSectionGap;
            // A height from the delegate comes first, with a negative one raised to 0. After it
            // comes the title's height, then the default. The first section's titled header gets
            // the full constant, later ones the constant less the gap: 46 and 10, say, would give
            // 46 and then 36.
            sec.header = hh ? std::max<CGFloat>(0, *hh) : (titled ? titledHeight : sectionHeaderHeight_);
            CGFloat footerText = hasFooter ? groupedFooterTextHeight(*sec.footerTitle, width) + 10 : 0;
            // The footer grows with its wrapped text. A text 40 points high asks for 50, and the
            // larger of that and sectionFooterHeight_ is taken unless the delegate names a height.
            sec.footer = fh ? std::max<CGFloat>(0, *fh) : std::max(sectionFooterHeight_, footerText);
        } else {
            sec.header = hh ? std::max<CGFloat>(0, *hh) : (hasHeader ? sectionHeaderHeight_ : 0);
            sec.footer = fh ? std::max<CGFloat>(0, *fh) : (hasFooter ? sectionFooterHeight_ : 0);
        }
        // Every row starts with the common height; the delegate's answer then replaces it just for
        // the rows where it gives one.
        sec.heights.assign(sec.rows, rowHeight_);
        for (long r = 0; r < sec.rows; ++r) {
            if (auto h = d ? d->tableViewHeightForRowAtIndexPath(*this, {s, r}) : std::nullopt) {
                sec.heights[r] = std::max<CGFloat>(0, *h);
            }
        }
        // tops holds running sums and has one entry more than there are rows: heights 44, 60, 44
        // give 0, 44, 104, 148. The last entry is thus the height of all rows, and a section
        // without rows still has its single 0, so back() is valid.
        sec.tops.assign(1, 0);
        sec.tops.reserve(sec.heights.size() + 1);
        for (CGFloat h : sec.heights) sec.tops.push_back(sec.tops.back() + h);
        y += sec.header + sec.tops.back() + sec.footer;
    }
    if (footerView_) {
        footerView_->setFrame(CGRectMake(0, y, width, footerView_->bounds().size.height));
        y += footerView_->bounds().size.height;
    }
    setContentSize(CGSizeMake(width, y));
}

// The result counts from the section's first row, not from the top of the table. r may equal the
// number of rows, which gives the bottom of the last one, as rectForSection() needs. If tops does
// not fit heights in length, the sum is made from heights instead.
CGFloat UITableView::Section::rowTop(long r) const {
    if (tops.size() == heights.size() + 1) return tops[static_cast<std::size_t>(r)];
    CGFloat y = 0;
    for (long i = 0; i < r; ++i) y += heights[static_cast<std::size_t>(i)];
    return y;
}

// Finds the first row whose bottom lies below y, measured from the section's first row, or the
// number of rows if there is none. With tops 0, 44, 104, 148 and y = 44, the search over the
// bottoms stops at 104, index 2, so the answer is row 1: a shared edge belongs to the lower row.
// The binary search relies on tops never falling.
long UITableView::Section::firstRowEndingBelow(CGFloat y) const {
    if (tops.size() != heights.size() + 1) {
        for (long r = 0; r < static_cast<long>(heights.size()); ++r)
            if (rowTop(r) + heights[static_cast<std::size_t>(r)] > y) return r;
        return static_cast<long>(heights.size());
    }
    // tops[r + 1] is row r's bottom.
    const auto after = std::upper_bound(tops.begin() + 1, tops.end(), y);
    return static_cast<long>(after - tops.begin()) - 1;
}

// The rectangle spans the table's full width in both styles; placeCell() takes the grouped margins
// and the section index off. A path that is not valid gives an empty rectangle.
CGRect UITableView::rectForRowAtIndexPath(NSIndexPath ip) const {
    if (!valid(ip)) return CGRectZero;
    const Section& sec = sections_[ip.section];
    return CGRectMake(0, sec.top + sec.header + sec.rowTop(ip.row), bounds().size.width, sec.heights[ip.row]);
}

CGRect UITableView::rectForSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return CGRectZero;
    const Section& sec = sections_[section];
    const CGFloat h = sec.header + sec.footer + sec.rowTop(static_cast<long>(sec.heights.size()));
    return CGRectMake(0, sec.top, bounds().size.width, h);
}

// Only the height of the point matters: a touch in the margin beside a grouped cell still finds
// that row.
std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint p) const {
    for (long s = 0; s < numberOfSections(); ++s) {
        const Section& sec = sections_[s];
        const long r = sec.firstRowEndingBelow(p.y - (sec.top + sec.header));
        // All rows of this section end at or above the point, so a later section may hold it.
        if (r >= sec.rows || r >= static_cast<long>(sec.heights.size())) continue;
        // A row of no height holds no point; the next one that has one may.
        for (long k = r; k < sec.rows; ++k) {
            const CGFloat top = sec.top + sec.header + sec.rowTop(k);
            // A point in a section's header ends here: its distance from the first row is
            // negative, so row 0 was found, but that row begins further down.
            if (p.y < top) break;
            if (p.y < top + sec.heights[k]) return NSIndexPath{s, k};
        }
    }
    return std::nullopt;
}

// --- Cells ---

UITableViewCellPtr UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = pools_.find(identifier);
    if (it == pools_.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    // The cell leaves the pool as it is handed out; left in, it could be given to a second row
    // while the first still shows it.
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

// Finds just the rows that have a cell in the table now. For others the result is null, and the
// data source is not asked to make one.
UITableViewCellPtr UITableView::cellForRowAtIndexPath(NSIndexPath ip) const {
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<UITableViewCellPtr> UITableView::visibleCells() const {
    std::vector<UITableViewCellPtr> out;
    for (auto& [ip, c] : visible_) out.push_back(c);
    return out;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() const {
    std::vector<NSIndexPath> out;
    for (auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell& cell) const {
    for (auto& [ip, c] : visible_) {
        if (c.get() == &cell) return ip;
    }
    return std::nullopt;
}

// Takes a cell off the table and keeps it for later under its identifier; a cell with an empty
// identifier is not kept. The entry in visible_ is left to the caller: tile() erases it and
// recycleAll() clears the whole map.
void UITableView::recycle(const UITableViewCellPtr& cell) {
    cell->removeFromSuperview();
    cell->layer().shadowOpacity = 0;  // a row lifted for a drag never passes its shadow on
    cell->setSelected(false);
    if (!cell->reuseIdentifier().empty()) pools_[cell->reuseIdentifier()].push_back(cell);
}

void UITableView::recycleAll() {
    for (auto& [ip, c] : visible_) recycle(c);
    visible_.clear();
}

CGFloat UITableView::groupedCellMargin() const {
    return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad && bounds().size.width > 400
               ? metrics::kGroupedCellMarginPad
               : metrics::kGroupedCellMarginPhone;
}

// Wraps the text to the width drawRect() gives it, so that the height set aside fits the lines
// drawn. A table 320 wide with a margin of 10 leaves 320 - 2 * 20 = 280 points. The two places
// must change together.
CGFloat UITableView::groupedFooterTextHeight(const std::string& text, CGFloat width) const {
    CGFloat w = std::max<CGFloat>(0, width - 2 * (groupedCellMargin() + 10));
    return measureText(text, UIFont::systemFontOfSize(metrics::kSectionFooterFontSize), CGSizeMake(w, 0),
                       UILineBreakMode::WordWrap)
        .height;
}

// Brings one cell's look and frame in line with the table's state: group position, editing
// controls, delete confirmation, section index and drag. tile() calls it for kept cells and new
// ones alike, so a change of state reaches the cells on the next pass. The path must be valid,
// since the grouped branch reads its section unchecked.
void UITableView::placeCell(const UITableViewCellPtr& cell, NSIndexPath ip) {
    CGRect r = rectForRowAtIndexPath(ip);
    UITableViewCell::TableLook look;
    look.separatorStyle = separatorStyle_;
    look.separatorColor = separatorColor_;
    if (style_ == UITableViewStyle::Grouped) {
        // Grouped cells sit inset, in rounded groups.
        CGFloat m = groupedCellMargin();
        r = CGRectMake(r.origin.x + m, r.origin.y, std::max<CGFloat>(0, r.size.width - 2 * m), r.size.height);
        long rows = sections_[ip.section].rows;
        // The order of the tests matters: an only row is both first and last, and would count as
        // Top if that were tested before Single.
        look.group = rows == 1              ? UITableViewCell::GroupPosition::Single
                     : ip.row == 0          ? UITableViewCell::GroupPosition::Top
                     : ip.row == rows - 1   ? UITableViewCell::GroupPosition::Bottom
                                            : UITableViewCell::GroupPosition::Middle;
    }
    if (editing_) {
        auto ds = dataSource();
        auto d = tableDelegate();
        bool canEdit = ds && ds->tableViewCanEditRowAtIndexPath(*this, ip);
        // The data source's refusal comes before the delegate's choice of style. With no delegate,
        // a row that may be edited gets the delete control.
        look.editingStyle = !canEdit ? UITableViewCellEditingStyle::None
                            : d      ? d->tableViewEditingStyleForRowAtIndexPath(*this, ip)
                                     : UITableViewCellEditingStyle::Delete;
        look.showsReorder = ds && ds->tableViewCanMoveRowAtIndexPath(*this, ip);
        // A row that cannot be edited keeps its place: nothing stands at its left. A delete or
        // insert control never covers the row's picture or first letters: the content makes
        // room for it also where the delegate asks for no indentation, which then only keeps
        // rows without a control (editing style none) where they are.
        look.indentsWhileEditing = canEdit && (look.editingStyle != UITableViewCellEditingStyle::None || !d ||
                                               d->tableViewShouldIndentWhileEditingRowAtIndexPath(*this, ip));
    }
    look.confirmingDelete = confirming_ == ip;
    // The index stands beside the rows.
    if (indexView_) r.size.width = std::max<CGFloat>(0, r.size.width - TableSectionIndexView::kWidth);
    if (moving_) {
        // The dragged row follows the finger; the rows between it and its landing place make room.
        const NSIndexPath from = moving_->from, to = moving_->target;
        const CGFloat h = rectForRowAtIndexPath(from).size.height;
        if (ip == from) {
            r.origin.y = moving_->y;
        } else {
            // The target counts rows without the dragged one, hence the minus 1 for rows after it.
            // With rows 44 high and row 1 dragged to 3, rows 2 and 3 move up by 44; row 4 moves up
            // and down again, so it stays and the gap opens above it. In another section rows move
            // only to make room at the landing place.
            bool after = ip.section == from.section && ip.row > from.row;
            if (after) r.origin.y -= h;
            if (ip.section == to.section && ip.row - (after ? 1 : 0) >= to.row) r.origin.y += h;
        }
    }
    cell->setTableLook(look);
    cell->setFrame(r);
    cell->setEditingAnimated(editing_, false);
    cell->layoutIfNeeded();
}

std::vector<ShownText> UITableView::shownTexts() const {
    // The same places drawRect puts the titles; the finder drops those scrolled out of sight.
    auto out = UIView::shownTexts();
    if (!loaded_) return out;
    const CGFloat width = bounds().size.width;
    const CGFloat m = style_ == UITableViewStyle::Grouped ? groupedCellMargin() + 10 : 10;
    auto d = tableDelegate();
    for (long s = 0; s < numberOfSections(); ++s) {
        const Section& sec = sections_[s];
        // These tests match those in drawRect(): a title is listed when it has text, its strip has
        // a height and no header view from the delegate stands in its place. A change to one
        // belongs in the other.
        if (sec.headerTitle && !sec.headerTitle->empty() && sec.header > 0 &&
            !(d && d->tableViewViewForHeaderInSection(const_cast<UITableView&>(*this), s)))
            out.push_back({*sec.headerTitle, CGRectMake(m, sec.top, width - 2 * m, sec.header)});
        if (sec.footerTitle && !sec.footerTitle->empty() && sec.footer > 0)
            out.push_back({*sec.footerTitle,
                           CGRectMake(m, CGRectGetMaxY(rectForSection(s)) - sec.footer, width - 2 * m, sec.footer)});
    }
    return out;
}

// Draws the section titles and nothing else; cells and the delegate's header and footer views are
// subviews. The coordinates are those of the whole content, and the origin of bounds() tells how
// far it is scrolled, so sections outside that range are skipped.
void UITableView::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx || !loaded_) return;
    CGRect view = bounds();
    CGFloat width = view.size.width;
    bool grouped = style_ == UITableViewStyle::Grouped;
    CGFloat m = grouped ? groupedCellMargin() + 10 : 10;
    for (long s = 0; s < numberOfSections(); ++s) {
        const Section& sec = sections_[s];
        CGRect whole = rectForSection(s);
        if (whole.origin.y > view.origin.y + view.size.height || CGRectGetMaxY(whole) < view.origin.y) continue;
        CGRect header = CGRectMake(0, sec.top, width, sec.header);
        auto d = tableDelegate();
        bool customHeader = d && d->tableViewViewForHeaderInSection(*this, s);
        if (sec.headerTitle && !sec.headerTitle->empty() && sec.header > 0 && !customHeader) {
            if (grouped) {
                // The title sits near its group, 8 points above the header's bottom edge. In a
                // header 46 high a line of 20 begins 46 - 20 - 8 = 18 points down.
                CGFloat h = lineHeightOfFont(UIFont::boldSystemFontOfSize(metrics::kSectionTitleFontSize));
                look::drawTextLine(*ctx, *sec.headerTitle,
                                   CGRectMake(m, CGRectGetMaxY(header) - h - 8, width - 2 * m, h),
                                   UIFont::boldSystemFontOfSize(metrics::kSectionTitleFontSize), look::kGroupedTitle,
                                   UITextAlignment::Left, UIColor::whiteColor(), CGSizeMake(0, 1));
            } else {
                look::gradient(*ctx, header, UIColor::colorWithRedGreenBlueAlpha(0.57, 0.63, 0.70, 0.95),
                               UIColor::colorWithRedGreenBlueAlpha(0.69, 0.74, 0.79, 0.95));
                look::drawTextLine(*ctx, *sec.headerTitle, CGRectMake(m, header.origin.y, width - 2 * m, header.size.height),
                                   UIFont::boldSystemFontOfSize(metrics::kSectionTitleFontSize), UIColor::whiteColor(),
                                   UITextAlignment::Left, UIColor::colorWithWhiteAlpha(0, 0.2), CGSizeMake(0, 1));
            }
        }
        if (sec.footerTitle && !sec.footerTitle->empty() && sec.footer > 0) {
            CGFloat top = CGRectGetMaxY(whole) - sec.footer;
            UIFont font = UIFont::systemFontOfSize(metrics::kSectionFooterFontSize);
            if (grouped) {
                TextStyle style;
                style.font = font;
                style.color = look::kGroupedTitle;
                style.alignment = UITextAlignment::Center;
                style.shadowColor = UIColor::whiteColor();
                style.shadowOffset = CGSizeMake(0, 1);
                // When the text sets the footer's height, computeGeometry() has added 10 points to
                // it: 6 go above the text here and 4 remain below.
                drawTextInRect(*ctx, *sec.footerTitle, CGRectMake(m, top + 6, width - 2 * m, sec.footer), style);
            } else {
                look::drawTextLine(*ctx, *sec.footerTitle, CGRectMake(m, top, width - 2 * m, sec.footer), font,
                                   look::kSecondaryText, UITextAlignment::Left);
            }
        }
    }
}

// Makes the cells in the table match the part in view. The first loop recycles or places again the
// cells already there, the second asks the data source for rows that lack one. In this order a
// cell that has just scrolled off can be dequeued in the same pass.
void UITableView::tile() {
    // The data source and the delegate are called from within the loops and may lead back here.
    // Such a nested call returns at once; otherwise it could erase the entries of visible_ that
    // the outer pass is standing on.
    if (tiling_ || !loaded_) return;
    tiling_ = true;
    CGRect view = bounds();
    // A row that merely touches an edge does not show, nor does one without height. With the view
    // from 0 to 460, a row starting at 460 is out and one ending at 1 is in.
    auto shows = [&](CGRect r) {
        return r.size.height > 0 && r.origin.y < view.origin.y + view.size.height &&
               r.origin.y + r.size.height > view.origin.y;
    };
    // The cell typed in stays while it is scrolled away: taking it out of the window would end
    // the typing and take the keyboard down.
    auto window = this->window();
    auto typing = window ? std::dynamic_pointer_cast<UIView>(window->firstResponder()) : nullptr;
    const auto holdsTyping = [&](const UITableViewCellPtr& cell) {
        for (auto v = typing; v; v = v->superview())
            if (v == cell) return true;
        return false;
    };
    for (auto it = visible_.begin(); it != visible_.end();) {
        const bool lifted = moving_ && it->first == moving_->from;  // it follows the finger
        // A path that no longer exists loses its cell in any case, even one being typed in or
        // dragged. For valid paths those two states keep a cell that is out of view.
        if (!valid(it->first) || (!shows(rectForRowAtIndexPath(it->first)) && !holdsTyping(it->second) && !lifted)) {
            recycle(it->second);
            it = visible_.erase(it);
        } else {
            placeCell(it->second, it->first);
            ++it;
        }
    }
    auto ds = dataSource();
    auto d = tableDelegate();
    for (long s = 0; ds && s < numberOfSections(); ++s) {
        const Section& sec = sections_[s];
        // The rows above the view are passed over at once.
        const long first = std::max(0L, sec.firstRowEndingBelow(view.origin.y - (sec.top + sec.header)));
        // When the whole section lies above the view, first equals the number of rows and the loop
        // below does not run. Otherwise y starts at the top of the first row that may show and is
        // carried along, so no row needs its own lookup.
        CGFloat y = sec.top + sec.header + (first < sec.rows ? sec.rowTop(first) : 0);
        for (long r = first; r < sec.rows; ++r) {
            CGRect rect = CGRectMake(0, y, view.size.width, sec.heights[r]);
            y += sec.heights[r];
            if (!shows(rect)) {
                // Past the lower edge no later row of this section can show. A row without height
                // inside the view is merely passed over, since the ones after it may show.
                if (rect.origin.y >= view.origin.y + view.size.height) break;
                continue;
            }
            NSIndexPath ip{s, r};
            if (visible_.count(ip)) continue;
            auto cell = ds->tableViewCellForRowAtIndexPath(*this, ip);
            if (!cell) {
                fail("UITableView dataSource must return a cell from tableViewCellForRowAtIndexPath (section " +
                     std::to_string(s) + ", row " + std::to_string(r) + ")");
                // Should fail() return, an empty cell fills the place, as the steps below need one
                // to work on.
                cell = UIView::create<UITableViewCell>(UITableViewCellStyle::Default, "");
            }
            // A cell still showing for another row (a data source that keeps
            // its own cells) moves here.
            for (auto it = visible_.begin(); it != visible_.end(); ++it) {
                if (it->second == cell) {
                    // The old entry has to go: with two paths for one cell, the next pass would
                    // place it twice, and recycling one row would take the cell away from the
                    // other.
                    visible_.erase(it);
                    break;
                }
            }
            // The cell is entered, placed, marked and inserted before the delegate hears of it.
            // The delegate can therefore look it up by its path, and what it changes on the cell
            // comes after the table's own settings.
            visible_[ip] = cell;
            placeCell(cell, ip);
            cell->setSelected(selected_ == ip);
            insertSubviewAtIndex(cell, backgroundView_ ? 1 : 0);
            if (d) d->tableViewWillDisplayCellForRowAtIndexPath(*this, *cell, ip);
        }
    }
    placeHeaderViews();
    // The dragged row comes to the front after the header and footer views have been added, or
    // these could cover it.
    if (moving_)
        if (auto c = cellForRowAtIndexPath(moving_->from)) bringSubviewToFront(c);
    placeSectionIndex();
    tiling_ = false;
}

// Asks the delegate for the views of the headers and footers in sight and keeps them by section,
// so that the next pass knows which to take away. Without a delegate nothing is shown, and the
// views of the last pass are removed.
void UITableView::placeHeaderViews() {
    auto d = tableDelegate();
    CGRect view = bounds();
    // Headers and footers alike: the delegate's view over the rectangle while it shows.
    const auto place = [&](bool footers, std::map<long, std::shared_ptr<UIView>>& placed) {
        std::map<long, std::shared_ptr<UIView>> shown;
        for (long s = 0; d && s < numberOfSections(); ++s) {
            const Section& sec = sections_[s];
            const CGFloat top = footers ? CGRectGetMaxY(rectForSection(s)) - sec.footer : sec.top;
            CGRect r = CGRectMake(0, top, view.size.width, footers ? sec.footer : sec.header);
            if (r.size.height <= 0 || r.origin.y >= view.origin.y + view.size.height ||
                CGRectGetMaxY(r) <= view.origin.y)
                continue;
            auto v = footers ? d->tableViewViewForFooterInSection(*this, s)
                             : d->tableViewViewForHeaderInSection(*this, s);
            if (!v) continue;
            v->setFrame(r);
            // The delegate may hand back the same view on every pass, so it is added only when it
            // is not already in this table.
            if (v->superview().get() != this) addSubview(v);
            shown[s] = v;
        }
        for (auto& entry : placed) {
            const auto& v = entry.second;
            // A view leaves when no section shows it any more. The comparison is by view, not by
            // section, because the delegate may reuse one view for another section. One that has
            // since moved to another parent is left there.
            if (v && v->superview().get() == this &&
                std::none_of(shown.begin(), shown.end(), [&](const auto& e) { return e.second == v; }))
                v->removeFromSuperview();
        }
        placed = std::move(shown);
    };
    place(false, headerViews_);
    place(true, footerViews_);
}

std::shared_ptr<UIView> UITableView::headerViewForSection(long section) const {
    auto it = headerViews_.find(section);
    return it == headerViews_.end() ? nullptr : it->second;
}

std::shared_ptr<UIView> UITableView::footerViewForSection(long section) const {
    auto it = footerViews_.find(section);
    return it == footerViews_.end() ? nullptr : it->second;
}

// The order counts. The drag and the old cells go while sections_ still describes them; then the
// structure is taken, measured and tiled, each step reading what the one before it stored. loaded_
// must be set before tile(), which does nothing without it.
void UITableView::reloadData() {
    ZR_DCHECK_UI_THREAD(*this);
    dropMove();
    recycleAll();
    loaded_ = true;
    ++reloadCount_;
    confirming_.reset();
    queryStructure();
    updateSectionIndex();
    computeGeometry();
    // Cleared before tile(), which marks each new cell as selected or not from this path; an old
    // path would select whatever row now stands there.
    selected_.reset();
    tile();
}

void UITableView::setBounds(CGRect b) {
    // Read before the base class takes the new bounds, after which the old width is gone. Only a
    // new width calls for new geometry, as footer texts wrap to it; a change of origin needs just
    // the tiling.
    CGFloat oldWidth = bounds().size.width;
    UIScrollView::setBounds(b);
    if (backgroundView_) backgroundView_->setFrame(bounds());
    if (!loaded_) return;
    if (oldWidth != b.size.width) computeGeometry();
    tile();
    placeSectionIndex();
}

// The first layout loads the data if nobody has done so. Later ones have nothing to do here, as
// setBounds() tiles on its own.
void UITableView::layoutSubviews() {
    if (!loaded_) reloadData();
}

// --- Editing and selection ---

void UITableView::setEditingAnimated(bool editing, bool animated) {
    hideDeleteConfirmation();
    endMove(false);
    editing_ = editing;
    for (auto& [ip, c] : visible_) {
        // The caller's wish for animation has to reach the cell first: placeCell() sets the same
        // editing state without animation.
        c->setEditingAnimated(editing, animated);
        placeCell(c, ip);
    }
}

// Selects from code, so the delegate's will-select and did-select methods are not called, unlike
// in tapRowAtIndexPath(). A row without a cell keeps just the path in selected_, and tile() marks
// its cell when it comes into view.
void UITableView::selectRowAtIndexPathAnimatedScrollPosition(NSIndexPath ip, bool animated,
                                                             UITableViewScrollPosition pos) {
    if (!valid(ip)) return;
    if (selected_) {
        if (auto c = cellForRowAtIndexPath(*selected_)) c->setSelectedAnimated(false, animated);
    }
    selected_ = ip;
    if (auto c = cellForRowAtIndexPath(ip)) c->setSelectedAnimated(true, animated);
    if (pos != UITableViewScrollPosition::None) scrollToRowAtIndexPathAtScrollPositionAnimated(ip, pos, animated);
}

void UITableView::deselectRowAtIndexPathAnimated(NSIndexPath ip, bool animated) {
    if (selected_ != ip) return;
    selected_.reset();
    if (auto c = cellForRowAtIndexPath(ip)) c->setSelectedAnimated(false, animated);
}

void UITableView::scrollToRowAtIndexPathAtScrollPositionAnimated(NSIndexPath ip, UITableViewScrollPosition pos,
                                                                 bool animated) {
    // Loading comes first because valid() goes by the row counts, and a table that has not loaded
    // has none.
    if (!loaded_) reloadData();
    if (!valid(ip)) return;
    scrollRecords_.push_back({ip, pos, animated});
    CGRect r = rectForRowAtIndexPath(ip);
    // What the bottom inset covers (the keyboard) is no place to show a row.
    CGFloat h = std::max<CGFloat>(0, bounds().size.height - contentInset().bottom);
    CGFloat y = contentOffset().y;
    switch (pos) {
        case UITableViewScrollPosition::Top:
            y = r.origin.y;
            break;
        case UITableViewScrollPosition::Middle:
            // Centres the row in the room left above the bottom inset. A table 460 high with an
            // inset of 216 leaves h = 244, so a row 44 high at 1000 gives 1000 + 22 - 122 = 900.
            y = r.origin.y + r.size.height / 2 - h / 2;
            break;
        case UITableViewScrollPosition::Bottom:
            y = r.origin.y + r.size.height - h;
            break;
        case UITableViewScrollPosition::None:
            // Moves as little as possible: a row above the view comes to its top, one below comes
            // to the bottom of the free room, and one fully in sight leaves the offset as it is.
            if (r.origin.y < y) {
                y = r.origin.y;
            } else if (r.origin.y + r.size.height > y + h) {
                y = r.origin.y + r.size.height - h;
            }
            break;
    }
    // The offset stays within the content, so a row near the end may not reach the place asked
    // for. The inner maximum covers content shorter than the view: std::clamp needs an upper bound
    // that is not below the lower one.
    y = std::clamp<CGFloat>(y, 0, std::max<CGFloat>(0, maximumContentOffset().y));
    setContentOffsetAnimated(CGPointMake(contentOffset().x, y), animated);
}

// --- Touches ---

void UITableView::touchesEndedWithEvent(const UITouchSet& touches, UIEvent* event) {
    ZR_DCHECK_MAIN_THREAD();
    // The touch that closed a delete confirmation selects nothing. Clearing the flag here lets the
    // next touch count again.
    if (touchHidConfirmation_) {
        touchHidConfirmation_ = false;
        return;
    }
    const auto touch = touches.anyObject();
    if (touches.count() == 1 && touch && touch->tapCount() >= 1) {
        if (auto ip = indexPathForRowAtPoint(touch->locationInView(this))) {
            // The touch is used up even if the row refuses the selection; the result is ignored
            // and the base class does not see the end of the touch.
            tapRowAtIndexPath(*ip);
            return;
        }
    }
    UIScrollView::touchesEndedWithEvent(touches, event);
}

// --- Test API ---

bool UITableView::tapRowAtIndexPath(NSIndexPath ip) {
    if (!loaded_) reloadData();
    if (!valid(ip) || !allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_)) return false;
    auto d = tableDelegate();
    // The delegate may name another row to select instead, or give nothing to refuse. Its answer
    // is checked like any path before use; without a delegate the tapped row is taken.
    std::optional<NSIndexPath> target = d ? d->tableViewWillSelectRowAtIndexPath(*this, ip) : ip;
    if (!target || !valid(*target)) return false;
    // The old row is cleared before the delegate is told of it. A tap on the row already selected
    // skips this part, yet still reports did-select below.
    if (selected_ && *selected_ != *target) {
        NSIndexPath old = *selected_;
        deselectRowAtIndexPathAnimated(old, false);
        if (d) d->tableViewDidDeselectRowAtIndexPath(*this, old);
    }
    selected_ = target;
    if (auto c = cellForRowAtIndexPath(*target)) c->setSelected(true);
    if (d) d->tableViewDidSelectRowAtIndexPath(*this, *target);
    return true;
}

bool UITableView::tapAccessoryButtonAtIndexPath(NSIndexPath ip) {
    auto cell = cellForRowAtIndexPath(ip);
    if (!cell) return false;
    // The accessory can differ while editing, so the tap is judged by the one set for the present
    // mode. Only a disclosure button reports a tap.
    auto type = editing_ ? cell->editingAccessoryType() : cell->accessoryType();
    if (type != UITableViewCellAccessoryType::DetailDisclosureButton) return false;
    if (auto d = tableDelegate()) d->tableViewAccessoryButtonTappedForRowWithIndexPath(*this, ip);
    return true;
}

// Goes through a swipe and its confirmation in one call. It is refused in editing mode and for a
// row whose style is not Delete. The will-begin and did-end calls bracket the commit, and taking
// the row out is left to the data source, as nothing here removes it.
bool UITableView::swipeToDeleteRowAtIndexPath(NSIndexPath ip) {
    if (!loaded_) reloadData();
    auto ds = dataSource();
    if (!ds || editing_ || !valid(ip) || !ds->tableViewCanEditRowAtIndexPath(*this, ip)) return false;
    auto d = tableDelegate();
    auto style = d ? d->tableViewEditingStyleForRowAtIndexPath(*this, ip) : UITableViewCellEditingStyle::Delete;
    if (style != UITableViewCellEditingStyle::Delete) return false;
    if (d) d->tableViewWillBeginEditingRowAtIndexPath(*this, ip);
    ds->tableViewCommitEditingStyleForRowAtIndexPath(*this, UITableViewCellEditingStyle::Delete, ip);
    if (d) d->tableViewDidEndEditingRowAtIndexPath(*this, ip);
    return true;
}

// The counterpart of the swipe for a table in editing mode: it also commits an insert, passing on
// the row's own style, and makes no will-begin or did-end calls.
bool UITableView::tapEditingControlAtIndexPath(NSIndexPath ip) {
    auto ds = dataSource();
    if (!ds || !editing_ || !valid(ip) || !ds->tableViewCanEditRowAtIndexPath(*this, ip)) return false;
    auto d = tableDelegate();
    auto style = d ? d->tableViewEditingStyleForRowAtIndexPath(*this, ip) : UITableViewCellEditingStyle::Delete;
    if (style == UITableViewCellEditingStyle::None) return false;
    ds->tableViewCommitEditingStyleForRowAtIndexPath(*this, style, ip);
    return true;
}

bool UITableView::dragRowFromIndexPathToIndexPath(NSIndexPath from, NSIndexPath to) {
    auto ds = dataSource();
    if (!ds || !editing_ || !valid(from) || !ds->tableViewCanMoveRowAtIndexPath(*this, from)) return false;
    // A drop place counts rows without the dragged one.
    auto droppable = [&](NSIndexPath p) {
        if (p.section < 0 || p.section >= numberOfSections() || p.row < 0) return false;
        // The dragged row does not count in its own section, and the place after the last row is
        // allowed. In a section of 5 rows its own row may land at 0 to 4, while a row from another
        // section may land at 0 to 5.
        long rows = sections_[p.section].rows - (p.section == from.section ? 1 : 0);
        return p.row <= rows;
    };
    if (!droppable(to)) return false;
    NSIndexPath final = to;
    if (auto d = tableDelegate())
        final = d->tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(*this, from, to);
    // The delegate's answer replaces the proposed place, so it passes the same check. Landing
    // where the row came from is no move, and neither the data source nor the table changes.
    if (!droppable(final) || final == from) return false;
    // The data source reorders its data before the table applies the batch. For the table a move
    // is a deletion at the old path and an insertion at the new one, with the pair noted beside
    // them.
    ds->tableViewMoveRowAtIndexPathToIndexPath(*this, from, final);
    updates_.push_back({UITableViewUpdate::Kind::MoveRow, {from, final}, {}, UITableViewRowAnimation::None});
    Batch b;
    b.deletedRows = {from};
    b.insertedRows = {final};
    b.move = std::make_pair(from, final);
    applyBatch(b);
    return true;
}

// --- Controller ---

UITableViewController::UITableViewController(UITableViewStyle style, std::string nibName)
    : UIViewController(std::move(nibName)), style_(style) {}

// Null when the controller's view is some other kind of view; callers have to check, as
// viewWillAppear() does.
std::shared_ptr<UITableView> UITableViewController::tableView() {
    return std::dynamic_pointer_cast<UITableView>(view());
}

void UITableViewController::setTableView(std::shared_ptr<UITableView> t) {
    setView(std::move(t));
}

void UITableViewController::loadView() {
    auto table = UIView::create<UITableView>(UIScreen::mainScreen().applicationFrame(), style_);
    auto self = sharedController();
    table->setDataSource(std::dynamic_pointer_cast<UITableViewDataSource>(self));
    // The table holds its delegate weakly, so this does not keep the controller alive through its
    // own view.
    table->setDelegate(std::dynamic_pointer_cast<UITableViewDelegate>(self));
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    table->setEditing(isEditing());
    setView(table);
}

void UITableViewController::viewWillAppear(bool animated) {
    auto table = tableView();
    if (!table) return;
    // A table that has never loaded (also one made again after a memory
    // warning) loads now; a shown one only loses its selection.
    if (table->reloadCount() == 0) {
        table->reloadData();
    } else if (clearsSelection_) {
        if (auto sel = table->indexPathForSelectedRow()) table->deselectRowAtIndexPathAnimated(*sel, animated);
    }
}

void UITableViewController::setEditingAnimated(bool editing, bool animated) {
    UIViewController::setEditingAnimated(editing, animated);
    if (auto table = tableView()) table->setEditingAnimated(editing, animated);
}

// --- The keyboard's room ---

void UITableView::didMoveToWindow() {
    UIScrollView::didMoveToWindow();
    auto window = this->window();
    // shared_from_this() needs a shared owner and throws without one, so a table that no shared
    // pointer holds does not follow the keyboard.
    if (!window || weak_from_this().expired()) return;
    if (!keyboardObserved_) {
        // For the table's life: a table off the screen gives the room back when the keyboard goes.
        keyboardObserved_ = true;
        auto& center = platform::NotificationCenter::defaultCenter();
        // The handlers hold the table weakly: observing lasts as long as the table but does not
        // lengthen its life, and a call after its end does nothing.
        std::weak_ptr<UITableView> weak = std::static_pointer_cast<UITableView>(shared_from_this());
        for (const char* name : {UIKeyboardDidShowNotification, UIKeyboardWillHideNotification}) {
            // Making a string compares the characters; comparing two const char pointers would
            // compare addresses.
            const bool shows = name == std::string(UIKeyboardDidShowNotification);
            center.addObserver(platform::Target(weak), name, {}, [weak, shows](const platform::Notification&) {
                if (auto t = weak.lock()) t->keyboardChanged(shows);
            });
        }
    }
    // A table that comes while the keyboard shows (a search's results) makes room at once.
    if (window->isKeyboardShown() || window->keyboardView()) keyboardChanged(true);
}

// Gives the table as much bottom inset as the keyboard covers, and takes it away on hiding.
// keyboardInset_ remembers the share added last, so that just this share is exchanged. On hiding
// the window may already be gone; the overlap then stays 0 and the rest still runs.
void UITableView::keyboardChanged(bool shows) {
    auto table = std::static_pointer_cast<UITableView>(shared_from_this());
    CGFloat overlap = 0;
    auto window = table->window();
    if (shows) {
        // Only the table on the screen makes room; one under another screen gets it back on hiding.
        if (!window || (!window->isKeyboardShown() && !window->keyboardView())) return;
        const CGRect keyboard = window->keyboardFrame();
        const CGRect shown = table->convertRectToView(table->bounds(), nullptr);
        // A table whose bottom is at 431 with the keyboard's top at 264 is covered by 167 points.
        // One that ends above the keyboard gives a negative number, raised to 0, and the overlap
        // cannot exceed the table's height.
        overlap = std::clamp<CGFloat>(CGRectGetMaxY(shown) - keyboard.origin.y, 0, shown.size.height);
    }
    UIEdgeInsets inset = table->contentInset();
    // An inset set by others survives. With 10 of its own and a keyboard of 216 the inset becomes
    // 226; a second show gives 226 - 216 + 216, the same again, and hiding gives 226 - 216 + 0 =
    // 10.
    inset.bottom = std::max<CGFloat>(0, inset.bottom - keyboardInset_ + overlap);
    UIEdgeInsets indicators = table->scrollIndicatorInsets();
    indicators.bottom = std::max<CGFloat>(0, indicators.bottom - keyboardInset_ + overlap);
    // Stored after both sums, since each takes off the old share.
    keyboardInset_ = overlap;
    // Has to be set before the scroll at the end, which reads contentInset() to find the room left
    // above the keyboard.
    table->setContentInset(inset);
    table->setScrollIndicatorInsets(indicators);
    if (!shows) {
        // Without the keyboard's room the table may have scrolled past its end.
        const CGFloat most = std::max<CGFloat>(0, table->maximumContentOffset().y);
        if (table->contentOffset().y > most) table->setContentOffset(CGPointMake(table->contentOffset().x, most));
        return;
    }
    // The row being typed in comes above the keyboard when the keyboard covers it (where the
    // screen has placed it otherwise, it stays).
    auto responder = window ? std::dynamic_pointer_cast<UIView>(window->firstResponder()) : nullptr;
    // Climbs from the view being typed in to the cell that sits directly in this table; a cell of
    // another table nested inside is passed over. If the typing is elsewhere, the loop runs out
    // and nothing scrolls.
    for (auto v = responder; v; v = v->superview()) {
        if (auto cell = std::dynamic_pointer_cast<UITableViewCell>(v); cell && cell->superview() == table) {
            const CGFloat visibleBottom = table->bounds().origin.y + table->bounds().size.height - inset.bottom;
            if (auto ip = table->indexPathForCell(*cell);
                ip && CGRectGetMaxY(table->rectForRowAtIndexPath(*ip)) > visibleBottom)
                table->scrollToRowAtIndexPathAtScrollPositionAnimated(*ip, UITableViewScrollPosition::None, false);
            break;
        }
    }
}

}  // namespace zr::ui
