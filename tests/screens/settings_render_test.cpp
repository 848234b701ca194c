// Pictures of the settings screen (an iPhone's, with a very long delay, and an iPad's with the hidden section and a
// wallpaper's thumbnail), of the restore alert, of the saved logins with their site icons and
// of the login form, written as PNG files for a person to look at: into $ZR_RENDER_DIR, else
// <temp>/zr-settings-renders.

#include "SettingsFixture.h"
#include "common/RenderPicture.h"
#include "core/SecureDataManager.h"
#include "platform/Files.h"
#include "screens/LoginListViewController.h"
#include "ui/image_fixtures.h"

namespace zr::testing {
namespace {

class SettingsRenders : public SettingsTest {
protected:
    void render(const std::string& name) {
        drain();
        writePicture(*window, "zr-settings-renders", name);
    }
    void scrollTo(SettingsViewController& screen, long section, long row) {
        screen.tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated({section, row},
                                                                           ui::UITableViewScrollPosition::Top, false);
    }
};

TEST_F(SettingsRenders, SettingsScreens) {
    useDevice("iPhone", 2.0);
    auto screen = open();
    render("settings-iphone-top");
    scrollTo(*screen, 4, 0);
    render("settings-iphone-middle");
    scrollTo(*screen, 7, 0);
    render("settings-iphone-bottom");
    // The hidden section, its delay very long: the value is cut beside its caption.
    for (int on = 0; on < SettingsViewController::kUnlockCount; ++on) {
        setSwitch("Stay Awake", true);
        setSwitch("Stay Awake", false);
    }
    app->settings()->setValueForSetting(123456789012345.0, "AutoConnectDelay");
    screen->reloadStaticTable();
    scrollTo(*screen, 9, 1);
    render("settings-iphone-long-delay");
    EXPECT_EQ(tap("Restore Default Profiles"), "");
    render("settings-restore-alert");
    EXPECT_EQ(ui::tapPanelButton(*window, "No"), "");
    rootNav->popToRootViewControllerAnimated(false);
    drain();

    // An iPad, a wallpaper chosen, the hidden section open.
    useDevice("iPad", 1.0);
    window->setFrame(ui::CGRectMake(0, 0, 768, 1024));
    rootNav->view()->setFrame(window->bounds());
    auto bitmap = ui::testing::quarteredBitmap(600, 400, {0.85, 0.35, 0.2}, {0.2, 0.55, 0.85}, {0.25, 0.7, 0.3},
                                               {0.95, 0.8, 0.2});
    screen = open();
    ASSERT_TRUE(screen->resizeImage(ui::UIImage::imageWithData(ui::testing::jpegBytes(*bitmap))));
    setSwitch("Hotkey App Launching", true);
    for (int on = 0; on < SettingsViewController::kUnlockCount; ++on) {
        setSwitch("Stay Awake", true);
        setSwitch("Stay Awake", false);
    }
    screen->reloadStaticTable();
    scrollTo(*screen, 0, 0);
    render("settings-ipad-top");
    scrollTo(*screen, 9, 1);
    render("settings-ipad-hidden-section");
}

TEST_F(SettingsRenders, SavedLogins) {
    useDevice("iPhone", 2.0);
    SecureDataManager store(home.documents().string(), kLoginsStore);
    for (const char* title : {"Gmail", "Facebook", "Home router", "Amazon", "YouTube"})
        ASSERT_TRUE(store.addEntryWithId({{"username", "me"}, {"password", "pw"}}, title).ok());
    auto list = ui::UIViewController::controllerNamed("LoginListViewController");
    rootNav->pushViewControllerAnimated(list, false);
    render("logins-list");
    list->navigationItem().rightBarButtonItem()->sendAction();  // Edit
    render("logins-list-editing");
    list->navigationItem().rightBarButtonItem()->sendAction();  // Done
    EXPECT_EQ(tap("Add a Login..."), "");
    render("logins-form-new");
}

}  // namespace
}  // namespace zr::testing
