// The macro lists' files as a person meets them: a long list is listed and written back whole,
// a list that cannot be read is said once per file in a launch, and a change that cannot be
// saved over such a file is said at once while it stays on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MacroScreensFixture.h"
#include "core/ProfileFolder.h"
#include "screens/UnreadableFileAlert.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

namespace fs = std::filesystem;

class MacroListFilesTest : public MacroScreenTest {
public:
    static std::string title(int n) { return "Macro " + std::to_string(n); }
    /// A list of `count` macros, "Macro 1" .. "Macro <count>".
    void writeNumbered(const fs::path& file, int count) {
        std::vector<platform::Value> records;
        for (int n = 1; n <= count; ++n) records.push_back(record(title(n), "[F" + std::to_string(n % 12 + 1) + "]"));
        writeList(file, std::move(records));
    }
    static std::vector<std::string> numbered(int count) {
        std::vector<std::string> titles;
        for (int n = 1; n <= count; ++n) titles.push_back(title(n));
        return titles;
    }
    /// The alerts said so far with this title.
    std::size_t alerts(const std::string& titleText) const {
        return static_cast<std::size_t>(
            std::count_if(services->log.begin(), services->log.end(), [&](const std::string& line) {
                return line.rfind("showAlertWithMessage " + titleText + "|", 0) == 0;
            }));
    }
    /// Adds a macro through the editor, as a person does from the list's last row.
    void addThroughTheEditor(const std::string& titleText, const std::string& action) {
        ASSERT_EQ(tap(list->showGlobalMacros() ? "Add Global Macro..." : "Add App Macro..."), "");
        auto created = editor();
        ASSERT_TRUE(created);
        created->titleText()->typeText(titleText);
        created->macroText()->becomeFirstResponder();
        created->macroText()->typeText(action);
        nav->popViewControllerAnimated(false);
    }
    static std::string bytes(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    /// Every name the unreadable list could be kept under, taken.
    void takeEveryKeptName(const fs::path& file) {
        for (int n = 0; n < ProfileFolder::kMaxUnreadableKept; ++n) {
            const fs::path kept = ProfileFolder::unreadableKeptPath(file);
            ASSERT_FALSE(kept.empty());
            std::ofstream(kept) << "kept " << n;
        }
        ASSERT_TRUE(ProfileFolder::unreadableKeptPath(file).empty());
    }
};

// Lists past the count a reader once kept (256), up to the largest a person keeps: every macro
// is listed, and a reorder writes every one back, in the new order.
TEST_F(MacroListFilesTest, EveryMacroOfALongListIsListedAndWrittenBackWhole) {
    for (int count : {257, 301, 2000}) {
        SCOPED_TRACE(std::to_string(count) + " macros");
        writeNumbered(profileFile(kProfile), count);
        openList();
        const auto shown = rows();
        ASSERT_EQ(shown.size(), static_cast<std::size_t>(count) + 1);
        EXPECT_EQ(shown[static_cast<std::size_t>(count) - 1], title(count) + " | [F" + std::to_string(count % 12 + 1) + "]");
        list->startEditing();
        ASSERT_TRUE(list->tableView()->dragRowFromIndexPathToIndexPath({0, 0}, {0, 1}));
        auto expected = numbered(count);
        std::swap(expected[0], expected[1]);
        EXPECT_EQ(fileTitles(profileFile(kProfile)), expected);
        closeList();
        EXPECT_EQ(fileTitles(profileFile(kProfile)), expected);
        openList();
        EXPECT_EQ(rows().size(), static_cast<std::size_t>(count) + 1);
        closeList();
        EXPECT_EQ(alerts(kUnreadableFileTitle), 0u);
    }
}

// Beside them, a list past what any property list may hold (more values than the reader builds):
// it cannot be read whole, so it is said and shown empty, and a macro added then goes into a new
// file while the old one is kept, every byte of it, not cut to what could be read.
TEST_F(MacroListFilesTest, AListPastWhatAFileMayHoldIsSaidAndKeptWhole) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>";
    for (std::uint64_t i = 0; i <= platform::kPropertyListMaxValues; ++i) xml += "<dict/>";
    xml += "</array></plist>\n";
    std::ofstream(profileFile(kProfile), std::ios::binary) << xml;
    openList();
    EXPECT_EQ(alerts(kUnreadableFileTitle), 1u);
    EXPECT_FALSE(list->showGlobalMacros()) << "stays on the list it was told about";
    EXPECT_EQ(rows(), std::vector<std::string>{"Add App Macro..."});
    addThroughTheEditor("Farewell", "[F9]");
    EXPECT_EQ(fileTitles(profileFile(kProfile)), std::vector<std::string>{"Farewell"});
    EXPECT_EQ(bytes(profileFolder(kProfile) / "macros (unreadable).plist"), xml);
}

