// The game pad editor on the "Games" profile: the file a tab's action names, the defaults it
// fills in and when that writes, names it refuses, the button list, the zones and buttons through
// the macro editor, the arrows, the controls and the icon.
#include <gtest/gtest.h>

#include <fstream>

#include "core/ProfileFolder.h"
#include "pads/GamePadDetailViewController.h"
#include "pads/PadsLayouts.h"
#include "profiles/EditorsTestSupport.h"
#include "profiles/IconPickerViewController.h"
#include "profiles/MacroEditViewController.h"
#include "screens/ScreenPresentation.h"
#include "screens/SliderCell.h"
#include "screens/SwitchCell.h"
#include "screens/TabEditorPresentation.h"
#include "screens/UnreadableFileAlert.h"
#include "ui/UISlider.h"
#include "ui/UISwitch.h"

namespace zr::testing {
namespace {

namespace fs = std::filesystem;
using GameEditor = GamePadDetailViewController;

// Opens the editor the way the app's screens do, by name and through its tab presentation, works
// it through taps, fields and table calls, and then reads the saved property list back from the
// Games profile. The tab record, which is shared with the editor, decides which file is edited
// through its action. Most results on disk are checked after back(), since the editor writes when
// it gives way to another screen and not at each edit. The reporter's log shows whether a write
// was queued, and the alerts show what the user was told.
class GamePadEditorTest : public EditorsTest {
public:
    // Runs before any open(), which asks for the screen by its name.
    GamePadEditorTest() { registerPadsLayouts(); }

    // Each call makes a new tab and a new editor and replaces the ones kept in the fixture. The
    // profile and the button are set before the push, because together they name the file the
    // editor loads. The tab stays reachable, so a test can see what the editor put into the record
    // it shares.
    std::shared_ptr<GameEditor> open(const std::string& action, const std::string& profile = kGames) {
        tab = std::make_shared<ButtonRecord>(ButtonRecord{"Game", action, "", "gamepad.png"});
        auto screen = screenNamed("GamePadDetailViewController");
        auto presentation = presentationOf<TabEditorPresentation>(screen);
        presentation->setCurrentProfile(profile);
        presentation->setButton(tab);
        editor = std::dynamic_pointer_cast<GameEditor>(screen);
        push(editor);
        return editor;
    }
    // A failed ASSERT_TRUE here returns from this helper only; the test is marked as failed but
    // goes on.
    void writeFile(const std::string& name, platform::Value root) {
        ASSERT_TRUE(platform::writePropertyListFile(root, profileFile(name, kGames)).ok());
    }
    // Decodes what is on disk now, not what the editor holds in memory, so edits show up here only
    // after the editor has given way.
    GamePadFile fileContent(const std::string& name = "gamepad.plist") {
        return gamePadFromValue(read(profileFile(name, kGames)));
    }
    std::vector<std::string> rows(long section) { return ui::tableRowStrings(*editor->tableView(), section); }
    // Null when another screen is on top, so the tests check it, or have checked it on the same
    // path, before using it.
    std::shared_ptr<MacroEditViewController> macroEditor() {
        return std::dynamic_pointer_cast<MacroEditViewController>(top());
    }

