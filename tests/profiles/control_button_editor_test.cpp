// The control button editor on a button record of a pad: what leaving writes back and
// announces, the icon stored at once, and delete.
#include <gtest/gtest.h>

#include "profiles/ControlButtonDetailViewController.h"
#include "profiles/EditorsTestSupport.h"
#include "profiles/IconPickerViewController.h"
#include "screens/ControlButtonPresentation.h"
#include "screens/ScreenPresentation.h"

namespace zr::testing {
namespace {

using ButtonEditor = ControlButtonDetailViewController;

// Opens the button editor on a record, types into its fields or taps its icon and trash controls,
// leaves, and then inspects that same record. The editor shares the record with the test, so
// changes are read straight through the pointer given to open(). The updates log gathers the
// posted button-updated notifications, and its line count is the number of announcements. open()
// has to come before field(), which reads the table of the editor opened last.
class ControlButtonEditorTest : public EditorsTest {
public:
    // The profile and record go into the presentation before push() shows the screen, so the
    // editor has its record when it appears. Each call replaces editor, and field() then reads the
    // new screen.
    std::shared_ptr<ButtonEditor> open(std::shared_ptr<ButtonRecord> record) {
        auto screen = screenNamed("ControlButtonDetailViewController");
        auto presentation = presentationOf<ControlButtonPresentation>(screen);
        presentation->setCurrentProfile(kProfile);
        presentation->setButton(record);
        editor = std::dynamic_pointer_cast<ButtonEditor>(screen);
        push(editor);
        return editor;
    }
    // In section 0, row 0 is the caption, row 1 the command and row 2 the Mac keys.
    std::shared_ptr<ui::UITextField> field(long row) { return fieldAt(*editor->tableView(), 0, row); }
    /// A record as the pad file holds it: read from its dictionary, so it has a stored form.
    static std::shared_ptr<ButtonRecord> stored(platform::Value dictionary) {
        return std::make_shared<ButtonRecord>(buttonRecordFromValue(dictionary));
    }

