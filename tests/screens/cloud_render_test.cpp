// Pictures of the cloud screens for a person to look at, written into $ZR_RENDER_DIR, else
// <temp>/zr-cloud-renders: the Skyfold screen with its strip up, the sign-in on the phone (also
// while it works, under its loading view) and on the iPad (a form sheet), and the account
// creation.
#include <gtest/gtest.h>

#include "CloudScreensFixture.h"
#include "common/RenderPicture.h"
#include "platform/NotificationCenter.h"

namespace zr::testing {
namespace {

class CloudScreenRenders : public CloudScreensTest {
protected:
    void render(const std::string& name) {
        writePicture(*world.window, "zr-cloud-renders", name);
    }
};

TEST_F(CloudScreenRenders, SkyfoldSignInAndAccountCreation) {
    const auto account = peer_->tokenFor(newAccount("render"));
    session->updateAccessTokenAccessTokenSecret(account.token, account.secret);
    auto skyfold = showSkyfold();
    platform::NotificationCenter::defaultCenter().postNotificationName(
        SkyfoldFileUploadedNotification, {}, platform::Value::dictionary({{"filesRemaining", 3}}));
    world.advance(0.3);
    ASSERT_TRUE(skyfold->popUpView());
    render("skyfold-strip");
    const ui::CGRect strip = skyfold->popUpView()->frame();
    EXPECT_EQ(ui::CGRectGetMaxY(strip) - 10, ui::CGRectGetMaxY(skyfold->view()->bounds()))
        << "the strip shows its upper 30 points above the bottom";

    session->unlink();
    world.nav->popViewControllerAnimated(false);
    skyfold = showSkyfold();
    tap("Link to Skyfold Account");
    auto login = visibleAs<CloudLoginController>();
    ASSERT_TRUE(login);
    render("sign-in");
    tap("you@example.com");
    type(login->emailField(), "someone@example.test");
    render("sign-in-typing");
    type(login->passwordField(), "secret");
    login->passwordField()->pressReturn();
    ASSERT_TRUE(login->loadingView());
    render("sign-in-linking");
    const ui::CGRect box = login->loadingView()->beveledBoxFrame();
    EXPECT_EQ(ui::CGRectGetMidX(box), ui::CGRectGetMidX(world.window->bounds()));
    ASSERT_TRUE(waitFor([] { return !topAlert().empty(); }));
    tapAlertOK();

    tap("Create Account");
    render("create-account");
    world.nav->dismissModalViewControllerAnimated(false);

    usePad();
    world.nav->popViewControllerAnimated(false);
    skyfold = showSkyfold();
    tap("Link to Skyfold Account");
    login = visibleAs<CloudLoginController>();
    ASSERT_TRUE(login);
    render("sign-in-ipad");
    const ui::CGRect sheet = login->navigationController()->view()->frame();
    EXPECT_EQ(sheet, ui::CGRectMake(114, 202, 540, 620)) << "a form sheet in the middle of the screen";
    tap("Create Account");
    render("create-account-ipad");
}

}  // namespace
}  // namespace zr::testing
