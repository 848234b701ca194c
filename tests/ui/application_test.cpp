// Application life cycle, background tasks on the virtual clock, flags,
// URLs, device and screen.
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "platform/NotificationCenter.h"
#include "ui/UITextField.h"

namespace zr::ui::testing {
namespace {

class RecordingAppDelegate : public UIApplicationDelegate {
public:
    // The log is shared rather than copied: fixture, delegate and notification observers append to
    // one list, so a test can compare the order of lines that come from different sources.
    explicit RecordingAppDelegate(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    bool applicationDidFinishLaunchingWithOptions(UIApplication&, const platform::Value&) override {
        log_->push_back("delegate didFinishLaunching");
        return true;
    }
    void applicationWillResignActive(UIApplication&) override { log_->push_back("delegate willResignActive"); }
    void applicationDidEnterBackground(UIApplication&) override { log_->push_back("delegate didEnterBackground"); }
    void applicationWillEnterForeground(UIApplication&) override { log_->push_back("delegate willEnterForeground"); }
    void applicationDidBecomeActive(UIApplication&) override { log_->push_back("delegate didBecomeActive"); }
    void applicationWillTerminate(UIApplication&) override { log_->push_back("delegate willTerminate"); }
    bool applicationHandleOpenURL(UIApplication&, const std::string& url) override {
        log_->push_back("delegate open " + url);
        return true;
    }

private:
    std::shared_ptr<Log> log_;
};

class ApplicationTest : public ControllerTest {
protected:
    // Each test gets a fresh fixture, so the delegate and observers are set up again each time.
    // token can be used here because member initialisers run before this body. Resigning active
    // has no observer in the list, so that step shows up in the logs as a delegate line without a
    // "posted" line.
    ApplicationTest() {
        delegate = std::make_shared<RecordingAppDelegate>(log);
        app().setDelegate(delegate);
        for (const char* name :
             {UIApplicationDidEnterBackgroundNotification, UIApplicationWillEnterForegroundNotification,
              UIApplicationWillTerminateNotification, UIApplicationDidBecomeActiveNotification}) {
            platform::NotificationCenter::defaultCenter().addObserver(
                platform::Target(token), name, {},
                [this](const platform::Notification& n) { log->push_back("posted " + n.name); });
        }
    }
    UIApplication& app() { return UIApplication::sharedApplication(); }
    double now() { return platform::Clock::current().nowSeconds(); }

    // The fixture keeps an owner of its own, so the delegate lives for the whole test however the
    // application holds it.
    std::shared_ptr<RecordingAppDelegate> delegate;
    // Its value is never read; it only gives the observers a target object with an identity.
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

TEST_F(ApplicationTest, LifeCycleCallsDelegateThenPosts) {
    EXPECT_TRUE(app().simulateLaunch());
    EXPECT_EQ(app().applicationState(), UIApplicationState::Active);
    // Drops the lines written during launch, so the expected list starts at the move to the
    // background.
    takeLog();
    // One call yields three lines: resigning active comes first, then entering the background,
    // then its notification. Coming back yields four lines in the same pattern, and terminating
    // two.
    app().simulateEnterBackground();
    EXPECT_EQ(app().applicationState(), UIApplicationState::Background);
    app().simulateEnterForeground();
    app().simulateTerminate();
    EXPECT_EQ(takeLog(), Log({"delegate willResignActive", "delegate didEnterBackground",
                              "posted UIApplicationDidEnterBackgroundNotification", "delegate willEnterForeground",
                              "posted UIApplicationWillEnterForegroundNotification", "delegate didBecomeActive",
                              "posted UIApplicationDidBecomeActiveNotification", "delegate willTerminate",
                              "posted UIApplicationWillTerminateNotification"}));
}

// A quit reaches every screen the key window holds - pushed, covered, presented - the top-most
// first, after the field being typed in has ended its editing and before the delegate saves.
TEST_F(ApplicationTest, AQuitTellsEveryScreenTopFirstBeforeTheDelegate) {
    struct FieldLog : UITextFieldDelegate {
        std::shared_ptr<Log> log;
        // The text is read when editing ends, so the line "field ended typed" also shows that the
        // field still holds its text at that moment.
        void textFieldDidEndEditing(UITextField& field) override { log->push_back("field ended " + field.text()); }
    };
    app().simulateLaunch();
    // Four logging screens are built up: root, editor and picker on one stack, and modal on a
    // second stack presented over it. The two navigation controllers add no lines of their own, so
    // the expected order names just these four.
    auto nav = UINavigationController::initWithRootViewController(make("root"));
    window->setRootViewController(nav);
    auto editor = make("editor");
    nav->pushViewControllerAnimated(editor, false);
    nav->pushViewControllerAnimated(make("picker"), false);
    auto modalNav = UINavigationController::initWithRootViewController(make("modal"));
    nav->presentModalViewControllerAnimated(modalNav, false);
    auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 100, 30));
    auto fieldLog = std::make_shared<FieldLog>();
    fieldLog->log = log;
    // The field is handed a weak pointer, so the local fieldLog has to stay alive until after the
    // quit, or the "field ended" line could not be written.
    field->setDelegate(std::weak_ptr<UITextFieldDelegate>(fieldLog));
    modalNav->topViewController()->view()->addSubview(field);
    field->setText("typed");
    // An ASSERT, because without a first responder there is no editing to end and the order check
    // below would fail for a misleading reason.
    ASSERT_TRUE(field->becomeFirstResponder());
    takeLog();