    std::shared_ptr<ButtonEditor> editor;
    NotificationLog updates{{kControlButtonUpdatedNotification}};
};

TEST_F(ControlButtonEditorTest, LeavingWritesTheFieldsBackWhenOneChanged) {
    struct Case {
        const char* name;
        // Serves as the input and, where announced is 0, also as the exact dictionary that must
        // come back out.
        platform::Value record;
        const char* title;  // null: left alone
        const char* command;
        // An empty string differs from null: it empties the field, as in "Mac Keys emptied".
        const char* mac;
        ButtonRecord after;
        std::size_t announced;
    } const cases[] = {
        {"command only",
         platform::Value::dictionary({{"text", "Next"}, {"action", "[RIGHT]"}}),
         nullptr,
         "[DOWN]",
         nullptr,
         {"Next", "[DOWN]", "", ""},
         1},
        {"typed into an absent Mac Keys",
         platform::Value::dictionary({{"text", "Copy"}, {"action", "[CTRL+c]"}}),
         nullptr,
         nullptr,
         "[CMD+c]",
         {"Copy", "[CTRL+c]", "[CMD+c]", ""},
         1},
        {"Mac Keys emptied",
         platform::Value::dictionary({{"text", "Copy"}, {"action", "a"}, {"action_mac", "b"}}),
         nullptr,
         nullptr,
         "",
         {"Copy", "a", "", ""},
         1},
        {"no change",
         platform::Value::dictionary({{"text", "Next"}, {"action", "[RIGHT]"}, {"image", "next.png"}}),
         nullptr,
         nullptr,
         nullptr,
         {"Next", "[RIGHT]", "", "next.png"},
         0},
        {"typed the same",
         platform::Value::dictionary({{"text", "Next"}, {"action", "[RIGHT]"}}),
         "Next",
         "[RIGHT]",
         "",
         {"Next", "[RIGHT]", "", ""},
         0},
        {"a blank record given a caption",
         platform::Value::dictionary({}),
         "Play",
         nullptr,
         nullptr,
         {"Play", "", "", ""},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one log, so it has to be empty before each count.
        updates.lines.clear();
        auto record = stored(c.record);
        open(record);
        EXPECT_EQ(navigationTitle(*window), "Edit Button");
        EXPECT_TRUE(field(0)->isFirstResponder());
        // The order matches the row numbers that field() takes.
        const char* typed[] = {c.title, c.command, c.mac};
        for (long row = 0; row < 3; ++row)
            if (typed[row]) {
                // With "" the second operand is already true, so clearing a field that was empty,
                // as "typed the same" does with Mac Keys, passes whatever typeOver() returns.
                EXPECT_TRUE(typeOver(*field(row), typed[row]) || !*typed[row]);
            }
        back();
        EXPECT_EQ(*record, c.after);
        EXPECT_EQ(updates.lines.size(), c.announced);
        // What the pad file gets: keys no screen knows travel along, and a record left alone
        // writes back byte for byte.
        if (c.announced == 0) {
            // For "typed the same" this means that the absent image and action_mac must not turn
            // up as new empty keys.
            EXPECT_EQ(buttonRecordToValue(*record), c.record);
        }
    }
}

TEST_F(ControlButtonEditorTest, TheReturnKeyWalksTheFieldsThenLeaves) {
    auto record = stored(platform::Value::dictionary({{"text", "Next"}, {"action", "[RIGHT]"}}));
    open(record);
    EXPECT_FALSE(field(0)->pressReturn());
    EXPECT_TRUE(field(1)->isFirstResponder());
    EXPECT_FALSE(field(1)->pressReturn());
    EXPECT_TRUE(field(2)->isFirstResponder());
    EXPECT_EQ(field(2)->returnKeyType(), ui::UIReturnKeyType::Done);
    EXPECT_TRUE(field(2)->typeText("[CMD+RIGHT]"));
    // On the last field Return takes the place of back(): the typed Mac keys must reach the record
    // without any other step.
    field(2)->pressReturn();
    world.drain();
    EXPECT_EQ(top(), root);
    EXPECT_EQ(record->actionMac, "[CMD+RIGHT]");
}

TEST_F(ControlButtonEditorTest, AnIconIsStoredAndAnnouncedAtOnce) {
    auto record = stored(platform::Value::dictionary({{"text", "Next"}, {"action", "[RIGHT]"}}));
    open(record);
    // A record without an image shows this placeholder in its icon row.
    EXPECT_TRUE(ui::findRow(*window, "Icon")->cell->detailTextLabel()->text() == "Optional");
    ASSERT_EQ(tap("Icon"), "");
    world.drain();
    auto picker = std::dynamic_pointer_cast<IconPickerViewController>(top());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->iconFolder(), "PadIcons");
    EXPECT_TRUE(updates.lines.empty());  // nothing was typed

    ASSERT_EQ(tap("star.png"), "");
    EXPECT_EQ(record->image, "star.png");
    EXPECT_EQ(updates.lines.size(), 1u);  // while the picker still covered the editor
    world.drain();
    EXPECT_EQ(top(), editor);
    EXPECT_TRUE(ui::findRow(*window, "star.png"));
    back();
    // No field was typed into and the icon was announced when chosen, so leaving adds no second
    // line.
    EXPECT_EQ(updates.lines.size(), 1u);
}

TEST_F(ControlButtonEditorTest, ACaptionTypedBeforeThePickerIsCommittedBeforeItShows) {
    auto record = stored(platform::Value::dictionary({{"text", "Next"}, {"action", "[RIGHT]"}}));
    open(record);
    EXPECT_TRUE(typeOver(*field(0), "Forward"));
    ASSERT_EQ(tap("Icon"), "");
    // Checked before the drain, so the write has to happen during the tap itself, not once the
    // picker is up.
    EXPECT_EQ(record->text, "Forward");
    EXPECT_EQ(updates.lines.size(), 1u);
    world.drain();
    back();  // the picker, nothing chosen
    EXPECT_EQ(top(), editor);
    EXPECT_EQ(field(0)->text(), "Forward");
    back();
    // The record already holds "Forward", so leaving finds nothing changed and stays silent.
    EXPECT_EQ(updates.lines.size(), 1u);
}

TEST_F(ControlButtonEditorTest, DeleteLeavesABlankButtonInItsPlace) {
    // The opener's grid: the editor changes the middle record in place.
    std::vector<std::shared_ptr<ButtonRecord>> row = {
        stored(platform::Value::dictionary({{"text", "A"}, {"action", "a"}})),
        stored(platform::Value::dictionary(
            {{"text", "B"}, {"action", "b"}, {"action_mac", "B"}, {"image", "star.png"}, {"colour", "red"}})),
        stored(platform::Value::dictionary({{"text", "C"}, {"action", "c"}}))};
    // The editor gets the same pointer that the grid holds, so wiping the record changes the grid
    // directly.
    open(row[1]);
    ASSERT_EQ(tap("Trash"), "");
    EXPECT_EQ(ui::panelTexts(*ui::topPanel()), (std::vector<std::string>{"Delete this button?", "Yes", "No"}));
    ASSERT_EQ(ui::tapPanelButton(*window, "No"), "");
    world.drain();
    EXPECT_EQ(top(), editor);
    EXPECT_EQ(row[1]->text, "B");
    EXPECT_TRUE(updates.lines.empty());

    ASSERT_EQ(tap("Trash"), "");
    ASSERT_EQ(ui::tapPanelButton(*window, "Yes"), "");
    world.drain();
    EXPECT_EQ(top(), root);
    EXPECT_EQ(*row[1], ButtonRecord{});
    // Every key went, those no screen knows too: a blank button is written.
    EXPECT_EQ(buttonRecordToValue(*row[1]).description(), R"({action = ""; image = ""; text = ""})");
    // The log was not cleared after "No", so this single line covers both answers and the closing
    // of the screen after "Yes".
    EXPECT_EQ(updates.lines.size(), 1u);
    EXPECT_EQ(row[0]->text, "A");
    EXPECT_EQ(row[2]->text, "C");
}

TEST_F(ControlButtonEditorTest, AnotherEditorsPickerChoiceIsNotTaken) {
    auto record = stored(platform::Value::dictionary({{"text", "Next"}, {"action", "[RIGHT]"}}));
    open(record);
    // This editor has opened no picker and the post names no sender, so the path must not reach
    // its record.
    platform::NotificationCenter::defaultCenter().postNotificationName(
        kIconSelectedNotification, {}, platform::Value::dictionary({{"iconPath", "star.png"}}));
    EXPECT_EQ(record->image, "");
    EXPECT_TRUE(updates.lines.empty());
}

}  // namespace
}  // namespace zr::testing
