// The profile list's menus: the action menu and the screens it opens by their registered
// names (nothing opens while a name is not registered), "Modify" mode, and the row menu.
#include <gtest/gtest.h>

#include "ProfileListTestSupport.h"

namespace zr::testing {
namespace {

using ui::NSIndexPath;

// The controller on top of the list's navigation stack. Comparing it with `list` tells whether a
// screen was pushed; the stack must not be empty, since back() is taken unchecked.
std::shared_ptr<ui::UIViewController> topOf(ProfileListTest& t) { return t.listNav->viewControllers().back(); }

// The two cases change both conditions at once: with favourites the second button is "Manage",
// without them "Delete", and conn().mac turns "Upload from PC" into "Upload from Mac". The
// comparison is of whole vectors, so the order of the buttons counts too.
TEST_F(ProfileListTest, ActionMenuButtonsFollowTheListAndTheComputer) {
    struct Row {
        const char* name;
        bool favs;
        bool mac;
        std::vector<std::string> buttons;
    } rows[] = {
        {"favourites, a PC", true, false, {"Add Profiles", "Manage", "Modify", "Upload from PC", "Cancel"}},
        {"installed, a Mac", false, true, {"Add Profiles", "Delete", "Modify", "Upload from Mac", "Cancel"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        conn().mac = row.mac;
        setFavorites(row.favs ? std::vector<std::string>{"Games", "Web Browser"} : std::vector<std::string>{});
        present();
        tap("Action");
        EXPECT_EQ(sheetTexts(), row.buttons);
        tapSheet("Cancel");
        EXPECT_FALSE(list->actionSheet());
        EXPECT_EQ(topOf(*this), list);
        // Taken down without animation and drained, so that the next case can present the list
        // again under its own favourites and computer.
        root->dismissModalViewControllerAnimated(false);
        world.drain();
    }
}

TEST_F(ProfileListTest, ActionMenuOpensTheRegisteredScreensByName) {
    // "Upload from PC" is found only while conn().mac is false, because the button's text follows
    // the computer.
    struct Row {
        const char* button;
        const char* screen;
    } rows[] = {
        {"Add Profiles", "AppRepositoryViewController"},
        {"Upload from PC", "UploadsViewController"},
    };
    present();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        // Withdrawn first, so the first tap meets an unregistered name whatever was registered
        // before. The same button is then tried again with the name registered, which shows that
        // the registration alone makes the difference.
        world.registrations.withdrawController(row.screen);
        tap("Action");
        tapSheet(row.button);
        EXPECT_EQ(topOf(*this), list) << "nothing opens before the screen is registered";
        world.registrations.controller<StandInScreen>(row.screen);
        tap("Action");
        tapSheet(row.button);
        world.drain();
        EXPECT_TRUE(std::dynamic_pointer_cast<StandInScreen>(topOf(*this)));
        // Pushed screens show "Back" to return to the list.
        tap("Back");
        world.drain();
        EXPECT_EQ(topOf(*this), list);
    }
}

TEST_F(ProfileListTest, ModifyModeOpensTheEditorOfTheTappedProfile) {
    world.registrations.controller<StandInProfileEditor>("AppProfileEditorViewController");
    // With this setting on, an ordinary row tap launches the profile and closes the list, so the
    // checks after the tap can tell that "Modify" mode took it instead.
    settings().setValueForSetting(platform::Value(true), "AppLaunch");
    present();
    tap("Action");
    tapSheet("Modify");
    EXPECT_TRUE(list->isModifying());
    EXPECT_TRUE(table().isEditing());
    for (const auto& cell : table().visibleCells())
        EXPECT_EQ(cell->editingAccessoryType(), ui::UITableViewCellAccessoryType::DisclosureIndicator);
    // No delete controls and no reordering in this mode.
    EXPECT_FALSE(table().tapEditingControlAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0)));
    tap("Media Player");
    world.drain();
    auto editor = std::dynamic_pointer_cast<StandInProfileEditor>(topOf(*this));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->currentProfile, "Media Player");
    // Nothing was typed to the computer and the list is still presented: the tap opened the editor
    // and did not launch the profile.
    EXPECT_TRUE(conn().texts().empty());
    EXPECT_TRUE(presented());
    // Coming back from the editor does not end the mode; "Done" does, and the bar then shows the
    // Action button again.
    tap("Back");
    world.drain();
    tap("Done");
    EXPECT_FALSE(list->isModifying());
    EXPECT_FALSE(table().isEditing());
    EXPECT_EQ(list->navigationItem().rightBarButtonItem()->systemItem(), ui::UIBarButtonSystemItem::Action);
}

