// The profile editor's screen: the footer it builds from "trackpad.plist", the two savers, and
// the pad switching of its preview, on the virtual clock over the bundle's default profiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ProfileEditorFixture.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"

namespace zr::testing {
namespace {

using platform::Value;

// --- footer ---

TEST_F(ProfileEditorTest, FooterPlacesAtMostFiveTabsCentredInTheBar) {
    // records is how many tabs the file holds and shown how many buttons the footer makes of them;
    // firstX and width describe the slots those buttons stand in.
    struct Row {
        int records;
        double firstX, width;
        std::size_t shown;
    };
    // The slots are sized for every record in the file, even those that get no button. The widths
    // agree with 310 divided by the count, rounded down and capped at 80, and the strip is centred
    // in 320 points: four tabs give 77 each, 308 together, so the first starts at 6. Seven records
    // give 44 each and also start at 6, but only five buttons are made.
    const Row rows[] = {{1, 120, 80, 1}, {3, 40, 80, 3}, {4, 6, 77, 4}, {5, 5, 62, 5}, {7, 6, 44, 5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.records);
        std::vector<Value> records;
        for (int i = 1; i <= row.records; ++i) records.push_back(editorTab("T" + std::to_string(i), "[F1]"));
        const std::string name = "Tabs" + std::to_string(row.records);
        writeProfile(name, records);
        open(name);
        auto made = tabs();
        ASSERT_EQ(made.size(), row.shown);
        // The actions stop at the same limit as the buttons, so a tab's position finds its action
        // in both lists.
        EXPECT_EQ(editor->tabBarActions().size(), row.shown);
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i]->frame().origin.x, row.firstX + row.width * static_cast<double>(i));
            EXPECT_EQ(made[i]->frame().size.width, row.width);
        }
        // The footer starts two points below the 364 points of the trackpad area.
        EXPECT_EQ(editor->footerView()->frame(), ui::CGRectMake(0, 366, 320, 96));
        EXPECT_EQ(editor->trackpadView()->frame().size.height, 364);
        world.nav->popViewControllerAnimated(false);
        world.drain();
    }
}

TEST_F(ProfileEditorTest, PadAndOverlayNeighboursJoinAsSegmentsAndShortcutsHaveNone) {
    writeProfile("Segments", {editorTab("A", "[OVERLAY:A]"), editorTab("B", "[CONTROLPAD:B]"),
                              editorTab("C", "[OVERLAY:C]"), editorTab("D", "[F1]"), editorTab("E", "[CONTROLPAD:E]")});
    open("Segments");
    auto made = tabs();
    ASSERT_EQ(made.size(), 5u);
    // Left segment at its slot, middle and right widened one point to the left over the seam.
    EXPECT_EQ(made[0]->frame(), ui::CGRectMake(5, 2, 62, 44));
    // Five slots of 62 start at 5, so B's slot is at 67. One point more on the left makes it 66
    // with width 63; C likewise goes from 129 to 128.
    EXPECT_EQ(made[1]->frame(), ui::CGRectMake(66, 2, 63, 44));
    EXPECT_EQ(made[2]->frame(), ui::CGRectMake(128, 2, 63, 44));
    // A shortcut keeps its plain slot, 5 + 3 * 62 = 191, although a segment stands on either side
    // of it.
    EXPECT_EQ(made[3]->frame(), ui::CGRectMake(191, 2, 62, 44));
    // E has only a shortcut beside it and still gets a background image, so the image depends on
    // the tab's kind and not on having a neighbour to join.
    for (int i : {0, 1, 2, 4}) EXPECT_TRUE(made[i]->backgroundImageForState(ui::UIControlStateNormal)) << i;
    EXPECT_FALSE(made[3]->backgroundImageForState(ui::UIControlStateNormal));
}

TEST_F(ProfileEditorTest, AProfileWithoutTabsOffersToAddOne) {
    writeProfile("Empty", {});
    // The folder stays while its tab file goes, so the editor meets a missing file here and not an
    // empty list.
    std::filesystem::remove(folder("Empty") / "trackpad.plist");
    open("Empty");
    EXPECT_TRUE(tabs().empty());
    EXPECT_TRUE(ui::findText(*world.window, "Tap here to add a button"));
    // Saving such a profile writes a file with at least its (empty) tabs.
    editor->dismiss();
    // A missing key would read as null, so isArray() tells an empty list that was written from one
    // left out.
    EXPECT_TRUE(readPlist(folder("Empty") / "trackpad.plist")["buttons"].isArray());
}

