// Table updates: inserting, deleting and reloading rows and sections, alone
// or in batches, checked against the data source as the platform checks them.
#include <algorithm>
#include <cstdio>
#include <set>

#include "ui/UITableView.h"

namespace zr::ui {
namespace {

// A function-local static, so one handler serves every table view and is constructed on first use.
// It starts out empty, which fail() tests for.
UITableView::InconsistencyHandler& inconsistencyHandler() {
    static UITableView::InconsistencyHandler h;
    return h;
}

// applyBatch depends on both halves of this: binary_search needs sorted input, and the count
// arithmetic would count a path twice if it were listed twice. {3, 1, 3} becomes {1, 3}.
template <class T>
std::vector<T> uniqueSorted(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// Arguments are long to match the %ld in the messages. Callers with fewer numbers pad with 0,
// since snprintf ignores surplus arguments; text beyond 511 characters is cut off.
std::string format(const char* fmt, long a, long b, long c, long d, long e = 0) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d, e);
    return buf;
}

}  // namespace

void UITableView::setInconsistencyHandler(InconsistencyHandler handler) {
    inconsistencyHandler() = std::move(handler);
}

// --- Updates ---

void UITableView::fail(const std::string& message) {
    // Stored before the handler runs, so a handler that looks at inconsistencies_ already finds
    // this message there.
    inconsistencies_.push_back(message);
    if (auto& h = inconsistencyHandler()) {
        h(message);
    } else {
        std::fprintf(stderr, "UITableView: %s\n", message.c_str());
    }
}

// Calls nest. The outermost one empties the batch, while inner ones leave it alone so that their
// updates add to what is already collected.
void UITableView::beginUpdates() {
    if (updateDepth_++ == 0) batch_ = {};
}

void UITableView::endUpdates() {
    // An end without a matching begin is ignored, which keeps the depth from dropping below zero.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ == 0) {
        // The batch is taken out and batch_ reset before applying, so nothing recorded while
        // applyBatch runs mixes with the batch being applied.
        Batch b = std::move(batch_);
        batch_ = {};
        applyBatch(b);
    }
}

// Wraps itself in begin/end. Called alone, the depth goes 0, 1, 0 and the update is applied before
// returning; inside an open batch it goes 1, 2, 1 and waits for the outer endUpdates.
void UITableView::recordUpdate(UITableViewUpdate update) {
    using Kind = UITableViewUpdate::Kind;
    beginUpdates();
    // Copies rather than moves the paths, because the whole update is still stored in updates_
    // below.
    auto addRows = [&](std::vector<NSIndexPath>& to) {
        to.insert(to.end(), update.indexPaths.begin(), update.indexPaths.end());
    };
    auto addSections = [&](std::vector<long>& to) {
        to.insert(to.end(), update.sections.begin(), update.sections.end());
    };
    switch (update.kind) {
        case Kind::InsertRows:
            addRows(batch_.insertedRows);
            break;
        case Kind::DeleteRows:
            addRows(batch_.deletedRows);
            break;
        case Kind::ReloadRows:
            addRows(batch_.reloadedRows);
            break;
        case Kind::InsertSections:
            addSections(batch_.insertedSections);
            break;
        case Kind::DeleteSections:
            addSections(batch_.deletedSections);
            break;
        case Kind::ReloadSections:
            addSections(batch_.reloadedSections);
            break;
        // Adds nothing to the row lists; mapOldToNew reads a move from the batch's own move field.
        case Kind::MoveRow:
            break;
    }
    // Must follow the switch, which still reads update, and precede endUpdates, which may apply
    // the batch. The entry stays in updates_ even if the batch is rejected.
    updates_.push_back(std::move(update));
    endUpdates();
}

// Inserted paths name positions after the whole batch: applyBatch checks them against the new
// structure.
void UITableView::insertRowsAtIndexPathsWithRowAnimation(std::vector<NSIndexPath> paths, UITableViewRowAnimation a) {
    recordUpdate({UITableViewUpdate::Kind::InsertRows, std::move(paths), {}, a});
}
// Deleted paths name positions before the batch, whatever else it holds. Deleting rows 2 and 3
// therefore means the old rows 2 and 3, in either order of calls.
void UITableView::deleteRowsAtIndexPathsWithRowAnimation(std::vector<NSIndexPath> paths, UITableViewRowAnimation a) {
    recordUpdate({UITableViewUpdate::Kind::DeleteRows, std::move(paths), {}, a});
}
// Paths are positions before the batch. A reload does not enter the row count arithmetic.
void UITableView::reloadRowsAtIndexPathsWithRowAnimation(std::vector<NSIndexPath> paths, UITableViewRowAnimation a) {
    recordUpdate({UITableViewUpdate::Kind::ReloadRows, std::move(paths), {}, a});
}
void UITableView::insertSectionsWithRowAnimation(std::vector<long> sections, UITableViewRowAnimation a) {
    recordUpdate({UITableViewUpdate::Kind::InsertSections, {}, std::move(sections), a});
}
// Section numbers are those before the batch. The rows of a deleted section need not be listed, as
// its row count is not compared.
void UITableView::deleteSectionsWithRowAnimation(std::vector<long> sections, UITableViewRowAnimation a) {
    recordUpdate({UITableViewUpdate::Kind::DeleteSections, {}, std::move(sections), a});
}
// Numbers are those before the batch. A reloaded section is exempt from the row count check, so it
// may come back with a different number of rows.
void UITableView::reloadSectionsWithRowAnimation(std::vector<long> sections, UITableViewRowAnimation a) {
    recordUpdate({UITableViewUpdate::Kind::ReloadSections, {}, std::move(sections), a});
}

