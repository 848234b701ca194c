// Table views: cell reuse, the update consistency check, selection and
// editing gestures, moves, scrolling, cell styles.
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "ui/UISearchDisplayController.h"
#include "ui/UITableView.h"
#include "common/RenderPicture.h"
#include "ui/UISwitch.h"
#include "ui/UITextField.h"
#include "ui/UIWindow.h"
#include "ui/ViewFinder.h"

namespace zr::ui::testing {
namespace {

// A table model: sections of row titles. Logs delegate calls.
class Model : public UITableViewDataSource, public UITableViewDelegate {
public:
    std::vector<std::vector<std::string>> sections;
    std::shared_ptr<Log> log;
    int cellsMade = 0;
    bool movable = true;
    std::optional<NSIndexPath> redirectSelection;
    std::optional<long> clampMovesToSection;
    // A section whose rows ask not to be indented while editing.
    std::optional<long> unindentedSection;
    // Rows without an editing control (editing style none).
    std::vector<std::string> noControl;
    // Whether a swipe/editing delete removes the row from the model (and
    // tells the table).
    bool deleteOnCommit = true;

    long numberOfSectionsInTableView(UITableView&) override { return static_cast<long>(sections.size()); }
    long tableViewNumberOfRowsInSection(UITableView&, long s) override { return static_cast<long>(sections[s].size()); }
    // A row whose content is a button (a control takes its touches; the table does not see them).
    std::string buttonRow;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& t, NSIndexPath ip) override {
        if (!buttonRow.empty() && sections[ip.section][ip.row] == buttonRow) {
            auto cell = UIView::create<UITableViewCell>(UITableViewCellStyle::Default, "");
            auto button = UIView::create<UIButton>(CGRectMake(0, 0, 300, 44), UIButtonType::Custom);
            button->setTitleForState(buttonRow, UIControlStateNormal);
            cell->contentView()->addSubview(button);
            return cell;
        }
        auto cell = t.dequeueReusableCellWithIdentifier("Row");
        if (!cell) {
            cell = UIView::create<UITableViewCell>(UITableViewCellStyle::Value1, "Row");
            ++cellsMade;
        }
        cell->textLabel()->setText(sections[ip.section][ip.row]);
        cell->setAccessoryType(ip.row == 0 ? UITableViewCellAccessoryType::DetailDisclosureButton
                                           : UITableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    // A model that deletes its rows lets every one be edited (and swiped) except the locked ones.
    std::vector<std::string> locked;
    bool tableViewCanEditRowAtIndexPath(UITableView&, NSIndexPath ip) override {
        return std::find(locked.begin(), locked.end(), sections[ip.section][ip.row]) == locked.end();
    }
    bool tableViewCanMoveRowAtIndexPath(UITableView&, NSIndexPath) override { return movable; }
    std::vector<std::string> indexTitles;
    std::vector<std::string> sectionIndexTitlesForTableView(UITableView&) override { return indexTitles; }
    // A target rule that keeps every row where it is.
    bool refuseMoves = false;
    void tableViewCommitEditingStyleForRowAtIndexPath(UITableView& t, UITableViewCellEditingStyle style,
                                                      NSIndexPath ip) override {
        add("commit " + std::to_string(static_cast<int>(style)) + " " + str(ip));
        if (!deleteOnCommit || style != UITableViewCellEditingStyle::Delete) return;
        sections[ip.section].erase(sections[ip.section].begin() + ip.row);
        t.deleteRowsAtIndexPathsWithRowAnimation({ip}, UITableViewRowAnimation::Fade);
    }
    void tableViewMoveRowAtIndexPathToIndexPath(UITableView&, NSIndexPath from, NSIndexPath to) override {
        add("move " + str(from) + " " + str(to));
        auto title = sections[from.section][from.row];
        sections[from.section].erase(sections[from.section].begin() + from.row);
        sections[to.section].insert(sections[to.section].begin() + to.row, title);
    }
    std::optional<NSIndexPath> tableViewWillSelectRowAtIndexPath(UITableView&, NSIndexPath ip) override {
        return redirectSelection ? redirectSelection : std::optional<NSIndexPath>(ip);
    }
    void tableViewDidSelectRowAtIndexPath(UITableView&, NSIndexPath ip) override { add("select " + str(ip)); }
    void tableViewDidDeselectRowAtIndexPath(UITableView&, NSIndexPath ip) override { add("deselect " + str(ip)); }
    void tableViewAccessoryButtonTappedForRowWithIndexPath(UITableView&, NSIndexPath ip) override {
        add("accessory " + str(ip));
    }
    NSIndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(UITableView&, NSIndexPath from,
                                                                                     NSIndexPath proposed) override {
        if (refuseMoves) return from;
        if (clampMovesToSection && proposed.section != *clampMovesToSection) {
            return {from.section, static_cast<long>(sections[from.section].size()) - 1};
        }
        return proposed;
    }

    UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(UITableView&, NSIndexPath ip) override {
        const auto& title = sections[ip.section][ip.row];
        return std::find(noControl.begin(), noControl.end(), title) == noControl.end()
                   ? UITableViewCellEditingStyle::Delete
                   : UITableViewCellEditingStyle::None;
    }
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(UITableView&, NSIndexPath ip) override {
        return !unindentedSection || ip.section != *unindentedSection;
    }

    static std::string str(NSIndexPath ip) { return std::to_string(ip.section) + "." + std::to_string(ip.row); }

private:
    void add(const std::string& s) { log->push_back(s); }
};

std::vector<std::string> rows(const std::string& prefix, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

class TableTest : public ControllerTest {
protected:
    TableTest() {
        model->log = log;
        UITableView::setInconsistencyHandler([this](const std::string& m) { failures.push_back(m); });
        table->setDataSource(model);
        table->setDelegate(model);
        window->addSubview(table);
    }
    ~TableTest() override { UITableView::setInconsistencyHandler(nullptr); }

    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (auto ip : table->indexPathsForVisibleRows()) {
            out.push_back(table->cellForRowAtIndexPath(ip)->textLabel()->text());
        }
        return out;
    }

    std::shared_ptr<Model> model = std::make_shared<Model>();
    // Five 44-point rows show at a time.
    std::shared_ptr<UITableView> table = UIView::create<UITableView>(CGRectMake(0, 0, 320, 220));
    std::vector<std::string> failures;
};

TEST_F(TableTest, ScrollingAndReloadReuseCells) {
    model->sections = {rows("r", 100)};
    table->reloadData();
    EXPECT_EQ(model->cellsMade, 5);
    EXPECT_EQ(table->contentSize().height, 4400);
    auto before = table->visibleCells();
    table->setContentOffset(CGPointMake(0, 440));
    EXPECT_EQ(titles(), (std::vector<std::string>{"r10", "r11", "r12", "r13", "r14"}));
    // The cells that left are the ones that came back.
    EXPECT_EQ(model->cellsMade, 5);
    auto after = table->visibleCells();
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
    table->reloadData();
    EXPECT_EQ(model->cellsMade, 5);
    for (auto& c : table->visibleCells()) EXPECT_EQ(c->superview(), table);
}

struct UpdateCase {
    const char* name;
    std::function<void(Model&)> changeModel;
    std::function<void(UITableView&)> update;
    const char* expectedFailure;  // substring, or null when consistent
    std::vector<std::string> visibleAfter;
};

TEST_F(TableTest, UpdateConsistencyTable) {
    using A = UITableViewRowAnimation;
    const std::vector<UpdateCase> cases = {
        {"delete row",
         [](Model& m) { m.sections[0].erase(m.sections[0].begin() + 1); },
         [](UITableView& t) {
             t.deleteRowsAtIndexPathsWithRowAnimation({{0, 1}}, A::Fade);
         },
         nullptr,
         {"a0", "a2", "b0", "b1"}},
        {"delete row, model unchanged",
         [](Model&) {},
         [](UITableView& t) {
             t.deleteRowsAtIndexPathsWithRowAnimation({{0, 1}}, A::Fade);
         },
         "invalid number of rows in section 0",
         {"a0", "a1", "a2", "b0", "b1"}},
        {"insert row, wrong section counted",
         [](Model& m) { m.sections[1].push_back("b2"); },
         [](UITableView& t) {
             t.insertRowsAtIndexPathsWithRowAnimation({{0, 3}}, A::Top);
         },
         "attempt to insert row 3",
         {"a0", "a1", "a2", "b0", "b1"}},
        {"insert section",
         [](Model& m) { m.sections.insert(m.sections.begin(), {"n0"}); },
         [](UITableView& t) { t.insertSectionsWithRowAnimation({0}, A::Bottom); },
         nullptr,
         {"n0", "a0", "a1", "a2", "b0"}},
        {"delete section, model unchanged",
         [](Model&) {},
         [](UITableView& t) { t.deleteSectionsWithRowAnimation({1}, A::Fade); },
         "invalid number of sections",
         {"a0", "a1", "a2", "b0", "b1"}},
        {"delete row out of range",
         [](Model&) {},
         [](UITableView& t) {
             t.deleteRowsAtIndexPathsWithRowAnimation({{1, 5}}, A::Fade);
         },
         "attempt to delete row 5 from section 1",
         {"a0", "a1", "a2", "b0", "b1"}},
        {"batch: delete first, insert last",
         [](Model& m) {
             m.sections[0].erase(m.sections[0].begin());
             m.sections[0].push_back("a3");
         },
         [](UITableView& t) {
             t.beginUpdates();
             t.deleteRowsAtIndexPathsWithRowAnimation({{0, 0}}, A::Top);
             t.insertRowsAtIndexPathsWithRowAnimation({{0, 2}}, A::Bottom);
             t.endUpdates();
         },
         nullptr,
         {"a1", "a2", "a3", "b0", "b1"}},
        {"batch with a count mismatch",
         [](Model& m) { m.sections[0].push_back("a3"); },
         [](UITableView& t) {
             t.beginUpdates();
             t.deleteRowsAtIndexPathsWithRowAnimation({{0, 0}}, A::Top);
             t.insertRowsAtIndexPathsWithRowAnimation({{0, 2}}, A::Bottom);
             t.endUpdates();
         },
         "(1 inserted, 1 deleted)",
         {"a0", "a1", "a2", "a3", "b0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->sections = {{"a0", "a1", "a2"}, {"b0", "b1"}};
        table->reloadData();
        failures.clear();
        table->clearRecordedUpdates();
        c.changeModel(*model);
        c.update(*table);
        if (c.expectedFailure) {
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_NE(failures[0].find(c.expectedFailure), std::string::npos) << failures[0];
        } else {
            EXPECT_TRUE(failures.empty()) << failures[0];
        }
        // Either way the table shows what the data source has.
        EXPECT_EQ(titles(), c.visibleAfter);
        EXPECT_FALSE(table->updates().empty());
    }
}

TEST_F(TableTest, UpdateKeepsUnaffectedCellsAndRecordsAnimation) {
    model->sections = {{"a0", "a1", "a2"}};
    table->reloadData();
    auto a2 = table->cellForRowAtIndexPath({0, 2});
    model->sections[0].erase(model->sections[0].begin());
    table->deleteRowsAtIndexPathsWithRowAnimation({{0, 0}}, UITableViewRowAnimation::Top);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1}), a2);
    ASSERT_EQ(table->updates().size(), 1u);
    EXPECT_EQ(table->updates()[0].kind, UITableViewUpdate::Kind::DeleteRows);
    EXPECT_EQ(table->updates()[0].animation, UITableViewRowAnimation::Top);
}

TEST_F(TableTest, TapSelectsAndRespectsEditingRules) {
    model->sections = {{"a0", "a1", "a2"}};
    table->reloadData();
    EXPECT_TRUE(table->tapRowAtIndexPath({0, 1}));
    EXPECT_TRUE(table->tapRowAtIndexPath({0, 2}));
    EXPECT_EQ(takeLog(), Log({"select 0.1", "deselect 0.1", "select 0.2"}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->isSelected());
    EXPECT_FALSE(table->tapRowAtIndexPath({0, 9}));

    table->setEditing(true);
    EXPECT_FALSE(table->tapRowAtIndexPath({0, 0}));
    table->setAllowsSelectionDuringEditing(true);
    model->redirectSelection = NSIndexPath{0, 0};
    EXPECT_TRUE(table->tapRowAtIndexPath({0, 1}));
    EXPECT_EQ(takeLog(), Log({"deselect 0.2", "select 0.0"}));

    // Only a detail disclosure button answers an accessory tap.
    EXPECT_TRUE(table->tapAccessoryButtonAtIndexPath({0, 0}) == false);  // editing accessory is none
    table->setEditing(false);
    EXPECT_TRUE(table->tapAccessoryButtonAtIndexPath({0, 0}));
    EXPECT_FALSE(table->tapAccessoryButtonAtIndexPath({0, 1}));
    EXPECT_EQ(takeLog(), Log({"accessory 0.0"}));
}

TEST_F(TableTest, SwipeDeleteCommitsAndTheModelFollows) {
    model->sections = {{"a0", "a1", "a2"}};
    table->reloadData();
    EXPECT_TRUE(table->swipeToDeleteRowAtIndexPath({0, 1}));
    EXPECT_EQ(takeLog(), Log({"commit 1 0.1"}));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(titles(), (std::vector<std::string>{"a0", "a2"}));
    // Not while editing; the editing control does it then.
    table->setEditing(true);
    EXPECT_FALSE(table->swipeToDeleteRowAtIndexPath({0, 0}));
    EXPECT_TRUE(table->tapEditingControlAtIndexPath({0, 0}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"a2"}));
}

// The delete control never covers a row's picture or first letters: a row that shows one makes
// room for it also where the delegate asks for no indentation; a row without a control then
// keeps its place.
TEST_F(TableTest, TheEditingControlNeverCoversARowsContent) {
    model->sections = {{"a0"}, {"b0", "b1"}};
    model->unindentedSection = 1;
    model->noControl = {"b1"};
    table->reloadData();
    table->setEditing(true);
    table->layoutIfNeeded();
    for (NSIndexPath ip : {NSIndexPath{0, 0}, NSIndexPath{1, 0}}) {
        auto cell = table->cellForRowAtIndexPath(ip);
        auto control = findText(*window, "Delete " + cell->textLabel()->text());
        ASSERT_TRUE(control) << control.error;
        const CGRect shown = control->view->convertRectToView(control->view->bounds(), cell.get());
        EXPECT_GE(cell->contentView()->frame().origin.x, CGRectGetMaxX(shown) - 4) << Model::str(ip);
    }
    EXPECT_EQ(table->cellForRowAtIndexPath({1, 1})->contentView()->frame().origin.x, 0);
}

TEST_F(TableTest, DragMovesThroughTheTargetProposal) {
    model->sections = {{"a0", "a1", "a2"}, {"b0"}};
    table->reloadData();
    EXPECT_FALSE(table->dragRowFromIndexPathToIndexPath({0, 0}, {0, 2}));  // not editing
    table->setEditing(true);
    auto a0 = table->cellForRowAtIndexPath({0, 0});
    EXPECT_TRUE(table->dragRowFromIndexPathToIndexPath({0, 0}, {0, 2}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"a1", "a2", "a0", "b0"}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 2}), a0);
    model->clampMovesToSection = 0;
    EXPECT_TRUE(table->dragRowFromIndexPathToIndexPath({0, 0}, {1, 0}));
    EXPECT_EQ(takeLog(), Log({"move 0.0 0.2", "move 0.0 0.2"}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"a2", "a0", "a1", "b0"}));
    EXPECT_FALSE(table->dragRowFromIndexPathToIndexPath({0, 0}, {5, 0}));
    model->movable = false;
    EXPECT_FALSE(table->dragRowFromIndexPathToIndexPath({0, 0}, {0, 1}));
    EXPECT_TRUE(failures.empty());
}

