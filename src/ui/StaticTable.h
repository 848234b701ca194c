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
// `showsRow`; a section left without rows is left out too. Tests loop over
// the same arrays. Main thread, like the screens.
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
            if (!shown.rows.empty()) sections_.push_back(std::move(shown));
        }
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
    void rebuildStaticTable() {
        table_ = StaticTable<Row>(declared_, [this](const Row& row) { return showsRow(row); });
        built_ = true;
    }
    std::span<const StaticSection<Row>> declared_;
    StaticTable<Row> table_;
    bool built_ = false;
};

}  // namespace zr::ui
