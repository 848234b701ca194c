// Restore decisions, Wi-Fi checks, the connect screen's rules and the "Free Play" alert, on the
// virtual clock (no peer: the connection stays idle).
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "platform/Clock.h"

namespace zr::testing {
namespace {

using platform::RunLoop;
using platform::Value;

// Checks what the application decides at a start, on a return from the background and when asked
// for the connect screen, without a server. Time moves when a test advances the virtual clock, so
// the gaps between Wi-Fi checks and the age of a stored connection come out exact. Tests write
// settings or change the Wi-Fi state first, then launch or return to the foreground, advance the
// clock, and read the alerts and the screen log. Cases that need another start tear the fixture
// down and set it up again, or quit and launch with the same home.
class ReconnectTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        clock = std::make_unique<platform::ScopedVirtualClock>();
    }
    void TearDown() override {
        AppTest::TearDown();
        clock.reset();
    }
    /// Launch with Wi-Fi checks counted at their virtual times.
    void launchCounting() {
        AppTest::launch();
        ZorvoRemoteAppDelegate::Options options;
        options.bundlePath = bundle;
        options.wifiStatus = [this] {
            // Both `clock` and `wifi` are read through `this` at the time of each check. The
            // callback therefore uses the clock that the SetUp below makes, and a test can change
            // the Wi-Fi state after the launch.
            checks.push_back((*clock)->nowSeconds());
            return wifi;
        };
        // A fresh delegate whose checks are timed from the start.
        TearDown();
        SetUp();
        delegate = std::make_shared<ZorvoRemoteAppDelegate>(options);
        app().setDelegate(delegate);
        ASSERT_TRUE(app().simulateLaunch());
    }
    void storeSettings(const std::function<void(SettingsManager&)>& change) {
        // Changes go through a separate manager and are saved to disk, so this has to come before
        // the launch that should read them.
        auto s = SettingsManager::create(documents().string(), nullptr);
        change(*s);
        ASSERT_TRUE(s->saveSettings().ok());
    }
    std::unique_ptr<platform::ScopedVirtualClock> clock;
    std::vector<double> checks;
};

TEST_F(ReconnectTest, NoWifiAtStartGivesFourChecksOneSecondApartThenOneAlert) {
    wifi = platform::ReachabilityStatusNone;
    launchCounting();
    // Four checks one second apart take 3 seconds. Advancing 10 leaves room for a fifth check or a
    // second alert to show itself.
    RunLoop::main().advance(10);
    ASSERT_EQ(checks.size(), 4u);
    for (std::size_t i = 1; i < checks.size(); ++i) EXPECT_DOUBLE_EQ(checks[i] - checks[i - 1], 1.0);
    int noNetwork = 0;
    for (const auto& t : alertTitles()) noNetwork += t == "No Network Detected";
    EXPECT_EQ(noNetwork, 1);
}

TEST_F(ReconnectTest, NoWifiOnReturnGivesEightChecksThenAlertAndTheConnectScreen) {
    launchCounting();
    RunLoop::main().advance(1);
    delegate->navigationController()->dismissModalViewControllerAnimated(false);
    app().simulateEnterBackground();
    // Drops the checks made during the launch, so the eight counted below belong to the return
    // alone.
    checks.clear();
    screenLog().clear();
    wifi = platform::ReachabilityStatusNone;
    app().simulateEnterForeground();
    RunLoop::main().advance(10);
    // Eight checks half a second apart span 3.5 seconds, well within the 10 advanced.
    ASSERT_EQ(checks.size(), 8u);
    for (std::size_t i = 1; i < checks.size(); ++i) EXPECT_DOUBLE_EQ(checks[i] - checks[i - 1], 0.5);
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"No Network Detected"});
    EXPECT_EQ(listPresentations(), std::vector<std::string>{"list autoConnectAttempted 1"});
    EXPECT_TRUE(delegate->suspendTime().has_value()) << "kept until Wi-Fi is found";
}