    std::shared_ptr<ButtonRecord> tab;
    std::shared_ptr<GameEditor> editor;
    NotificationLog updates{{kTrackpadButtonUpdatedNotification}};
};

TEST_F(GamePadEditorTest, ShowsTheFiveSectionsOfTheFile) {
    open("[GAMEPAD]");
    EXPECT_EQ(navigationTitle(*window), "Edit");
    EXPECT_EQ(rows(0), (std::vector<std::string>{"Icon | gamepad.png"}));
    EXPECT_EQ(rows(1), (std::vector<std::string>{"Up | [w]", "Down | [s]", "Left | [a]", "Right | [d]"}));
    // Tracking and Sensitivity take the first two rows, so zone n sits at row n + 1: Zone 2 is row
    // 3, which later tests rely on.
    EXPECT_EQ(rows(2), (std::vector<std::string>{"Tracking", "Sensitivity", "Zone 1 | Fire", "Zone 2 | Aim",
                                                 "Zone 3 | Reload", "Zone 4 | Use"}));
    // Button 4 has no title in the file, so its row is the numbered caption alone. "Add Button"
    // follows the last button as a row of the same section.
    EXPECT_EQ(rows(3), (std::vector<std::string>{"Button 1 | Jump", "Button 2 | Crouch", "Button 3 | Run", "Button 4",
                                                 "Add Button"}));
    EXPECT_EQ(rows(4), (std::vector<std::string>{"Edit Buttons"}));
    auto tracking = ui::findControlByCaption<ui::UISwitch>(*window, "Tracking");
    ASSERT_TRUE(tracking);
    EXPECT_TRUE((*tracking)->isOn());
    auto sensitivity = ui::findControlByCaption<ui::UISlider>(*window, "Sensitivity");
    ASSERT_TRUE(sensitivity);
    EXPECT_FLOAT_EQ((*sensitivity)->value(), 2.5f);
    EXPECT_FLOAT_EQ((*sensitivity)->minimumValue(), 0.1f);
    EXPECT_FLOAT_EQ((*sensitivity)->maximumValue(), 5.0f);
}

TEST_F(GamePadEditorTest, AFileWithEveryDefaultIsNotWrittenAndTheSyncEngineNotTold) {
    // Taken before the editor opens, so that a write at any moment, on loading or on leaving,
    // would make a difference.
    const auto before = stamps(kGames);
    open("[GAMEPAD]");
    back();
    EXPECT_EQ(stamps(kGames), before);
    EXPECT_TRUE(reporter->log.empty());
}

// The editor treats a default it had to fill in as a change, so merely opening and leaving saves
// the file. Values that were present must survive: the first case keeps its own arrows, and the
// other two get the arrow key macros.
TEST_F(GamePadEditorTest, WhatTheFileLacksIsFilledInAndWritten) {
    struct Case {
        const char* name;
        bool noFile;
        platform::Value root;
    } const cases[] = {
        {"no sensitivity", false,
         platform::Value::dictionary(
             {{"arrowpad",
               platform::Value::dictionary({{"up", "[w]"}, {"down", "[s]"}, {"left", "[a]"}, {"right", "[d]"}})},
              {"trackpad", platform::Value::dictionary({{"tracking_enabled", true}})}})},
        {"no containers", false, platform::Value::dictionary({})},
        {"no file", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one reporter, and each expects exactly one entry of its own.
        reporter->log.clear();
        const fs::path file = profileFile("Pad.plist", kGames);
        // The case before leaves a complete Pad.plist behind, which would hide the defaults;
        // removing a file that is not there is no error.
        if (c.noFile)
            fs::remove(file);
        else
            writeFile("Pad.plist", c.root);
        open("[GAMEPAD:Pad]");
        back();
        const GamePadFile pad = fileContent("Pad.plist");
        EXPECT_EQ(pad.sensitivity, 2.5);
        EXPECT_TRUE(pad.up && pad.down && pad.left && pad.right);
        // The zones are optional, so this holds only when an empty record was really filled in; a
        // zone still missing would not be equal to it.
        for (const auto& zone : pad.zones) EXPECT_EQ(zone, ButtonRecord{});
        // Looks at the stored dictionary itself, so the number is known to be written under its
        // own key and not just present after decoding.
        EXPECT_EQ(read(file)["trackpad"]["sensitivity"].description(), "2.5");
        EXPECT_EQ(reporter->log, (std::vector<std::string>{"queue " + file.string()}));
        // The first case brought [w], [s], [a] and [d] with it, so the default macros are expected
        // only where the file had no arrows.
        if (std::string(c.name) != "no sensitivity") {
            EXPECT_EQ(*pad.up, "[UP]");
            EXPECT_EQ(*pad.right, "[RIGHT]");
        }
    }
}

// Without a name the action means gamepad.plist. With one, only the part up to the next colon
// counts: "Racing:extra" still opens Racing.plist.
TEST_F(GamePadEditorTest, TheTabsActionNamesTheFile) {
    struct Case {
        const char* action;
        const char* file;
    } const cases[] = {
        {"[GAMEPAD]", "gamepad.plist"},
        {"[GAMEPAD:gamepad]", "gamepad.plist"},
        {"[GAMEPAD:Racing]", "Racing.plist"},
        {"[GAMEPAD:Racing:extra]", "Racing.plist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        open(c.action);
        EXPECT_EQ(editor->filePath(), profileFile(c.file, kGames));
        back();
    }
}

TEST_F(GamePadEditorTest, RefusedNamesWriteNothing) {
    // Gives a name that climbs out of the profile's folder a real file to hit, so a write there
    // could be noticed.
    const fs::path global = world.documents() / "global.plist";
    fs::copy_file(bundle / "global.plist", global);
    const auto globalBefore = read(global).description();
    // The time is kept beside the content because a rewrite with the same values would leave the
    // description equal.
    const auto globalTime = fs::last_write_time(global);
    const auto before = stamps(kGames);
    // The names cover a path upwards, other files of the profile, a separator, a leading dot and
    // the parent folder. For each one the editor still opens, but has no file path.
    for (const char* action : {"[GAMEPAD:../../global]", "[GAMEPAD:trackpad]", "[GAMEPAD:macros]", "[GAMEPAD:a/b]",
                               "[GAMEPAD:.hidden]", "[GAMEPAD:..]"}) {
        SCOPED_TRACE(action);
        // Cleared for each name, so the single alert counted below belongs to this one.
        services->log.clear();
        open(action);
        EXPECT_FALSE(editor->filePath());
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_TRUE(alerts()[0].starts_with(std::string(GameEditor::kRefusedTitle) + "|"));
        ASSERT_EQ(tap("Add Button"), "");  // edits go nowhere
        world.drain();
        // Add Button has put the macro editor on top, so the first step back leaves that and the
        // second leaves the pad editor, which is the moment a save would happen.
        back();
        back();
    }
    EXPECT_EQ(read(global).description(), globalBefore);
    EXPECT_EQ(fs::last_write_time(global), globalTime);
    EXPECT_EQ(stamps(kGames), before);
    EXPECT_TRUE(reporter->log.empty());
}

// The new button joins the list when the row is tapped, not when something is typed, so going back
// without input keeps it. It is the fifth, at index 4, and shows only its caption.
TEST_F(GamePadEditorTest, AddButtonLeftEmptyInTheMacroEditorStaysInTheList) {
    open("[GAMEPAD]");
    ASSERT_EQ(tap("Add Button"), "");
    world.drain();
    ASSERT_TRUE(macroEditor());
    back();  // nothing typed
    EXPECT_EQ(rows(3).at(4), "Button 5");
    back();
    const GamePadFile pad = fileContent();
    ASSERT_EQ(pad.buttons.size(), 5u);
    // An empty button is stored with all three keys as empty strings, not with the keys left out.
    EXPECT_EQ(read(profileFile("gamepad.plist", kGames))["buttons"][4].description(),
              R"({action = ""; image = ""; text = ""})");
}

TEST_F(GamePadEditorTest, ZonesAndButtonsAreEditedInTheMacroEditor) {
    open("[GAMEPAD]");
    ASSERT_EQ(tap("Zone 2"), "");
    world.drain();
    ASSERT_TRUE(macroEditor());
    // typeOver replaces the title, which already holds "Aim".
    EXPECT_TRUE(typeOver(*macroEditor()->titleText(), "Scope"));
    macroEditor()->macroText()->becomeFirstResponder();
    EXPECT_TRUE(macroEditor()->macroText()->typeText("[z]"));
    back();
    EXPECT_EQ(rows(2).at(3), "Zone 2 | Scope");

    // Opening the new button makes the pad editor give way a second time, with the changed zone
    // not yet saved; this is the first of the two writes counted at the end.
    ASSERT_EQ(tap("Add Button"), "");
    world.drain();
    EXPECT_TRUE(typeOver(*macroEditor()->titleText(), "Use"));
    macroEditor()->macroText()->becomeFirstResponder();
    EXPECT_TRUE(macroEditor()->macroText()->typeText("[e]"));
    // Two steps: out of the macro editor to the list, then out of the list, which saves the new
    // button.
    back();
    back();
    const GamePadFile pad = fileContent();
    // The array counts from zero, so index 1 is Zone 2.
    EXPECT_EQ(pad.zones[1]->text, "Scope");
    EXPECT_EQ(pad.zones[1]->action, "[z]");
    EXPECT_EQ(pad.buttons.back().text, "Use");
    EXPECT_EQ(pad.buttons.back().action, "[e]");
    // Written each time the editor gave way with a change (the zone before the new button was
    // opened), and queued each time.
    EXPECT_EQ(reporter->log, std::vector<std::string>(2, "queue " + profileFile("gamepad.plist", kGames).string()));
}

// The table's delegate methods are called directly in place of a drag: first where a row may land,
// then the move itself, then a delete, and last the file.
TEST_F(GamePadEditorTest, ARowDraggedOntoEditButtonsLandsLast) {
    open("[GAMEPAD]");
    ASSERT_EQ(tap("Edit Buttons"), "");
    world.drain();
    EXPECT_TRUE(editor->isEditingButtons());
    EXPECT_TRUE(editor->tableView()->isEditing());
    EXPECT_EQ(rows(4), (std::vector<std::string>{"Stop Editing"}));
    EXPECT_EQ(rows(3).size(), 4u);  // no "Add Button" while editing

    auto& table = *editor->tableView();
    const ui::NSIndexPath from{3, 0};
    struct Case {
        // With four buttons and no "Add Button" row, the places run from {3, 0} to {3, 3}. A
        // proposal in a later section becomes the last place, one in an earlier section the first,
        // and one inside the section stays as it is.
        ui::NSIndexPath proposed, target;
    } const cases[] = {{{4, 0}, {3, 3}}, {{5, 2}, {3, 3}}, {{1, 2}, {3, 0}}, {{3, 2}, {3, 2}}};
    for (const auto& c : cases) {
        const auto target =
            editor->tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(table, from, c.proposed);
        EXPECT_EQ(target.section, c.target.section);
        EXPECT_EQ(target.row, c.target.row);
    }
    // Only the buttons take part: the Stop Editing row cannot be moved, and a zone row cannot be
    // edited even while the table is in editing mode.
    EXPECT_FALSE(editor->tableViewCanMoveRowAtIndexPath(table, {4, 0}));
    EXPECT_FALSE(editor->tableViewCanEditRowAtIndexPath(table, {2, 2}));
    editor->tableViewMoveRowAtIndexPathToIndexPath(table, from, {3, 3});
    // The captions carry the position, so they are right only after the reload that follows a move
    // by this delay: Jump goes from Button 1 to Button 4, and the other three move up by one.
    world.advance(GameEditor::kReloadAfterMove);
    EXPECT_EQ(rows(3),
              (std::vector<std::string>{"Button 1 | Crouch", "Button 2 | Run", "Button 3", "Button 4 | Jump"}));

    // Row 0 is Crouch after the move, so Run, the untitled button and Jump are left, in that
    // order.
    editor->tableViewCommitEditingStyleForRowAtIndexPath(table, ui::UITableViewCellEditingStyle::Delete, {3, 0});
    ASSERT_EQ(tap("Stop Editing"), "");
    world.drain();
    EXPECT_EQ(rows(3).back(), "Add Button");
    back();
    const GamePadFile pad = fileContent();
    // Both the move and the delete must reach the file in the order shown, not only the table.
    ASSERT_EQ(pad.buttons.size(), 3u);
    EXPECT_EQ(pad.buttons[0].text, "Run");
    EXPECT_EQ(pad.buttons[2].text, "Jump");
}

// Changes each kind of control once and leaves once. Down is not typed into and must keep its
// value, although the focus passes through it.
TEST_F(GamePadEditorTest, ArrowsTrackingAndSensitivity) {
    open("[GAMEPAD]");
    auto& table = *editor->tableView();
    auto up = fieldAt(table, 1, 0);
    EXPECT_TRUE(typeOver(*up, "[q]"));
    // Return in Up hands the focus to the next arrow, Down, which is row 1.
    EXPECT_FALSE(up->pressReturn());
    EXPECT_TRUE(fieldAt(table, 1, 1)->isFirstResponder());
    auto right = fieldAt(table, 1, 3);
    EXPECT_TRUE(typeOver(*right, "[e]"));
    right->pressReturn();
    EXPECT_FALSE(right->isFirstResponder());  // Return in Right closes the keyboard
    auto tracking = *ui::findControlByCaption<ui::UISwitch>(*window, "Tracking");
    tracking->setOn(false);  // the finger's flip
    // In UIKit a switch set from code sends no event, so it is sent by hand; the editor learns of
    // the flip through it.
    tracking->sendActionsForControlEvents(ui::UIControlEventValueChanged);
    (*ui::findControlByCaption<ui::UISlider>(*window, "Sensitivity"))->simulateDragToValue(4.0f);
    back();
    const GamePadFile pad = fileContent();
    EXPECT_EQ(pad.up, "[q]");
    EXPECT_EQ(pad.down, "[s]");
    EXPECT_EQ(pad.right, "[e]");
    EXPECT_FALSE(pad.trackingEnabled);
    EXPECT_DOUBLE_EQ(pad.sensitivity, 4.0);
}

TEST_F(GamePadEditorTest, TheIconGoesIntoTheTabAtOnce) {
    open("[GAMEPAD]");
    ASSERT_EQ(tap("Icon"), "");
    world.drain();
    auto picker = std::dynamic_pointer_cast<IconPickerViewController>(top());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->iconFolder(), "TabIcons");
    ASSERT_EQ(tap("star.png"), "");
    // Checked before the queue is drained: the record and the notification are already up to date
    // while the picker has yet to close.
    EXPECT_EQ(tab->image, "star.png");
    EXPECT_EQ(updates.lines, (std::vector<std::string>{"TrackpadButtonUpdated"}));
    world.drain();
    // The picker closes by itself once an icon is chosen; no back() is needed to return to the
    // editor.
    EXPECT_EQ(top(), editor);
    EXPECT_EQ(rows(0), (std::vector<std::string>{"Icon | star.png"}));
    back();
    EXPECT_TRUE(reporter->log.empty());  // the pad file did not change
}


// A game pad file that cannot be read is said as the editor opens, as the other editors say
// theirs. The defaults the editor fills in are a change: leaving saves them into a new file and
// keeps the old one beside it; where every name to keep it under is taken, the save is refused
// and said at once, and the file stays as it was.
TEST_F(GamePadEditorTest, AnUnreadableFileIsSaidAndKeptOrTheRefusedSaveSaid) {
    // The order matters: the pass that keeps the old file removes the kept copy at its end, so the
    // second pass can take every name itself.
    for (bool everyNameTaken : {false, true}) {
        SCOPED_TRACE(everyNameTaken ? "every name taken" : "a name to keep it under");
        // Both texts break off before the list is complete, so neither can be parsed. They differ,
        // so bytes compared later cannot come from the other pass.
        const std::string damaged = everyNameTaken ? "<plist><dict><key>arrowpad" : "<plist><dict><key>trackpad</key>";
        const fs::path file = profileFile("Pad.plist", kGames);
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the editor opens.
        std::ofstream(file, std::ios::trunc) << damaged;
        if (everyNameTaken) {
            // unreadableKeptPath gives a name that is still free, so each one is created at once
            // to make the next call move on; after kMaxUnreadableKept rounds none is left.
            for (int n = 0; n < ProfileFolder::kMaxUnreadableKept; ++n) {
                const fs::path kept = ProfileFolder::unreadableKeptPath(file);
                ASSERT_FALSE(kept.empty());
                std::ofstream(kept) << "kept " << n;
            }
        }
        // Alerts are counted from here: one on opening, and a second on leaving only when the save
        // is refused.
        services->log.clear();
        open("[GAMEPAD:Pad]");
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_TRUE(alerts()[0].starts_with(std::string(kUnreadableFileTitle) + "|\"Pad.plist\" in \"Games\""))
            << alerts()[0];
        back();
        // Read as plain bytes, because after a refused save the file still cannot be parsed and
        // must be the same to the last character.
        std::ifstream in(file, std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(in)), {});
        if (everyNameTaken) {
            EXPECT_EQ(now, damaged);
            ASSERT_EQ(alerts().size(), 2u);
            EXPECT_TRUE(alerts()[1].starts_with(std::string(kChangeNotSavedTitle) + "|")) << alerts()[1];
        } else {
            EXPECT_EQ(fileContent("Pad.plist").sensitivity, 2.5);
            // The old file is kept under its own name with "(unreadable)" added, byte for byte,
            // while Pad.plist now holds the defaults.
            std::ifstream keptIn(profileFile("Pad (unreadable).plist", kGames), std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(keptIn)), {}), damaged);
            EXPECT_EQ(alerts().size(), 1u);
            fs::remove(profileFile("Pad (unreadable).plist", kGames));
        }
    }
}

}  // namespace
}  // namespace zr::testing