// --- Editing by touch: the finder's taps and a finger's drags through the window ---

class TableTouchTest : public TableTest {
protected:
    TableTouchTest() { model->sections = {{"a0", "a1", "a2", "a3"}}; }
    void tap(const std::string& text) {
        ASSERT_EQ(tapText(*window, text), "") << text;
    }
    CGPoint middleOf(const std::string& text) {
        auto found = findText(*window, text);
        EXPECT_TRUE(found) << found.error;
        return found ? found->tapPoint() : CGPointZero;
    }
    // One finger down at `from`, moving in even steps to `to` over `seconds`, lifted there
    // unless `lift` is false.
    void drag(CGPoint from, CGPoint to, double seconds, bool lift = true) {
        const int steps = 12;
        window->sendTouchSteps({down(0, from.x, from.y)});
        for (int i = 1; i <= steps; ++i) {
            advance(seconds / steps);
            const double f = static_cast<double>(i) / steps;
            window->sendTouchSteps({move(0, from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f)});
        }
        if (lift) window->sendTouchSteps({up(0, to.x, to.y)});
    }
    bool shows(const std::string& text) { return static_cast<bool>(findText(*window, text)); }
};

TEST_F(TableTouchTest, AFlickedListRunsOnAndATapThatStopsItSelectsNothing) {
    model->sections = {rows("r", 100)};
    table->reloadData();
    takeLog();
    // A flick: 180 points in a tenth of a second, lifted while the finger still moves.
    drag({160, 200}, {160, 20}, 0.1);
    EXPECT_TRUE(table->isDecelerating());
    const CGFloat lifted = table->contentOffset().y;
    advance(0.1);
    EXPECT_GT(table->contentOffset().y, lifted);
    // A tap while it runs on stops it where it is and selects no row.
    const CGFloat caught = table->contentOffset().y;
    window->sendTouchSteps({down(0, 160, 100)});
    window->sendTouchSteps({up(0, 160, 100)});
    EXPECT_FALSE(table->isDecelerating());
    advance(1);
    EXPECT_EQ(table->contentOffset().y, caught);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    for (const auto& line : takeLog()) EXPECT_EQ(line.rfind("select", 0), std::string::npos) << line;
    // At rest a tap selects the row under it.
    window->sendTouchSteps({down(0, 160, 100)});
    window->sendTouchSteps({up(0, 160, 100)});
    const auto row = table->indexPathForRowAtPoint(table->convertPointFromView({160, 100}, window.get()));
    ASSERT_TRUE(row);
    EXPECT_EQ(table->indexPathForSelectedRow(), row);
    // Flicks carry it to its end, where it comes to rest at the last row (a run into the end
    // springs back to it).
    for (int i = 0; i < 20 && table->contentOffset().y < table->maximumContentOffset().y; ++i) {
        drag({160, 200}, {160, 20}, 0.1);
        advance(5);
    }
    EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
    EXPECT_TRUE(shows("r99"));
}