    app().simulateTerminate();
    EXPECT_EQ(takeLog(),
              Log({"field ended typed", "modal willQuit", "picker willQuit", "editor willQuit", "root willQuit",
                   "delegate willTerminate", "posted UIApplicationWillTerminateNotification"}));
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(ApplicationTest, BackgroundTaskExpiresAtTheLimit) {
    app().simulateLaunch();
    EXPECT_EQ(app().backgroundTimeRemaining(), UIApplication::kBackgroundTimeUnlimited);
    // A negative value means "not expired yet"; the check just before the limit relies on it.
    double expiredAt = -1;
    // Declared before the handler is made, because the handler captures it by reference and reads
    // the identifier only when it runs, long after the assignment.
    UIBackgroundTaskIdentifier task = kUIBackgroundTaskInvalid;
    task = app().beginBackgroundTaskWithExpirationHandler([&] {
        expiredAt = now();
        app().endBackgroundTask(task);
    });
    // This task is ended 200 seconds into the background, before the limit, so its handler must
    // never run; ADD_FAILURE turns a call into a test failure.
    UIBackgroundTaskIdentifier ended = app().beginBackgroundTaskWithExpirationHandler([&] { ADD_FAILURE(); });
    ASSERT_NE(task, kUIBackgroundTaskInvalid);
    advance(100);  // time in the foreground does not count
    double t0 = now();
    app().simulateEnterBackground();
    advance(200);
    app().endBackgroundTask(ended);
    EXPECT_NEAR(app().backgroundTimeRemaining(), UIApplication::kBackgroundTimeLimit - 200, 1e-6);
    // Stops one millisecond short of the limit: 200 + (limit - 200 - 0.001). The next 0.001
    // reaches it exactly, and the comparisons use a tolerance because these sums are floating
    // point.
    advance(UIApplication::kBackgroundTimeLimit - 200 - 0.001);
    EXPECT_LT(expiredAt, 0);
    advance(0.001);
    EXPECT_NEAR(expiredAt - t0, UIApplication::kBackgroundTimeLimit, 1e-6);
    // Only the task that ran into the limit is listed. The one ended in time is not, and both are
    // closed by now, so the open count is 0.
    EXPECT_EQ(app().expiredBackgroundTasks(), std::vector<UIBackgroundTaskIdentifier>{task});
    EXPECT_EQ(app().openBackgroundTaskCount(), 0u);
    EXPECT_EQ(app().backgroundTimeRemaining(), 0);
    // No new task once the time is up.
    EXPECT_EQ(app().beginBackgroundTaskWithExpirationHandler(nullptr), kUIBackgroundTaskInvalid);
}

TEST_F(ApplicationTest, ForegroundStopsTheCountdown) {
    app().simulateLaunch();
    bool expired = false;
    app().beginBackgroundTaskWithExpirationHandler([&] { expired = true; });
    app().simulateEnterBackground();
    advance(300);
    app().simulateEnterForeground();
    // With the 300 seconds already spent, a countdown that kept running would pass the limit
    // during this wait.
    advance(UIApplication::kBackgroundTimeLimit);
    EXPECT_FALSE(expired);
    // Returning to the foreground does not end the task; it stays open until somebody ends it.
    EXPECT_EQ(app().openBackgroundTaskCount(), 1u);
}

TEST_F(ApplicationTest, NoMultitaskingMeansNoTasksAndTerminateOnLeave) {
    UIDevice::currentDevice().setMultitaskingSupported(false);
    app().simulateLaunch();
    EXPECT_EQ(app().beginBackgroundTaskWithExpirationHandler(nullptr), kUIBackgroundTaskInvalid);
    takeLog();
    // Without multitasking, leaving the application means quitting: resigning active is followed
    // directly by termination, with no background line between them.
    app().simulateEnterBackground();
    EXPECT_EQ(takeLog(), Log({"delegate willResignActive", "delegate willTerminate",
                              "posted UIApplicationWillTerminateNotification"}));
}

TEST_F(ApplicationTest, FlagsUrlsDeviceAndScreen) {
    app().setStatusBarHiddenWithAnimation(false, UIStatusBarAnimation::Fade);
    EXPECT_EQ(app().statusBarFrame().size.height, 20);
    // The visible 20 point bar is taken off the top of the 480 point screen: 480 - 20 = 460,
    // starting at y 20.
    EXPECT_EQ(UIScreen::mainScreen().applicationFrame(), CGRectMake(0, 20, 320, 460));
    app().setStatusBarHiddenWithAnimation(true, UIStatusBarAnimation::Slide);
    EXPECT_EQ(app().statusBarFrame(), CGRectZero);
    EXPECT_EQ(app().lastStatusBarAnimation(), UIStatusBarAnimation::Slide);
    app().setIdleTimerDisabled(true);
    EXPECT_TRUE(app().isIdleTimerDisabled());

    // No handler is set yet, so the call returns false, but the URL is still recorded, as the
    // openedURLs check below shows.
    EXPECT_FALSE(app().openURL("http://example.invalid/"));
    // rfind with position 0 can match only at the start, so this accepts exactly the URLs that
    // begin with "mailto:".
    app().setOpenURLHandler([](const std::string& u) { return u.rfind("mailto:", 0) == 0; });
    EXPECT_TRUE(app().openURL("mailto:a@b"));
    EXPECT_EQ(app().openedURLs(), (std::vector<std::string>{"http://example.invalid/", "mailto:a@b"}));
    EXPECT_TRUE(app().simulateHandleOpenURL("zorvo://x"));
    EXPECT_EQ(log->back(), "delegate open zorvo://x");

    auto& device = UIDevice::currentDevice();
    EXPECT_EQ(device.userInterfaceIdiom(), UIUserInterfaceIdiom::Phone);
    device.setModel("iPad");
    device.setRawModel("iPad2,1");
    // The idiom changes with the model set above, while the raw model is a separate value that has
    // to be set by itself.
    EXPECT_EQ(device.userInterfaceIdiom(), UIUserInterfaceIdiom::Pad);
    EXPECT_EQ(device.rawModel(), "iPad2,1");
    device.beginGeneratingDeviceOrientationNotifications();
    int posted = 0;
    platform::NotificationCenter::defaultCenter().addObserver(platform::Target(token),
                                                              UIDeviceOrientationDidChangeNotification, {},
                                                              [&](const platform::Notification&) { ++posted; });
    device.setOrientation(UIDeviceOrientation::FaceUp);
    EXPECT_EQ(posted, 1);
    UIScreen::mainScreen().setScale(2);
    EXPECT_EQ(UIScreen::mainScreen().scale(), 2);
    // A scale of 0 is not kept; the screen falls back to 1.
    UIScreen::mainScreen().setScale(0);
    EXPECT_EQ(UIScreen::mainScreen().scale(), 1);
}

}  // namespace
}  // namespace zr::ui::testing
