/*
 * Drives the macro list screen by taps, drags, long presses and application events, then checks
 * the outcome in four places: the rows on screen, the two property list files, the reporter's log
 * and what the connection was told to send. Most tests follow one path: open the list, act on it,
 * and read the file back before closing, so that a save put off until closing would show up. The
 * profile's list and the global one share a single screen, and the switch decides which file is
 * shown and written. Time runs on the virtual clock, so delayed table work happens only when a
 * test advances it.
 */
#include "profiles/MacrosViewController.h"

#include "MacroScreensFixture.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "ui/UIViewAnimation.h"

namespace zr::testing {
namespace {

using ui::UITableViewRowAnimation;
using ui::UITableViewUpdate;

// --- which list opens, and what merely looking writes ---

TEST_F(MacroScreenTest, OpensOnTheProfileListOrFallsBackToGlobal) {
    // Each case pairs a state of the current profile with the list that must open. The last two
    // fields differ for "Bare": it opens on the global list, yet its App segment stays enabled,
    // since a profile exists to switch to. Only having no profile at all disables the segment.
    struct Case {
        const char* name;
        const char* profile;  // "" = no current profile
        bool ownMacros;       // the profile has a non-empty macros.plist
        bool opensGlobal;
        bool appEnabled;
    };
    const Case cases[] = {
        {"profile with macros", "Web Browser", true, false, true},
        {"profile without macros.plist", "Bare", false, true, true},
        {"no current profile", "", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "Bare" gets a folder but no macros.plist, so what is tested is the missing list and not
        // a missing folder.
        if (*c.profile && !c.ownMacros) std::filesystem::create_directories(profileFolder(c.profile));
        services->settingsStore->setCurrentProfile(*c.profile ? std::optional<std::string>(c.profile) : std::nullopt);
        openList();
        EXPECT_EQ(list->showGlobalMacros(), c.opensGlobal);
        ASSERT_TRUE(list->modeControl());
        EXPECT_EQ(list->modeControl()->selectedSegmentIndex(), c.opensGlobal ? 1 : 0);
        EXPECT_EQ(list->modeControl()->isEnabledForSegmentAtIndex(0), c.appEnabled);
        EXPECT_EQ(ui::navigationTitle(*window), "App Global");
        const auto shown = rows();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), c.opensGlobal ? "Add Global Macro..." : "Add App Macro...");
        // The first row tells the two lists apart by content, so a screen that set the right
        // switch but loaded the wrong file would fail here.
        EXPECT_EQ(shown.front(), c.opensGlobal ? "Copy | [CTRL+c]" : "Reopen Closed Tab | [CTRL+SHIFT+t]");
        closeList();
        if (*c.profile && !c.ownMacros) {
            // Showing the global list instead never made an empty list for the profile.
            EXPECT_FALSE(std::filesystem::exists(profileFile(c.profile)));
        }
    }
    // With no current profile there is no folder name to join, and a path built from an empty name
    // would land directly under Apps. Such a file would mean the list was saved for a profile that
    // does not exist.
    EXPECT_FALSE(std::filesystem::exists(documents() / "Apps" / "macros.plist"));
}

TEST_F(MacroScreenTest, GlobalOnlyModeHasNoSwitch) {
    // Passing true asks for the global list alone. The switch is then absent, not merely disabled,
    // and the bar shows a plain title in the place where the segments would be.
    openList(true);
    EXPECT_TRUE(list->showGlobalMacros());
    EXPECT_FALSE(list->modeControl());
    EXPECT_EQ(ui::navigationTitle(*window), "Macros");
    EXPECT_EQ(rows().back(), "Add Global Macro...");
}

TEST_F(MacroScreenTest, LookingAndSwitchingWritesNothingAndTellsNoOne) {
    // Both stamps are taken before the list opens, so a write made while loading counts as a
    // change too.
    const FileStamp global = stamp(globalFile()), profile = stamp(profileFile(kProfile));
    openList();
    ASSERT_EQ(tap("Global"), "");
    ASSERT_EQ(tap("App"), "");
    ASSERT_EQ(tap("Edit"), "");
    ASSERT_EQ(tap("Done"), "");
    services->connection->mac = true;  // a Mac shows other details; the records stay as they are
    // Going to the background is one of the moments when the list saves, as the edit cases below
    // show. An unchanged list has to be left alone even then, or each look at it would rewrite the
    // file and report a change.
    ui::UIApplication::sharedApplication().simulateEnterBackground();
    closeList();
    EXPECT_EQ(stamp(globalFile()), global);
    EXPECT_EQ(stamp(profileFile(kProfile)), profile);
    EXPECT_TRUE(reporter->log.empty());
}

TEST_F(MacroScreenTest, SwitchFlipsFromTheSideOfTheListShowingAndScrollsToTop) {
    openList();
    struct Step {
        const char* tap;
        bool global;
        ui::UIViewAnimationTransition flip;
    };
    // The order matters: the list opens on the profile's macros, so Global has to come first for
    // both taps to be real switches.
    for (const Step& s : {Step{"Global", true, ui::UIViewAnimationTransition::FlipFromRight},
                          Step{"App", false, ui::UIViewAnimationTransition::FlipFromLeft}}) {
        SCOPED_TRACE(s.tap);
        // Emptying the record first means that the last animation found below was started by this
        // tap and not by an earlier one.
        ui::UIViewAnimation::clearRecordedAnimations();
        ASSERT_EQ(tap(s.tap), "");
        EXPECT_EQ(list->showGlobalMacros(), s.global);
        const auto& flips = ui::UIViewAnimation::recordedAnimations();
        ASSERT_FALSE(flips.empty());
        EXPECT_EQ(flips.back().transition, s.flip);
        EXPECT_DOUBLE_EQ(flips.back().duration, 0.5);
        EXPECT_EQ(list->tableView()->scrollRecords().back().indexPath, (ui::NSIndexPath{0, 0}));
        // The path has to follow the switch, because the next save goes to it. A stale path would
        // write one list over the other.
        EXPECT_EQ(*list->macrosConfigPath(), s.global ? globalFile() : profileFile(kProfile));
    }
}

// --- every change is written at once ---

TEST_F(MacroScreenTest, EachEditIsWrittenAtOnceAndReported) {
    // The edit is a function of the test itself because it needs the list and the navigation
    // controller, which exist only once the case has opened them. An ASSERT failing inside it
    // leaves the edit alone, and the checks of the loop still run.
    struct Case {
        const char* name;
        bool global;
        std::function<void(MacroScreenTest&)> edit;
        std::vector<std::string> titles;  // the file afterwards
    };
    const std::vector<Case> cases = {
        {"delete the first",
         false,
         [](MacroScreenTest& t) {
             t.list->startEditing();
             ASSERT_TRUE(t.list->tableView()->tapEditingControlAtIndexPath({0, 0}));
         },
         {"Private Window", "Downloads", "Bookmark Page"}},
        {"move the first down",
         false,
         [](MacroScreenTest& t) {
             t.list->startEditing();
             ASSERT_TRUE(t.list->tableView()->dragRowFromIndexPathToIndexPath({0, 0}, {0, 1}));
         },
         {"Private Window", "Reopen Closed Tab", "Downloads", "Bookmark Page"}},
        {"edit in place, then show again",
         false,
         [](MacroScreenTest& t) {
             // The record is changed directly, with no table action to trigger a save. Covering
             // the list with another screen and coming back makes it appear again, and that
             // appearance has to notice the difference and write it.
             t.list->macros()[1]->text = "Incognito";
             t.nav->pushViewControllerAnimated(std::make_shared<ui::UIViewController>(), false);
             t.nav->popViewControllerAnimated(false);
         },
         {"Reopen Closed Tab", "Incognito", "Downloads", "Bookmark Page"}},
        {"edit in place, then background",
         false,
         [](MacroScreenTest& t) {
             // Here nothing covers the list: the save has to come from the application going to
             // the background.
             t.list->macros()[2]->text = "Saved";
             ui::UIApplication::sharedApplication().simulateEnterBackground();
         },
         {"Reopen Closed Tab", "Private Window", "Saved", "Bookmark Page"}},
        {"delete from the global list",
         true,
         [](MacroScreenTest& t) {
             // Row 1 of the global list goes. Its expected titles are left empty here and worked
             // out in the loop from the file as it was.
             t.list->startEditing();
             ASSERT_TRUE(t.list->tableView()->tapEditingControlAtIndexPath({0, 1}));
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log runs on across cases. It is emptied here so that the comparison below can demand
        // exactly one report for each edit.
        reporter->log.clear();
        const auto file = c.global ? globalFile() : profileFile(kProfile);
        const auto before = fileTitles(file);
        openList(c.global);
        c.edit(*this);
        auto expected = c.titles;
        // The titles read before opening, less the second one, are what must remain. This case has
        // to stay last or be the only one on the global list: the loop puts back just the
        // profile's file, so the global list stays one macro shorter.
        if (c.global) {
            expected = before;
            expected.erase(expected.begin() + 1);
        }
        // Written before the list closes: an application killed now loses nothing.
        EXPECT_EQ(fileTitles(file), expected);
        EXPECT_EQ(reporter->log, std::vector<std::string>{"modified " + file.string()});
        closeList();
        EXPECT_EQ(reporter->log.size(), 1u) << "closing wrote again";
        // Brings the application back after the background case, so that the next case starts in
        // the foreground.
        ui::UIApplication::sharedApplication().simulateEnterForeground();
        // Put the profile back for the next case.
        std::filesystem::copy_file(
            std::filesystem::path(platform::Bundle::mainBundle().resourcePath()) / "Apps" / kProfile / "macros.plist",
            profileFile(kProfile), std::filesystem::copy_options::overwrite_existing);
    }
}

TEST_F(MacroScreenTest, DeleteAnimatesTheFirstRowFromTheBottomAndOthersFromTheTop) {
    openList();
    list->startEditing();
    auto table = list->tableView();
    table->clearRecordedUpdates();
    // Row 1 goes first so that row 0 is still the original first macro when its turn comes. Of the
    // four macros, "Private Window" and then "Reopen Closed Tab" are deleted, which leaves
    // "Downloads" and "Bookmark Page".
    ASSERT_TRUE(table->tapEditingControlAtIndexPath({0, 1}));
    ASSERT_TRUE(table->tapEditingControlAtIndexPath({0, 0}));
    std::vector<std::pair<long, UITableViewRowAnimation>> deletes;
    for (const auto& u : table->updates())
        if (u.kind == UITableViewUpdate::Kind::DeleteRows) deletes.emplace_back(u.indexPaths.at(0).row, u.animation);
    EXPECT_EQ(deletes, (std::vector<std::pair<long, UITableViewRowAnimation>>{{1, UITableViewRowAnimation::Top},
                                                                              {0, UITableViewRowAnimation::Bottom}}));
    // The count is taken after both deletes and before the clock moves, so the rise seen below can
    // only come from a reload that was put off until after the animation began.
    const int reloads = table->reloadCount();
    world.advance(0.3);
    EXPECT_GT(table->reloadCount(), reloads);
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"Downloads | [CTRL+SHIFT+y]", "Bookmark Page | [CTRL+d]", "Add App Macro..."}));
}

