// From the trackpad screen to the settings screen and back with a wallpaper: the settings
// button pushes the settings screen registered by the screens library, a picture picked there
// is what the trackpad then shows, and the rendered-button cache drawn over the old picture is
// gone.
#include "TrackpadScreenTestSupport.h"
#include "core/SettingsManager.h"
#include "platform/Files.h"
#include "screens/ScreensRegistration.h"
#include "screens/SettingsViewController.h"
#include "ui/DeviceHost.h"
#include "ui/UIImageView.h"
#include "ui/ViewFinder.h"
#include "ui/image_fixtures.h"

namespace zr::testing {
namespace {

TEST_F(TrackpadScreenTest, AWallpaperPickedInTheSettingsShowsOnTheTrackpad) {
    auto host = std::make_shared<ui::HeadlessDeviceHost>();
    host->setScreenScale(2.0);
    ui::setDeviceHost(host);
    ui::UIDevice::currentDevice().setModel("iPhone");
    registerScreensLayouts();
    const auto cache = documents() / "Cache" / "Presentation" / "Keys";
    std::filesystem::create_directories(cache);
    ASSERT_TRUE(platform::writeFileAtomically(cache / "0_a", std::string_view("drawn over the old picture")));
    show();
    appearAgain();

    EXPECT_EQ(ui::tapText(*window, "Settings"), "");
    world.drain();
    auto settings = std::dynamic_pointer_cast<SettingsViewController>(nav->topViewController());
    ASSERT_TRUE(settings) << "the settings button pushes the settings screen";
    EXPECT_EQ(ui::tapText(*window, "Choose Wallpaper"), "");
    ASSERT_TRUE(settings->imagePicker());
    auto bitmap =
        ui::testing::quarteredBitmap(3000, 2000, {0.9, 0.2, 0.2}, {0.2, 0.9, 0.2}, {0.2, 0.2, 0.9}, {0.9, 0.9, 0.2});
    settings->imagePicker()->simulatePickImage(ui::UIImage::imageWithData(ui::testing::jpegBytes(*bitmap)));
    advance(0.5);

    auto wallpaper = services->settingsStore->bgImage();
    ASSERT_TRUE(wallpaper);
    EXPECT_EQ(wallpaper->pixelWidth(), 1380);
    EXPECT_EQ(wallpaper->pixelHeight(), 920);
    EXPECT_EQ(screen->trackpadView()->wallpaperView()->image(), wallpaper) << "the trackpad shows the picture";
    EXPECT_FALSE(std::filesystem::exists(documents() / "Cache"));

    EXPECT_EQ(ui::tapText(*window, "Back"), "");
    world.drain();
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_EQ(screen->trackpadView()->wallpaperView()->image(), wallpaper);
}

}  // namespace
}  // namespace zr::testing