TEST_F(TableTouchTest, TheDeleteControlAsksAndOnlyTheDeleteButtonDeletes) {
    table->reloadData();
    table->setEditing(true);
    EXPECT_FALSE(shows("Delete"));
    tap("Delete a1");
    EXPECT_EQ(table->indexPathForDeleteConfirmation(), (NSIndexPath{0, 1}));
    EXPECT_TRUE(takeLog().empty());  // asking deletes nothing
    EXPECT_FALSE(shows("Reorder a1"));  // the button stands where the reorder control was
    tap("Delete");
    EXPECT_EQ(takeLog(), Log({"commit 1 0.1"}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"a0", "a2", "a3"}));
    EXPECT_FALSE(table->indexPathForDeleteConfirmation());
    EXPECT_TRUE(failures.empty());
    // A locked row has no control; its content keeps its place.
    model->locked = {"a2"};
    table->reloadData();
    EXPECT_FALSE(shows("Delete a2"));
    EXPECT_TRUE(shows("Delete a3"));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->contentView()->frame().origin.x, 0);
}

TEST_F(TableTouchTest, ATouchElsewhereHidesTheDeleteButtonAndIsNoTap) {
    table->setAllowsSelectionDuringEditing(true);
    table->reloadData();
    table->setEditing(true);
    // Each touch that is not the Delete button takes it away and does nothing else.
    for (const std::string elsewhere : {"a1", "a3", "Delete a2", "Delete a0"}) {
        tap("Delete a0");
        ASSERT_TRUE(table->indexPathForDeleteConfirmation()) << elsewhere;
        tap(elsewhere);
        EXPECT_FALSE(table->indexPathForDeleteConfirmation()) << elsewhere;
        EXPECT_TRUE(takeLog().empty()) << elsewhere;
    }
    // The next tap on a row is a row's tap again; leaving editing takes the button away too.
    tap("a1");
    EXPECT_EQ(takeLog(), Log({"select 0.1"}));
    tap("Delete a0");
    table->setEditing(false);
    EXPECT_FALSE(shows("Delete"));
    EXPECT_EQ(model->sections[0].size(), 4u);
}

