// Pictures of the profile list for a person to look at: the favourites, the installed list
// with launch buttons, editing, the row menu, the action menu and the delete question; written
// into $ZR_RENDER_DIR, else <temp>/zr-profile-list-renders. The pulled header is drawn by the
// sync tests, which link an account.
#include <gtest/gtest.h>

#include "ProfileListTestSupport.h"
#include "common/RenderPicture.h"

namespace zr::testing {

/// Writes the window as `name`.png into the list's render folder.
inline void renderProfileList(ScreenWorld& world, const std::string& name) {
    world.drain();
    writePicture(*world.window, "zr-profile-list-renders", name);
}

namespace {

TEST_F(ProfileListTest, Renders) {
    settings().setValueForSetting(platform::Value(true), "AppLaunch");
    setFavorites({"Web Browser", "Presentation", "Media Player"});
    present();
    renderProfileList(world, "profile-list-favs");

    tap("Installed");
    advance(0.5);
    renderProfileList(world, "profile-list-installed");
    // Rows of 56 points below the bar, each with its launch button at the right edge but Games'.
    const auto rowRect = table().rectForRowAtIndexPath({0, 1});
    EXPECT_EQ(rowRect.size.height, 56);
    auto cell = cellOf("Media Center");
    ASSERT_TRUE(cell && cell->accessoryView());
    const auto launch = cell->accessoryView()->convertRectToView(cell->accessoryView()->bounds(), nullptr);
    EXPECT_LE(launch.origin.x + launch.size.width, 320);

    longPress("Games");
    renderProfileList(world, "profile-list-editing");
    tap("Done");
    advance(0.5);

    swipe("Presentation");
    advance(0.3);
    renderProfileList(world, "profile-list-row-menu");
    // The menu covers the launch button's place; its rounded right end stays off the screen.
    const auto menu = list->menuView()->convertRectToView(list->menuView()->bounds(), nullptr);
    EXPECT_LE(menu.origin.x, launch.origin.x);
    EXPECT_GT(menu.origin.x + menu.size.width, 320);
    tap("Delete Presentation");
    renderProfileList(world, "profile-list-delete-question");
    tapSheet("No");
    advance(0.2);

    tap("Action");
    renderProfileList(world, "profile-list-action-menu");
    tapSheet("Cancel");
}

}  // namespace
}  // namespace zr::testing
