// Screens whose table is fixed data: the sections and rows are declared as
// `static const` arrays in the screen's .cpp (a row is the screen's own
// struct: kind, label, setting key, ...), and the table answers from them.
//
//     struct Row { RowKind kind; const char* label; const char* key; };
//     constexpr Row kGeneral[] = {{RowKind::Switch, "Sound", "SoundOn"}, ...};
//     constexpr StaticSection<Row> kSections[] = {{"General", nullptr, kGeneral}, ...};
//
//     class SettingsViewController : public StaticTableViewController<Row> {
//         SettingsViewController() : StaticTableViewController(UITableViewStyle::Grouped, kSections) {}
//         UITableViewCellPtr cellForRow(UITableView&, const Row&, NSIndexPath) override;  // dequeue by kind
//         void didSelectRow(UITableView&, const Row&, NSIndexPath) override;               // switch on kind/key
//     };
//
// Rows a screen hides for now (a Mac-only row on a PC) are left out by
// `showsRow`; a section left without rows is left out too, unless it is
// declared `keepWhenEmpty` (it then shows its header and footer over no rows).
// When what `showsRow` depends on changes, `reloadStaticTable` reloads the
// whole table; a screen that animates the change calls `rebuildStaticTable`
// instead, which answers what was removed and added, and hands that to the
// table's update calls (or lets `animateStaticTableChanges` do both).
// Tests loop over the same arrays. Main thread, like the screens.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/UITableView.h"

namespace zr::ui {

template <class Row>
struct StaticSection {
    const char* header = nullptr;  // null: no title
    const char* footer = nullptr;
    std::span<const Row> rows;
    /// Shown even when every row is filtered out (a header over no rows) rather than left out.
    bool keepWhenEmpty = false;
};

/// What changed between two builds of a static table, in the terms of the table's update
/// calls: removals numbered as before the change, insertions as after it. Rows of inserted or
/// removed sections are not listed on their own (the section carries them).
struct StaticTableChanges {
    std::vector<long> deletedSections, insertedSections;
    std::vector<NSIndexPath> deletedRows, insertedRows;
    bool empty() const {
        return deletedSections.empty() && insertedSections.empty() && deletedRows.empty() && insertedRows.empty();
    }
};

/// The sections and rows as shown: the declared ones, less those filtered out.
template <class Row>
class StaticTable {
public:
    using Filter = std::function<bool(const Row&)>;
    StaticTable() = default;
    explicit StaticTable(std::span<const StaticSection<Row>> sections, Filter shows = {}) {
        for (const auto& section : sections) {
            Shown shown{&section, {}};
            for (const Row& row : section.rows)
                if (!shows || shows(row)) shown.rows.push_back(&row);
            if (!shown.rows.empty() || section.keepWhenEmpty) sections_.push_back(std::move(shown));
        }
    }

    /// What turns `before` into `after`, both built from the same declared sections. Both keep
    /// the declared order, so one walk over the declarations pairs them up.
    static StaticTableChanges changesBetween(const StaticTable& before, const StaticTable& after) {
        StaticTableChanges changes;
        std::size_t b = 0, a = 0;
        while (b < before.sections_.size() || a < after.sections_.size()) {
            const Shown* old = b < before.sections_.size() ? &before.sections_[b] : nullptr;
            const Shown* now = a < after.sections_.size() ? &after.sections_[a] : nullptr;
            if (old && now && old->declared == now->declared) {
                diffRows(*old, static_cast<long>(b), *now, static_cast<long>(a), changes);
                ++b, ++a;
            } else if (old && (!now || old->declared < now->declared)) {
                changes.deletedSections.push_back(static_cast<long>(b++));
            } else {
                changes.insertedSections.push_back(static_cast<long>(a++));
            }
        }
        return changes;
    }

    long numberOfSections() const { return static_cast<long>(sections_.size()); }
    long numberOfRowsInSection(long section) const {
        return validSection(section) ? static_cast<long>(sections_[section].rows.size()) : 0;
    }
    /// The row at `ip`, or null when out of range.
    const Row* rowAt(NSIndexPath ip) const {
        if (!validSection(ip.section) || ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section)) return nullptr;
        return sections_[ip.section].rows[ip.row];
    }
    std::optional<std::string> headerTitle(long section) const {
        if (!validSection(section) || !sections_[section].declared->header) return std::nullopt;
        return std::string(sections_[section].declared->header);
    }
    std::optional<std::string> footerTitle(long section) const {
        if (!validSection(section) || !sections_[section].declared->footer) return std::nullopt;
        return std::string(sections_[section].declared->footer);
    }
    /// Where the first row matching `match` shows, if it does.
    std::optional<NSIndexPath> indexPathOfRow(const std::function<bool(const Row&)>& match) const {
        for (long s = 0; s < numberOfSections(); ++s)
            for (long r = 0; r < numberOfRowsInSection(s); ++r)
                if (match(*sections_[s].rows[r])) return NSIndexPath{s, r};
        return std::nullopt;
    }

private:
    struct Shown {
        const StaticSection<Row>* declared;
        std::vector<const Row*> rows;
    };
    bool validSection(long s) const { return s >= 0 && s < numberOfSections(); }
    // Rows are pointers into one declared array, so their order is their address order.
    static void diffRows(const Shown& old, long oldSection, const Shown& now, long newSection,
                         StaticTableChanges& changes) {
        std::size_t o = 0, n = 0;
        while (o < old.rows.size() || n < now.rows.size()) {
            if (o < old.rows.size() && n < now.rows.size() && old.rows[o] == now.rows[n]) {
                ++o, ++n;
            } else if (o < old.rows.size() && (n == now.rows.size() || old.rows[o] < now.rows[n])) {
                changes.deletedRows.push_back({oldSection, static_cast<long>(o++)});
            } else {
                changes.insertedRows.push_back({newSection, static_cast<long>(n++)});
            }
        }
    }
    std::vector<Shown> sections_;
};