TEST_F(TableTouchTest, ALeftSwipeAlongADeletableRowOffersTheDeleteButton) {
    model->locked = {"a3"};
    table->reloadData();
    const CGPoint a1 = middleOf("a1"), a3 = middleOf("a3");
    // Rightwards, or along a locked row: nothing.
    drag(CGPointMake(100, a1.y), CGPointMake(220, a1.y), 0.15);
    drag(CGPointMake(220, a3.y), CGPointMake(100, a3.y), 0.15);
    EXPECT_FALSE(table->indexPathForDeleteConfirmation());
    drag(CGPointMake(220, a1.y), CGPointMake(100, a1.y), 0.15);
    EXPECT_EQ(table->indexPathForDeleteConfirmation(), (NSIndexPath{0, 1}));
    EXPECT_EQ(table->contentOffset(), CGPointZero);  // the swipe did not scroll
    EXPECT_TRUE(takeLog().empty());
    tap("Delete");
    EXPECT_EQ(takeLog(), Log({"commit 1 0.1"}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"a0", "a2", "a3"}));
    // Swiped again, then a tap on the row only takes the button away.
    drag(CGPointMake(220, a1.y), CGPointMake(100, a1.y), 0.15);
    EXPECT_TRUE(table->indexPathForDeleteConfirmation());
    tap("a0");
    EXPECT_FALSE(table->indexPathForDeleteConfirmation());
    EXPECT_TRUE(takeLog().empty());
    EXPECT_EQ(model->sections[0].size(), 3u);
}

