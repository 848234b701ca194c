// The global-macro sheet, the presenters' rules, the general alert, the rating prompt, and
// pictures of the sheet and an alert.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "AppFixture.h"
#include "common/RenderFolder.h"
#include "platform/Clock.h"
#include "screens/CloudLoginController.h"
#include "ui/TextDrawing.h"
#include "ui/UIFont.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

using platform::RunLoop;
using platform::Value;

// Raises the application's alerts, sheets and screens and checks what the user would see. The
// tests call the delegate's presenters or post connection notifications, then read the panels, the
// settings and a shared log in which the fake screens note what they were given. Work handed to
// the main thread shows up after the run loop is drained, so a test drains before it looks. The
// log holds entries until it is cleared, which is why tests clear it before the step they measure.
// Macro lists are built here as entries with a text and an action, and written to "global.plist"
// before the sheet is raised.
Value macro(const char* text, const char* action) { return Value::dictionary({{"text", text}, {"action", action}}); }

class PresentersTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Labels size themselves with the fonts they are drawn in, as in the program.
        ui::installTextMeasurer();
        clock = std::make_unique<platform::ScopedVirtualClock>();
        launch();
        RunLoop::main().advance(0.1);
        delegate->navigationController()->dismissModalViewControllerAnimated(false);
        // The launch itself can log a connect screen. Clearing it lets a test compare the whole
        // log with its own steps.
        screenLog().clear();
    }
    void TearDown() override {
        AppTest::TearDown();
        // The measurer is set for the whole process, not for this fixture, so it is taken out
        // again before other tests run.
        ui::setTextMeasurer({});
        clock.reset();
    }
    // Titles are listed in index order, so a position in an expected list is also the index to
    // give tapButtonAtIndex.
    static std::vector<std::string> buttons(const ui::UIAlertPanel& panel) {
        std::vector<std::string> out;
        for (long i = 0; i < panel.numberOfButtons(); ++i) out.push_back(panel.buttonTitleAtIndex(i));
        return out;
    }
    static std::filesystem::path renderPath(const std::string& name) { return renderFolder("zr-app-renders") / name; }
    std::unique_ptr<platform::ScopedVirtualClock> clock;
};

TEST_F(PresentersTest, GlobalMacroSheetOffersTheFirstFourTitledMacros) {
    // Written after the launch, yet the sheet shows these entries, so the list is read when the
    // sheet is raised and not kept from the start.
    writePlist(documents() / "global.plist",
               Value::array({macro("Copy", "[CMD+c]"), macro("", "[CMD+x]"), macro("Paste", "[CMD+v]"),
                             macro("Undo", "[CMD+z]"), macro("Redo", "[CMD+SHIFT+z]"), macro("Save", "[CMD+s]")}));
    delegate->raiseGlobalMacros();
    auto sheet = delegate->actionSheet();
    ASSERT_TRUE(sheet);
    // Entry 2 has no title; entries 5 and 6 are beyond the first four.
    EXPECT_EQ(buttons(*sheet), (std::vector<std::string>{"Copy", "Paste", "Undo", "Connect", "Cancel"}));
    // The untitled entry uses up one of the four places: entries 1, 3 and 4 become buttons 0 to 2,
    // and "Redo" does not move up. "Connect" is then 3 and "Cancel" 4.
    EXPECT_EQ(sheet->cancelButtonIndex(), 4);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(ui::saveViewToPNGFile(*delegate->window(), renderPath("global-macro-sheet.png").string()).ok());

    // A second call while it shows does nothing.
    delegate->raiseGlobalMacros();
    EXPECT_EQ(ui::UIAlertPanel::showingPanels().size(), 1u);

    // "Connect" while not connected: the connect screen, without its automatic connect.
    ASSERT_TRUE(sheet->tapButtonAtIndex(3));
    RunLoop::main().drain();
    EXPECT_EQ(listPresentations(), std::vector<std::string>{"list autoConnectAttempted 1"});
    EXPECT_FALSE(delegate->actionSheet());
}

