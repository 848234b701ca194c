// The sign-in and the account creation, opened from the Skyfold screen and driven with typed
// text, Return and the bar buttons, against the stand-in of the cloud service over TLS.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "CloudScreensFixture.h"
#include "cloud/CloudRequest.h"
#include "common/TableRows.h"
#include "platform/Clock.h"
#include "ui/UIApplication.h"
#include "ui/ViewRendering.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

namespace fs = std::filesystem;
using platform::Value;

class CloudLoginTest : public CloudScreensTest {
protected:
    /// The sign-in as the Skyfold screen's link row opens it.
    std::shared_ptr<CloudLoginController> openLogin() {
        skyfold = showSkyfold();
        tap("Link to Skyfold Account");
        auto login = visibleAs<CloudLoginController>();
        EXPECT_TRUE(login) << "the sign-in shows";
        if (login) login->tableView()->layoutIfNeeded();
        return login;
    }
    /// The account creation, opened from the sign-in's picture button.
    std::shared_ptr<CloudCreateAccountController> openCreate() {
        auto login = openLogin();
        if (!login) return nullptr;
        tap("Create Account");
        auto create = visibleAs<CloudCreateAccountController>();
        EXPECT_TRUE(create) << "the account creation shows";
        if (create) create->tableView()->layoutIfNeeded();
        return create;
    }
    std::shared_ptr<ui::UIBarButtonItem> rightItem() const { return visible()->navigationItem().rightBarButtonItem(); }
    /// Closes what is shown modally over the settings screen.
    void closeModal() {
        world.nav->dismissModalViewControllerAnimated(false);
        ui::UIAlertPanel::resetForTesting();
        world.drain();
    }

    std::shared_ptr<SkyfoldSettingsViewController> skyfold;
};

TEST_F(CloudLoginTest, SignInScreenAsItOpens) {
    auto login = openLogin();
    ASSERT_TRUE(login);
    EXPECT_EQ(ui::navigationTitle(*world.window), "Link Account");
    EXPECT_EQ(login->delegate(), std::static_pointer_cast<CloudLoginControllerDelegate>(skyfold));
    EXPECT_EQ(login->navigationController()->navigationBar()->barStyle(), ui::UIBarStyle::Black);
    EXPECT_EQ(login->navigationController()->modalPresentationStyle(), ui::UIModalPresentationStyle::FullScreen);
    EXPECT_EQ(rowTexts(*login->tableView(), 0),
              (std::vector<std::string>{"Email | you@example.com", "Password | Required"}));
    EXPECT_TRUE(login->passwordField()->isSecureTextEntry());
    EXPECT_EQ(login->emailField()->keyboardType(), ui::UIKeyboardType::EmailAddress);
    EXPECT_FALSE(rightItem()->isEnabled()) << "Link waits for both fields";
    EXPECT_FALSE(login->emailField()->isFirstResponder()) << "the phone's keyboard comes with a tap";
    // Editing lifts the form above the keyboard; a sign-in brings it back.
    tap("you@example.com");
    EXPECT_TRUE(login->emailField()->isFirstResponder());
    EXPECT_EQ(login->tableView()->contentOffset().y, CloudLoginController::kEditingOffset);
    tap("Cancel");
    EXPECT_EQ(visible(), skyfold) << "Cancel closes the sign-in";
}

TEST_F(CloudLoginTest, SignInChecksItsFieldsInOrderAlsoThroughReturn) {
    const struct Row {
        const char* email;
        const char* password;
        bool linkEnabled;
        const char* alert;  // after Return in the password field; "" none (the request went)
    } rows[] = {
        {"", "", false, "Email Required|Please enter your email."},
        {"", "pw", false, "Email Required|Please enter your email."},
        {"a@example.test", "", false, "Password Required|Please enter you password."},
        {"a@example.test", "pw", true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.email) + " / " + row.password);
        auto login = openLogin();
        ASSERT_TRUE(login);
        type(login->emailField(), row.email);
        type(login->passwordField(), row.password);
        EXPECT_EQ(rightItem()->isEnabled(), row.linkEnabled);
        pressReturn(login->passwordField());
        EXPECT_EQ(topAlert(), row.alert);
        EXPECT_EQ(login->loadingView() != nullptr, !*row.alert) << "working only once the checks passed";
        if (!*row.alert) {
            EXPECT_TRUE(ui::containsVisibleText(*world.window, "Linking"));
            EXPECT_FALSE(rightItem()->isEnabled()) << "one sign-in at a time";
            EXPECT_FALSE(login->view()->isUserInteractionEnabled());
            ASSERT_TRUE(waitFor([&] { return !topAlert().empty(); }));
        }
        closeModal();
        world.nav->popViewControllerAnimated(false);
    }
}