// The alert is said once per file in a launch: not again when the list opens again or switches
// back to it, but again for another unreadable file put in its place.
TEST_F(MacroListFilesTest, AnUnreadableListIsSaidOncePerFile) {
    std::ofstream(profileFile(kProfile)) << "<plist><array><dict>cut off";
    openList();
    EXPECT_EQ(alerts(kUnreadableFileTitle), 1u);
    ASSERT_EQ(tap("Global"), "");
    ASSERT_EQ(tap("App"), "");
    closeList();
    openList();
    closeList();
    EXPECT_EQ(alerts(kUnreadableFileTitle), 1u);
    std::ofstream(profileFile(kProfile)) << "another file, no list at all";
    openList();
    EXPECT_EQ(alerts(kUnreadableFileTitle), 2u);
    closeList();
}

// Every name to keep an unreadable list under is taken (an upload peer may take them all): the
// opening alert says changes cannot be saved; a change made anyway stays on screen and is said
// at once, once, and the file is left as it was; once a name is free again, the next save keeps
// the file aside and writes the change.
TEST_F(MacroListFilesTest, AChangeThatCannotBeSavedIsSaidAtOnceAndStaysOnScreen) {
    const std::string damaged = "<plist><array><dict>cut off";
    std::ofstream(profileFile(kProfile)) << damaged;
    takeEveryKeptName(profileFile(kProfile));
    openList();
    ASSERT_EQ(alerts(kUnreadableFileTitle), 1u);
    EXPECT_NE(services->log.back().find("cannot be saved until it is moved away"), std::string::npos)
        << services->log.back();
    addThroughTheEditor("Farewell", "[F9]");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Farewell | [F9]", "Add App Macro..."}));
    EXPECT_EQ(bytes(profileFile(kProfile)), damaged);
    ASSERT_EQ(alerts(kChangeNotSavedTitle), 1u);
    EXPECT_NE(services->log.back().find("\"macros (unreadable 100).plist\", is taken"), std::string::npos)
        << services->log.back();
    // Saved again on every appearance and in the background: the same change is not said again.
    nav->pushViewControllerAnimated(std::make_shared<ui::UIViewController>(), false);
    nav->popViewControllerAnimated(false);
    ui::UIApplication::sharedApplication().simulateEnterBackground();
    ui::UIApplication::sharedApplication().simulateEnterForeground();
    EXPECT_EQ(alerts(kChangeNotSavedTitle), 1u);
    // Another change is.
    addThroughTheEditor("Goodbye", "[F10]");
    EXPECT_EQ(alerts(kChangeNotSavedTitle), 2u);
    EXPECT_EQ(rows().size(), 3u);
    // A name freed: the next save keeps the file and writes both changes.
    fs::remove(profileFolder(kProfile) / "macros (unreadable 7).plist");
    ui::UIApplication::sharedApplication().simulateEnterBackground();
    ui::UIApplication::sharedApplication().simulateEnterForeground();
    EXPECT_EQ(fileTitles(profileFile(kProfile)), (std::vector<std::string>{"Farewell", "Goodbye"}));
    EXPECT_EQ(bytes(profileFolder(kProfile) / "macros (unreadable 7).plist"), damaged);
    EXPECT_EQ(alerts(kChangeNotSavedTitle), 2u);
}

