// The control pad editor on the "Presentation" profile (which holds the pad "Keys" and the
// overlay "Slides"): the pads it creates, the names and numbers it refuses without touching a
// file, renaming, the icon picker in between, and what the sync engine is told.
#include <gtest/gtest.h>

#include "profiles/ControlPadDetailViewController.h"
#include "profiles/EditorsTestSupport.h"
#include "profiles/IconPickerViewController.h"
#include "screens/ScreenPresentation.h"
#include "screens/TabEditorPresentation.h"

namespace zr::testing {
namespace {

namespace fs = std::filesystem;
using PadEditor = ControlPadDetailViewController;

// Drives the pad editor through its two faces: a null record creates a pad from a name and
// numbers, while a tab record is renamed or given another icon. After typing and leaving, the
// tests compare the pad files in the profile folder, the posted tab notifications, the sync
// reporter's log and the alerts. Files and logs outlive a single case, so cases that write clean
// up after themselves and logs are cleared where a count matters. open() has to come before
// fill(), which types into the editor opened last.
class ControlPadEditorTest : public EditorsTest {
public:
    // A null record gives the face titled "Create", a record the one titled "Edit". The profile
    // can be chosen so that a test can name one that has no folder and make the write fail.
    std::shared_ptr<PadEditor> open(std::shared_ptr<ButtonRecord> record, const std::string& profile = kProfile) {
        auto screen = screenNamed("ControlPadDetailViewController");
        auto presentation = presentationOf<TabEditorPresentation>(screen);
        presentation->setCurrentProfile(profile);
        presentation->setButton(record);
        editor = std::dynamic_pointer_cast<PadEditor>(screen);
        push(editor);
        return editor;
    }
    /// Types into the create face's fields (name, rows, columns, bottom columns); "" leaves one alone.
    void fill(const std::string& name, const std::string& rows, const std::string& columns, const std::string& bottom) {
        auto& table = *editor->tableView();
        // Index paths are {section, row}: the name stands alone in section 0, rows and columns
        // share section 1, and the bottom columns are in section 2. Only the create face has all
        // of these.
        const std::pair<ui::NSIndexPath, std::string> fields[] = {
            {{0, 0}, name}, {{1, 0}, rows}, {{1, 1}, columns}, {{2, 0}, bottom}};
        for (const auto& [ip, text] : fields) {
            // Because "" is skipped, this helper cannot empty a field; a test that needs that
            // calls typeOver() itself.
            if (text.empty()) continue;
            auto field = fieldAt(table, ip.section, ip.row);
            // A failed ASSERT returns from fill() only, and the calling test carries on.
            ASSERT_TRUE(field);
            EXPECT_TRUE(typeOver(*field, text)) << text;
        }
    }
    // Builds a new record on each call, so a fresh one can serve as the expected value after an
    // editor has worked on another.
    static std::shared_ptr<ButtonRecord> keysTab() {
        return std::make_shared<ButtonRecord>(ButtonRecord{"Keys", "[CONTROLPAD:Keys]", "", "keyboard.png"});
    }
    /// A pad file's rows, as "bigBox 2x4" / "smallBox 3" lines.
    static std::vector<std::string> shape(const fs::path& file) {
        // Each row of the big box adds its own column count, so a pad of 2 rows by 4 columns gives
        // "bigBox 4 4". The small box is a single row and gives one count, such as "smallBox 3". A
        // box that the file lacks gives no line.
        std::vector<std::string> lines;
        const auto pad = controlPadFromValue(read(file));
        if (pad.bigBox) {
            std::string line = "bigBox";
            for (const auto& row : *pad.bigBox) line += " " + std::to_string(row.size());
            lines.push_back(line);
        }
        if (pad.smallBox) lines.push_back("smallBox " + std::to_string(pad.smallBox->size()));
        return lines;
    }