// Also along a row whose content is a control, which takes the finger's touches itself.
TEST_F(TableTouchTest, ARightSwipeTakesTheDeleteButtonAway) {
    model->buttonRow = "a2";
    table->reloadData();
    for (const std::string row : {"a1", "a2"}) {
        const CGFloat y = middleOf(row).y;
        drag(CGPointMake(220, y), CGPointMake(100, y), 0.15);
        ASSERT_TRUE(table->indexPathForDeleteConfirmation()) << row;
        drag(CGPointMake(60, y), CGPointMake(180, y), 0.15);
        EXPECT_FALSE(table->indexPathForDeleteConfirmation()) << row;
        EXPECT_FALSE(shows("Delete")) << row;
    }
    EXPECT_TRUE(takeLog().empty());
    EXPECT_EQ(model->sections[0].size(), 4u);
}

// A row held by its reorder control near the bottom edge scrolls the list, faster nearer the
// edge, until the last place shows, and lands there; near the top edge it scrolls back.
TEST_F(TableTouchTest, ARowHeldAtAnEdgeScrollsTheListFasterNearerTheEdge) {
    model->sections = {rows("a", 40)};
    table->reloadData();
    table->setEditing(true);
    const CGPoint start = middleOf("Reorder a0");
    drag(start, CGPointMake(start.x, 190), 0.3, false);  // 30 points above the bottom edge
    const CGFloat before = table->contentOffset().y;
    advance(0.5);
    const CGFloat slow = table->contentOffset().y - before;
    EXPECT_GT(slow, 0);
    window->sendTouchSteps({move(0, start.x, 218)});  // at the edge
    const CGFloat atEdge = table->contentOffset().y;
    advance(0.5);
    EXPECT_GT(table->contentOffset().y - atEdge, 1.5 * slow);
    // Held there the list reaches its end within a few seconds and stops.
    advance(4);
    EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
    EXPECT_EQ(table->indexPathForMovingRow(), (NSIndexPath{0, 0}));
    EXPECT_TRUE(takeLog().empty());
    window->sendTouchSteps({up(0, start.x, 218)});
    EXPECT_EQ(takeLog(), Log({"move 0.0 0.39"}));
    EXPECT_EQ(model->sections[0].back(), "a0");
    // Near the top edge the list scrolls back up.
    const CGPoint a39 = middleOf("Reorder a39");
    drag(a39, CGPointMake(a39.x, 4), 0.3, false);
    advance(6);
    EXPECT_EQ(table->contentOffset().y, 0);
    window->sendTouchSteps({up(0, a39.x, 4)});
    EXPECT_EQ(takeLog(), Log({"move 0.38 0.0"}));
    EXPECT_TRUE(failures.empty());
}

