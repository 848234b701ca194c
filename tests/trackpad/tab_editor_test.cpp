// The footer tab editor, pushed as the profile editor pushes it (with a tab's record, or none
// for a new tab) and left by the back button or by Return in its last field; what it posts and
// what it leaves in the record. A stand-in icon picker plays the picker's side.
#include <functional>

#include "common/NotificationRecorder.h"
#include "common/ScreenWorld.h"
#include "common/TableRows.h"
#include "platform/NotificationNames.h"
#include "screens/ScreenPresentation.h"
#include "screens/TextFieldCell.h"
#include "trackpad/TrackpadButtonDetailViewController.h"
#include "trackpad/TrackpadLayouts.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

using platform::Value;
using Fields = std::map<std::string, std::string>;

/// The picker's side: what it was given; it answers with "IconSelected" and pops itself.
class StandInPicker : public ui::UIViewController, public IconPickerPresentation {
public:
    // Both setters just keep their argument, so pickIcon can compare what the editor handed over
    // with "Work" and "TabIcons".
    void setCurrentProfile(const std::string& p) override { profile = p; }
    void setIconFolder(const std::string& f) override { folder = f; }
    // Posts before popping, so the choice is announced while the picker is still on top of the
    // editor. The path travels in the user info under "iconPath"; the notification's object stays
    // empty.
    void choose(const std::string& icon) {
        platform::NotificationCenter::defaultCenter().postNotificationName(kIconSelectedNotification, {},
                                                                           Value::dictionary({{"iconPath", icon}}));
        navigationController()->popViewControllerAnimated(false);
    }
    std::string profile, folder;
};

// Returned as a shared pointer because the test holds on to the record while the editor has it,
// then reads what was written into it.
std::shared_ptr<platform::MapDictionary> record(const Fields& fields) {
    auto d = std::make_shared<platform::MapDictionary>();
    for (const auto& [k, v] : fields) d->setObjectForKey(Value(v), k);
    return d;
}

// Flattens a record into a plain map that EXPECT_EQ can compare whole, so a missing or an extra
// key fails too. A value that isn't a string becomes "(not text)" and shows up as a mismatch.
Fields contents(const platform::Dictionary& d) {
    Fields out;
    d.forEach([&](const std::string& k, const Value& v) { out[k] = v.isString() ? v.stringValue() : "(not text)"; });
    return out;
}

// Pushes the editor onto a navigation stack and drives it through its fields and the Back button.
// The outcome is read in two places: the notifications in notes, and the record the test passed to
// open.
class TabEditorTest : public ::testing::Test {
protected:
    TabEditorTest() {
        registerTrackpadLayouts();
        // The factory runs when the controller is asked for by name, so picker stays null until
        // the editor first opens the icon row. The lambda also keeps the new instance for
        // pickIcon.
        world.registrations.controller("IconPickerViewController", [this] {
            picker = ui::UIViewController::create<StandInPicker>();
            return picker;
        });
        // Leaves a controller beneath the editor, so Back has somewhere to return to.
        world.showRoot(ui::UIViewController::create<ui::UIViewController>());  // the profile editor
    }
    // A null button means a new tab. Profile and record are set before the push, so the editor has
    // them by the time it appears.
    void open(std::shared_ptr<platform::MutableDictionary> button) {
        editor = std::dynamic_pointer_cast<TrackpadButtonDetailViewController>(
            screenNamed("TrackpadButtonDetailViewController"));
        ASSERT_TRUE(editor);
        editor->setCurrentProfile("Work");
        editor->setButton(std::move(button));
        world.nav->pushViewControllerAnimated(editor, false);
        world.drain();
    }
    std::shared_ptr<ui::UITextField> field(long row) {
        // Lays the table out first, so that the row's cell exists when it is asked for. A row
        // whose cell holds no text field gives null.
        editor->tableView()->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<TextFieldCell>(editor->tableView()->cellForRowAtIndexPath({0, row}));
        return cell ? cell->textField() : nullptr;
    }
    /// Focuses the row's field, empties it and types, as a person does.
    void retype(long row, const std::string& text) {
        auto f = field(row);
        ASSERT_TRUE(f);
        f->becomeFirstResponder();
        // The range covers the whole text, so the new text replaces the old instead of being
        // appended; an empty string just clears the field.
        f->replaceRangeWithText({0, f->textLength()}, text);
    }
    void back() {
        ASSERT_EQ(ui::tapText(*world.window, "Back"), "");
        world.drain();
    }
    // With a value the picker announces it and pops itself; with nullopt the test pops the picker,
    // as leaving without a choice would. Either way the editor must be on top again.
    void pickIcon(std::optional<std::string> icon) {
        ASSERT_EQ(ui::tapText(*world.window, "Icon"), "");
        world.drain();
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->folder, "TabIcons");
        EXPECT_EQ(picker->profile, "Work");
        if (icon)
            picker->choose(*icon);
        else
            world.nav->popViewControllerAnimated(false);
        world.drain();
        EXPECT_EQ(world.nav->topViewController(), editor);
    }

    ScreenWorld world;
    // Records just the two notifications a commit can post, so the picker's "IconSelected" doesn't
    // appear in names().
    NotificationRecorder notes{kTrackpadButtonAddedNotification, kTrackpadButtonUpdatedNotification};
    std::shared_ptr<TrackpadButtonDetailViewController> editor;
    std::shared_ptr<StandInPicker> picker;
};

