// Renders the trackpad screen with a default profile of the bundle to PNG files for a person to
// look at (in $ZR_RENDER_DIR, else the temporary folder), portrait and landscape, and checks
// what the pictures must show.
#include "TrackpadScreenTestSupport.h"
#include "common/RenderFolder.h"
#include "platform/Bundle.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

TEST_F(TrackpadScreenTest, RendersWithADefaultProfile) {
    const std::filesystem::path apps = std::filesystem::path(platform::Bundle::mainBundle().resourcePath()) / "Apps";
    ASSERT_TRUE(std::filesystem::exists(apps / "Presentation" / "trackpad.plist")) << "the build's bundle is missing";
    std::filesystem::copy(apps / "Presentation", profileFolder("Presentation"),
                          std::filesystem::copy_options::recursive);
    setSetting("Profile", "Presentation");
    show();
    const auto dir = renderFolder("zr-trackpad-renders");
    ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / "trackpad-portrait.png").string()));
    EXPECT_EQ(tabs().size(), 4u);  // the profile's four tabs
    for (const auto& tab : tabs()) {
        EXPECT_TRUE(tab->imageForState(ui::UIControlStateNormal)) << "tab " << tab->tag() << " has no icon";
        EXPECT_TRUE(ui::CGRectContainsRect(screen->footerView()->bounds(), tab->frame())) << tab->tag();
    }
    // The surface ends above the footer's visible strip.
    EXPECT_LE(ui::CGRectGetMaxY(screen->trackpadView()->frame()), screen->footerView()->frame().origin.y);

    appearAgain();
    setSetting("LandscapeTrackpad", true);
    ui::UIDevice::currentDevice().setOrientation(ui::UIDeviceOrientation::LandscapeLeft);
    ASSERT_TRUE(ui::UIInterfaceOrientationIsLandscape(screen->interfaceOrientation()));
    ASSERT_TRUE(ui::saveViewToPNGFile(*screen->view(), (dir / "trackpad-landscape.png").string()));
    EXPECT_TRUE(ui::CGRectContainsRect(screen->view()->bounds(), screen->trackpadView()->frame()));
    ui::UIDevice::currentDevice().setOrientation(ui::UIDeviceOrientation::Portrait);
    ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / "trackpad-portrait-again.png").string()));

    // Without a profile: no footer, the surface down to the bottom.
    screen->clearProfileLeft();
    advance(1);
    ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / "trackpad-no-profile.png").string()));
}

}  // namespace
}  // namespace zr::testing