TEST_F(ProfileEditorTest, TheInitialTabOpensAtOnce) {
    // The third argument becomes the file's "bigBox", the upper pad, and the fourth its
    // "smallBox", the lower one.
    writePad("Start", "Keys", Value::array({editorPadRow(3)}), editorPadRow(4));
    // "initial_tab" counts from 1 like the button tags, so 2 names "Keys".
    writeProfile("Start", {editorTab("One", "[F1]"), editorTab("Keys", "[CONTROLPAD:Keys]")},
                 {{"initial_tab", Value(std::int64_t{2})}});
    open("Start");
    EXPECT_EQ(editor->activeTabButton(), 2);
    EXPECT_TRUE(editor->footerButton(2)->isSelected());
    // No animation: the pair is in place at once.
    EXPECT_EQ(preview(), "trackpad 284 hidden; pad 5,0,310,284; pad 5,288,310,76");
}

// --- savers ---

TEST_F(ProfileEditorTest, LeavingWithoutChangesWritesNothingButResumesTheSync) {
    // Taken before open(), so a write made while opening would show up as well as one made on
    // leaving.
    const auto before = stamp(folder("Presentation") / "trackpad.plist");
    open("Presentation");
    editor->dismiss();
    world.drain();
    EXPECT_EQ(stamp(folder("Presentation") / "trackpad.plist"), before);
    // The whole log is compared: a "queue" entry for a file would fail the test just as a missing
    // "resume" would.
    EXPECT_EQ(reporter->log, std::vector<std::string>{"resume"});
}

TEST_F(ProfileEditorTest, ALowerPadAloneIsSavedBackWithTheFilesOtherKeys) {
    // With no upper pad given, the file has only a "smallBox"; "note" stands for a key that the
    // editor does not edit.
    writePad("Lower", "Bar", {}, editorPadRow(3), {{"note", Value("kept")}});
    writeProfile("Lower", {editorTab("Bar", "[CONTROLPAD:Bar]")}, {{"auto_pause", Value(true)}});
    open("Lower");
    tapTab(1);
    settle();
    EXPECT_EQ(preview(), "trackpad 284 shown; pad 5,288,310,76");
    ASSERT_EQ(editor->controlPads().size(), 1u);
    // controlPads() holds just the pads that show, so the lower pad is at index 0 here, while in a
    // pair it is at index 1.
    editor->controlPads()[0]->mutableButtons()[0][1].text = "Changed";
    editor->saveCurrentControlPads();
    auto saved = readPlist(folder("Lower") / "Bar.plist");
    EXPECT_EQ(saved["note"].stringValue(), "kept");
    // The save must not add an upper pad that the file never had.
    EXPECT_TRUE(saved["bigBox"].isNull());
    EXPECT_EQ(saved["smallBox"][0][1]["text"].stringValue(), "Changed");
    EXPECT_EQ(reporter->log, std::vector<std::string>{"queue " + (folder("Lower") / "Bar.plist").string()});
    // The tab file's keys the editor never touches stay too.
    editor->mutableTrackpadConfig().appname = "Bar App";
    // The change to the name is only in memory until dismiss() writes the tab file.
    editor->dismiss();
    auto tabsFile = readPlist(folder("Lower") / "trackpad.plist");
    EXPECT_TRUE(tabsFile["auto_pause"].boolValue(false));
    EXPECT_EQ(tabsFile["appname"].stringValue(), "Bar App");
}

TEST_F(ProfileEditorTest, GoingToTheBackgroundSavesTheTabsAndTheOpenPads) {
    open("Presentation");
    tapTab(2);  // the default "Keys" pads
    settle();
    ASSERT_EQ(editor->controlPads().size(), 2u);
    editor->mutableTrackpadConfig().appname = "Slides Pro";
    // Index 1 of the pair is the lower pad, which is why the change is looked for under "smallBox"
    // below.
    editor->controlPads()[1]->mutableButtons()[0][0].text = "Esc!";
    // Neither dismiss() nor a direct save is called, so both files can only have been written
    // because of this event.
    ui::UIApplication::sharedApplication().simulateEnterBackground();
    world.drain();
    EXPECT_EQ(readPlist(folder("Presentation") / "trackpad.plist")["appname"].stringValue(), "Slides Pro");
    EXPECT_EQ(readPlist(folder("Presentation") / "Keys.plist")["smallBox"][0][0]["text"].stringValue(), "Esc!");
}