TEST_F(ReconnectTest, StartDecisionByTerminateTimeAndLastConnection) {
    struct Row {
        const char* name;
        double terminatedAgo;  // < 0: no TerminateTime
        bool lastConnection;
        const char* expect;  // "list 0/1" or "reconnect"
    };
    // Each row lacks something a reconnect needs: the first is exactly at the limit of 10800
    // seconds and the other two have no last connection.
    for (const Row& row : {Row{"3 h ago, last connection", 10800, true, "list autoConnectAttempted 0"},
                           Row{"recent, no last connection", 60, false, "list autoConnectAttempted 0"},
                           Row{"no time, no last connection", -1, false, "list autoConnectAttempted 0"}}) {
        SCOPED_TRACE(row.name);
        // Each row gets a new fixture, so settings and log entries from the row before cannot
        // decide this one.
        TearDown();
        SetUp();
        storeSettings([&](SettingsManager& s) {
            // A negative age writes no time at all, which is a different case from a time stored
            // as zero seconds ago.
            if (row.terminatedAgo >= 0) {
                s.setValueForSetting(platform::Date{(*clock)->wallNow().secondsSinceReferenceDate - row.terminatedAgo},
                                     "TerminateTime");
            }
            if (row.lastConnection) {
                s.setValueForSetting(Value::dictionary({{"hostname", "desk"}, {"address", platform::Data(16, 0)}}),
                                     "LastConnection");
            }
        });
        AppTest::launch();
        RunLoop::main().advance(0.1);
        EXPECT_EQ(listPresentations(), std::vector<std::string>{row.expect});
        EXPECT_FALSE(delegate->reconnectAlert());
    }
}

TEST_F(ReconnectTest, ConnectScreenIsNotPresentedTwiceNorOverTheEditor) {
    AppTest::launch();
    RunLoop::main().advance(0.1);
    ASSERT_EQ(listPresentations().size(), 1u);
    delegate->raiseConnect(true);
    // Disconnecting also asks for the connect screen, so it has to respect the one already up.
    delegate->disconnect();
    EXPECT_EQ(listPresentations().size(), 1u);
    // The editor pushed over the list: still no second list, and no lost-connection alert.
    visible()->navigationController()->pushViewControllerAnimated(std::make_shared<FakeConnectionDetail>(), false);
    delegate->raiseConnect(false);
    EXPECT_EQ(listPresentations().size(), 1u);
    // Without a list registered nothing is presented.
    delegate->navigationController()->dismissModalViewControllerAnimated(false);
    // With the list dismissed just before, a screen already showing can no longer be the reason
    // that nothing is presented.
    world->registrations.withdrawController("ConnectionListViewController");
    delegate->raiseConnect(true);
    EXPECT_EQ(listPresentations().size(), 1u);
    EXPECT_FALSE(delegate->navigationController()->modalViewController());
}

TEST_F(ReconnectTest, ConnectScreenReplacesAGamePadAndDisconnectAsksWithoutAutoConnect) {
    AppTest::launch();
    RunLoop::main().advance(0.1);
    delegate->navigationController()->dismissModalViewControllerAnimated(false);
    delegate->raiseGamePad(std::string("pad.plist"));
    ASSERT_TRUE(std::dynamic_pointer_cast<FakeGamePad>(visible()));
    screenLog().clear();
    delegate->disconnect();  // not connected: still opens the connect screen
    EXPECT_EQ(listPresentations(), std::vector<std::string>{"list autoConnectAttempted 1"});
    EXPECT_TRUE(std::dynamic_pointer_cast<FakeConnectionList>(visible()));
    EXPECT_TRUE(delegate->lastConnection().isNull());
}

TEST_F(ReconnectTest, FreePlayAlertAtMostOncePerRunAndThreeTimesInAll) {
    // Runs 1 to 3 show the alert once each, which uses up the three; run 4 shows none.
    for (int run = 1; run <= 4; ++run) {
        SCOPED_TRACE(run);
        if (run > 1) {
            // The number of alerts shown so far has to reach the disk before quitting, or the next
            // run would start counting afresh.
            ASSERT_TRUE(delegate->settings()->saveSettings().ok());
            // The next run of the program, same home.
            quit();
        }
        AppTest::launch();
        RunLoop::main().advance(0.1);
        // Called twice in a row: a single alert afterwards shows the limit of one per run.
        delegate->showDisconnectedAlert();
        delegate->showDisconnectedAlert();
        int freePlay = 0;
        for (const auto& t : alertTitles()) freePlay += t == "Free Play";
        EXPECT_EQ(freePlay, run <= 3 ? 1 : 0);
        // Panels are tracked for the whole process, so they are cleared here to keep this run's
        // alert out of the next run's count.
        ui::UIAlertPanel::resetForTesting();
    }
}

}  // namespace
}  // namespace zr::testing
