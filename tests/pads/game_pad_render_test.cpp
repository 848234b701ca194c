// Pictures of the game pad for a person to look at: the default game profile's pad with its
// button row at rest, and with the stick pushed, a zone and a button held; the racing pad.
#include "GamePadTestSupport.h"
#include "common/RenderFolder.h"
#include "platform/Bundle.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

using ui::UITouchPhase;

class GamePadRender : public GamePadTest {
public:
    GamePadRender() {
        const auto games = std::filesystem::path(platform::Bundle::mainBundle().resourcePath()) / "Apps" / kProfile;
        for (const char* file : {"gamepad.plist", "Racing.plist"})
            std::filesystem::copy_file(games / file, profileFolder() / file);
    }
    void save(const std::string& name) {
        const auto path = renderFolder("zr-gamepad") / name;
        ASSERT_TRUE(ui::saveViewToPNGFile(*world.window, path.string(), 2.0).ok()) << path;
    }
};

TEST_F(GamePadRender, LandscapePadWithItsButtonRow) {
    present();
    ASSERT_TRUE(screen);
    EXPECT_EQ(world.window->bounds().size, ui::CGSizeMake(480, 320));
    ASSERT_EQ(screen->rowButtons().size(), 4u);
    // The row sits at the bottom of the container, under both pads.
    const auto row = screen->rowButtons().front()->frame();
    EXPECT_EQ(screen->outlets().arrowPad->frame().size.height, row.origin.y);
    EXPECT_TRUE(screen->rowButtons().back()->imageForState(ui::UIControlStateNormal)) << "a bundled picture";
    save("gamepad-rest.png");

    const auto& stick = *screen->outlets().arrowPad;
    const auto& pad = *screen->outlets().trackPad;
    world.window->sendTouchSteps(
        {at(stick, 1, UITouchPhase::Began, stick.bounds().size.width / 2 + 60, stick.bounds().size.height / 2 - 60, 0),
         at(*screen->rowButtons()[1], 2, UITouchPhase::Began, 20, 20, 0)});
    // A double tap held in zone 4 keeps it pressed.
    play({at(pad, 3, UITouchPhase::Began, 180, 180, 0), at(pad, 3, UITouchPhase::Ended, 180, 180, 0.05),
          at(pad, 3, UITouchPhase::Began, 180, 180, 0.2)});
    EXPECT_TRUE(stick.uKeyDown() && stick.rKeyDown());
    EXPECT_TRUE(pad.zoneImage(4)->isHighlighted());
    EXPECT_TRUE(screen->rowButtons()[1]->isHighlighted());
    save("gamepad-held.png");
    world.window->cancelAllTouches();
    root->dismissModalViewControllerAnimated(false);

    present(std::string("Racing"));
    save("gamepad-racing.png");
}

}  // namespace
}  // namespace zr::testing