// The record has neither "action_mac" nor "image", so those two rows show "Optional".
TEST_F(TabEditorTest, RowsAndTheKeyboardOnTheTitle) {
    open(record({{"text", "Copy"}, {"action", "[CTRL+c]"}}));
    EXPECT_EQ(ui::navigationTitle(*world.window), "Edit Button");
    EXPECT_EQ(rowTexts(*editor->tableView(), 0), (std::vector<std::string>{"Title | Copy", "Command | [CTRL+c]",
                                                                           "Mac Keys | Optional", "Icon | Optional"}));
    EXPECT_TRUE(field(0)->isFirstResponder());
    // A title is ordinary wording, but a command such as [CTRL+c] must keep the case it was typed
    // in, so its field doesn't capitalise.
    EXPECT_EQ(field(0)->autocapitalizationType(), ui::UITextAutocapitalizationType::Words);
    EXPECT_EQ(field(1)->autocapitalizationType(), ui::UITextAutocapitalizationType::None);
}

TEST_F(TabEditorTest, WhatLeavingTheEditorCommits) {
    struct Case {
        const char* name;
        std::optional<Fields> start;  // nullopt: a new tab
        std::function<void()> edit;
        std::vector<std::string> posted;
        Fields added;   // the user info of "TrackpadButtonAdded"
        Fields result;  // the record afterwards (an existing tab)
    };
    // Holds all four keys, with "action_mac" present but empty, so leaving without a change gives
    // back exactly this map.
    const Fields copy = {{"text", "Copy"}, {"action", "[CTRL+c]"}, {"action_mac", ""}, {"image", "copy.png"}};
    const Case cases[] = {
        {"a new tab with a title and a command",
         std::nullopt,
         [&] { retype(0, "Paste"), retype(1, "[CTRL+v]"); },
         {"TrackpadButtonAdded"},
         {{"text", "Paste"}, {"action", "[CTRL+v]"}, {"action_mac", ""}, {"image", ""}},
         {}},
        {"a new tab with an empty title", std::nullopt, [&] { retype(1, "[CTRL+v]"); }, {}, {}, {}},
        {"a new tab with no command", std::nullopt, [&] { retype(0, "Paste"); }, {}, {}, {}},
        {"a new tab with only a Mac command",
         std::nullopt,
         [&] { retype(0, "Paste"), retype(2, "[CMD+v]"); },
         {"TrackpadButtonAdded"},
         {{"text", "Paste"}, {"action", ""}, {"action_mac", "[CMD+v]"}, {"image", ""}},
         {}},
        {"a pad name typed by hand is stored as typed",
         std::nullopt,
         [&] { retype(0, "Pad"), retype(1, "[CONTROLPAD:Num"); },
         {"TrackpadButtonAdded"},
         {{"text", "Pad"}, {"action", "[CONTROLPAD:Num"}, {"action_mac", ""}, {"image", ""}},
         {}},
        {"an existing tab changed",
         copy,
         [&] { retype(2, "[CMD+c]"); },
         {"TrackpadButtonUpdated"},
         {},
         Fields{{"text", "Copy"}, {"action", "[CTRL+c]"}, {"action_mac", "[CMD+c]"}, {"image", "copy.png"}}},
        {"an existing tab with its title cleared stays as it was",
         copy,
         [&] { retype(0, ""), retype(1, "[F1]"); },
         {},
         {},
         copy},
        {"an existing tab left unchanged is still reported", copy, [] {}, {"TrackpadButtonUpdated"}, {}, copy},
        {"a record without some keys gets them all as text",
         Fields{{"text", "Old"}, {"action", "[F2]"}},
         [] {},
         {"TrackpadButtonUpdated"},
         {},
         Fields{{"text", "Old"}, {"action", "[F2]"}, {"action_mac", ""}, {"image", ""}}},
        {"text typed before the picker survives it, and the choice is the icon",
         copy,
         [&] {
             retype(0, "Duplicate");
             pickIcon("dup.png");
             // Reads the field after the picker has gone: the typed title must still show, not the
             // record's "Copy".
             EXPECT_EQ(field(0)->text(), "Duplicate");
         },
         {"TrackpadButtonUpdated"},
         {},
         Fields{{"text", "Duplicate"}, {"action", "[CTRL+c]"}, {"action_mac", ""}, {"image", "dup.png"}}},
        {"back from the picker without a choice keeps the icon",
         copy,
         [&] { retype(1, "[CTRL+x]"), pickIcon(std::nullopt); },
         {"TrackpadButtonUpdated"},
         {},
         Fields{{"text", "Copy"}, {"action", "[CTRL+x]"}, {"action_mac", ""}, {"image", "copy.png"}}},
    };
    // The cases share one navigation stack, each pushing a fresh editor onto the root, so each
    // must end back at the root before the next begins.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes.clear();
        auto button = c.start ? record(*c.start) : nullptr;
        open(button);
        c.edit();
        EXPECT_TRUE(notes.names().empty()) << "nothing is committed before leaving";
        back();
        // Back closes the editor even where nothing is committed, for instance when the title is
        // empty.
        EXPECT_EQ(world.nav->topViewController(), world.nav->viewControllers().front());
        EXPECT_EQ(notes.names(), c.posted);
        // A new tab has no record to inspect, so its contents are checked in the notification's
        // user info.
        if (!c.posted.empty() && c.posted.front() == "TrackpadButtonAdded") {
            const auto info = notes.posted().front().userInfo.asDictionary();
            ASSERT_TRUE(info);
            EXPECT_EQ(contents(*info), c.added);
        }
        // An existing tab is checked in the record itself. With the title cleared and [F1] typed
        // as the command, the record must still hold [CTRL+c]: a refused commit writes no field at
        // all.
        if (button) {
            EXPECT_EQ(contents(*button), c.result);
        }
    }
}