TEST_F(CloudLoginTest, WrongPasswordShowsTheServiceText) {
    const auto email = newAccount("wrong");
    auto login = openLogin();
    ASSERT_TRUE(login);
    type(login->emailField(), email);
    type(login->passwordField(), "not-the-password");
    tap("Link");
    ASSERT_TRUE(waitFor([&] { return !topAlert().empty(); }));
    EXPECT_EQ(topAlert(), "Unable to Login|Invalid email or password.");
    EXPECT_FALSE(session->isLinked());
    EXPECT_FALSE(login->loadingView());
    EXPECT_FALSE(ui::containsVisibleText(*world.window, "Linking"));
    EXPECT_TRUE(login->view()->isUserInteractionEnabled());
    EXPECT_EQ(visible(), login) << "the user may try again";
    EXPECT_EQ(sessionDelegate->failures, 0) << "a refused sign-in asks for no other sign-in";
}

// Cancel closes the sign-in at any time; one that was under way does not link afterwards.
TEST_F(CloudLoginTest, CancelWhileSigningInLinksNothing) {
    const auto email = newAccount("cancel");
    ASSERT_TRUE(peer_->inject(Value::dictionary({{"prefix", "/0/token"}, {"delay", 0.5}})));
    auto login = openLogin();
    ASSERT_TRUE(login);
    type(login->emailField(), email);
    type(login->passwordField(), kPassword);
    tap("Link");
    ASSERT_TRUE(login->loadingView());
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);  // the request is at the service
    tap("Cancel");
    EXPECT_EQ(visible(), skyfold);
    EXPECT_FALSE(ui::containsVisibleText(*world.window, "Linking"));
    ASSERT_TRUE(waitFor([&] { return requestsTo("/0/token") == 1; }));
    platform::RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_FALSE(session->isLinked());
    EXPECT_EQ(skyfold->popUpText(), "") << "no first sync starts";
    EXPECT_EQ(topAlert(), "");
}

// What each screen says for each kind of refusal, as its client reports them.
TEST_F(CloudLoginTest, RefusalMessagesOfBothScreens) {
    const auto answer = [](long code, Value userInfo) { return platform::Error(kCloudErrorDomain, code, userInfo); };
    const struct Row {
        const char* name;
        platform::Error error;
        const char* signIn;
        const char* creation;
    } rows[] = {
        {"URL loading", platform::Error(platform::kURLErrorDomain, platform::kURLErrorTimedOut),
         "There was an error connecting to Skyfold.", "There was an error connecting to Skyfold."},
        {"text", answer(400, Value::dictionary({{"error", "Bad address."}})), "Bad address.", "Bad address."},
        {"dictionary", answer(400, Value::dictionary({{"error", Value::dictionary({{"email", "is taken"}})}})),
         "is taken", "is taken"},
        {"other", answer(500, Value::dictionary({{"errorMessage", "<html>"}})), "An unknown error has occurred.",
         "An unknown error occured."},
    };
    auto create = openCreate();
    ASSERT_TRUE(create);
    auto login = create->loginController();
    ASSERT_TRUE(login);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        login->restClientLoginFailedWithError(*login->restClient(), row.error);
        EXPECT_EQ(topAlert(), std::string("Unable to Login|") + row.signIn);
        tapAlertOK();
        create->restClientCreateAccountFailedWithError(*create->restClient(), row.error);
        EXPECT_EQ(topAlert(), std::string("Create Account Failed|") + row.creation);
        tapAlertOK();
    }
}