    std::shared_ptr<PadEditor> editor;
    // An added line carries the new tab's record after the name, while an updated line is the bare
    // name.
    NotificationLog posted{{kTrackpadButtonAddedNotification, kTrackpadButtonUpdatedNotification}};
};

TEST_F(ControlPadEditorTest, CreatingWritesThePadThenPostsItsTab) {
    struct Case {
        const char* name;
        const char* rows;
        const char* columns;
        const char* bottom;
        std::vector<std::string> shape;  // empty: no file and no tab
    } const cases[] = {
        {"Grid", "2", "4", "", {"bigBox 4 4"}},
        {"Grid", "2", "4", "0", {"bigBox 4 4"}},
        {"Bottom", "0", "", "3", {"smallBox 3"}},
        {"Both", "1", "10", "2", {"bigBox 10", "smallBox 2"}},
        {"Empty", "", "", "", {}},
        {"", "2", "2", "2", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.rows + "x" + c.columns + "+" + c.bottom);
        posted.lines.clear();
        reporter->log.clear();
        // The null record selects the create face.
        open(nullptr);
        EXPECT_EQ(navigationTitle(*window), "Create");
        fill(c.name, c.rows, c.columns, c.bottom);
        back();
        const fs::path file = profileFile(std::string(c.name) + ".plist");
        if (c.shape.empty()) {
            EXPECT_TRUE(posted.lines.empty());
            EXPECT_TRUE(reporter->log.empty());
            // The case without a name has no pad file to look for.
            if (*c.name) {
                EXPECT_FALSE(fs::exists(file));
            }
            continue;
        }
        EXPECT_EQ(shape(file), c.shape);
        const ControlPadFile pad = controlPadFromValue(read(file));
        // Takes the first button from whichever box the pad has; a pad with only bottom columns
        // has no big box to read.
        const auto& first = pad.bigBox ? pad.bigBox->front().front() : pad.smallBox->front();
        // New buttons are written blank, with three empty keys and no action_mac.
        EXPECT_EQ(buttonRecordToValue(first).description(), R"({action = ""; image = ""; text = ""})");
        // The tab is tied to its pad by name alone: "Grid" becomes the action "[CONTROLPAD:Grid]".
        // The image is empty because no icon was chosen.
        EXPECT_EQ(posted.lines,
                  (std::vector<std::string>{"TrackpadButtonAdded {action = \"[CONTROLPAD:" + std::string(c.name) +
                                            "]\"; image = \"\"; text = \"" + c.name + "\"}"}));
        EXPECT_EQ(reporter->log, (std::vector<std::string>{"queue " + file.string()}));
        // Two cases are called "Grid", and the name of an existing pad is refused, so the first
        // file must be gone before the second case runs.
        fs::remove(file);
    }
}

TEST_F(ControlPadEditorTest, RefusedNamesAndNumbersLeaveEveryFileAsItWas) {
    struct Case {
        const char* name;
        const char* columns;
        const char* alertTitle;
    } const cases[] = {
        {"trackpad", "3", PadEditor::kRefusedNameTitle}, {"macros", "3", PadEditor::kRefusedNameTitle},
        {"gamepad", "3", PadEditor::kRefusedNameTitle},  {"Keys", "3", PadEditor::kRefusedNameTitle},
        {"Slides", "3", PadEditor::kRefusedNameTitle},   {"../escape", "3", PadEditor::kRefusedNameTitle},
        {"a/b", "3", PadEditor::kRefusedNameTitle},      {"back\\slash", "3", PadEditor::kRefusedNameTitle},
        {"x:y", "3", PadEditor::kRefusedNameTitle},      {"[x]", "3", PadEditor::kRefusedNameTitle},
        {".hidden", "3", PadEditor::kRefusedNameTitle},  {"..", "3", PadEditor::kRefusedNameTitle},
        {"Wide", "11", PadEditor::kRefusedNumbersTitle}, {"Wide", "99", PadEditor::kRefusedNumbersTitle},
    };
    // Taken once for all cases, so a file changed by any of them shows up in the comparison.
    const auto before = stamps();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.columns);
        // Only this log is cleared, since each case must raise exactly one alert. The other two
        // must stay empty from the first case to the last.
        services->log.clear();
        open(nullptr);
        // Rows are fixed at 2 and the bottom columns left alone, so a refusal can only come from
        // the name or the columns.
        fill(c.name, "2", c.columns, "");
        back();
        ASSERT_EQ(alerts().size(), 1u);
        // An alert line begins with its title and a "|", so the message text after it is not
        // pinned down here.
        EXPECT_TRUE(alerts()[0].starts_with(std::string(c.alertTitle) + "|")) << alerts()[0];
        EXPECT_TRUE(posted.lines.empty());
        EXPECT_TRUE(reporter->log.empty());
        EXPECT_EQ(stamps(), before);
        // From the profile's folder, "../escape" would land one level up, directly in Apps.
        EXPECT_FALSE(fs::exists(world.documents() / "Apps" / "escape.plist"));
    }
}