TEST_F(ProfileEditorTest, PadsAreNotSavedWhileNoPadsShow) {
    writePad("Closed", "Keys", Value::array({editorPadRow(2)}), {}, {{"note", Value("kept")}});
    writeProfile("Closed", {editorTab("Keys", "[CONTROLPAD:Keys]"), editorTab("F", "[F1]")});
    const auto before = stamp(folder("Closed") / "Keys.plist");
    open("Closed");
    editor->saveCurrentControlPads();  // nothing active
    tapTab(1);
    settle();
    tapTab(1);  // closes again
    settle();
    EXPECT_EQ(editor->activeTabButton(), -1);
    EXPECT_EQ(padsInView(), 0u);
    // Both ways to save are tried after the pads have closed: the direct call here and the
    // background event next. Writing from an empty set of pads could wipe the pad file.
    editor->saveCurrentControlPads();
    ui::UIApplication::sharedApplication().simulateEnterBackground();
    world.drain();
    EXPECT_EQ(stamp(folder("Closed") / "Keys.plist"), before);
}

// --- pad switching ---

class ProfileEditorSwitchTest : public ProfileEditorTest {
public:
    // The files are written first and the profile is opened last, because the editor reads its
    // tabs when it opens. Without an "initial_tab", each test starts with no pads showing.
    ProfileEditorSwitchTest() {
        // Tabs: 1 shortcut, 2 a full pad, 3 a shortcut, 4 a pair, 5 a lower pad alone.
        writePad("Switch", "Full", Value::array({editorPadRow(3), editorPadRow(3)}));
        writePad("Switch", "Pair", Value::array({editorPadRow(2)}), editorPadRow(4));
        writePad("Switch", "Low", {}, editorPadRow(5));
        // This file has neither an upper nor a lower pad. Its tab, number 3, can still become
        // active, but the full trackpad area stays in view.
        writePad("Switch", "Empty", {}, {}, {{"note", Value("nothing")}});
        writeProfile("Switch", {editorTab("S", "[F1]"), editorTab("Full", "[CONTROLPAD:Full]"),
                                editorTab("Empty", "[CONTROLPAD:Empty]"), editorTab("Pair", "[CONTROLPAD:Pair]"),
                                editorTab("Low", "[CONTROLPAD:Low]")});
        open("Switch");
    }
};