TEST_F(CloudLoginTest, UnreachableServiceSaysSo) {
    platform::UserDefaults::standardUserDefaults()->setObjectForKey(Value("127.0.0.1:1"), kCloudAPIHostKey);
    auto login = openLogin();
    ASSERT_TRUE(login);
    type(login->emailField(), "a@example.test");
    type(login->passwordField(), "pw");
    pressReturn(login->passwordField());
    ASSERT_TRUE(waitFor([&] { return !topAlert().empty(); }));
    EXPECT_EQ(topAlert(), "Unable to Login|There was an error connecting to Skyfold.");
}

TEST_F(CloudLoginTest, AccountCreationChecksItsFieldsInOrder) {
    const struct Row {
        const char* first;
        const char* last;
        const char* email;
        const char* password;
        const char* alert;
    } rows[] = {
        {"", "", "", "", "First Name Required|Please enter your first name."},
        {"", "L", "e@example.test", "pw", "First Name Required|Please enter your first name."},
        {"F", "", "", "pw", "Last Name Required|Please enter your last name."},
        {"F", "L", "", "pw", "Email Address Required|Please enter your email address."},
        {"F", "L", "e@example.test", "", "Password Required|Please enter your desired password"},
    };
    for (const bool pad : {false, true}) {
        usePad(pad);
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(pad ? "iPad's button: " : "Return: ") + row.alert);
            auto create = openCreate();
            ASSERT_TRUE(create);
            type(create->firstNameField(), row.first);
            type(create->lastNameField(), row.last);
            type(create->emailField(), row.email);
            type(create->passwordField(), row.password);
            if (pad) {
                EXPECT_FALSE(rightItem()) << "the iPad presses the picture button";
                tap("Create Account");
            } else {
                EXPECT_FALSE(rightItem()->isEnabled());
                pressReturn(create->passwordField());
            }
            EXPECT_EQ(topAlert(), row.alert);
            EXPECT_TRUE(requestPaths().empty()) << "nothing was sent";
            closeModal();
            world.nav->popViewControllerAnimated(false);
        }
    }
}

TEST_F(CloudLoginTest, ReturnWalksTheCreationFormToTheRequest) {
    auto create = openCreate();
    ASSERT_TRUE(create);
    EXPECT_EQ(ui::navigationTitle(*world.window), "Create Account");
    EXPECT_TRUE(create->firstNameField()->isFirstResponder()) << "the form starts at the first name";
    const std::shared_ptr<ui::UITextField> fields[] = {create->firstNameField(), create->lastNameField(),
                                                       create->emailField(), create->passwordField()};
    const char* typed[] = {"Ada", "Lovelace", "taken@example.test", "pw"};
    peer_->addAccount("taken@example.test");  // refused when an earlier run of the suite made it
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(fields[i]->isFirstResponder()) << i;
        EXPECT_FALSE(rightItem()->isEnabled()) << i;
        fields[i]->typeText(typed[i]);
        world.drain();
        fields[i]->pressReturn();
    }
    EXPECT_TRUE(ui::containsVisibleText(*world.window, "Creating Account"));
    ASSERT_TRUE(waitFor([&] { return !topAlert().empty(); }));
    EXPECT_EQ(topAlert(), "Create Account Failed|That e-mail address is already taken.");
    EXPECT_FALSE(create->loadingView());
    EXPECT_FALSE(create->hasCreatedAccount());
    EXPECT_TRUE(rightItem()->isEnabled());
    EXPECT_FALSE(session->isLinked());
}

