// The profile editor's tab table: adding within the limit, the initial tab, deleting tabs (and
// only the files no other tab needs, never outside the profile), moving, and renaming the
// profile through the profile folder's checks.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ProfileEditorFixture.h"
#include "common/NotificationRecorder.h"
#include "core/SettingsManager.h"
#include "platform/NotificationNames.h"
#include "screens/TextFieldCell.h"
#include "trackpad/RenderedButtonCache.h"
#include "ui/UIViewAnimation.h"

namespace zr::testing {
namespace {

using platform::Value;

class ProfileEditorTabsTest : public ProfileEditorTest {
public:
    SettingsManager& settings() { return *world.services->settingsStore; }
    /// The titles of the alerts showing, which are then closed with their "OK".
    std::vector<std::string> alerts() {
        std::vector<std::string> out;
        for (const auto& panel : ui::UIAlertPanel::showingPanels())
            if (auto alert = std::dynamic_pointer_cast<ui::UIAlertView>(panel)) {
                out.push_back(alert->title());
                alert->tapButtonAtIndex(alert->cancelButtonIndex());
            }
        return out;
    }
    /// The cell of tab row `row` as the table shows it now.
    std::shared_ptr<ui::UITableViewCell> tabCell(long row) {
        editor->tableView()->layoutIfNeeded();
        return editor->tableView()->cellForRowAtIndexPath(
            ui::NSIndexPath::indexPathForRowInSection(row, AppProfileEditorViewController::kTabSection));
    }
    /// A long press on tab row `row`, as a finger makes it on the row's content.
    void holdRow(long row) {
        auto cell = tabCell(row);
        ASSERT_TRUE(cell) << "no cell for row " << row;
        for (const auto& r : cell->contentView()->gestureRecognizers())
            if (std::dynamic_pointer_cast<ui::UILongPressGestureRecognizer>(r))
                r->simulateState(ui::UIGestureRecognizerState::Began);
    }
    void showAdvancedFace() {
        ASSERT_EQ(ui::tapText(*world.window, "Basic Editor"), "");
        world.advance(0.6);
    }
    void deleteRow(long row) {
        editor->tableViewCommitEditingStyleForRowAtIndexPath(
            *editor->tableView(), ui::UITableViewCellEditingStyle::Delete,
            ui::NSIndexPath::indexPathForRowInSection(row, AppProfileEditorViewController::kTabSection));
    }
    /// The text field of the visible row captioned `label` (the first one), emptied and given `text`.
    void typeIntoRow(const std::string& label, const std::string& text) {
        auto row = ui::findRow(*world.window, label);
        ASSERT_TRUE(row) << row.error;
        auto cell = std::dynamic_pointer_cast<TextFieldCell>(row->cell);
        ASSERT_TRUE(cell) << label;
        auto field = cell->textField();
        field->becomeFirstResponder();
        field->setSelectedRange({0, field->textLength()});
        if (field->textLength() > 0) {
            ASSERT_TRUE(field->deleteBackward());
        }
        ASSERT_TRUE(field->typeText(text));
    }
    /// The visible pushed editor goes back.
    void leaveEditor() {
        world.nav->popViewControllerAnimated(false);
        world.drain();
    }
    Value storedTabs(const std::string& profile) { return readPlist(folder(profile) / "trackpad.plist")["buttons"]; }
    std::vector<std::string> tabTexts() {
        std::vector<std::string> out;
        for (const auto& b : editor->trackpadConfig().buttons) out.push_back(b.text);
        return out;
    }
};

TEST_F(ProfileEditorTabsTest, AddingOffersBothKindsUpToFiveTabs) {
    writeProfile("Four",
                 {editorTab("1", "[F1]"), editorTab("2", "[F2]"), editorTab("3", "[F3]"), editorTab("4", "[F4]")});
    open("Four");
    editor->addButton();
    auto sheet = ui::topPanel();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(ui::panelTexts(*sheet),
              (std::vector<std::string>{"Add a Button", "Shortcut Button", "Control Pad Button", "Cancel"}));
    ASSERT_EQ(ui::tapPanelButton(*world.window, "Cancel"), "");
    // A fifth tab, as the tab editor announces it.
    platform::NotificationCenter::defaultCenter().postNotificationName(kTrackpadButtonAddedNotification, {},
                                                                       editorTab("5", "[F5]"));
    EXPECT_EQ(tabs().size(), 5u);
    editor->addButton();
    EXPECT_EQ(alerts(), std::vector<std::string>{"Too Many Buttons"});
    editor->dismiss();
    EXPECT_EQ(readPlist(folder("Four") / "trackpad.plist")["buttons"][4]["text"].stringValue(), "5");
}

TEST_F(ProfileEditorTabsTest, DeletingATabMovesTheInitialTabWithIt) {
    struct Row {
        const char* name;
        long deleted;
        std::optional<std::int64_t> initialAfter;
        std::int64_t initial = 3;
    };
    const Row rows[] = {{"the initial tab itself", 2, std::nullopt},
                        {"a tab above it", 0, 2},
                        {"a tab below it", 3, 3},
                        // Numbers that name no tab stay as they are, never below 0.
                        {"a stored 0", 0, 0, 0},
                        {"a stored -1", 0, -1, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeProfile("Init",
                     {editorTab("1", "[F1]"), editorTab("2", "[F2]"), editorTab("3", "[F3]"), editorTab("4", "[F4]")},
                     {{"initial_tab", Value(row.initial)}});
        open("Init");
        deleteRow(row.deleted);
        EXPECT_EQ(editor->trackpadConfig().initialTab, row.initialAfter);
        EXPECT_EQ(tabs().size(), 3u);
        // The tab list is on disk at once, its initial tab with it.
        const Value stored = readPlist(folder("Init") / "trackpad.plist");
        EXPECT_EQ(stored["buttons"].count(), 3u);
        EXPECT_EQ(stored["initial_tab"].isNull() ? std::nullopt : std::optional(stored["initial_tab"].intValue()),
                  row.initialAfter);
        editor->dismiss();
        world.drain();
    }
}

TEST_F(ProfileEditorTabsTest, ALongPressOnARowMakesItTheInitialTab) {
    writeProfile("Hold", {editorTab("1", "[F1]"), editorTab("2", "[F2]")});
    open("Hold");
    editor->changeInitialTab(1);
    EXPECT_EQ(editor->trackpadConfig().initialTab, std::optional<std::int64_t>(2));
    editor->setTabListEditing(true);
    editor->changeInitialTab(0);  // while editing the presses do nothing
    EXPECT_EQ(editor->trackpadConfig().initialTab, std::optional<std::int64_t>(2));
    // A move keeps the number.
    editor->tableViewMoveRowAtIndexPathToIndexPath(*editor->tableView(), {2, 0}, {2, 1});
    EXPECT_EQ(tabTexts(), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(editor->trackpadConfig().initialTab, std::optional<std::int64_t>(2));
}

TEST_F(ProfileEditorTabsTest, DeletingRemovesOnlyFilesNoOtherTabNeedsAndNothingOutsideTheProfile) {
    // The default profiles, plus a gesture pad page, a shared pad and crafted names.
    ASSERT_TRUE(
        platform::writeFileAtomically(folder("Media Player") / "gesturepad.html", std::string_view("<p>")).ok());
    struct Row {
        const char* profile;
        long row;
        std::vector<std::string> gone, kept;
    };
    writeProfile("Crafted", {editorTab("Up", "[CONTROLPAD:../../global]"), editorTab("Apps", "[OVERLAY:../../Apps]"),
                             editorTab("Own", "[OVERLAY:trackpad]"), editorTab("A", "[CONTROLPAD:Shared]"),
                             editorTab("B", "[OVERLAY:Shared]")});
    writePad("Crafted", "Shared", Value::array({editorPadRow(2)}));
    ASSERT_TRUE(platform::writeFileAtomically(world.documents() / "global.plist", std::string_view("x")).ok());
    const Row rows[] = {
        {"Media Player",
         0,
         {"Media Player/gesturepad.plist", "Media Player/gesturepad.html"},
         {"Media Player/Player.plist"}},
        {"Games", 1, {}, {"Games/Racing.plist", "Games/gamepad.plist"}},
        {"Crafted", 0, {}, {"../global.plist"}},  // written below
        {"Crafted", 0, {}, {"Crafted"}},
        {"Crafted", 0, {}, {"Crafted/trackpad.plist"}},
        {"Crafted", 0, {}, {"Crafted/Shared.plist"}},  // the overlay tab still names it
        {"Crafted", 0, {"Crafted/Shared.plist"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.profile) + " row " + std::to_string(row.row));
        open(row.profile);
        deleteRow(row.row);
        for (const auto& f : row.gone) EXPECT_FALSE(std::filesystem::exists(apps() / f)) << f;
        for (const auto& f : row.kept) EXPECT_TRUE(std::filesystem::exists(apps() / f)) << f;
        editor->dismiss();
        world.drain();
    }
    EXPECT_EQ(std::count(reporter->log.begin(), reporter->log.end(),
                         "queue " + (apps() / "Media Player" / "gesturepad.html").string()),
              1);
}

TEST_F(ProfileEditorTabsTest, RenameGoesThroughTheProfileFolderChecks) {
    settings().setCurrentProfile(std::string("Presentation"));
    NotificationRecorder renamed({kProfileRenamedNotification});
    struct Row {
        const char* name;
        std::string newName;
        std::vector<std::string> alerts;
        std::string profileAfter;
    };
    const Row rows[] = {
        {"same name", "Presentation", {}, "Presentation"},
        {"onto another profile", "Games", {"Name Conflict"}, "Presentation"},
        {"empty", "", {"Name Conflict"}, "Presentation"},
        {"unsafe", "../Slides", {"Invalid Name"}, "Presentation"},
        {"a move that fails", std::string(300, 'x'), {"Rename Failed"}, "Presentation"},
        {"success", "Slides", {}, "Slides"},
    };
    std::filesystem::create_directories(world.documents() / "Cache" / "Presentation");
    open("Presentation");  // its overlay's cutting thread may still be at work during the rename
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        world.services->log.clear();
        auto field = std::make_shared<ui::UITextField>(ui::CGRectMake(0, 0, 100, 30));
        field->setTag(1);
        field->setText(row.newName);
        editor->textFieldDidEndEditing(*field);
        EXPECT_EQ(alerts(), row.alerts);
        EXPECT_EQ(editor->currentProfile(), row.profileAfter);
        EXPECT_EQ(field->text(), row.profileAfter);
        EXPECT_TRUE(std::filesystem::exists(folder(row.profileAfter) / "trackpad.plist"));
    }
    EXPECT_FALSE(std::filesystem::exists(folder("Presentation")));
    EXPECT_FALSE(std::filesystem::exists(world.documents() / "Cache" / "Presentation"));
    EXPECT_EQ(renamed.names(), std::vector<std::string>{kProfileRenamedNotification});
    EXPECT_EQ(settings().currentProfile(), std::optional<std::string>("Slides"));
    EXPECT_NE(std::find(reporter->log.begin(), reporter->log.end(),
                        "moved " + folder("Presentation").string() + " " + folder("Slides").string()),
              reporter->log.end());
    // Later saves go to the new folder.
    editor->mutableTrackpadConfig().appname = "Renamed";
    editor->dismiss();
    EXPECT_EQ(readPlist(folder("Slides") / "trackpad.plist")["appname"].stringValue(), "Renamed");
}

TEST_F(ProfileEditorTabsTest, TheFacesTurnOverTheWholeScreen) {
    open("Presentation");
    struct Row {
        const char* name;
        ui::UIViewAnimationTransition flip;
        const char* title;
        bool tableShown;
    };
    const Row rows[] = {
        {"to the table", ui::UIViewAnimationTransition::FlipFromRight, "Advanced Editor", true},
        {"back to the preview", ui::UIViewAnimationTransition::FlipFromLeft, "Basic Editor", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui::UIViewAnimation::clearRecordedAnimations();
        ASSERT_EQ(ui::tapText(*world.window, row.tableShown ? "Basic Editor" : "Advanced Editor"), "");
        const auto& flips = ui::UIViewAnimation::recordedAnimations();
        ASSERT_EQ(flips.size(), 1u);
        EXPECT_EQ(flips[0].transition, row.flip);
        EXPECT_EQ(flips[0].duration, 0.5);
        EXPECT_EQ(flips[0].view.lock(), editor->view());
        world.advance(0.6);
        EXPECT_TRUE(ui::findText(*world.window, row.title));
        EXPECT_EQ(editor->tableView()->isHidden(), !row.tableShown);
        EXPECT_EQ(editor->overlayView()->isHidden(), row.tableShown) << "the profile opens on its overlay";
    }
}

TEST_F(ProfileEditorTabsTest, GoingToTheBackgroundClosesTheSheetAndTheAlert) {
    open("Presentation");
    struct Row {
        const char* name;
        std::function<void(AppProfileEditorViewController&)> open;
    };
    const Row rows[] = {
        {"the add sheet", [](auto& e) { e.addButton(); }},
        {"the about alert", [](auto& e) { e.rightButtonPressed(); }},
        {"a refused rename", [](auto& e) { e.renameProfile("Games"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.open(*editor);
        ASSERT_EQ(ui::UIAlertPanel::showingPanels().size(), 1u);
        ui::UIApplication::sharedApplication().simulateEnterBackground();
        world.drain();
        EXPECT_TRUE(ui::UIAlertPanel::showingPanels().empty());
        EXPECT_EQ(world.nav->topViewController(), editor) << "closed with its cancel button: nothing opened";
        ui::UIApplication::sharedApplication().simulateEnterForeground();
        world.drain();
    }
}

TEST_F(ProfileEditorTabsTest, TheTableIsDrawnAgainOnceItsRowsHaveMoved) {
    writeProfile("Rows",
                 {editorTab("1", "[F1]"), editorTab("2", "[F2]"), editorTab("3", "[F3]"), editorTab("4", "[F4]")},
                 {{"initial_tab", Value(std::int64_t{3})}});
    open("Rows");
    showAdvancedFace();
    const auto blue = tabCell(2)->textLabel()->textColor();
    ASSERT_FALSE(blue == ui::UIColor::blackColor());

    // Leaving the editing mode: the initial tab is blue again only with the reload, 0.4 s on.
    editor->tableViewDidSelectRowAtIndexPath(*editor->tableView(), {3, 0});
    EXPECT_TRUE(ui::findText(*world.window, "Stop Editing"));
    EXPECT_EQ(tabCell(2)->textLabel()->textColor(), ui::UIColor::blackColor());
    editor->tableViewDidSelectRowAtIndexPath(*editor->tableView(), {3, 0});
    EXPECT_TRUE(ui::findText(*world.window, "Edit Buttons"));
    EXPECT_TRUE(ui::findText(*world.window, "Add Button"));
    world.advance(0.39);
    EXPECT_EQ(tabCell(2)->textLabel()->textColor(), ui::UIColor::blackColor());
    world.advance(0.02);
    EXPECT_EQ(tabCell(2)->textLabel()->textColor(), blue);

    // Rows shifted by a deletion or a move: a long press picks the row the finger is on, also
    // before the table is drawn again.
    deleteRow(0);  // "2" "3" "4", the initial tab is "3" at row 1
    holdRow(0);
    EXPECT_EQ(editor->trackpadConfig().initialTab, std::optional<std::int64_t>(1));
    EXPECT_EQ(tabCell(0)->textLabel()->textColor(), blue);
    editor->setTabListEditing(true);
    ASSERT_TRUE(editor->tableView()->dragRowFromIndexPathToIndexPath({2, 2}, {2, 0}));  // "4" "2" "3"
    editor->setTabListEditing(false);
    holdRow(2);
    EXPECT_EQ(editor->trackpadConfig().initialTab, std::optional<std::int64_t>(3));
    editor->dismiss();
    EXPECT_EQ(readPlist(folder("Rows") / "trackpad.plist")["initial_tab"].intValue(), 3);
    EXPECT_EQ(readPlist(folder("Rows") / "trackpad.plist")["buttons"][2]["text"].stringValue(), "3");
}

TEST_F(ProfileEditorTabsTest, TheMacVariantIsTakenOnlyOnAMacAndOnlyWhenNotEmpty) {
    open("Presentation");
    const Value record = Value::dictionary({{"action", "[F1]"},
                                            {"action_mac", "[F2]"},
                                            {"empty_mac", ""},
                                            {"empty", "[F3]"},
                                            {"number", Value(std::int64_t{4})}});
    struct Row {
        bool mac;
        const char* key;
        const char* expected;
    };
    const Row rows[] = {
        {true, "action", "[F2]"},  {false, "action", "[F1]"}, {true, "empty", "[F3]"},
        {true, "missing", "dflt"}, {false, "number", "dflt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + (row.mac ? " on a Mac" : " on a PC"));
        world.services->connection->mac = row.mac;
        EXPECT_EQ(editor->getActionForKeyFromDictionaryWithDefault(row.key, record, "dflt"), row.expected);
    }
}

TEST_F(ProfileEditorTabsTest, WhatATabsEditorChangedComesBackIntoThatTabOnly) {
    // A pad tab renamed in the pad editor names the moved pad file.
    open("Presentation");
    showAdvancedFace();
    ASSERT_EQ(ui::tapText(*world.window, "Keys"), "");
    world.drain();
    ASSERT_EQ(ui::navigationTitle(*world.window), "Edit");
    auto name = ui::findRow(*world.window, "Title");
    ASSERT_TRUE(name) << name.error;
    auto field = std::dynamic_pointer_cast<TextFieldCell>(name->cell)->textField();
    field->becomeFirstResponder();
    field->setSelectedRange({0, field->textLength()});
    ASSERT_TRUE(field->deleteBackward());
    ASSERT_TRUE(field->typeText("Arrows"));
    world.nav->popViewControllerAnimated(false);
    world.drain();
    EXPECT_TRUE(std::filesystem::exists(folder("Presentation") / "Arrows.plist"));
    EXPECT_EQ(editor->trackpadConfig().buttons[1].action, "[CONTROLPAD:Arrows]");
    EXPECT_EQ(editor->trackpadConfig().buttons[1].text, "Arrows");
    editor->dismiss();
    world.drain();
    EXPECT_EQ(readPlist(folder("Presentation") / "trackpad.plist")["buttons"][1]["action"].stringValue(),
              "[CONTROLPAD:Arrows]");

    // An editor visited before rows were deleted gives nothing back to the tab now in its row.
    open("Presentation");
    showAdvancedFace();
    ASSERT_EQ(ui::tapText(*world.window, "Arrows"), "");  // the pad editor, left unchanged
    world.drain();
    world.nav->popViewControllerAnimated(false);
    world.drain();
    deleteRow(0);  // "Arrows" "Start" "Macros"
    world.advance(0.5);
    ASSERT_EQ(ui::tapText(*world.window, "Start"), "");  // the tab editor
    world.drain();
    auto title = ui::findRow(*world.window, "Title");
    ASSERT_TRUE(title) << title.error;
    auto start = std::dynamic_pointer_cast<TextFieldCell>(title->cell)->textField();
    start->becomeFirstResponder();
    ASSERT_TRUE(start->typeText("!"));
    world.nav->popViewControllerAnimated(false);
    world.drain();
    EXPECT_EQ(tabTexts(), (std::vector<std::string>{"Arrows", "Start!", "Macros"}));
    EXPECT_EQ(editor->trackpadConfig().buttons[1].action, "[F5]");
}


// What the pad editor does to files is on disk together with the tab list that names them, at
// once, with no "Done": a quit or a crash in between never leaves a tab pointing at nothing or a
// pad no tab opens (whose name a new pad would then be refused).
TEST_F(ProfileEditorTabsTest, APadRenamedOrCreatedIsWrittenWithItsTabAtOnce) {
    open("Presentation");
    showAdvancedFace();
    ASSERT_EQ(ui::tapText(*world.window, "Keys"), "");
    world.drain();
    typeIntoRow("Title", "Arrows");
    leaveEditor();
    EXPECT_TRUE(std::filesystem::exists(folder("Presentation") / "Arrows.plist"));
    EXPECT_EQ(storedTabs("Presentation")[1]["action"].stringValue(), "[CONTROLPAD:Arrows]");

    ASSERT_EQ(ui::tapText(*world.window, "Add Button"), "");
    ASSERT_EQ(ui::tapPanelButton(*world.window, "Control Pad Button"), "");
    world.drain();
    ASSERT_EQ(ui::navigationTitle(*world.window), "Create");
    typeIntoRow("Title", "Numbers");
    typeIntoRow("Rows", "2");
    // Return goes on to the top pad's columns, scrolled into view.
    auto rows = ui::findRow(*world.window, "Rows");
    ASSERT_TRUE(rows) << rows.error;
    std::dynamic_pointer_cast<TextFieldCell>(rows->cell)->textField()->pressReturn();
    ASSERT_TRUE(world.window->deliverText("3"));
    leaveEditor();
    EXPECT_TRUE(std::filesystem::exists(folder("Presentation") / "Numbers.plist"));
    const Value tabs = storedTabs("Presentation");
    ASSERT_EQ(tabs.count(), 5u);
    EXPECT_EQ(tabs[4]["action"].stringValue(), "[CONTROLPAD:Numbers]");
    EXPECT_EQ(tabs[4]["text"].stringValue(), "Numbers");
}

// Two tabs open one pad: renaming it through either keeps both opening it.
TEST_F(ProfileEditorTabsTest, RenamingAPadTwoTabsShareUpdatesBothTabs) {
    writeProfile("Shared", {editorTab("Keys", "[CONTROLPAD:Keys]"), editorTab("Start", "[F5]"),
                            editorTab("Same Keys", "[CONTROLPAD:Keys]")});
    writePad("Shared", "Keys", Value::array({editorPadRow(3)}));
    open("Shared");
    showAdvancedFace();
    ASSERT_EQ(ui::tapText(*world.window, "Keys"), "");
    world.drain();
    typeIntoRow("Title", "Arrows");
    leaveEditor();
    const std::vector<std::string> actions = {"[CONTROLPAD:Arrows]", "[F5]", "[CONTROLPAD:Arrows]"};
    for (std::size_t i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(editor->trackpadConfig().buttons[i].action, actions[i]);
        EXPECT_EQ(storedTabs("Shared")[i]["action"].stringValue(), actions[i]);
    }
    EXPECT_EQ(tabTexts(), (std::vector<std::string>{"Arrows", "Start", "Same Keys"}));
    EXPECT_FALSE(std::filesystem::exists(folder("Shared") / "Keys.plist"));
    EXPECT_TRUE(std::filesystem::exists(folder("Shared") / "Arrows.plist"));
}

// A "trackpad.plist" that cannot be read is not replaced by what the editor made of it: "Done"
// without a change leaves it byte for byte; a change the user made is written, the old file kept
// beside it. Where every name to keep it under is taken, the change is not written, and that is
// said at once.
TEST_F(ProfileEditorTabsTest, DoneWithoutAChangeLeavesAnUnreadableConfigurationAlone) {
    const struct {
        const char* name;
        bool change, everyNameTaken;
    } cases[] = {
        {"no change", false, false},
        {"a program name typed", true, false},
        {"a program name typed, every name to keep the file under taken", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A file of its own each time (another file in the same place is said again).
        const std::string broken = std::string("<plist><dict><key>") + c.name + "</key><array><dict>";
        const auto file = folder("Broken") / "trackpad.plist";
        std::filesystem::remove_all(folder("Broken"));
        std::filesystem::create_directories(folder("Broken"));
        std::ofstream(file, std::ios::trunc) << broken;
        if (c.everyNameTaken) {
            for (int n = 0; n < ProfileFolder::kMaxUnreadableKept; ++n)
                std::ofstream(ProfileFolder::unreadableKeptPath(file)) << n;
        }
        world.services->log.clear();
        open("Broken");
        if (c.change) {
            showAdvancedFace();
            typeIntoRow("App Name", "Recovered");
        }
        ASSERT_EQ(ui::tapText(*world.window, "Done"), "");
        world.drain();
        std::ifstream in(file);
        const std::string stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::string> titles;
        for (const auto& line : world.services->log)
            if (line.starts_with("showAlertWithMessage ")) titles.push_back(line.substr(21, line.find('|') - 21));
        if (c.change && !c.everyNameTaken) {
            EXPECT_EQ(readPlist(file)["appname"].stringValue(), "Recovered");
            EXPECT_TRUE(std::filesystem::exists(folder("Broken") / "trackpad (unreadable).plist"));
            EXPECT_EQ(titles, std::vector<std::string>{"File Cannot Be Read"});
        } else {
            EXPECT_EQ(stored, broken);
            EXPECT_EQ(titles, c.change ? (std::vector<std::string>{"File Cannot Be Read", "Change Not Saved"})
                                       : std::vector<std::string>{"File Cannot Be Read"});
        }
        editor.reset();
    }
}

// A memory warning while a pad button's editor is pushed releases the editor's view: the edit
// still reaches the pad file, and the editor comes back with its footer and its pads.
TEST_F(ProfileEditorTabsTest, AMemoryWarningUnderAButtonEditorKeepsTheEditAndThePreview) {
    open("Presentation");
    tapTab(2);  // the keys pads
    settle();
    ASSERT_EQ(ui::tapText(*world.window, "Zoom In"), "");
    world.drain();
    ASSERT_EQ(ui::navigationTitle(*world.window), "Edit Button");
    typeIntoRow("Title", "Closer");
    ui::UIApplication::sharedApplication().simulateMemoryWarning();
    EXPECT_FALSE(editor->isViewLoaded());
    leaveEditor();
    settle();
    EXPECT_NE(readPlist(folder("Presentation") / "Keys.plist").description().find("Closer"), std::string::npos);
    ASSERT_TRUE(editor->footerView());
    EXPECT_EQ(editor->footerView()->superview(), editor->view());
    EXPECT_EQ(tabs().size(), 4u);
    ASSERT_FALSE(editor->controlPads().empty());
    for (const auto& pad : editor->controlPads()) EXPECT_EQ(pad->superview(), editor->view());
    EXPECT_TRUE(ui::findText(*world.window, "Closer"));
    EXPECT_TRUE(ui::findText(*world.window, "Keys"));
}

}  // namespace
}  // namespace zr::testing