// A reload or an update while a row is held (a delete finishing) ends the drag: the row is back
// in its place, no cell keeps the lifted row's shadow, and the lift moves nothing.
TEST_F(TableTouchTest, AReloadDuringADragEndsItCleanly) {
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "reload");
        model->sections = {rows("a", 8)};
        table->reloadData();
        table->setEditing(true);
        drag(middleOf("Reorder a0"), middleOf("Reorder a2"), 0.3, false);
        ASSERT_TRUE(table->indexPathForMovingRow());
        if (update) {
            model->sections[0].pop_back();
            table->deleteRowsAtIndexPathsWithRowAnimation({{0, 7}}, UITableViewRowAnimation::Fade);
        } else {
            std::swap(model->sections[0][0], model->sections[0][4]);
            table->reloadData();
        }
        EXPECT_FALSE(table->indexPathForMovingRow());
        for (const auto& cell : table->visibleCells()) {
            EXPECT_EQ(cell->layer().shadowOpacity, 0) << cell->textLabel()->text();
            EXPECT_EQ(cell->frame().origin.y, table->rectForRowAtIndexPath(*table->indexPathForCell(*cell)).origin.y)
                << cell->textLabel()->text();
        }
        window->sendTouchSteps({up(0, 280, 110)});
        EXPECT_TRUE(takeLog().empty());
        advance(1);
        EXPECT_EQ(table->contentOffset().y, 0);
        table->setEditing(false);
    }
    EXPECT_TRUE(failures.empty());
}

TEST_F(TableTouchTest, TheReorderControlMovesTheRowOnceOnRelease) {
    table->reloadData();
    table->setEditing(true);
    auto a0 = table->cellForRowAtIndexPath({0, 0});
    // Held over a2 the row follows the finger and a1, a2 make room; nothing is moved yet.
    drag(middleOf("Reorder a0"), middleOf("Reorder a2"), 0.5, false);
    EXPECT_EQ(table->indexPathForMovingRow(), (NSIndexPath{0, 0}));
    EXPECT_EQ(a0->frame().origin.y, 88);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->frame().origin.y, 0);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 2})->frame().origin.y, 44);
    EXPECT_EQ(table->contentOffset(), CGPointZero);  // the table did not scroll
    EXPECT_TRUE(takeLog().empty());
    window->sendTouchSteps({up(0, 280, 110)});
    EXPECT_EQ(takeLog(), Log({"move 0.0 0.2"}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"a1", "a2", "a0", "a3"}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 2}), a0);
    EXPECT_EQ(a0->frame().origin.y, 88);
    // Upwards, a3 to a1's place.
    drag(middleOf("Reorder a3"), middleOf("Reorder a2"), 0.5);
    EXPECT_EQ(takeLog(), Log({"move 0.3 0.1"}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"a1", "a3", "a2", "a0"}));
    EXPECT_TRUE(failures.empty());
}

TEST_F(TableTouchTest, ARefusingTargetRuleKeepsTheRowWhereItWas) {
    model->refuseMoves = true;
    table->reloadData();
    table->setEditing(true);
    drag(middleOf("Reorder a0"), middleOf("Reorder a3"), 0.5, false);
    // The others make no room where the row may not go.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->frame().origin.y, 44);
    window->sendTouchSteps({up(0, 280, 154)});
    EXPECT_TRUE(takeLog().empty());
    EXPECT_EQ(titles(), (std::vector<std::string>{"a0", "a1", "a2", "a3"}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->frame().origin.y, 0);
    // Rows the data source does not let move have no control.
    model->movable = false;
    table->reloadData();
    EXPECT_FALSE(shows("Reorder a0"));
}

TEST_F(TableTouchTest, TheIndexScrollsToTheSectionUnderTheFinger) {
    model->sections = {rows("a", 6), rows("b", 6), rows("c", 6), rows("d", 6)};
    model->indexTitles = {"A", "B", "C", "D"};
    table->reloadData();
    ASSERT_TRUE(table->sectionIndexView());
    // The rows make room for it.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->frame().size.width, 320 - table->sectionIndexView()->frame().size.width);
    tap("C");
    EXPECT_EQ(table->contentOffset().y, table->rectForSection(2).origin.y);
    // It stays at the right edge as the rows scroll, and a finger sliding over it follows.
    EXPECT_TRUE(shows("A"));
    drag(middleOf("A"), middleOf("B"), 0.3);
    EXPECT_EQ(table->contentOffset().y, table->rectForSection(1).origin.y);
    EXPECT_TRUE(takeLog().empty());  // no row was tapped
    tap("D");
    EXPECT_EQ(table->contentOffset().y, table->rectForSection(3).origin.y);
    model->indexTitles.clear();
    table->reloadData();
    EXPECT_FALSE(table->sectionIndexView());
}

// A table view controller whose first row holds a text field and whose last a switch.
class FormController : public UITableViewController {
public:
    std::shared_ptr<UITextField> field = UIView::create<UITextField>(CGRectMake(100, 10, 200, 24));
    std::shared_ptr<UISwitch> toggle = UIView::create<UISwitch>(CGRectMake(200, 8, 94, 27));
    long tableViewNumberOfRowsInSection(UITableView&, long) override { return 12; }
    // Each row keeps its cell, as a form does.
    std::map<long, UITableViewCellPtr> cells;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath ip) override {
        auto& cell = cells[ip.row];
        if (cell) return cell;
        cell = UIView::create<UITableViewCell>(UITableViewCellStyle::Default, "");
        cell->textLabel()->setText(ip.row == 0 ? "Name" : ip.row == 11 ? "Tracking" : "Row " + std::to_string(ip.row));
        if (ip.row == 0) cell->contentView()->addSubview(field);
        if (ip.row == 11) cell->contentView()->addSubview(toggle);
        return cell;
    }
};