TEST_F(PresentersTest, OneTitledMacroRunsAtOnceAndNoneDoesNothing) {
    // The three lists have 3, 1 and 0 entries but 1, 0 and 0 titled ones, so the number of titled
    // entries decides the outcome and not the length of the list.
    for (const auto& list : {Value::array({macro("", "x"), macro("Only", "[DISCONNECT]"), macro("", "y")}),
                             Value::array({macro("", "x")}), Value::array({})}) {
        writePlist(documents() / "global.plist", list);
        // Cleared on each pass, so the count below belongs to this list alone.
        screenLog().clear();
        delegate->raiseGlobalMacros();
        RunLoop::main().drain();
        EXPECT_FALSE(delegate->actionSheet());
        // The one macro is "[DISCONNECT]", which ends in the connect screen.
        EXPECT_EQ(listPresentations().size(), list.count() == 3 ? 1u : 0u);
        // The first pass leaves the connect screen up. It is dismissed so that the next list
        // starts from the bare trackpad.
        delegate->navigationController()->dismissModalViewControllerAnimated(false);
    }
}

TEST_F(PresentersTest, SecondGeneralAlertReplacesTheFirstAndBackgroundDismissesIt) {
    delegate->showAlertWithMessage("First", "one");
    delegate->showAlertWithMessage("No Network Detected",
                                   "A Wi-Fi connection is required. Please check your network settings and restart "
                                   "ZorvoRemote.");
    // The whole list of titles is compared, so an alert left over from the first call would fail
    // here too.
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"No Network Detected"});
    EXPECT_EQ(buttons(*delegate->generalAlert()), std::vector<std::string>{"OK"});
    ASSERT_TRUE(ui::saveViewToPNGFile(*delegate->window(), renderPath("alert-no-network.png").string()).ok());
    app().simulateEnterBackground();
    EXPECT_EQ(alerts(), std::vector<std::string>{});
    EXPECT_FALSE(delegate->generalAlert());
}

TEST_F(PresentersTest, RatingPromptOnEveryTenthConnectionUntilAnswered) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Posts the notification the given number of times and counts the prompts. Each prompt is
    // answered with "Maybe later" at once, so one left open is not counted again on the next turn,
    // and the later prompts stay enabled.
    const auto promptsAfter = [&](int connections, const char* name) {
        int prompts = 0;
        for (int i = 0; i < connections; ++i) {
            center.postNotificationName(name);
            if (delegate->reviewAlert()) {
                ++prompts;
                delegate->reviewAlert()->tapButtonAtIndex(2);  // "Maybe later"
            }
        }
        return prompts;
    };
    EXPECT_EQ(promptsAfter(9, "ConnectCompleted"), 0);
    // The tenth connection is a reconnect: nine of one notification and one of the other add up to
    // ten, so both feed the same count.
    center.postNotificationName("ReconnectCompleted");
    ASSERT_TRUE(delegate->reviewAlert());
    EXPECT_EQ(delegate->reviewAlert()->title(), "If you like this app,\nplease rate it.");
    EXPECT_EQ(buttons(*delegate->reviewAlert()),
              (std::vector<std::string>{"Never show this again", "Rate it now!", "Maybe later"}));
    delegate->reviewAlert()->tapButtonAtIndex(2);
    EXPECT_EQ(promptsAfter(10, "ConnectCompleted"), 1) << "the 20th";

    struct Row {
        long button;
        const char* status;
        std::size_t opened;
    };
    // Button 0 declines for good and opens nothing, while button 1 opens one page. Both leave a
    // status that silences the prompt.
    for (const Row& row : {Row{0, "never", 0}, Row{1, "4.1", 1}}) {
        SCOPED_TRACE(row.status);
        // The previous row's answer would keep the prompt away, so the status is reset for each
        // row. A count of 29 makes the next connection the 30th, a multiple of ten.
        delegate->settings()->setValueForSetting("", "ReviewStatus");
        delegate->settings()->setValueForSetting(29, "ConnectCount");
        const auto opened = app().openedURLs().size();
        center.postNotificationName("ConnectCompleted");
        ASSERT_TRUE(delegate->reviewAlert());
        delegate->reviewAlert()->tapButtonAtIndex(row.button);
        EXPECT_EQ(delegate->settings()->getValueForSetting("ReviewStatus").stringValue(), row.status);
        // Opened addresses add up over the rows, so the difference from the number taken before
        // the tap is compared.
        EXPECT_EQ(app().openedURLs().size() - opened, row.opened);
        // Thirty more connections would pass three further multiples of ten, so a prompt that
        // ignored the stored answer would show up.
        EXPECT_EQ(promptsAfter(30, "ConnectCompleted"), 0);
    }
}