// Gives the path a row has after the batch, or nullopt if it or its section was deleted. Deletions
// are subtracted in old numbering first, then insertions added in new numbering. With rows 1 and 3
// deleted and row 0 inserted, old row 4 becomes 2, then 3. The batch lists must be sorted and free
// of duplicates.
std::optional<NSIndexPath> UITableView::mapOldToNew(NSIndexPath old, const Batch& b) const {
    // Tested first, so the moved row goes straight to its target, without shifting and even if its
    // old path is also listed as deleted.
    if (b.move && old == b.move->first) return b.move->second;
    const auto& ds = b.deletedSections;
    if (std::find(ds.begin(), ds.end(), old.section) != ds.end()) return std::nullopt;
    if (std::find(b.deletedRows.begin(), b.deletedRows.end(), old) != b.deletedRows.end()) return std::nullopt;
    long s = old.section - std::count_if(ds.begin(), ds.end(), [&](long d) { return d < old.section; });
    // Ascending order matters, as each insertion is compared with the already shifted number. For
    // s = 1 and insertions 1 and 2, s goes to 2 and then 3; in reverse order it would stop at 2.
    for (long ins : b.insertedSections) {  // sorted
        if (ins <= s) ++s;
    }
    // Deleted rows are matched by the old section number, inserted rows below by the new one, s.
    long r = old.row - std::count_if(b.deletedRows.begin(), b.deletedRows.end(),
                                     [&](const NSIndexPath& d) { return d.section == old.section && d.row < old.row; });
    for (const NSIndexPath& ins : b.insertedRows) {  // sorted
        if (ins.section == s && ins.row <= r) ++r;
    }
    return NSIndexPath{s, r};
}