/// A cell of `identifier` from the table's pool, or a new one of `style`.
inline UITableViewCellPtr dequeueOrCreateCell(UITableView& table, const std::string& identifier,
                                              UITableViewCellStyle style) {
    if (auto cell = table.dequeueReusableCellWithIdentifier(identifier)) return cell;
    return UIView::create<UITableViewCell>(style, identifier);
}

/// A table screen that answers its data source from declared sections.
template <class Row>
class StaticTableViewController : public UITableViewController {
public:
    StaticTableViewController(UITableViewStyle style, std::span<const StaticSection<Row>> sections,
                              std::string nibName = {})
        : UITableViewController(style, std::move(nibName)), declared_(sections) {}

    /// The rows as shown now.
    const StaticTable<Row>& staticTable() {
        if (!built_) rebuildStaticTable();
        return table_;
    }
    /// Applies `showsRow` anew (after what it depends on changed) and reloads.
    void reloadStaticTable() {
        rebuildStaticTable();
        if (isViewLoaded()) tableView()->reloadData();
    }
    /// Applies `showsRow` anew without touching the table, and answers what changed: the
    /// screen then passes that to the table's insert and delete calls, so that they animate.
    /// Until it has, the data source already answers the new rows.
    StaticTableChanges rebuildStaticTable() {
        StaticTable<Row> before = std::move(table_);
        const bool hadTable = built_;
        table_ = StaticTable<Row>(declared_, [this](const Row& row) { return showsRow(row); });
        built_ = true;
        return hadTable ? StaticTable<Row>::changesBetween(before, table_) : StaticTableChanges{};
    }
    /// `rebuildStaticTable` and the table updates it calls for, in one batch with `animation`.
    /// A table not loaded yet is left alone (it reads the new rows when it loads).
    void animateStaticTableChanges(UITableViewRowAnimation animation) {
        const StaticTableChanges changes = rebuildStaticTable();
        if (changes.empty() || !isViewLoaded()) return;
        auto table = tableView();
        table->beginUpdates();
        if (!changes.deletedRows.empty()) table->deleteRowsAtIndexPathsWithRowAnimation(changes.deletedRows, animation);
        if (!changes.deletedSections.empty()) table->deleteSectionsWithRowAnimation(changes.deletedSections, animation);
        if (!changes.insertedSections.empty())
            table->insertSectionsWithRowAnimation(changes.insertedSections, animation);
        if (!changes.insertedRows.empty())
            table->insertRowsAtIndexPathsWithRowAnimation(changes.insertedRows, animation);
        table->endUpdates();
    }

    // --- What the screen writes ---
    virtual UITableViewCellPtr cellForRow(UITableView& table, const Row& row, NSIndexPath ip) = 0;
    virtual void didSelectRow(UITableView& table, const Row& row, NSIndexPath ip) { (void)table, (void)row, (void)ip; }
    virtual bool showsRow(const Row& row) const { (void)row; return true; }

    // --- The data source and delegate, from the declared data ---
    long numberOfSectionsInTableView(UITableView&) override { return staticTable().numberOfSections(); }
    long tableViewNumberOfRowsInSection(UITableView&, long section) override {
        return staticTable().numberOfRowsInSection(section);
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(UITableView&, long section) override {
        return staticTable().headerTitle(section);
    }
    std::optional<std::string> tableViewTitleForFooterInSection(UITableView&, long section) override {
        return staticTable().footerTitle(section);
    }
    bool tableViewCanEditRowAtIndexPath(UITableView&, NSIndexPath) override { return false; }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& table, NSIndexPath ip) override {
        const Row* row = staticTable().rowAt(ip);
        return row ? cellForRow(table, *row, ip) : nullptr;
    }
    void tableViewDidSelectRowAtIndexPath(UITableView& table, NSIndexPath ip) override {
        if (const Row* row = staticTable().rowAt(ip)) didSelectRow(table, *row, ip);
    }

private:
    std::span<const StaticSection<Row>> declared_;
    StaticTable<Row> table_;
    bool built_ = false;
};

}  // namespace zr::ui