TEST_F(PresentersTest, KeyboardIsMadeOnceAndLandscapeOnlyOverTheGamePad) {
    delegate->raiseKeyboard(3);
    RunLoop::main().drain();
    // Kept so that the second half can compare pointers: equal pointers mean the same keyboard
    // object, not just one of the same class.
    auto keyboard = delegate->keyboardController();
    ASSERT_TRUE(std::dynamic_pointer_cast<FakeKeyboard>(visible()));
    // Over the trackpad the keyboard is told landscape 0. There is no "single" entry, which the
    // single-entry call further down adds.
    EXPECT_EQ(screenLog(), (std::vector<std::string>{"keyboard type 3", "keyboard landscape 0"}));
    // Takes the keyboard off the stack while the delegate still holds it, so the next raise has to
    // push it again.
    delegate->navigationController()->popToRootViewControllerAnimated(false);

    screenLog().clear();
    delegate->raiseGamePad(std::string("arcade.plist"));
    // Raised while the game pad is up, which is what turns landscape to 1 in the log.
    delegate->raiseKeyboardSingleEntry(1, true);
    RunLoop::main().drain();
    EXPECT_EQ(delegate->keyboardController(), keyboard) << "kept and reused";
    EXPECT_EQ(screenLog(), (std::vector<std::string>{"game file arcade.plist", "keyboard type 1",
                                                     "keyboard landscape 1", "keyboard single 1"}));
    EXPECT_EQ(visible(), keyboard) << "pushed over the game pad";
}

TEST_F(PresentersTest, GamePadRaisedOnAnotherThreadIsShownOnTheMainThread) {
    // join() makes sure the call has finished, and the main loop has not run since. A pad visible
    // on the next line could only have been made on the other thread.
    std::thread([&] { delegate->raiseGamePad(std::string("Racing")); }).join();  // a macro run there
    EXPECT_FALSE(std::dynamic_pointer_cast<FakeGamePad>(visible())) << "made off the main thread";
    RunLoop::main().drain();
    ASSERT_TRUE(std::dynamic_pointer_cast<FakeGamePad>(visible()));
    EXPECT_EQ(screenLog(), std::vector<std::string>{"game file Racing"});
    // The pad is not presented by itself: the modal screen is a navigation controller around it,
    // which is where the hidden bar and the flip are set.
    auto modal =
        std::dynamic_pointer_cast<ui::UINavigationController>(delegate->navigationController()->modalViewController());
    ASSERT_TRUE(modal);
    EXPECT_TRUE(modal->isNavigationBarHidden());
    EXPECT_EQ(modal->modalTransitionStyle(), ui::UIModalTransitionStyle::FlipHorizontal);
}

TEST_F(PresentersTest, ActionsNeedAProfile) {
    delegate->raiseActions();
    RunLoop::main().drain();
    // One controller is the trackpad alone, so without a profile nothing was pushed.
    EXPECT_EQ(delegate->navigationController()->viewControllers().size(), 1u);
    delegate->settings()->setCurrentProfile("Default");
    delegate->raiseActions();
    RunLoop::main().drain();
    EXPECT_TRUE(std::dynamic_pointer_cast<FakeScreen>(visible()));
}

TEST_F(PresentersTest, BackgroundDismissesTheSheetAndAlertsButNotTheReconnectAlert) {
    writePlist(documents() / "global.plist", Value::array({macro("Copy", "[CMD+c]"), macro("Paste", "[CMD+v]")}));
    delegate->raiseGlobalMacros();
    // With the count at 9, the single notification below is the tenth connection and brings up the
    // rating prompt.
    delegate->settings()->setValueForSetting(9, "ConnectCount");
    platform::NotificationCenter::defaultCenter().postNotificationName("ConnectCompleted");
    // The reconnect alert takes its title from this entry: "desk" gives "Reconnecting to desk...".
    delegate->setLastConnection(Value::dictionary({{"hostname", "desk"}}));
    delegate->showReconnectAlert();
    // Both must be showing first, or the checks after the background step would pass with nothing
    // dismissed.
    ASSERT_TRUE(delegate->actionSheet() && delegate->reviewAlert());
    app().simulateEnterBackground();
    EXPECT_FALSE(delegate->actionSheet());
    EXPECT_FALSE(delegate->reviewAlert());
    EXPECT_EQ(delegate->settings()->getValueForSetting("ReviewStatus").stringValue(), "") << "no answer given";
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Reconnecting to desk..."});
    ASSERT_TRUE(ui::saveViewToPNGFile(*delegate->window(), renderPath("alert-reconnecting.png").string()).ok());
    EXPECT_TRUE(listPresentations().empty()) << "the sheet's Cancel does nothing";
}