void UITableView::applyBatch(const Batch& raw) {
    if (!loaded_) {
        // Nothing shown yet: the first layout loads everything.
        return;
    }
    // Rows changing under a drag (a delete finishing) end it; the dragged row stays where it was.
    dropMove();
    Batch b;
    b.insertedRows = uniqueSorted(raw.insertedRows);
    b.deletedRows = uniqueSorted(raw.deletedRows);
    b.reloadedRows = uniqueSorted(raw.reloadedRows);
    b.insertedSections = uniqueSorted(raw.insertedSections);
    b.deletedSections = uniqueSorted(raw.deletedSections);
    b.reloadedSections = uniqueSorted(raw.reloadedSections);
    b.move = raw.move;

    // Row counts are copied now because queryStructure() below brings sections_ to the state after
    // the update.
    std::vector<long> oldRows;
    for (const Section& s : sections_) oldRows.push_back(s.rows);
    const long oldN = static_cast<long>(oldRows.size());

    std::string error;
    // Keeps the first failure and drops later ones. The message is built even when the check
    // passes, so its arguments must be valid to evaluate for bad indexes too; hence the range
    // tests repeated inside the format calls.
    auto check = [&](bool ok, const std::string& message) {
        if (!ok && error.empty()) error = message;
    };
    for (long s : b.deletedSections)
        check(s >= 0 && s < oldN,
              format("Invalid update: attempt to delete section %ld, but there are only %ld sections before the update",
                     s, oldN, 0, 0));
    for (long s : b.reloadedSections)
        check(s >= 0 && s < oldN,
              format("Invalid update: attempt to reload section %ld, but there are only %ld sections before the update",
                     s, oldN, 0, 0));
    for (const auto& ip : b.deletedRows) {
        check(ip.section >= 0 && ip.section < oldN && ip.row >= 0 && ip.row < oldRows[ip.section],
              format("Invalid update: attempt to delete row %ld from section %ld, which only contains %ld rows before "
                     "the update",
                     ip.row, ip.section, ip.section >= 0 && ip.section < oldN ? oldRows[ip.section] : 0, 0));
    }
    for (const auto& ip : b.reloadedRows) {
        check(ip.section >= 0 && ip.section < oldN && ip.row >= 0 && ip.row < oldRows[ip.section],
              format("Invalid update: attempt to reload row %ld from section %ld, which only contains %ld rows before "
                     "the update",
                     ip.row, ip.section, ip.section >= 0 && ip.section < oldN ? oldRows[ip.section] : 0, 0));
    }

    // Cells are set aside under their old paths, and visible_ is cleared explicitly because a
    // moved-from container has no guaranteed content.
    auto oldVisible = std::move(visible_);
    visible_.clear();
    auto oldSelected = selected_;
    // Runs even if a check has already failed: the error path below lays the table out from this
    // new structure.
    queryStructure();
    const long newN = numberOfSections();
    // The sum makes sense only if the listed sections were valid. With 3 sections, 1 deleted and 2
    // inserted, the data source must now report 4.
    if (error.empty()) {
        long expected =
            oldN - static_cast<long>(b.deletedSections.size()) + static_cast<long>(b.insertedSections.size());
        check(
            newN == expected,
            format("Invalid update: invalid number of sections. The number of sections contained in the table view "
                   "after the update (%ld) must be equal to the number of sections contained in the table view before "
                   "the update (%ld), plus or minus the number of sections inserted or deleted (%ld inserted, %ld "
                   "deleted).",
                   newN, oldN, static_cast<long>(b.insertedSections.size()),
                   static_cast<long>(b.deletedSections.size())));
    }
    for (long s : b.insertedSections)
        check(s >= 0 && s < newN,
              format("Invalid update: attempt to insert section %ld, but there are only %ld sections after the update",
                     s, newN, 0, 0));
    for (const auto& ip : b.insertedRows) {
        check(ip.section >= 0 && ip.section < newN && ip.row >= 0 && ip.row < sections_[ip.section].rows,
              format("Invalid update: attempt to insert row %ld into section %ld, but there are only %ld rows in "
                     "section %ld after the update",
                     ip.row, ip.section, ip.section >= 0 && ip.section < newN ? sections_[ip.section].rows : 0,
                     ip.section));
    }
    // Needs all earlier checks to have passed, otherwise the pairing could drift. With old
    // sections 0 to 2, section 1 deleted and 0 inserted, old 0 pairs with new 1 and old 2 with new
    // 2.
    if (error.empty()) {
        // Surviving old sections pair with the new sections that were not inserted, in order.
        long n = 0;
        for (long o = 0; o < oldN; ++o) {
            if (std::binary_search(b.deletedSections.begin(), b.deletedSections.end(), o)) continue;
            while (std::binary_search(b.insertedSections.begin(), b.insertedSections.end(), n)) ++n;
            if (n >= newN) break;
            // Reload lists hold old numbers, hence o and not n. The skipped section still advances
            // n below.
            if (!std::binary_search(b.reloadedSections.begin(), b.reloadedSections.end(), o)) {
                long deleted = std::count_if(b.deletedRows.begin(), b.deletedRows.end(),
                                             [&](const NSIndexPath& ip) { return ip.section == o; });
                long inserted = std::count_if(b.insertedRows.begin(), b.insertedRows.end(),
                                              [&](const NSIndexPath& ip) { return ip.section == n; });
                long after = sections_[n].rows;
                // A section of 5 rows with 2 deleted and 1 inserted must now have 4.
                check(
                    after == oldRows[o] - deleted + inserted,
                    format("Invalid update: invalid number of rows in section %ld. The number of rows contained in an "
                           "existing section after the update (%ld) must be equal to the number of rows contained in "
                           "that section before the update (%ld), plus or minus the number of rows inserted or deleted "
                           "from that section (%ld inserted, %ld deleted).",
                           n, after, oldRows[o], inserted, deleted));
            }
            ++n;
        }
    }

    // A rejected batch still leaves the table matching the data source: the old cells are
    // recycled, the selection is dropped and the layout starts again from the new structure.
    if (!error.empty()) {
        fail(error);
        for (auto& [ip, c] : oldVisible) recycle(c);
        computeGeometry();
        selected_.reset();
        tile();
        return;
    }

    for (auto& [ip, cell] : oldVisible) {
        // Reloaded cells are recycled instead of carried over, so their old content is not kept on
        // screen under the new path.
        bool reloaded = std::binary_search(b.reloadedRows.begin(), b.reloadedRows.end(), ip) ||
                        std::binary_search(b.reloadedSections.begin(), b.reloadedSections.end(), ip.section);
        auto to = reloaded ? std::nullopt : mapOldToNew(ip, b);
        // The validity test also covers the target of a move, which none of the checks above
        // looked at.
        if (to && valid(*to)) {
            visible_[*to] = cell;
        } else {
            recycle(cell);
        }
    }
    // No reload test here, so the selection survives a reload of its row and is lost when the row
    // or its section is deleted.
    selected_ = oldSelected ? mapOldToNew(*oldSelected, b) : std::nullopt;
    if (selected_ && !valid(*selected_)) selected_.reset();
    // Geometry follows the new structure and comes before tile(), which runs once the surviving
    // cells are back in visible_.
    computeGeometry();
    tile();
}

}  // namespace zr::ui