TEST_F(MacroScreenTest, TheAddRowNeitherMovesNorTakesADrop) {
    openList();
    list->startEditing();
    auto table = list->tableView();
    // The profile's four macros fill rows 0 to 3, so the add row is row 4.
    const long addRow = 4;
    EXPECT_FALSE(list->tableViewCanMoveRowAtIndexPath(*table, {0, addRow}));
    EXPECT_FALSE(list->tableViewCanEditRowAtIndexPath(*table, {0, addRow}));
    EXPECT_FALSE(table->dragRowFromIndexPathToIndexPath({0, addRow}, {0, 0}));
    // A macro dropped on the add row lands last among the macros.
    ASSERT_TRUE(table->dragRowFromIndexPathToIndexPath({0, 0}, {0, addRow}));
    // The drop at row 4 is turned into row 3: with "Reopen Closed Tab" lifted out, the other three
    // move up to rows 0 to 2, it takes row 3, and the add row keeps row 4.
    EXPECT_EQ(fileTitles(profileFile(kProfile)),
              (std::vector<std::string>{"Private Window", "Downloads", "Bookmark Page", "Reopen Closed Tab"}));
    EXPECT_EQ(rows().back(), "Add App Macro...");
    // No row is indented while editing, and the add row has no delete control.
    EXPECT_FALSE(list->tableViewShouldIndentWhileEditingRowAtIndexPath(*table, {0, 0}));
    EXPECT_EQ(list->tableViewEditingStyleForRowAtIndexPath(*table, {0, addRow}), ui::UITableViewCellEditingStyle::None);
}