TEST_F(PresentersTest, UpgradeAlertAndTheCloudSignInOnAnAuthorizationFailure) {
    std::thread([&] { delegate->upgradeAlert(); }).join();  // the connection's reader thread
    RunLoop::main().drain();
    ASSERT_EQ(alertTitles(), std::vector<std::string>{"Unsupported Feature"});
    // Just this part of the text is compared, which leaves the rest of the message after "visit"
    // open.
    EXPECT_NE(delegate->generalAlert()->message().find("The version of ZorvoVNC on your computer is a little "
                                                       "out-of-date. Please visit "),
              std::string::npos);
    // The notice again and again while its alert shows (a server repeating it): that alert
    // stays, neither replaced nor joined by another.
    const auto shown = delegate->generalAlert();
    std::thread([&] {
        for (int i = 0; i < 1000; ++i) delegate->upgradeAlert();
    }).join();
    RunLoop::main().drain();
    // `shown` still owns the first alert, so its address cannot be reused by a new one, and equal
    // pointers prove that the same alert is showing.
    EXPECT_EQ(delegate->generalAlert().get(), shown.get()) << "the alert showing was replaced";
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Unsupported Feature"});

    world->registrations.controller<CloudLoginController>("CloudLoginController");
    ASSERT_TRUE(CloudSession::sharedSession());
    EXPECT_EQ(CloudSession::sharedSession()->delegate(), std::static_pointer_cast<CloudSessionDelegate>(delegate));
    // Called the way the session would report a refused sign-in, so no cloud service has to be
    // reached.
    CloudSession::sharedSession()->delegate()->sessionDidReceiveAuthorizationFailure(*CloudSession::sharedSession());
    RunLoop::main().drain();
    auto login = std::dynamic_pointer_cast<CloudLoginController>(visible());
    ASSERT_TRUE(login) << "the sign-in is the screen the user sees";
    EXPECT_EQ(login->delegate(), std::static_pointer_cast<CloudLoginControllerDelegate>(delegate))
        << "the delegate takes the sync up again after the sign-in";
    // The bar belongs to the controller the sign-in sits in, so this also needs the sign-in to
    // have been wrapped in a navigation controller.
    EXPECT_EQ(login->navigationController()->navigationBar()->barStyle(), ui::UIBarStyle::Black);
}

TEST_F(PresentersTest, AScreenWithoutThePresentationItsNameStandsForStopsTheProgram) {
    // In this style the death test starts the program afresh and runs up to the statement, instead
    // of going on in a bare fork, where other threads would be missing and their locks could stay
    // held.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* screen;
        // A plain function pointer is enough because the lambdas capture nothing. The delegate is
        // passed in, so the child process uses the one its own SetUp made.
        void (*raise)(ZorvoRemoteAppDelegate&);
    } rows[] = {
        {"GameViewController", [](ZorvoRemoteAppDelegate& d) { d.raiseGamePad(std::string("Pad")); }},
        {"WebViewController",
         [](ZorvoRemoteAppDelegate& d) {
             d.raiseWeb("http://127.0.0.1/");
             RunLoop::main().drain();  // the browser is raised on the main run loop's next turn
         }},
        {"ConnectionListViewController", [](ZorvoRemoteAppDelegate& d) { d.raiseConnect(false); }},
    };
    // Each death statement runs in a fresh copy of this program, which sets up its own world
    // (a temporary folder) and dies with it unremoved: that copy makes it inside a folder of
    // this test's, which goes when the test ends.
    TempDir childrenTemp;
    const char* tmp = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards `tmp` is
    // tested for null but not read through.
    const std::string savedTmp = tmp ? tmp : "";
    ::setenv("TMPDIR", childrenTemp.path().c_str(), 1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.screen);
        // The registration happens in the child process, so this process keeps its own screens and
        // nothing has to be undone between rows.
        EXPECT_DEATH(
            {
                ui::UIViewController::registerControllerNamed(row.screen,
                                                              [] { return std::make_shared<FakeScreen>(); });
                row.raise(*delegate);
            },
            "check failed");
    }
    // An unset variable and an empty one are different, so a variable that was not there before is
    // removed and not set to an empty string.
    if (tmp) ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace zr::testing
