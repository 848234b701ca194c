// Pictures of the gesture pad for a person to look at: each mode of the default profile with
// its help labels shown, a mode switch half way, and the settings; with the geometry the
// pictures rely on.
#include <gtest/gtest.h>

#include "GesturePadFixture.h"
#include "common/RenderFolder.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

TEST_F(GesturePadTest, RendersEachModeWithItsHelpLabelsAndTheSettings) {
    const auto dir = renderFolder("zr-gesture-pad");
    auto screen = open();
    ASSERT_TRUE(screen);
    window->layoutIfNeeded();
    ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / "gesture-playback.png").string(), 2.0).ok());

    const char* names[] = {"gesture-playback-help.png", "gesture-menu-help.png"};
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        if (m == 1) {
            screen->handleSwipeLeft();
            world.advance(0.5);
        }
        screen->toggleLabels();
        world.advance(0.5);
        for (const auto& label : screen->helpLabels()) {
            EXPECT_FALSE(label->isHidden());
            EXPECT_EQ(label->alpha(), 1);
            // Back at its natural size (the right and left ones turned a quarter).
            EXPECT_NEAR(std::hypot(label->transform().a, label->transform().b), 1.0, 1e-9);
        }
        ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / names[m]).string(), 2.0).ok());
        screen->toggleLabels();
        world.advance(0.5);
        for (const auto& label : screen->helpLabels()) EXPECT_TRUE(label->isHidden());
    }

    screen->raiseSettings();
    world.drain();
    window->layoutIfNeeded();
    ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / "gesture-settings.png").string(), 2.0).ok());
    settingsScreen()->tableView()->setContentOffset({0, 400});
    window->layoutIfNeeded();
    ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / "gesture-settings-gestures.png").string(), 2.0).ok());
}

}  // namespace
}  // namespace zr::testing