// The account request answered at a steady pace above the rate floor, with a reply far longer
// than an answer to it: "Creating Account" spins until the reply's deadline on the screen's
// clock, then stops, and the alert says Skyfold could not be reached; the form may be sent
// again. The pace here is twice the floor, so that only the deadline can end it (the request's
// own test holds 1.1 KB/s); each piece has reached the request before the clock moves on (one
// only written by the stand-in could arrive seconds later on a busy machine, and a window of the
// rate floor's, short of the pieces that came late, ended the reply at 240 s).
TEST_F(CloudLoginTest, AnAccountReplyPacedAboveTheRateFloorEndsAtItsDeadline) {
    constexpr std::int64_t kPerSecond = 2200;
    ASSERT_TRUE(peer_->inject(Value::dictionary({{"prefix", "/0/account"},
                                                 {"status", 200},
                                                 {"body", Value::dictionary({{"padding", std::string(1 << 20, 'p')}})},
                                                 {"paced", kPerSecond},
                                                 {"count", 1}})));
    auto create = openCreate();
    ASSERT_TRUE(create);
    type(create->firstNameField(), "Ada");
    type(create->lastNameField(), "Lovelace");
    type(create->emailField(), "slow@example.test");
    type(create->passwordField(), "pw");
    tap("Create");
    ASSERT_TRUE(ui::containsVisibleText(*world.window, "Creating Account"));
    const auto started = platform::Clock::current().now();
    const auto client = create->restClient();
    for (int second = 1; topAlert().empty() && second <= 3600; ++second) {
        peer_->command(Value::dictionary({{"cmd", "release"}, {"pieces", 1}}));
        ASSERT_TRUE(waitFor([&] { return client->bytesReceived() >= second * kPerSecond; }))
            << "at second " << second << ": " << client->bytesReceived() << " bytes in";
        world.advance(1);
        world.drain();
    }
    const double took = platform::secondsFromNanos(platform::Clock::current().now() - started);
    std::printf("[ account reply at 2.2 KB/s ] the spinner stopped after %.0f s of the screen's clock\n", took);
    EXPECT_EQ(took, CloudRequest::kReplyDeadline);
    EXPECT_EQ(topAlert(), "Create Account Failed|There was an error connecting to Skyfold.");
    EXPECT_FALSE(create->loadingView());
    EXPECT_FALSE(ui::containsVisibleText(*world.window, "Creating Account"));
    EXPECT_TRUE(rightItem()->isEnabled()) << "the form may be sent again";
    EXPECT_FALSE(session->isLinked());
    peer_->command(Value::dictionary({{"cmd", "clear_injections"}}));
}

TEST_F(CloudLoginTest, NewAccountLinksAndClosesTheWholeFlow) {
    writeFile("Keynote/trackpad.plist", "<plist/>");
    auto create = openCreate();
    ASSERT_TRUE(create);
    std::weak_ptr<ui::UITextField> loginPassword = create->loginController()->passwordField();
    std::weak_ptr<ui::UITextField> createPassword = create->passwordField();
    const std::string password = "Tr0ub4dor&3";
    type(create->firstNameField(), "Grace");
    type(create->lastNameField(), "Hopper");
    type(create->emailField(), "grace@example.test");
    type(create->passwordField(), password);
    tap("Create");
    ASSERT_TRUE(waitFor([&] { return session->isLinked(); }));
    world.drain();
    EXPECT_EQ(visible(), skyfold) << "the sign-in and the creation both went";
    EXPECT_FALSE(world.nav->modalViewController());
    EXPECT_EQ(topAlert(), "");
    EXPECT_EQ(requestsTo("/0/account"), 1);
    EXPECT_EQ(requestsTo("/0/token"), 1);
    // The Skyfold screen heard of the link: the new account has no folder, so the profiles go up.
    ASSERT_TRUE(waitFor([&] { return skyfold->popUpText() == "Uploading: Finished!"; }));
    EXPECT_TRUE(fs::exists(peer_->tokenFor("grace@example.test").dir / "ZorvoRemote" / "Keynote" / "trackpad.plist"));
    // The password stayed out of every log line and out of the fields that are gone.
    for (const auto& line : cloudLog) EXPECT_EQ(line.find(password), std::string::npos) << line;
    for (const auto& weak : {loginPassword, createPassword}) {
        if (auto field = weak.lock()) {
            EXPECT_EQ(field->text(), "");
        }
    }
}