TEST_F(ProfileListTest, RowMenuSlidesInOverTheLaunchButtonAndAwayOnATap) {
    world.registrations.controller<StandInProfileEditor>("AppProfileEditorViewController");
    settings().setValueForSetting(platform::Value(true), "AppLaunch");
    present();
    tap("Installed");
    auto cell = cellOf("Web Browser");
    ASSERT_TRUE(cell && cell->accessoryView());
    swipe("Web Browser");
    // Kept in a local because menuView() is empty once the menu is away, while the old view is
    // still asked for its superview.
    auto menu = list->menuView();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->superview(), cell);
    // In the cell's coordinates: 190 of the 320 points across leaves the menu the last 130, where
    // the launch button sits.
    EXPECT_DOUBLE_EQ(menu->frame().origin.x, 190);
    EXPECT_TRUE(cell->accessoryView()->isHidden());
    advance(0.3);

    // A tap on any row while the menu shows only puts the menu away.
    tap("Games");
    EXPECT_TRUE(conn().texts().empty());
    EXPECT_TRUE(presented());
    // The menu is looked for only after this time has passed, as it leaves the row some time after
    // the tap.
    advance(0.1);
    EXPECT_FALSE(list->menuView());
    EXPECT_FALSE(menu->superview());
    EXPECT_FALSE(cell->accessoryView()->isHidden());

    // The menu's edit button opens the editor of the row it was opened on.
    swipe("Presentation");
    advance(0.3);
    tap("Edit Presentation");
    world.drain();
    auto editor = std::dynamic_pointer_cast<StandInProfileEditor>(topOf(*this));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->currentProfile, "Presentation");
}

}  // namespace
}  // namespace zr::testing

namespace zr::testing {
namespace {

// Without a linked account at load the list has no header, and a pull only bounces.
TEST_F(ProfileListTest, PullingWithoutALinkedAccountOnlyBounces) {
    present();
    EXPECT_FALSE(list->refreshHeaderView());
    // The finger goes down at y 200 and moves 10 points a frame for 20 frames, to y 400, then
    // lifts one frame later, at 21/60 s.
    std::vector<ui::TouchStep> steps{{0, ui::UITouchPhase::Began, ui::CGPointMake(160, 200), 0}};
    for (int i = 1; i <= 20; ++i)
        steps.push_back({0, ui::UITouchPhase::Moved, ui::CGPointMake(160, 200 + 10.0 * i), i / 60.0});
    steps.push_back({0, ui::UITouchPhase::Ended, ui::CGPointMake(160, 400), 21 / 60.0});
    world.window->playTouchScript(steps);
    // Offsets are negative while the list is pulled down, so "past the trigger" means less than
    // it. The table follows at half the finger's way: 200 points of travel give about -100.
    // Without this check, a pull that was too short would pass the test as well.
    EXPECT_LT(table().contentOffset().y, AppProfilesViewController::kPullTrigger) << "the pull went past the trigger";
    advance(1.0);
    // A sync that starts holds the list open with a top inset of kSyncingInset; zero here, with
    // the offset back at 0, shows a plain bounce.
    EXPECT_EQ(table().contentInset().top, 0);
    EXPECT_DOUBLE_EQ(table().contentOffset().y, 0);
    EXPECT_FALSE(list->isSyncing());
    EXPECT_TRUE(presented());
    EXPECT_TRUE(conn().texts().empty());
}

}  // namespace
}  // namespace zr::testing