// --- cells ---

TEST(MacroDetailText, CutsAfterThirtyCharactersNeverInsideOne) {
    struct Case {
        const char* name;
        std::string action;
        std::string shown;
    };
    const std::string a29(29, 'a');
    const std::string e = "\u00e9";                   // two bytes in UTF-8
    const std::string flag = "\U0001F1EB\U0001F1F7";  // two code points, four UTF-16 units
    std::string e30, e31;
    for (int i = 0; i < 30; ++i) e30 += e;
    e31 = e30 + e;
    // Thirty characters are shown whole; from 31 on, the first 29 stay and three dots follow.
    // Thirty accented letters are 60 bytes and still uncut, so bytes are not what is counted. In
    // the flags case the 29th place falls on the first flag, which stays whole, while a cut after
    // 29 code points would keep only half of it.
    const Case cases[] = {
        {"29", a29, a29},
        {"30", a29 + "b", a29 + "b"},
        {"31", a29 + "bc", a29 + "..."},
        {"30 two-byte letters", e30, e30},
        {"31 two-byte letters", e31, e30.substr(0, 29 * e.size()) + "..."},
        {"flags", std::string(28, 'x') + flag + flag + flag, std::string(28, 'x') + flag + "..."},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MacroRecord macro;
        macro.action = c.action;
        EXPECT_EQ(MacrosViewController::detailText(macro, false), c.shown);
    }
}