// A refused name or number is said while the screen is still open, when the person taps the way
// back (or Return on the last field): nothing is written, everything typed stays, and a good
// name then leaves as usual.
TEST_F(ControlPadEditorTest, ARefusalIsSaidWhileTheScreenStaysWithWhatWasTyped) {
    struct Case {
        const char* what;
        // True opens the edit face on the "Keys" tab, where only a name can be typed and columns
        // is not used.
        bool editing;
        const char* name;
        const char* columns;
        const char* alertTitle;
        bool byReturn;
    } const cases[] = {
        {"a new pad named as the overlay", false, "Slides", "3", PadEditor::kRefusedNameTitle, false},
        {"too many columns", false, "Wide", "11", PadEditor::kRefusedNumbersTitle, false},
        {"a rename onto a reserved stem", true, "trackpad", "", PadEditor::kRefusedNameTitle, false},
        {"a rename onto the overlay, by Return", true, "Slides", "", PadEditor::kRefusedNameTitle, true},
    };
    // Compared again in each case, which is why the end of the loop has to put the folder back as
    // it was.
    const auto before = stamps();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        services->log.clear();
        posted.lines.clear();
        auto record = c.editing ? keysTab() : nullptr;
        open(record);
        if (c.editing)
            EXPECT_TRUE(typeOver(*fieldAt(*editor->tableView(), 0, 0), c.name));
        else
            fill(c.name, "2", c.columns, "");
        // The edit face has the name as its only text field, so Return there is Return on the last
        // field and acts as the way back.
        if (c.byReturn)
            EXPECT_FALSE(fieldAt(*editor->tableView(), 0, 0)->pressReturn());
        else
            ASSERT_EQ(tap("Profile"), "");  // the way back, titled as the screen below
        // Runs any pending transition first; otherwise a screen that was closing could still be on
        // top when checked.
        world.drain();
        EXPECT_EQ(top(), editor) << "the screen closed";
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_TRUE(alerts()[0].starts_with(std::string(c.alertTitle) + "|")) << alerts()[0];
        EXPECT_EQ(fieldAt(*editor->tableView(), 0, 0)->text(), c.name);
        // The edit face has no section 1 to read the columns from.
        if (!c.editing) {
            EXPECT_EQ(fieldAt(*editor->tableView(), 1, 1)->text(), c.columns);
        }
        EXPECT_TRUE(posted.lines.empty());
        EXPECT_EQ(stamps(), before);
        // Mended, the way back leaves.
        EXPECT_TRUE(typeOver(*fieldAt(*editor->tableView(), 0, 0), "Fresh"));
        // For "too many columns" the 11 has to be replaced as well, or the second attempt would be
        // refused too.
        if (!c.editing) {
            EXPECT_TRUE(typeOver(*fieldAt(*editor->tableView(), 1, 1), "3"));
        }
        ASSERT_EQ(tap("Profile"), "");
        world.drain();
        EXPECT_EQ(top(), root);
        EXPECT_TRUE(fs::exists(profileFile("Fresh.plist")));
        // Back as it was for the next case.
        if (c.editing)
            fs::rename(profileFile("Fresh.plist"), profileFile("Keys.plist"));
        else
            fs::remove(profileFile("Fresh.plist"));
    }
}

TEST_F(ControlPadEditorTest, NumberFieldsTakeTwoAsciiDigitsAtMost) {
    open(nullptr);
    auto columns = fieldAt(*editor->tableView(), 1, 1);
    ASSERT_TRUE(columns);
    columns->becomeFirstResponder();
    struct Case {
        const char* key;
        // The keys go into one field in turn: "1" is taken, the next four are refused, "0" makes
        // it "10", and "5" is refused because two digits are already there. The Arabic-Indic digit
        // fails although it is a digit, since only ASCII ones count.
        bool taken;
    } const cases[] = {{"1", true}, {"a", false}, {"-", false}, {"٣", false}, {" ", false}, {"0", true}, {"5", false}};
    for (const auto& c : cases) EXPECT_EQ(columns->typeText(c.key), c.taken) << c.key;
    EXPECT_EQ(columns->text(), "10");
    columns->setSelectedRange({0, 2});
    // "4x" is within the two-character limit, so the letter alone causes the refusal.
    EXPECT_FALSE(columns->replaceRangeWithText({0, 2}, "4x"));  // a paste is refused whole
    EXPECT_TRUE(columns->replaceRangeWithText({0, 2}, "4"));
    EXPECT_EQ(columns->text(), "4");
    // The name takes anything.
    auto name = fieldAt(*editor->tableView(), 0, 0);
    // The colon may be typed here; names with one, such as "x:y", are refused only on leaving.
    EXPECT_TRUE(typeOver(*name, "Pad 2: ok"));
}

