// The typing history: keyboard_history.plist, the filter, picking, deleting and clearing, and
// the file across background, foreground and termination.
#include "KeyboardTestSupport.h"
#include "common/TableRows.h"

namespace zr::testing {
namespace {

// Checks the list of typed lines in three places: the controller's memory, the table that filters
// it, and the property list file. Tests usually write the file first, because the screen loads it
// when raised, then type or pick lines and compare memory, table rows and file. Return changes
// memory; the file follows only at a save, which dismissing the screen, entering the background or
// saveHistory() brings about. Section 0 of the table holds the entries and section 1 the clear
// row.
class HistoryTest : public KeyboardTest {
protected:
    void writeHistoryFile(const std::vector<std::string>& lines) {
        std::vector<platform::Value> items(lines.begin(), lines.end());
        ASSERT_TRUE(platform::writePropertyListFile(platform::Value::array(std::move(items)), historyFile()));
    }
    // A missing or unreadable file and one that is not an array all give an empty result, so an
    // empty list here does not prove that an empty array was saved.
    Lines fileLines() {
        Lines out;
        auto v = platform::readPropertyListFile(historyFile());
        if (v && v->isArray())
            for (const auto& s : *v->asArray()) out.push_back(s.stringValue());
        return out;
    }
    // Return is what puts the line into the history; typed text alone does not enter it.
    void typeLine(const std::string& text) {
        field->typeText(text);
        field->pressReturn();
    }
};

TEST_F(HistoryTest, AtMostOneHundredDistinctLinesNewestFirst) {
    show();
    for (int i = 1; i <= 101; ++i) typeLine("line " + std::to_string(i));
    EXPECT_EQ(keyboard->keyboardHistory().size(), 100u);
    EXPECT_EQ(keyboard->keyboardHistory().front(), "line 101");
    EXPECT_EQ(keyboard->keyboardHistory().back(), "line 2") << "the oldest went";
    typeLine("line 50");
    EXPECT_EQ(keyboard->keyboardHistory().front(), "line 50");
    EXPECT_EQ(keyboard->keyboardHistory().size(), 100u) << "moved, not repeated";
    // Dismissing the screen saves, so the order in memory can be compared with the file.
    keyboard->dismiss();
    const auto saved = fileLines();
    EXPECT_EQ(saved.size(), 100u);
    EXPECT_EQ(saved.front(), "line 50");
}

TEST_F(HistoryTest, FilterPickAndTable) {
    writeHistoryFile({"hello", "Help me", "shell"});
    show();
    advance(1);
    EXPECT_EQ(rowTexts(*keyboard->outlets().tableView, 0), (Lines{"hello", "Help me", "shell"}));
    EXPECT_EQ(rowTexts(*keyboard->outlets().tableView, 1), (Lines{"Clear History..."}));
    // Matching ignores case and looks only at the start of an entry: "HE" finds "hello" and "Help
    // me", but not "shell", which has the letters inside.
    field->typeText("HE");
    EXPECT_EQ(rowTexts(*keyboard->outlets().tableView, 0), (Lines{"hello", "Help me"}));
    EXPECT_EQ(rowTexts(*keyboard->outlets().tableView, 1), Lines{}) << "no clear row while filtering";
    field->typeText("llo world");
    EXPECT_EQ(rowTexts(*keyboard->outlets().tableView, 0), Lines{})
        << "an entry shorter than the typed text does not match";
    // The text is set directly instead of typed, so updateTextField() is called to bring the
    // filter and the sent text in step with it before the pick.
    field->setText(" he");
    keyboard->updateTextField();
    sent();

    // Picking types what is missing, keeping the typed case, then Return 0.2 s later.
    ASSERT_TRUE(keyboard->outlets().tableView->tapRowAtIndexPath({0, 0}));
    // "he" is already on the computer, so picking "hello" sends just l, l and o.
    EXPECT_EQ(sent(), (Lines{"chars l", "chars l", "chars o"}));
    advance(0.2);
    EXPECT_EQ(sent(), (Lines{"key RETURN"}));
    EXPECT_EQ(keyboard->keyboardHistory().front(), "hello");
    EXPECT_EQ(field->text(), " ");
}

TEST_F(HistoryTest, APickEndsItsLineOnlyWhileTheScreenShows) {
    writeHistoryFile({"hello"});
    show();
    field->typeText("he");
    sent();
    // The pick types the rest at once but leaves its Return waiting for 0.2 s; popping the screen
    // inside that time must cancel it.
    ASSERT_TRUE(keyboard->outlets().tableView->tapRowAtIndexPath({0, 0}));
    EXPECT_EQ(sent(), (Lines{"chars l", "chars l", "chars o"}));
    nav->popViewControllerAnimated(false);
    advance(1);
    EXPECT_EQ(sent(), Lines{}) << "no Return reaches the computer after the screen has gone";

    // A Return of the user's own before the pick's: the line ends once.
    show();
    field->typeText("he");
    ASSERT_TRUE(keyboard->outlets().tableView->tapRowAtIndexPath({0, 0}));
    sent();
    field->pressReturn();
    // Well past the 0.2 s of the pick, so a second Return still pending would show up here.
    advance(1);
    EXPECT_EQ(sent(), (Lines{"key RETURN"}));
}

TEST_F(HistoryTest, PickingTypesWholeCharacters) {
    // The four bytes are one emoji in UTF-8. With "hi" typed, the rest has to be cut at a
    // character boundary and sent as two characters, the emoji whole and then x.
    writeHistoryFile({"hi\xF0\x9F\x98\x80x"});
    show();
    field->typeText("hi");
    sent();
    ASSERT_TRUE(keyboard->outlets().tableView->tapRowAtIndexPath({0, 0}));
    EXPECT_EQ(sent(), (Lines{"chars \xF0\x9F\x98\x80", "chars x"}));
    advance(0.2);
    EXPECT_EQ(sent(), (Lines{"key RETURN"})) << "nothing typed twice";
}

TEST_F(HistoryTest, DeletingAndClearing) {
    writeHistoryFile({"only"});
    show();
    auto table = keyboard->outlets().tableView;
    ASSERT_TRUE(table->swipeToDeleteRowAtIndexPath({0, 0}));
    // The table records any mismatch between the rows it was told to remove and the rows its data
    // source reports. Removing the last entry also removes the clear row in the other section, so
    // both changes have to agree.
    EXPECT_TRUE(table->inconsistencies().empty());
    EXPECT_EQ(rowTexts(*keyboard->outlets().tableView, 0), Lines{});
    EXPECT_EQ(rowTexts(*keyboard->outlets().tableView, 1), Lines{}) << "the clear row goes with the last entry";

    typeLine("a");
    typeLine("b");
    advance(0.1);
    // Section 1, row 0 is the clear row; it is back because two lines were typed. The tap only
    // opens the sheet, and the lines go after "Yes".
    ASSERT_TRUE(table->tapRowAtIndexPath({1, 0}));
    auto sheet = keyboard->clearHistorySheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Clear the keyboard history?");
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Yes");
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "No");
    ASSERT_TRUE(sheet->tapButtonAtIndex(0));
    EXPECT_FALSE(keyboard->clearHistorySheet());
    advance(0.1);
    EXPECT_EQ(rowTexts(*keyboard->outlets().tableView, 0), Lines{}) << "the table empties";
    EXPECT_EQ(fileLines(), (Lines{"only"})) << "the file changes at the next save";
    // The earlier swipe and the clearing changed memory alone. This save writes the empty list
    // over "only".
    keyboard->dismiss();
    EXPECT_EQ(fileLines(), Lines{});
}

TEST_F(HistoryTest, FileSurvivesBackgroundTerminateAndReloads) {
    writeHistoryFile({"kept", "kept", "also kept"});
    show();
    EXPECT_EQ(keyboard->keyboardHistory(), (Lines{"kept", "also kept"})) << "a repeated line loads once";
    auto& app = ui::UIApplication::sharedApplication();
    app.simulateEnterBackground();
    EXPECT_EQ(fileLines(), (Lines{"kept", "also kept"}));
    // Termination while in the background (the delegate saves): the file keeps the lines.
    keyboard->saveHistory();
    EXPECT_EQ(fileLines(), (Lines{"kept", "also kept"}));
    app.simulateEnterForeground();
    app.simulateEnterBackground();
    app.simulateEnterForeground();
    // Two trips through background and foreground load the file again; adding to memory instead of
    // replacing it would repeat the lines.
    EXPECT_EQ(keyboard->keyboardHistory(), (Lines{"kept", "also kept"})) << "loading replaces memory";

    // A memory warning drops the lines; nothing may then write the emptied list.
    nav->popViewControllerAnimated(false);
    app.simulateMemoryWarning();
    keyboard->saveHistory();
    EXPECT_EQ(fileLines(), (Lines{"kept", "also kept"}));
}

TEST_F(HistoryTest, AFailedSaveKeepsTheLinesThroughTheForeground) {
    writeHistoryFile({"old"});
    show();
    typeLine("new");
    // The save at the background fails: a folder has taken the file's place.
    std::filesystem::remove(historyFile());
    // The folder is given a child so that it is not empty: a file cannot be moved over a non-empty
    // folder, so the save has to fail.
    std::filesystem::create_directories(historyFile() / "in the way");
    auto& app = ui::UIApplication::sharedApplication();
    app.simulateEnterBackground();
    EXPECT_EQ(keyboard->keyboardHistory(), (Lines{"new", "old"})) << "memory keeps what the file lacks";
    app.simulateEnterForeground();
    EXPECT_EQ(keyboard->keyboardHistory(), (Lines{"new", "old"})) << "the file is not read over memory";
    std::filesystem::remove_all(historyFile());
    // With the folder gone, saving again writes the lines that memory kept through the failed
    // attempt.
    keyboard->saveHistory();
    EXPECT_EQ(fileLines(), (Lines{"new", "old"}));
}

TEST_F(HistoryTest, MalformedFilesAreEmptyHistories) {
    const std::pair<const char*, std::string> files[] = {
        {"not a property list", "garbage \x01\x02"},
        {"a dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"},
        {"non-strings skipped",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>3</integer><string>x</string></array></plist>"},
    };
    for (const auto& [name, content] : files) {
        ASSERT_TRUE(platform::writeFileAtomically(historyFile(), content));
        // Dropping the controller makes show() create a new one, so the list comes from this row's
        // file and not from the previous row's memory.
        keyboard.reset();
        show();
        // The expected list is chosen by the row's name, so renaming that row changes what is
        // checked. In it the integer 3 is skipped and "x" is kept; the other two files load as
        // empty lists.
        const Lines expected = std::string(name) == "non-strings skipped" ? Lines{"x"} : Lines{};
        EXPECT_EQ(keyboard->keyboardHistory(), expected) << name;
        nav->popViewControllerAnimated(false);
    }
}

}  // namespace
}  // namespace zr::testing