TEST_F(CloudLoginTest, AfterAFailedSignInOfANewAccountOnlyTheSignInIsRetried) {
    auto create = openCreate();
    ASSERT_TRUE(create);
    type(create->firstNameField(), "Alan");
    type(create->lastNameField(), "Turing");
    type(create->emailField(), "alan@example.test");
    type(create->passwordField(), "enigma");
    ASSERT_TRUE(peer_->inject(Value::dictionary({{"prefix", "/0/token"}, {"status", 401}, {"count", 1}})));
    tap("Create");
    ASSERT_TRUE(waitFor([&] { return !topAlert().empty(); }));
    EXPECT_EQ(topAlert(), "Login Failed|Please try again.");
    EXPECT_TRUE(create->hasCreatedAccount());
    EXPECT_FALSE(create->emailField()->isEnabled()) << "the account exists with this address";
    EXPECT_FALSE(create->passwordField()->isEnabled());
    EXPECT_EQ(requestsTo("/0/account"), 1);
    tapAlertOK();

    tap("Create");
    ASSERT_TRUE(waitFor([&] { return session->isLinked(); }));
    EXPECT_EQ(requestsTo("/0/account"), 1) << "no second creation";
    EXPECT_EQ(requestsTo("/0/token"), 2);
    world.drain();
    EXPECT_EQ(visible(), skyfold);
}

TEST_F(CloudLoginTest, OnTheIPadTheSignInIsAFormSheetWithItsOwnButton) {
    usePad();
    const auto email = newAccount("pad");
    // The service takes its time, so that the spinner is seen turning on a loaded machine too.
    ASSERT_TRUE(peer_->inject(Value::dictionary({{"prefix", "/0/token"}, {"delay", 1.0}, {"count", 1}})));
    auto login = openLogin();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->navigationController()->modalPresentationStyle(), ui::UIModalPresentationStyle::FormSheet);
    EXPECT_FALSE(rightItem()) << "the iPad's Link is the footer's button";
    EXPECT_TRUE(login->emailField()->isFirstResponder()) << "in portrait the e-mail field takes the focus";
    type(login->emailField(), email);
    type(login->passwordField(), kPassword);
    tap("Link");
    EXPECT_FALSE(login->loadingView()) << "the iPad turns a spinner instead";
    EXPECT_TRUE(login->activityIndicator()->isAnimating());
    ASSERT_TRUE(waitFor([&] { return session->isLinked(); }));
    world.drain();
    EXPECT_FALSE(login->activityIndicator()->isAnimating());
    EXPECT_FALSE(world.nav->modalViewController());
    // The form sheet never hid the Skyfold screen, which starts the first sync all the same.
    EXPECT_NE(skyfold->popUpText(), "");
}

TEST_F(CloudLoginTest, LoadingViewSitsInTheWindowCentre) {
    auto view = CloudLoadingView::initWithTitle("Linking");
    view->show();
    const ui::CGRect box = view->beveledBoxFrame();
    const ui::CGRect window = world.window->bounds();
    EXPECT_EQ(ui::CGRectGetMidX(box), ui::CGRectGetMidX(window));
    EXPECT_EQ(ui::CGRectGetMidY(box), ui::CGRectGetMidY(window));
    EXPECT_EQ(box.size.width, 160);
    EXPECT_TRUE(view->activityIndicator()->isAnimating());
    // The box is the drawing: black at alpha 128 inside, nothing past its rounded corners.
    view->activityIndicator()->setHidden(true);
    view->titleLabel()->setHidden(true);
    const auto picture = ui::renderViewToImage(*view);
    ASSERT_TRUE(picture);
    const auto pixel = [&](ui::CGFloat x, ui::CGFloat y) {
        const auto p = picture->cgImage()->pixelAt(static_cast<int>(x), static_cast<int>(y));
        return std::array<int, 4>{p.r, p.g, p.b, p.a};
    };
    EXPECT_EQ(pixel(box.origin.x + 80, box.origin.y + 80), (std::array<int, 4>{0, 0, 0, 128}));
    EXPECT_EQ(pixel(box.origin.x + 3, box.origin.y + 80), (std::array<int, 4>{0, 0, 0, 128})) << "a straight edge";
    EXPECT_EQ(pixel(box.origin.x, box.origin.y)[3], 0) << "a rounded corner";
    EXPECT_EQ(pixel(box.origin.x - 2, box.origin.y + 80)[3], 0) << "outside the box";
    view->activityIndicator()->setHidden(false);
    view->titleLabel()->setHidden(false);
    view->setOrientation(static_cast<int>(ui::UIInterfaceOrientation::Portrait));
    EXPECT_EQ(view->beveledBoxFrame().origin.y, box.origin.y + 18) << "portrait moves the box down";
    view->dismissAnimated(true);
    EXPECT_TRUE(view->superview()) << "it fades first";
    world.advance(0.8);
    EXPECT_FALSE(view->superview());
    EXPECT_FALSE(view->activityIndicator()->isAnimating());
}