TEST_F(ControlPadEditorTest, TheReturnKeyWalksTheFieldsThenLeaves) {
    open(nullptr);
    auto& table = *editor->tableView();
    const ui::NSIndexPath order[] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}};
    EXPECT_TRUE(fieldAt(table, 0, 0)->isFirstResponder());  // the keyboard shows at once
    // Stops one short of the end, because the body looks at the following field; the last one is
    // checked after the loop.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        auto field = fieldAt(table, order[i].section, order[i].row);
        EXPECT_EQ(field->returnKeyType(), ui::UIReturnKeyType::Next);
        field->becomeFirstResponder();
        EXPECT_FALSE(field->pressReturn());
        EXPECT_TRUE(fieldAt(table, order[i + 1].section, order[i + 1].row)->isFirstResponder());
    }
    auto last = fieldAt(table, 2, 0);
    EXPECT_EQ(last->returnKeyType(), ui::UIReturnKeyType::Done);
    // Nothing was typed, so there is nothing to create or refuse and the screen closes.
    last->pressReturn();
    world.drain();
    EXPECT_EQ(top(), root);
}

TEST_F(ControlPadEditorTest, RenamingMovesThePadFileAndTellsTheSyncEngineBothNames) {
    auto record = keysTab();
    // Read before the rename, so that the moved file can be shown to hold the same bytes.
    const auto keysBytes = stamps().at("Keys.plist").first;
    open(record);
    EXPECT_EQ(navigationTitle(*window), "Edit");
    // Only the name and icon can be edited; the sections with the pad's size belong to the create
    // face.
    EXPECT_EQ(editor->numberOfSectionsInTableView(*editor->tableView()), 1);
    EXPECT_TRUE(typeOver(*fieldAt(*editor->tableView(), 0, 0), "Typing"));
    back();
    EXPECT_FALSE(fs::exists(profileFile("Keys.plist")));
    EXPECT_EQ(stamps().at("Typing.plist").first, keysBytes);
    EXPECT_EQ(record->text, "Typing");
    EXPECT_EQ(record->action, "[CONTROLPAD:Typing]");
    EXPECT_EQ(record->image, "keyboard.png");
    // Both paths are queued, the new file first and then the old one that no longer exists.
    EXPECT_EQ(reporter->log, (std::vector<std::string>{"queue " + profileFile("Typing.plist").string(),
                                                       "queue " + profileFile("Keys.plist").string()}));
    EXPECT_EQ(posted.lines, (std::vector<std::string>{"TrackpadButtonUpdated"}));
}

TEST_F(ControlPadEditorTest, ARenameThatCannotBeKeepsTheRecordAndTheFiles) {
    struct Case {
        const char* name;
        const char* newName;
        // An impossible name raises an alert, while an emptied or unchanged one just keeps the old
        // name.
        bool alert;
    } const cases[] = {
        {"the overlay's name", "Slides", true}, {"a reserved stem", "trackpad", true}, {"a path", "../Keys2", true},
        {"an emptied name", "", false},         {"the same name", "Keys", false},
    };
    const auto before = stamps();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services->log.clear();
        posted.lines.clear();
        auto record = keysTab();
        open(record);
        EXPECT_TRUE(typeOver(*fieldAt(*editor->tableView(), 0, 0), c.newName));
        back();
        EXPECT_EQ(alerts().size(), c.alert ? 1u : 0u);
        // keysTab() supplies an untouched copy, so text, action and image must all be as they were
        // at the start.
        EXPECT_EQ(*record, *keysTab());
        EXPECT_EQ(stamps(), before);
        EXPECT_TRUE(reporter->log.empty());
        // The profile editor still saves and redraws.
        EXPECT_EQ(posted.lines, (std::vector<std::string>{"TrackpadButtonUpdated"}));
    }
}