TEST_F(TableTest, TheKeyboardShortensATableViewControllersTableAndTheFinderReachesEveryRow) {
    auto form = UIViewController::create<FormController>();
    form->field->setPlaceholder("Your name");
    window->setRootViewController(form);
    auto formTable = form->tableView();
    ASSERT_TRUE(formTable);
    window->layoutIfNeeded();
    const CGFloat height = formTable->bounds().size.height;
    ASSERT_EQ(tapText(*window, "Your name"), "");
    ASSERT_TRUE(window->isKeyboardShown());
    const CGRect keyboard = window->keyboardFrame();
    const CGFloat covered = CGRectGetMaxY(formTable->convertRectToView(formTable->bounds(), nullptr)) - keyboard.origin.y;
    EXPECT_EQ(formTable->contentInset().bottom, covered);
    EXPECT_EQ(formTable->bounds().size.height, height);
    // The switch of the last row, under the keyboard, is scrolled above it and switched.
    auto found = findControlByCaption<UISwitch>(*window, "Tracking", "switch");
    ASSERT_TRUE(found) << found.error;
    EXPECT_LE(CGRectGetMaxY((*found)->convertRectToView((*found)->bounds(), nullptr)), keyboard.origin.y);
    EXPECT_EQ(*found, form->toggle);
    // The field scrolled away goes on taking the typing.
    EXPECT_TRUE(form->field->isFirstResponder());
    formTable->scrollToRowAtIndexPathAtScrollPositionAnimated({0, 0}, UITableViewScrollPosition::None, false);
    EXPECT_EQ(formTable->contentOffset().y, 0);
    // Without the keyboard the table is whole again and not scrolled past its end.
    formTable->scrollToRowAtIndexPathAtScrollPositionAnimated({0, 11}, UITableViewScrollPosition::None, false);
    form->field->resignFirstResponder();
    EXPECT_FALSE(window->isKeyboardShown());
    EXPECT_EQ(formTable->contentInset().bottom, 0);
    EXPECT_LE(formTable->contentOffset().y, formTable->maximumContentOffset().y);
}

// Pictures for a person to look at: a Delete button offered in editing mode, a row held by its
// reorder control halfway over another, and the section index.
TEST_F(TableTouchTest, RendersTheEditingControlsAndTheIndex) {
    table->setFrame(CGRectMake(0, 0, 320, 480));
    table->reloadData();
    table->setEditing(true);
    tap("Delete a1");
    zr::testing::writePicture(*window, "table-render", "table-delete-button");
    tap("a3");
    drag(middleOf("Reorder a0"), CGPointMake(middleOf("Reorder a2").x, middleOf("Reorder a2").y - 10), 0.5, false);
    zr::testing::writePicture(*window, "table-render", "table-row-dragged");
    window->sendTouchSteps({up(0, 300, 100)});
    table->setEditing(false);
    model->sections = {rows("a", 6), rows("b", 6), rows("c", 6), rows("d", 6)};
    model->indexTitles = {"A", "B", "C", "D"};
    table->reloadData();
    window->sendTouchSteps({down(0, 310, 240)});
    zr::testing::writePicture(*window, "table-render", "table-index-touched");
    window->sendTouchSteps({up(0, 310, 240)});
}

TEST_F(TableTest, ScrollToRowIsRecordedAndMoves) {
    model->sections = {rows("r", 20)};
    table->reloadData();
    table->scrollToRowAtIndexPathAtScrollPositionAnimated({0, 10}, UITableViewScrollPosition::Top, true);
    EXPECT_EQ(table->contentOffset().y, 440);
    table->scrollToRowAtIndexPathAtScrollPositionAnimated({0, 19}, UITableViewScrollPosition::Top, false);
    EXPECT_EQ(table->contentOffset().y, 880 - 220);  // clamped to the end
    table->scrollToRowAtIndexPathAtScrollPositionAnimated({0, 0}, UITableViewScrollPosition::Middle, false);
    EXPECT_EQ(table->contentOffset().y, 0);
    table->scrollToRowAtIndexPathAtScrollPositionAnimated({3, 0}, UITableViewScrollPosition::Top, false);
    ASSERT_EQ(table->scrollRecords().size(), 3u);
    EXPECT_EQ(table->scrollRecords()[0].indexPath, (NSIndexPath{0, 10}));
    EXPECT_TRUE(table->scrollRecords()[0].animated);
}