// What was typed stays through a memory warning that takes a form's view while another screen
// covers it: back on the form, its fields show the text again, the action is enabled, and it
// sends what was typed. The sign-in, under the account creation:
TEST_F(CloudLoginTest, TheSignInKeepsWhatWasTypedThroughAMemoryWarningUnderTheCreation) {
    const auto email = newAccount("kept");
    auto login = openLogin();
    ASSERT_TRUE(login);
    type(login->emailField(), email);
    type(login->passwordField(), kPassword);
    tap("Create Account");
    ASSERT_TRUE(visibleAs<CloudCreateAccountController>());
    ui::UIApplication::sharedApplication().simulateMemoryWarning();
    ASSERT_FALSE(login->isViewLoaded());
    tap("Link");  // the creation's back button
    ASSERT_EQ(visible(), login);
    login->tableView()->layoutIfNeeded();
    EXPECT_EQ(login->emailField()->text(), email);
    EXPECT_EQ(login->passwordField()->text(), kPassword);
    EXPECT_TRUE(rightItem()->isEnabled());
    tap("Link");
    ASSERT_TRUE(waitFor([&] { return session->isLinked(); }));
    world.drain();
    EXPECT_EQ(visible(), skyfold);
}

// The account creation, under a screen pushed over it after its account was made and the sign-in
// failed: its fields come back, the address and password still locked, and Create signs in.
TEST_F(CloudLoginTest, TheCreationKeepsWhatWasTypedAndItsLockThroughAMemoryWarning) {
    auto create = openCreate();
    ASSERT_TRUE(create);
    const std::vector<std::string> typed = {"Ada", "Lovelace", "ada-kept@example.test", "analytical"};
    auto fields = [&] {
        return std::vector{create->firstNameField(), create->lastNameField(), create->emailField(),
                           create->passwordField()};
    };
    for (std::size_t row = 0; row < typed.size(); ++row) type(fields()[row], typed[row]);
    ASSERT_TRUE(peer_->inject(Value::dictionary({{"prefix", "/0/token"}, {"status", 401}, {"count", 1}})));
    tap("Create");
    ASSERT_TRUE(waitFor([&] { return !topAlert().empty(); }));
    EXPECT_EQ(topAlert(), "Login Failed|Please try again.");
    tapAlertOK();
    world.drain();
    create->navigationController()->pushViewControllerAnimated(ui::UIViewController::create(), false);
    world.drain();
    ui::UIApplication::sharedApplication().simulateMemoryWarning();
    ASSERT_FALSE(create->isViewLoaded());
    create->navigationController()->popViewControllerAnimated(false);
    world.drain();
    ASSERT_EQ(visible(), create);
    create->tableView()->layoutIfNeeded();
    for (std::size_t row = 0; row < typed.size(); ++row) EXPECT_EQ(fields()[row]->text(), typed[row]) << row;
    EXPECT_TRUE(create->firstNameField()->isEnabled());
    EXPECT_FALSE(create->emailField()->isEnabled()) << "the account exists with this address";
    EXPECT_FALSE(create->passwordField()->isEnabled());
    EXPECT_TRUE(rightItem()->isEnabled());
    tap("Create");
    ASSERT_TRUE(waitFor([&] { return session->isLinked(); }));
    EXPECT_EQ(requestsTo("/0/account"), 1) << "no second creation";
    EXPECT_EQ(requestsTo("/0/token"), 2);
}

}  // namespace
}  // namespace zr::testing