// Return moves the focus from row 0 to 1 to 2, and in row 2 it commits and leaves. The first
// typeText needs no focusing, since the editor opens with the title focused.
TEST_F(TabEditorTest, ReturnMovesOnAndCommitsInTheLastField) {
    open(nullptr);
    field(0)->typeText("Find");
    field(0)->pressReturn();
    EXPECT_TRUE(field(1)->isFirstResponder());
    field(1)->typeText("[CTRL+f]");
    field(1)->pressReturn();
    EXPECT_TRUE(field(2)->isFirstResponder());
    field(2)->typeText("[CMD+f]");
    // All three fields are filled by now, yet nothing may be posted until the last Return.
    EXPECT_TRUE(notes.names().empty());
    field(2)->pressReturn();
    world.drain();
    EXPECT_EQ(world.nav->viewControllers().size(), 1u) << "Return in Mac Keys leaves like the back button";
    ASSERT_EQ(notes.names(), std::vector<std::string>{"TrackpadButtonAdded"});
    EXPECT_EQ(contents(*notes.posted().front().userInfo.asDictionary()),
              (Fields{{"text", "Find"}, {"action", "[CTRL+f]"}, {"action_mac", "[CMD+f]"}, {"image", ""}}));
}

TEST_F(TabEditorTest, WithoutAPickerTheIconRowOpensNothingAndLeavingStillCommits) {
    // Undoes the registration made in the fixture's constructor, before the editor can ask for the
    // picker.
    world.registrations.withdrawController("IconPickerViewController");
    open(record({{"text", "Copy"}, {"action", "[CTRL+c]"}}));
    ASSERT_EQ(ui::tapText(*world.window, "Icon"), "");
    world.drain();
    // The tap reaches the row, but with no controller to push the editor stays on top.
    EXPECT_EQ(world.nav->topViewController(), editor);
    back();
    EXPECT_EQ(notes.names(), std::vector<std::string>{"TrackpadButtonUpdated"});
}

TEST_F(TabEditorTest, AnIconNotGivenAsTextIsIgnored) {
    open(record({{"text", "Copy"}, {"action", "[CTRL+c]"}, {"image", "copy.png"}}));
    // Posted straight to the open editor without a picker, carrying the number 7 where a string is
    // expected.
    platform::NotificationCenter::defaultCenter().postNotificationName(kIconSelectedNotification, {},
                                                                       Value::dictionary({{"iconPath", 7}}));
    // Looks at the editor's own fields rather than the record, because the record isn't written
    // until the editor is left.
    EXPECT_EQ(editor->fields().at("image"), "copy.png");
}

}  // namespace
}  // namespace zr::testing