TEST_F(TableTest, CellStylesAndMissingCell) {
    auto plain = UIView::create<UITableViewCell>(UITableViewCellStyle::Default, "");
    auto value1 = UIView::create<UITableViewCell>(UITableViewCellStyle::Value1, "");
    auto subtitle = UIView::create<UITableViewCell>(UITableViewCellStyle::Subtitle, "");
    EXPECT_EQ(plain->detailTextLabel(), nullptr);
    ASSERT_TRUE(value1->detailTextLabel() && subtitle->detailTextLabel());
    EXPECT_EQ(plain->contentView()->superview(), plain);
    subtitle->setFrame(CGRectMake(0, 0, 320, 60));
    subtitle->layoutSubviews();
    EXPECT_LT(subtitle->textLabel()->frame().origin.y, subtitle->detailTextLabel()->frame().origin.y);

    class NoCells : public UITableViewDataSource {
        long tableViewNumberOfRowsInSection(UITableView&, long) override { return 1; }
        UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath) override { return nullptr; }
    };
    auto broken = std::make_shared<NoCells>();
    table->setDataSource(broken);
    table->reloadData();
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 0}) != nullptr);
}

class ListController : public UITableViewController {
public:
    std::vector<std::string> items{"x", "y"};
    long tableViewNumberOfRowsInSection(UITableView&, long) override { return static_cast<long>(items.size()); }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& t, NSIndexPath ip) override {
        auto c = t.dequeueReusableCellWithIdentifier("c");
        if (!c) c = UIView::create<UITableViewCell>(UITableViewCellStyle::Default, "c");
        c->textLabel()->setText(items[ip.row]);
        return c;
    }
};

TEST_F(TableTest, TableViewControllerLoadsOnFirstAppearance) {
    auto list = UIViewController::create<ListController>();
    auto other = make("Other");
    auto nav = UINavigationController::initWithRootViewController(list);
    window->setRootViewController(nav);
    auto t = list->tableView();
    ASSERT_TRUE(t != nullptr);
    EXPECT_EQ(t->reloadCount(), 1);
    EXPECT_EQ(t->numberOfRowsInSection(0), 2);
    EXPECT_TRUE(t->tapRowAtIndexPath({0, 1}));
    nav->pushViewControllerAnimated(other, false);
    nav->popViewControllerAnimated(false);
    EXPECT_EQ(t->reloadCount(), 1);
    EXPECT_EQ(t->indexPathForSelectedRow(), std::nullopt);
    list->setEditing(true);
    EXPECT_TRUE(t->isEditing());
    // A table dropped by a memory warning loads again when it comes back.
    nav->pushViewControllerAnimated(other, false);
    UIApplication::sharedApplication().simulateMemoryWarning();
    EXPECT_FALSE(list->isViewLoaded());
    nav->popViewControllerAnimated(false);
    EXPECT_NE(list->tableView(), t);
    EXPECT_EQ(list->tableView()->reloadCount(), 1);
    EXPECT_EQ(list->tableView()->visibleCells().size(), 2u);
    EXPECT_TRUE(list->tableView()->isEditing());
}

}  // namespace
}  // namespace zr::ui::testing

namespace zr::ui::testing {
namespace {

class SearchDelegate : public UISearchDisplayDelegate {
public:
    std::vector<std::string> strings;
    std::vector<long> scopes;
    bool reload = true;
    bool searchDisplayControllerShouldReloadTableForSearchString(UISearchDisplayController&,
                                                                 const std::string& s) override {
        strings.push_back(s);
        return reload;
    }
    bool searchDisplayControllerShouldReloadTableForSearchScope(UISearchDisplayController&, long scope) override {
        scopes.push_back(scope);
        return true;
    }
};

TEST_F(TableTest, SearchDisplayReloadsResultsWhileActive) {
    auto contents = make("Catalogue");
    auto bar = UIView::create<UISearchBar>();
    bar->setScopeButtonTitles({"All", "Media"});
    auto search = UISearchDisplayController::initWithSearchBarContentsController(bar, contents);
    auto delegate = std::make_shared<SearchDelegate>();
    search->setDelegate(delegate);
    search->setSearchResultsDataSource(model);
    model->sections = {{"hit"}};

    // Typing before the search begins does not search.
    bar->simulateTextChange("x");
    EXPECT_TRUE(delegate->strings.empty());
    bar->simulateBeginEditing();
    EXPECT_TRUE(search->isActive());
    bar->simulateTextChange("me");
    EXPECT_EQ(delegate->strings, std::vector<std::string>{"me"});
    auto results = search->searchResultsTableView();
    EXPECT_EQ(results->reloadCount(), 1);
    EXPECT_TRUE(search->isResultsTableVisible());
    EXPECT_EQ(results->superview(), contents->view());
    delegate->reload = false;
    bar->simulateTextChange("med");
    EXPECT_EQ(results->reloadCount(), 1);
    bar->simulateScopeSelection(1);
    EXPECT_EQ(delegate->scopes, std::vector<long>{1});
    EXPECT_EQ(results->reloadCount(), 2);
    bar->simulateScopeSelection(5);  // no such scope
    EXPECT_EQ(bar->selectedScopeButtonIndex(), 1);
    bar->simulateCancel();
    EXPECT_FALSE(search->isActive());
    EXPECT_FALSE(search->isResultsTableVisible());
    EXPECT_EQ(bar->text(), "");
}

}  // namespace
}  // namespace zr::ui::testing