TEST_F(ProfileEditorSwitchTest, TapsAndSwipesEndInTheseStates) {
    struct Step {
        const char* name;
        std::function<void(ProfileEditorSwitchTest&)> act;
        int active;
        const char* preview;
    };
    // The tag is captured by value, since the returned function runs long after tap() has
    // returned.
    auto tap = [](int tag) { return [tag](ProfileEditorSwitchTest& t) { t.tapTab(tag); }; };
    // The steps build on each other: each starts from the state the one before left, so their
    // order matters. A left swipe goes to the next higher tag and a right swipe to the next lower.
    // At tag 5 there is nothing further, and from tag 2 the neighbour is a shortcut, so both
    // swipes leave the active tab as it is.
    const Step steps[] = {
        {"full pad", tap(2), 2, "trackpad 364 hidden; pad 5,0,310,364"},
        {"2 to 4 slides the pair in", tap(4), 4, "trackpad 284 hidden; pad 5,0,310,284; pad 5,288,310,76"},
        {"left swipe to the lower pad", [](auto& t) { t.editor->handleSwipeLeft(); }, 5,
         "trackpad 284 shown; pad 5,288,310,76"},
        {"left swipe at the end", [](auto& t) { t.editor->handleSwipeLeft(); }, 5,
         "trackpad 284 shown; pad 5,288,310,76"},
        {"4 from the left", [](auto& t) { t.editor->handleSwipeRight(); }, 4,
         "trackpad 284 hidden; pad 5,0,310,284; pad 5,288,310,76"},
        {"empty pad set", [](auto& t) { t.editor->handleSwipeRight(); }, 3, "trackpad 364 shown"},
        {"right swipe toward a full pad", [](auto& t) { t.editor->handleSwipeRight(); }, 2,
         "trackpad 364 hidden; pad 5,0,310,364"},
        {"right swipe toward a shortcut", [](auto& t) { t.editor->handleSwipeRight(); }, 2,
         "trackpad 364 hidden; pad 5,0,310,364"},
        {"vertical swipe closes", [](auto& t) { t.editor->handleSwipeVertical(); }, -1, "trackpad 364 shown"},
        {"lower pad alone", tap(5), 5, "trackpad 284 shown; pad 5,288,310,76"},
        {"the active tab closes", tap(5), -1, "trackpad 364 shown"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act(*this);
        settle();
        EXPECT_EQ(editor->activeTabButton(), step.active);
        EXPECT_EQ(preview(), step.preview);
        // One side counts the pads in the view, the other those the editor holds; a pad that had
        // slid out but was not removed would make the first larger.
        EXPECT_EQ(padsInView(), editor->controlPads().size()) << "a pad left behind";
        // When no tab is active the expected value is -1, which matches no tag, so all five
        // buttons must be unselected.
        for (int tag = 1; tag <= 5; ++tag) EXPECT_EQ(editor->footerButton(tag)->isSelected(), tag == step.active);
    }
}

TEST_F(ProfileEditorSwitchTest, SlidesComeFromTheSideOfTheNewTab) {
    // While a slide runs the leaving pads are still in the view, already bound for their side.
    auto leavingX = [this] {
        std::vector<double> xs;
        // Pads in the view that the editor no longer lists as its current ones are those on their
        // way out.
        for (const auto& v : editor->view()->subviews())
            if (auto pad = std::dynamic_pointer_cast<ControlPadView>(v))
                if (std::find(editor->controlPads().begin(), editor->controlPads().end(), pad) !=
                    editor->controlPads().end())
                    xs.push_back(pad->frame().origin.x);
        return xs;
    };
    tapTab(2);
    settle();
    tapTab(4);  // to the right: the full pad leaves to the left
    world.advance(0.15);
    // The frame already holds the end of the slide, one screen width to the left: 5 - 320 = -315.
    EXPECT_EQ(leavingX(), std::vector<double>{-315});
    settle();
    tapTab(2);  // to the left: the pair leaves to the right
    world.advance(0.15);
    // Both pads of the pair leave together, each to 5 + 320 = 325.
    EXPECT_EQ(leavingX(), (std::vector<double>{325, 325}));
    settle();
    EXPECT_EQ(preview(), "trackpad 364 hidden; pad 5,0,310,364");
}

TEST_F(ProfileEditorSwitchTest, ATapDuringAnAnimationActsAtOnceAndLeavesNoPadBehind) {
    tapTab(4);
    world.advance(0.1);  // the trackpad area is still shrinking
    tapTab(4);           // closes: the opening finishes first, then the closing starts
    // No time has passed since the tap, so the active tab changes with the tap itself and not when
    // the animation ends.
    EXPECT_EQ(editor->activeTabButton(), -1);
    world.advance(0.05);
    tapTab(2);
    world.advance(0.05);
    tapTab(5);
    settle();
    EXPECT_EQ(editor->activeTabButton(), 5);
    EXPECT_EQ(preview(), "trackpad 284 shown; pad 5,288,310,76");
    // Three changes were cut short on the way here; only the lower pad of tab 5 may remain.
    EXPECT_EQ(padsInView(), 1u);
}

TEST_F(ProfileEditorSwitchTest, UnsafePadNamesOpenNothing) {
    // A pad name becomes a file name in the profile's folder. The first would climb out of that
    // folder, and the second would open the profile's own "trackpad.plist" as a pad.
    writeProfile("Switch", {editorTab("Up", "[CONTROLPAD:../../global]"), editorTab("Own", "[CONTROLPAD:trackpad]")});
    // The editor opened by the constructor still has the old tabs, so the profile has to be opened
    // again. It is popped and not dismissed, as dismiss() would log a "resume" and the check for
    // an empty log would fail.
    world.nav->popViewControllerAnimated(false);
    open("Switch");
    for (int tag : {1, 2}) {
        tapTab(tag);
        settle();
        EXPECT_EQ(editor->activeTabButton(), -1);
        EXPECT_EQ(padsInView(), 0u);
    }
    // With no pad open there is nothing to write, so even a direct save must not queue a file.
    editor->saveCurrentControlPads();
    EXPECT_TRUE(reporter->log.empty());
}

}  // namespace
}  // namespace zr::testing