TEST_F(MacroScreenTest, RowsShowAndRunTheMacroOfThisComputer) {
    // "PC only" has an empty Mac variant. On a Mac it has to fall back to its ordinary action,
    // both in the row and in what is sent, instead of showing and running nothing.
    writeList(profileFile(kProfile), {record("Both", "[CTRL+a]", "[CMD+a]"), record("PC only", "[F5]", "")});
    struct Case {
        bool mac;
        std::vector<std::string> rows;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {false,
         {"Both | [CTRL+a]", "PC only | [F5]", "Add App Macro..."},
         {"doMacroWithOptionOnProfile [CTRL+a] 0 1", "doMacroWithOptionOnProfile [F5] 0 1"}},
        {true,
         {"Both | [CMD+a]", "PC only | [F5]", "Add App Macro..."},
         {"doMacroWithOptionOnProfile [CMD+a] 0 1", "doMacroWithOptionOnProfile [F5] 0 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mac ? "Mac" : "PC");
        // The kind of computer is set before the list opens, and the record of sent macros is
        // emptied, so each case sees only its own two taps.
        services->connection->mac = c.mac;
        services->connection->clear();
        openList();
        EXPECT_EQ(rows(), c.rows);
        ASSERT_EQ(tap("Both"), "");
        ASSERT_EQ(tap("PC only"), "");
        EXPECT_EQ(sent(), c.sent);
        // A tap runs the macro, drops the selection and leaves the list open, so several macros
        // can be run in a row. A long press, tested below, closes the list.
        EXPECT_FALSE(list->tableView()->indexPathForSelectedRow());
        EXPECT_EQ(top(), list);
        closeList();
    }
}

TEST_F(MacroScreenTest, LongPressRunsAndClosesButNotWhileEditing) {
    openList();
    auto cell = list->tableView()->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(cell);
    // The same recognizer is used before and after editing stops, which shows that the editing
    // state is looked at when the press begins, not when the cell is set up.
    auto press = cell->contentView()->gestureRecognizers().at(0);
    list->startEditing();
    press->simulateState(ui::UIGestureRecognizerState::Began);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(top(), list);
    list->stopEditing();
    press->simulateState(ui::UIGestureRecognizerState::Began);
    // The end of the press must not run the macro again: exactly one entry is expected below.
    press->simulateState(ui::UIGestureRecognizerState::Ended);
    EXPECT_EQ(sent(), std::vector<std::string>{"doMacroWithOptionOnProfile [CTRL+SHIFT+p] 0 1"});
    EXPECT_EQ(top(), root);
}

TEST_F(MacroScreenTest, ElementsThatAreNoRecordsLoadAndStayUntilTheListChanges) {
    // The string and the number get no row, so rows and file elements do not line up: "One" is row
    // 0 but the second element of the file.
    writeList(profileFile(kProfile),
              {platform::Value("stray"), record("One", "[F1]"), platform::Value(7), record("Two", "[F2]")});
    const FileStamp before = stamp(profileFile(kProfile));
    openList();
    EXPECT_EQ(rows(), (std::vector<std::string>{"One | [F1]", "Two | [F2]", "Add App Macro..."}));
    ASSERT_EQ(tap("Global"), "");
    ASSERT_EQ(tap("App"), "");
    EXPECT_EQ(stamp(profileFile(kProfile)), before);
    list->startEditing();
    // Row 0 has to mean the first listed record, "One". Taken as an index into the file, it would
    // remove the stray string and leave "One" in place.
    ASSERT_TRUE(list->tableView()->tapEditingControlAtIndexPath({0, 0}));
    EXPECT_EQ(fileTitles(profileFile(kProfile)), std::vector<std::string>{"Two"});
}

// --- adding ---

TEST_F(MacroScreenTest, MacroCreatedFromItsOwnEditorIsAppendedSavedAndScrolledTo) {
    openList();
    ASSERT_EQ(tap("Add App Macro..."), "");
    auto created = editor();
    ASSERT_TRUE(created);
    EXPECT_EQ(ui::navigationTitle(*window), "Create");
    // Another screen's editor announcing a macro is not this list's.
    platform::NotificationCenter::defaultCenter().postNotificationName(
        kMacroCreatedNotification, {}, platform::Value::dictionary({{"text", "Stray"}, {"action", "x"}}));
    // The title field has the keyboard as soon as the editor opens, so typing can start without a
    // tap.
    EXPECT_TRUE(created->titleText()->isFirstResponder());
    EXPECT_TRUE(created->titleText()->typeText("Select All"));
    created->macroText()->becomeFirstResponder();
    created->macroText()->typeText("[CTRL+a]");
    // Leaving the editor is what hands the new macro to the list; there is no save button to
    // press. The single report expected next also shows that the stray announcement above wrote
    // nothing.
    nav->popViewControllerAnimated(false);
    EXPECT_TRUE(reporter->log.size() == 1u);
    EXPECT_EQ(
        fileTitles(profileFile(kProfile)),
        (std::vector<std::string>{"Reopen Closed Tab", "Private Window", "Downloads", "Bookmark Page", "Select All"}));
    EXPECT_EQ(rows().at(4), "Select All | [CTRL+a]");
    // The mark of a newly added macro is already used up once the list is back on screen and has
    // scrolled to the new row.
    EXPECT_FALSE(list->macroAdded());
    const auto& scrolls = list->tableView()->scrollRecords();
    ASSERT_FALSE(scrolls.empty());
    EXPECT_EQ(scrolls.back().indexPath, (ui::NSIndexPath{0, 4}));
    EXPECT_EQ(scrolls.back().position, ui::UITableViewScrollPosition::Bottom);
    // The record written holds exactly "text" and "action".
    auto file = platform::readPropertyListFile(profileFile(kProfile));
    ASSERT_TRUE(file.ok());
    EXPECT_EQ((*file)[4], record("Select All", "[CTRL+a]"));
}

TEST_F(MacroScreenTest, AMacroOfAProfileWithoutAFolderYetMakesTheFolder) {
    // "Profile" names a profile whose folder was never made (its pads were never edited).
    services->settingsStore->setCurrentProfile(std::string("Fresh"));
    openList();
    // The list opened on the global macros, since this profile has none. Switching to App must
    // work even though neither the file nor its folder exists.
    ASSERT_EQ(tap("App"), "");
    world.advance(1.0);
    ASSERT_EQ(tap("Add App Macro..."), "");
    auto created = editor();
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->titleText()->typeText("Select All"));
    created->macroText()->becomeFirstResponder();
    created->macroText()->typeText("[CTRL+a]");
    nav->popViewControllerAnimated(false);
    EXPECT_EQ(rows().front(), "Select All | [CTRL+a]");
    EXPECT_EQ(fileTitles(profileFile("Fresh")), (std::vector<std::string>{"Select All"}));
    // The new folder goes to the cloud with its file.
    EXPECT_NE(std::find(reporter->log.begin(), reporter->log.end(), "added " + profileFolder("Fresh").string()),
              reporter->log.end());
    closeList();
    // Read once more after closing, so that a last save on the way out cannot lose or double the
    // macro.
    EXPECT_EQ(fileTitles(profileFile("Fresh")), (std::vector<std::string>{"Select All"}));
}

TEST_F(MacroScreenTest, EditingATapOpensTheEditorAndTheAddRowDoesNothing) {
    openList();
    ASSERT_EQ(tap("Edit"), "");
    EXPECT_EQ(list->tableView()->cellForRowAtIndexPath({0, 4})->selectionStyle(),
              ui::UITableViewCellSelectionStyle::None);
    // Tapped by position, since the aim is to show that the add row opens no editor while the list
    // is being edited.
    list->tableView()->tapRowAtIndexPath({0, 4});
    EXPECT_EQ(top(), list);
    ASSERT_EQ(tap("Downloads"), "");
    ASSERT_TRUE(editor());
    // The editor works on the list's own record, not on a copy. That is how text typed there
    // reaches the list and its file without being handed back.
    EXPECT_EQ(editor()->macro(), list->macros()[2]);
    EXPECT_EQ(ui::navigationTitle(*window), "Edit");
    // Typing adds to the text already there: "Downloads" becomes "Downloads Page".
    editor()->titleText()->typeText(" Page");
    // The list's view goes under the editor: the one loaded again is still editing.
    ui::UIApplication::sharedApplication().simulateMemoryWarning();
    EXPECT_FALSE(list->isViewLoaded());
    nav->popViewControllerAnimated(false);
    EXPECT_EQ(fileTitles(profileFile(kProfile)).at(2), "Downloads Page");
    // The table is a new one after the memory warning, so editing mode has to be remembered
    // outside the view and applied again when it loads.
    EXPECT_TRUE(list->tableView()->isEditing());
    ASSERT_EQ(tap("Downloads Page"), "");
    ASSERT_TRUE(editor());
    EXPECT_EQ(editor()->macro(), list->macros()[2]);
    nav->popViewControllerAnimated(false);
    ASSERT_EQ(tap("Done"), "");
    EXPECT_FALSE(list->tableView()->isEditing());
    // None of the taps made while editing may have run a macro on the computer.
    EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace zr::testing