TEST_F(ControlPadEditorTest, ARecordWithoutAPadFileTakesTheNewNameAlone) {
    // This tab points to a pad that has no file in the profile.
    auto record = std::make_shared<ButtonRecord>(ButtonRecord{"Lost", "[CONTROLPAD:Lost]", "", ""});
    open(record);
    EXPECT_TRUE(typeOver(*fieldAt(*editor->tableView(), 0, 0), "Found"));
    back();
    EXPECT_EQ(record->action, "[CONTROLPAD:Found]");
    // Renaming moves a file but does not create one, so with nothing moved there is nothing to
    // queue for sync either.
    EXPECT_FALSE(fs::exists(profileFile("Found.plist")));
    EXPECT_TRUE(reporter->log.empty());
}

TEST_F(ControlPadEditorTest, APickerRoundTripKeepsTheTypedValuesAndCommitsNothing) {
    open(nullptr);
    fill("Media", "2", "3", "");
    ASSERT_EQ(tap("Icon"), "");
    world.drain();
    auto picker = std::dynamic_pointer_cast<IconPickerViewController>(top());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->iconFolder(), "TabIcons");
    EXPECT_EQ(picker->currentProfile(), kProfile);
    // The picker covers the editor without dismissing it, so the pad must not be created yet: no
    // tab is posted and no file exists.
    EXPECT_FALSE(editor->viewBeingDismissed());
    EXPECT_TRUE(posted.lines.empty());
    EXPECT_FALSE(fs::exists(profileFile("Media.plist")));

    ASSERT_EQ(tap("Apple.png"), "");
    world.drain();
    EXPECT_EQ(top(), editor);
    EXPECT_EQ(navigationTitle(*window), "Create");
    // The chosen icon waits among the editor's field values, next to the typed ones, until the
    // screen is left.
    EXPECT_EQ(editor->fields().at("icon"), "Apple.png");
    EXPECT_EQ(fieldAt(*editor->tableView(), 0, 0)->text(), "Media");
    EXPECT_EQ(fieldAt(*editor->tableView(), 1, 1)->text(), "3");
    EXPECT_TRUE(ui::findRow(*window, "Apple.png")) << describeVisibleTexts(*window);
    EXPECT_TRUE(posted.lines.empty());

    back();
    EXPECT_EQ(posted.lines,
              (std::vector<std::string>{
                  R"(TrackpadButtonAdded {action = "[CONTROLPAD:Media]"; image = "Apple.png"; text = "Media"})"}));
    // Two rows of three columns, as typed before the trip to the picker.
    EXPECT_EQ(shape(profileFile("Media.plist")), (std::vector<std::string>{"bigBox 3 3"}));
}

TEST_F(ControlPadEditorTest, EditingOnlyTheIconRenamesNothing) {
    auto record = keysTab();
    const auto before = stamps();
    open(record);
    ASSERT_EQ(tap("Icon"), "");
    world.drain();
    ASSERT_EQ(tap("zoom.png"), "");
    world.drain();
    back();
    EXPECT_EQ(record->image, "zoom.png");
    EXPECT_EQ(record->action, "[CONTROLPAD:Keys]");
    // The name did not change, so the pad file is not moved or rewritten.
    EXPECT_EQ(stamps(), before);
    EXPECT_EQ(posted.lines, (std::vector<std::string>{"TrackpadButtonUpdated"}));
}

// A pad whose file cannot be written is said when the way back is tapped, while the screen
// stays open with what was typed; no tab is posted for it, then or later.
TEST_F(ControlPadEditorTest, AFailedWriteKeepsTheScreenWithWhatWasTypedAndPostsNoTab) {
    open(nullptr, "Nobody");  // a profile without its folder
    fill("Grid", "1", "2", "");
    ASSERT_EQ(tap("Profile"), "");  // the way back, titled as the screen below
    world.drain();
    EXPECT_EQ(top(), editor) << "the screen closed";
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_TRUE(alerts()[0].starts_with(std::string(PadEditor::kWriteFailedTitle) + "|")) << alerts()[0];
    EXPECT_EQ(fieldAt(*editor->tableView(), 0, 0)->text(), "Grid");
    EXPECT_EQ(fieldAt(*editor->tableView(), 1, 1)->text(), "2");
    EXPECT_TRUE(posted.lines.empty());
    // Leaving for good after the failure must not post the tab late.
    back();
    EXPECT_TRUE(posted.lines.empty());
    // The failed write must not have made the missing profile folder either.
    EXPECT_FALSE(fs::exists(world.documents() / "Apps" / "Nobody"));
}

}  // namespace
}  // namespace zr::testing