// A list at the most macros a file can hold (87 381 of three values each, the list itself one
// more: 2^18 values) opens whole. One macro added is refused in words, once: the list holds the
// most a file can; the macro stays on screen and the file is left as it was, nothing kept
// aside. Deleting the new macro writes nothing; deleting an old one writes the list.
TEST_F(MacroListFilesTest, AListAtTheMostAFileHoldsSaysWhyOneMoreIsNotSaved) {
    constexpr long kMost = static_cast<long>((platform::kPropertyListMaxValues - 1) / 3);
    const fs::path file = profileFile(kProfile);
    writeNumbered(file, static_cast<int>(kMost));
    // Its bytes, read whole at once (a list of megabytes).
    auto contents = [&] {
        auto read = platform::readFile(file);
        return read.ok() ? *read : platform::Data{};
    };
    const platform::Data before = contents();
    openList();
    auto table = list->tableView();
    // What a row shows; the finder's walk of every row is left to the lists of thousands above.
    auto row = [&](long r) {
        table->scrollToRowAtIndexPathAtScrollPositionAnimated({0, r}, ui::UITableViewScrollPosition::Bottom, false);
        window->layoutIfNeeded();
        auto cell = table->cellForRowAtIndexPath({0, r});
        return cell ? ui::textsInView(*cell) : std::vector<std::string>{};
    };
    ASSERT_EQ(table->numberOfRowsInSection(0), kMost + 1);
    EXPECT_EQ(row(kMost - 1), (std::vector<std::string>{title(static_cast<int>(kMost)), "[F" + std::to_string(kMost % 12 + 1) + "]"}));
    EXPECT_EQ(alerts(kUnreadableFileTitle), 0u);

    (void)row(kMost);  // the list scrolled to its end, where a person adds a macro
    addThroughTheEditor("Farewell", "[F9]");
    ASSERT_EQ(alerts(kChangeNotSavedTitle), 1u);
    EXPECT_NE(services->log.back().find("The list holds the most macros a file can"), std::string::npos)
        << services->log.back();
    EXPECT_NE(services->log.back().find("262147 values"), std::string::npos) << services->log.back();
    ASSERT_EQ(table->numberOfRowsInSection(0), kMost + 2);
    EXPECT_EQ(row(kMost), (std::vector<std::string>{"Farewell", "[F9]"}));
    EXPECT_TRUE(contents() == before);
    EXPECT_FALSE(fs::exists(profileFolder(kProfile) / "macros (unreadable).plist"));
    // Saved again at each appearance and in the background: said once.
    nav->pushViewControllerAnimated(std::make_shared<ui::UIViewController>(), false);
    nav->popViewControllerAnimated(false);
    ui::UIApplication::sharedApplication().simulateEnterBackground();
    ui::UIApplication::sharedApplication().simulateEnterForeground();
    EXPECT_EQ(alerts(kChangeNotSavedTitle), 1u);
    EXPECT_TRUE(contents() == before);

    // Deleting the new macro leaves nothing to write; deleting an old one writes the list.
    list->startEditing();
    ASSERT_TRUE(table->tapEditingControlAtIndexPath({0, kMost}));
    EXPECT_TRUE(contents() == before);
    ASSERT_TRUE(table->tapEditingControlAtIndexPath({0, 0}));
    const auto titles = fileTitles(file);
    ASSERT_EQ(titles.size(), static_cast<std::size_t>(kMost) - 1);
    EXPECT_EQ(titles.front(), title(2));
    EXPECT_EQ(alerts(kChangeNotSavedTitle), 1u);
    EXPECT_EQ(alerts(kUnreadableFileTitle), 0u);
}

}  // namespace
}  // namespace zr::testing
