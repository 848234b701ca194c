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
    bool macOnly = false;
};
constexpr Row kGeneral[] = {{Kind::Switch, "Sound", "SoundOn"}, {Kind::Value, "Port", "Port"}};
constexpr Row kMac[] = {{Kind::Switch, "Command key", "UseCommand", true}};
constexpr Row kAbout[] = {{Kind::Link, "Help", "help"}, {Kind::Link, "Licences", "licences"}};
constexpr StaticSection<Row> kSections[] = {
    {"General", nullptr, kGeneral}, {"Mac", "Only for a Mac.", kMac}, {nullptr, "v3.4", kAbout}};

class SettingsScreen : public StaticTableViewController<Row> {
public:
    SettingsScreen() : StaticTableViewController(UITableViewStyle::Grouped, kSections) {}
    UITableViewCellPtr cellForRow(UITableView& t, const Row& row, NSIndexPath) override {
        auto cell = dequeueOrCreateCell(t, row.kind == Kind::Value ? "value" : "plain",
                                        row.kind == Kind::Value ? UITableViewCellStyle::Value1
                                                                : UITableViewCellStyle::Default);
        cell->textLabel()->setText(row.label);
        return cell;
    }
    void didSelectRow(UITableView&, const Row& row, NSIndexPath) override { selected.push_back(row.key); }
    bool showsRow(const Row& row) const override { return isMac || !row.macOnly; }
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
            EXPECT_EQ(screen->selected.back(), section.rows[r].key);
        }
        ++s;
    }
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->style(), UITableViewCellStyle::Value1);
}

TEST_F(StaticTableTest, HiddenRowsAndEmptiedSectionsAreLeftOut) {
    auto screen = UIViewController::create<SettingsScreen>();
    window->setRootViewController(screen);
    screen->isMac = false;
    screen->reloadStaticTable();
    auto table = screen->tableView();
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->footerTitleForSection(1), "v3.4");
    auto where = screen->staticTable().indexPathOfRow([](const Row& r) { return std::string(r.key) == "help"; });
    ASSERT_TRUE(where);
    EXPECT_EQ(*where, (NSIndexPath{1, 0}));
    EXPECT_EQ(screen->staticTable().rowAt({5, 0}), nullptr);
    EXPECT_EQ(screen->staticTable().rowAt({0, -1}), nullptr);
}

}  // namespace
}  // namespace zr::ui
