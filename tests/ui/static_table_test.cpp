// A screen whose table is fixed data, answered through the shared helper.
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "ui/StaticTable.h"

namespace zr::ui {
namespace {

enum class Kind { Switch, Value, Link };
struct Row {
    Kind kind;
    const char* label;
    const char* key;
    // Defaults to false so that only rows limited to a Mac need to mention it.
    bool macOnly = false;
};
constexpr Row kGeneral[] = {{Kind::Switch, "Sound", "SoundOn"}, {Kind::Value, "Port", "Port"}};
constexpr Row kMac[] = {{Kind::Switch, "Command key", "UseCommand", true}};
constexpr Row kAbout[] = {{Kind::Link, "Help", "help"}, {Kind::Link, "Licences", "licences"}};
// A section is declared as header, footer, rows. A null header or footer means there is none,
// which the table reports as nullopt rather than as an empty string.
constexpr StaticSection<Row> kSections[] = {
    {"General", nullptr, kGeneral}, {"Mac", "Only for a Mac.", kMac}, {nullptr, "v3.4", kAbout}};

class SettingsScreen : public StaticTableViewController<Row> {
public:
    SettingsScreen() : StaticTableViewController(UITableViewStyle::Grouped, kSections) {}
    // A cell's style is fixed when it is created, so the two styles use separate reuse
    // identifiers; with a shared one, a value row could get back a cell of the default style. The
    // label is set on each call because a reused cell may still carry another row's text.
    UITableViewCellPtr cellForRow(UITableView& t, const Row& row, NSIndexPath) override {
        auto cell = dequeueOrCreateCell(t, row.kind == Kind::Value ? "value" : "plain",
                                        row.kind == Kind::Value ? UITableViewCellStyle::Value1
                                                                : UITableViewCellStyle::Default);
        cell->textLabel()->setText(row.label);
        return cell;
    }
    void didSelectRow(UITableView&, const Row& row, NSIndexPath) override { selected.push_back(row.key); }
    // The filter behind the shown rows. A change to isMac reaches the table only when the static
    // table is built again, as by reloadStaticTable.
    bool showsRow(const Row& row) const override { return isMac || !row.macOnly; }
    // On by default, so that every declared row is shown and shown positions equal declared ones.
    bool isMac = true;
    std::vector<std::string> selected;
};

class StaticTableTest : public testing::ControllerTest {};

TEST_F(StaticTableTest, TheTableShowsTheDeclaredRowsAndSelectsByRow) {
    auto screen = UIViewController::create<SettingsScreen>();
    window->setRootViewController(screen);
    auto table = screen->tableView();
    ASSERT_EQ(table->numberOfSections(), 3);
    long s = 0;
    // Walks the declaration beside the table. This works because nothing is hidden here, so
    // section s and row r mean the same in both.
    for (const auto& section : kSections) {
        EXPECT_EQ(table->headerTitleForSection(s), section.header ? std::optional<std::string>(section.header)
                                                                  : std::nullopt);
        EXPECT_EQ(table->footerTitleForSection(s), section.footer ? std::optional<std::string>(section.footer)
                                                                  : std::nullopt);
        ASSERT_EQ(table->numberOfRowsInSection(s), static_cast<long>(section.rows.size()));
        for (long r = 0; r < static_cast<long>(section.rows.size()); ++r) {
            auto cell = table->cellForRowAtIndexPath({s, r});
            ASSERT_NE(cell, nullptr) << section.rows[r].label;
            EXPECT_EQ(cell->textLabel()->text(), section.rows[r].label);
            table->tapRowAtIndexPath({s, r});
            // The tap must come back with the declared row itself; its key, not its position, is
            // what the screen records.
            EXPECT_EQ(screen->selected.back(), section.rows[r].key);
        }
        ++s;
    }
    // Row 1 of General is "Port", the one row of kind Value, so it is the one that needs the other
    // style.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->style(), UITableViewCellStyle::Value1);
}

TEST_F(StaticTableTest, HiddenRowsAndEmptiedSectionsAreLeftOut) {
    auto screen = UIViewController::create<SettingsScreen>();
    window->setRootViewController(screen);
    screen->isMac = false;
    screen->reloadStaticTable();
    auto table = screen->tableView();
    // Hiding "Command key" empties the Mac section, which is dropped, and the section without a
    // header moves up from index 2 to 1. The footer and the position of "help" below confirm the
    // shift.
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->footerTitleForSection(1), "v3.4");
    // The key is a plain character pointer, so it is turned into a string to compare its text.
    auto where = screen->staticTable().indexPathOfRow([](const Row& r) { return std::string(r.key) == "help"; });
    ASSERT_TRUE(where);
    EXPECT_EQ(*where, (NSIndexPath{1, 0}));
    // Positions outside the table, beyond the last section or with a negative row, give null
    // instead of reading past the data.
    EXPECT_EQ(screen->staticTable().rowAt({5, 0}), nullptr);
    EXPECT_EQ(screen->staticTable().rowAt({0, -1}), nullptr);
}

// A form whose rows come and go with its state: the hotkey row under its switch, a section
// kept (as a header over no rows) on a device without multitasking, and a hidden section that
// appears only once unlocked.
enum class Shows { Always, WithLaunch, WithMultitasking, WhenUnlocked };
struct FormRow {
    const char* label;
    Shows shows = Shows::Always;
};
constexpr FormRow kLaunch[] = {{"Hotkey Launching"}, {"Hotkey", Shows::WithLaunch}, {"Launch on Connect"}};
constexpr FormRow kMultitasking[] = {{"Stay Connected", Shows::WithMultitasking}};
constexpr FormRow kSecret[] = {{"Show All Icons", Shows::WhenUnlocked}, {"Auto-Connect Delay", Shows::WhenUnlocked}};
// The fourth value, true for Multitasking, keeps that section when all its rows are hidden. Secret
// lacks it and so vanishes together with its rows.
constexpr StaticSection<FormRow> kFormSections[] = {
    {"Launching", nullptr, kLaunch}, {"Multitasking", nullptr, kMultitasking, true}, {"Secret", nullptr, kSecret}};

// The defaults are the starting form: no hotkey row, the multitasking row shown, the secret
// section hidden. An empty {} in the tables below means this state.
struct FormState {
    bool launch = false, multitasking = true, unlocked = false;
};

class FormScreen : public StaticTableViewController<FormRow> {
public:
    FormScreen() : StaticTableViewController(UITableViewStyle::Grouped, kFormSections) {}
    UITableViewCellPtr cellForRow(UITableView& t, const FormRow& row, NSIndexPath) override {
        auto cell = dequeueOrCreateCell(t, "row", UITableViewCellStyle::Default);
        cell->textLabel()->setText(row.label);
        return cell;
    }
    // Handles each enumerator by itself, so the final return is reached only for a value outside
    // the enumeration. It reads the current state at each call, but the table shows a change only
    // after a rebuild.
    bool showsRow(const FormRow& row) const override {
        switch (row.shows) {
            case Shows::Always: return true;
            case Shows::WithLaunch: return state.launch;
            case Shows::WithMultitasking: return state.multitasking;
            case Shows::WhenUnlocked: return state.unlocked;
        }
        return false;
    }
    FormState state;
};

/// Each section as the table shows it: "header: row, row".
std::vector<std::string> shownSections(UITableView& table) {
    std::vector<std::string> out;
    for (long s = 0; s < table.numberOfSections(); ++s) {
        // A section without rows becomes just its header and a colon, such as "Multitasking:",
        // which differs from a section that is absent, as that has no line at all.
        std::string line = table.headerTitleForSection(s).value_or("") + ":";
        for (long r = 0; r < table.numberOfRowsInSection(s); ++r) {
            auto cell = table.cellForRowAtIndexPath({s, r});
            // A missing cell is written into the line, so it shows up as a readable mismatch
            // instead of a null dereference.
            line += std::string(r ? ", " : " ") + (cell ? cell->textLabel()->text() : "<no cell>");
        }
        out.push_back(line);
    }
    return out;
}

using Lines = std::vector<std::string>;

TEST_F(StaticTableTest, AnEmptiedSectionIsKeptOnlyWhenDeclaredSo) {
    const struct {
        const char* name;
        FormState state;
        Lines sections;
    } rows[] = {
        {"everything",
         {true, true, true},
         {"Launching: Hotkey Launching, Hotkey, Launch on Connect", "Multitasking: Stay Connected",
          "Secret: Show All Icons, Auto-Connect Delay"}},
        {"no multitasking: the kept section stays as a bare header",
         {false, false, false},
         {"Launching: Hotkey Launching, Launch on Connect", "Multitasking:"}},
        {"locked: the hidden section is left out",
         {false, true, false},
         {"Launching: Hotkey Launching, Launch on Connect", "Multitasking: Stay Connected"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto screen = UIViewController::create<FormScreen>();
        // Set before the window takes the screen, so the first build of the table already uses
        // this state.
        screen->state = row.state;
        window->setRootViewController(screen);
        EXPECT_EQ(shownSections(*screen->tableView()), row.sections);
        // Launching has rows in every state, so index 1 is Multitasking in all cases. When it is
        // kept as a bare header, asking for its first row gives null.
        EXPECT_EQ(screen->staticTable().rowAt({1, 0}) != nullptr, row.state.multitasking);
    }
}

TEST_F(StaticTableTest, RowsAndSectionsComeAndGoAsAnimatedUpdatesWithoutAReload) {
    using Kind = UITableViewUpdate::Kind;
    // One expected update. Deletions are given in positions from before the change and insertions
    // in positions from after it, which is how the table view reads a batch.
    struct Update {
        Kind kind;
        std::vector<NSIndexPath> rows;
        std::vector<long> sections;
    };
    // Where rows and sections change together, deletions list rows before sections and insertions
    // list sections before rows. The rows of a section that comes or goes are not listed
    // separately: unlocking gives a single insertion of section 2, without its two rows.
    const struct {
        const char* name;
        FormState before, after;
        std::vector<Update> updates;
        Lines sections;
    } rows[] = {
        {"the hotkey row arrives under its switch",
         {},
         {true, true, false},
         {{Kind::InsertRows, {{0, 1}}, {}}},
         {"Launching: Hotkey Launching, Hotkey, Launch on Connect", "Multitasking: Stay Connected"}},
        {"the hotkey row goes",
         {true, true, false},
         {},
         {{Kind::DeleteRows, {{0, 1}}, {}}},
         {"Launching: Hotkey Launching, Launch on Connect", "Multitasking: Stay Connected"}},
        {"the hidden section is unlocked",
         {},
         {false, true, true},
         {{Kind::InsertSections, {}, {2}}},
         {"Launching: Hotkey Launching, Launch on Connect", "Multitasking: Stay Connected",
          "Secret: Show All Icons, Auto-Connect Delay"}},
        {"the kept section loses its row but stays",
         {},
         {false, false, false},
         {{Kind::DeleteRows, {{1, 0}}, {}}},
         {"Launching: Hotkey Launching, Launch on Connect", "Multitasking:"}},
        {"everything optional goes at once",
         {true, true, true},
         {false, false, false},
         {{Kind::DeleteRows, {{0, 1}, {1, 0}}, {}}, {Kind::DeleteSections, {}, {2}}},
         {"Launching: Hotkey Launching, Launch on Connect", "Multitasking:"}},
        {"rows and a section at once",
         {false, false, false},
         {true, true, true},
         {{Kind::InsertSections, {}, {2}}, {Kind::InsertRows, {{0, 1}, {1, 0}}, {}}},
         {"Launching: Hotkey Launching, Hotkey, Launch on Connect", "Multitasking: Stay Connected",
          "Secret: Show All Icons, Auto-Connect Delay"}},
        {"nothing changed",
         {},
         {},
         {},
         {"Launching: Hotkey Launching, Launch on Connect", "Multitasking: Stay Connected"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto screen = UIViewController::create<FormScreen>();
        screen->state = row.before;
        window->setRootViewController(screen);
        auto table = screen->tableView();
        (void)shownSections(*table);
        // Taken after the table has been fully read once, so reloads caused by showing the screen
        // do not count against the animated change.
        const int reloads = table->reloadCount();
        // Leaves only the updates made by the animated change to be compared.
        table->clearRecordedUpdates();

        screen->state = row.after;
        // Works out which rows and sections differ between the shown table and the new state and
        // plays only those, with the given animation. With no difference it records no update, as
        // the last case checks.
        screen->animateStaticTableChanges(UITableViewRowAnimation::Top);

        // The table notes when its updates do not fit the row counts it is given; an empty list
        // means that they agreed.
        EXPECT_EQ(table->inconsistencies(), Lines{});
        EXPECT_EQ(table->reloadCount(), reloads) << "no full reload";
        // Has to stop the test on failure, because the loop below indexes the recorded updates by
        // the expected count.
        ASSERT_EQ(table->updates().size(), row.updates.size());
        for (std::size_t i = 0; i < row.updates.size(); ++i) {
            EXPECT_EQ(table->updates()[i].kind, row.updates[i].kind) << i;
            EXPECT_EQ(table->updates()[i].indexPaths, row.updates[i].rows) << i;
            EXPECT_EQ(table->updates()[i].sections, row.updates[i].sections) << i;
            EXPECT_EQ(table->updates()[i].animation, UITableViewRowAnimation::Top) << i;
        }
        // The right updates are not enough: the cells read back afterwards must show the new form
        // as well.
        EXPECT_EQ(shownSections(*table), row.sections);
    }
}

TEST_F(StaticTableTest, AScreenCanPlayTheChangesItself) {
    // The hotkey switch: the screen inserts the row with its own animation and then scrolls to it.
    auto screen = UIViewController::create<FormScreen>();
    window->setRootViewController(screen);
    auto table = screen->tableView();
    (void)shownSections(*table);
    screen->state.launch = true;
    // Brings the screen's rows up to date and returns the differences, but leaves the table view
    // alone. The caller must then play them, or the table's own counts no longer match its data.
    const StaticTableChanges changes = screen->rebuildStaticTable();
    // The hotkey row comes second under Launching, hence {0, 1}; the other three lists must be
    // empty.
    EXPECT_EQ(changes.insertedRows, (std::vector<NSIndexPath>{{0, 1}}));
    EXPECT_TRUE(changes.deletedRows.empty() && changes.insertedSections.empty() && changes.deletedSections.empty());
    table->insertRowsAtIndexPathsWithRowAnimation(changes.insertedRows, UITableViewRowAnimation::Top);
    EXPECT_EQ(table->inconsistencies(), Lines{});
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "Hotkey");
    // A rebuild compares with the previous rebuild, not with what the table has played, so without
    // a change of state the result is empty.
    EXPECT_TRUE(screen->rebuildStaticTable().empty()) << "a second rebuild finds nothing new";
}

}  // namespace
}  // namespace zr::ui
