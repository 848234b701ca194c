// Restore, reconnect and a lost connection against a real TigerVNC Xvnc on loopback, on the
// real clock (the peer's timing is real).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "AppFixture.h"
#include "common/NotificationRecorder.h"
#include "common/RealServers.h"
#include "platform/Clock.h"

namespace zr::testing {
namespace {

using platform::RunLoop;
using platform::Value;

/// A stored address: 127.0.0.1 and the port, in the socket-address layout.
platform::Data loopbackAddress(const std::string& port) {
    // Zeroed first, so the fields not set below and the padding go into the stored copy as zeros
    // and not as stray stack bytes.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port is stored in network order: "5901" becomes 5901, or 0x170D, kept as the bytes 17
    // 0D. std::stoi throws if the text does not begin with a number.
    a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    platform::Data data(sizeof a);
    // Copied byte for byte, so whoever reads the setting has to treat it as a sockaddr_in of this
    // platform.
    std::memcpy(data.data(), &a, sizeof a);
    return data;
}

// Runs the application against a live server. The helpers write the settings an earlier run would
// have left, or make a connection directly, and the tests then wait on conditions with a runaway
// limit instead of fixed delays. Fixed delays are kept for showing that something does not happen.
class RealServerAppTest : public AppTest {
protected:
    /// Settings of an application closed `ago` seconds ago while connected to `port`.
    void closedWhileConnected(double ago, const std::string& port) {
        // A separate manager on the same folder writes the file before the launch, so the
        // application finds it as if left by its last run.
        auto s = SettingsManager::create(documents().string(), nullptr);
        s->setValueForSetting(platform::Date{platform::Clock::current().wallNow().secondsSinceReferenceDate - ago},
                              "TerminateTime");
        s->setValueForSetting(Value::dictionary({{"hostname", "desk"}, {"address", loopbackAddress(port)}}),
                              "LastConnection");
        // A fatal assertion in a helper returns from the helper alone; the calling test carries
        // on.
        ASSERT_TRUE(s->saveSettings().ok());
    }
    int alertsTitled(const std::string& title) const {
        int n = 0;
        // The comparison counts as 1 or 0, so n ends up as the number of alerts with this title.
        for (const auto& t : alertTitles()) n += t == title;
        return n;
    }
    /// Connects the application's connection to the desktop, as the connection list would.
    void connectTo(const XvncServer& desktop) {
        auto conn = delegate->vncConnection();
        conn->connectToHostOnPort("127.0.0.1", desktop.port());
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return conn->isConnected(); }, kRunawaySeconds));
        // The condition never holds, so the loop runs for the full 0.2 seconds and lets work that
        // follows the connection finish.
        RunLoop::main().runUntil([] { return false; }, 0.2);
        ASSERT_TRUE(delegate->lastConnection().isDictionary());
    }
    /// Lets real time pass with the main loop running.
    static void settle(double seconds) {
        RunLoop::main().runUntil([] { return false; }, seconds);
    }

    // A member, so it is recording before SetUp and the launch. Calling TearDown and SetUp inside
    // a test does not reset its counts.
    NotificationRecorder notes{"ReconnectCompleted", "ConnectCompleted", "ConnectionLost"};
};

TEST_F(RealServerAppTest, RestoreWithinThreeHoursReconnectsAfterThreeHoursRaisesTheList) {
    XvncServer desktop;
    ASSERT_TRUE(desktop.ready()) << "Xvnc did not start";

    // 10740 seconds, one minute inside the three-hour limit of 10800.
    closedWhileConnected(3 * 3600 - 60, desktop.port());
    launch();
    RunLoop::main().drain();
    ASSERT_TRUE(delegate->reconnectAlert());
    EXPECT_EQ(delegate->reconnectAlert()->title(), "Reconnecting to desk...");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return notes.count("ReconnectCompleted") == 1; }, kRunawaySeconds));
    EXPECT_TRUE(delegate->vncConnection()->isConnected());
    EXPECT_EQ(delegate->vncConnection()->hostName(), "desk");
    EXPECT_FALSE(delegate->reconnectAlert());
    EXPECT_TRUE(listPresentations().empty());
    EXPECT_TRUE(desktop.waitForPointer(20, 30));

    // A reconnect started while another waits is answered once, not once per start.
    delegate->vncConnection()->disconnect();
    delegate->setLastConnection(
        Value::dictionary({{"hostname", "desk"}, {"address", loopbackAddress(desktop.port())}}));
    delegate->reconnect();
    delegate->reconnect();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return notes.count("ReconnectCompleted") == 2; }, kRunawaySeconds));
    // Gives a second, unwanted completion time to arrive. Checked at once, the count would be 2
    // either way.
    settle(0.3);
    EXPECT_EQ(notes.count("ReconnectCompleted"), 2);

    // Starts the application over within one test while the same server keeps running. The
    // framework's own TearDown later pairs with this second SetUp.
    TearDown();
    SetUp();
    // 10800 seconds, plus the little real time that passes before the launch reads it, is already
    // too old to reconnect.
    closedWhileConnected(3 * 3600, desktop.port());
    launch();
    settle(0.5);
    // 0 leaves the list free to connect by itself, unlike the 1 logged after a failure or a
    // disconnect.
    EXPECT_EQ(listPresentations(), std::vector<std::string>{"list autoConnectAttempted 0"});
    EXPECT_FALSE(delegate->vncConnection()->isConnected());
    EXPECT_FALSE(delegate->reconnectAlert());
}

TEST_F(RealServerAppTest, RefusedStoredAddressGivesTheConnectScreenNotAStuckAlert) {
    // Nothing is expected to listen on a free port, so the stored address is recent enough to be
    // tried but is refused.
    closedWhileConnected(60, std::to_string(freeLoopbackPort()));
    launch();
    ASSERT_TRUE(RunLoop::main().runUntil([] { return !listPresentations().empty(); }, kRunawaySeconds));
    EXPECT_EQ(listPresentations(), std::vector<std::string>{"list autoConnectAttempted 1"});
    EXPECT_FALSE(delegate->reconnectAlert());
    EXPECT_TRUE(delegate->lastConnection().isNull());
    EXPECT_EQ(alerts(), std::vector<std::string>{});
    // A second failure report (none should come) would find no observer left.
    settle(0.3);
    EXPECT_EQ(listPresentations().size(), 1u);
}

TEST_F(RealServerAppTest, KillingXvncInTheForegroundGivesExactlyOneConnectionError) {
    XvncServer desktop;
    ASSERT_TRUE(desktop.ready());
    launch();
    settle(0.1);
    delegate->navigationController()->dismissModalViewControllerAnimated(false);
    // Without this wrapper a failed assertion inside connectTo would end the helper and let the
    // test run on unconnected.
    ASSERT_NO_FATAL_FAILURE(connectTo(desktop));
    // Senders on another thread keep failing as the server goes.
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        while (!stop) {
            delegate->conn()->moveMouseByXAndY(1, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    desktop.process().kill(SIGKILL);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return alertsTitled("Connection Error") > 0; }, kRunawaySeconds));
    // The sender keeps running for half a second after the first alert, so its further failures
    // have a chance to raise a second one.
    settle(0.5);
    stop = true;
    sender.join();
    // Runs the loop once more after the sender has ended, so anything it had still queued is
    // delivered before the counts are read.
    settle(0.2);
    EXPECT_EQ(alertsTitled("Connection Error"), 1);
    EXPECT_EQ(notes.count("ConnectionLost"), 1);
    EXPECT_FALSE(delegate->vncConnection()->isConnected());
    EXPECT_TRUE(delegate->lastConnection().isNull());
    // OK opens the connect screen without its automatic connect.
    ASSERT_TRUE(delegate->connectionAlert());
    delegate->connectionAlert()->tapButtonAtIndex(0);
    EXPECT_EQ(listPresentations().back(), "list autoConnectAttempted 1");
    EXPECT_FALSE(delegate->connectionAlert());
}

TEST_F(RealServerAppTest, KillingXvncInTheBackgroundShowsNoAlert) {
    XvncServer desktop;
    ASSERT_TRUE(desktop.ready());
    launch();
    settle(0.1);
    delegate->navigationController()->dismissModalViewControllerAnimated(false);
    // Set before the application goes to the background, where it decides whether the connection
    // is kept.
    delegate->settings()->setValueForSetting(true, "StayConnected");
    ASSERT_NO_FATAL_FAILURE(connectTo(desktop));
    app().simulateEnterBackground();
    EXPECT_TRUE(delegate->vncConnection()->isConnected()) << "kept open in the background";
    EXPECT_NE(delegate->bgTask(), ui::kUIBackgroundTaskInvalid);
    desktop.process().kill(SIGKILL);
    // Waits until the loss has been noticed. Checking for alerts earlier would prove nothing.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !delegate->vncConnection()->isConnected(); }, kRunawaySeconds));
    settle(0.5);
    EXPECT_EQ(alerts(), std::vector<std::string>{});
}

TEST_F(RealServerAppTest, BackgroundWithoutStayConnectedDisconnectsAndTheReturnReconnects) {
    XvncServer desktop;
    ASSERT_TRUE(desktop.ready());
    launch();
    settle(0.1);
    delegate->navigationController()->dismissModalViewControllerAnimated(false);
    ASSERT_NO_FATAL_FAILURE(connectTo(desktop));
    app().simulateEnterBackground();
    EXPECT_FALSE(delegate->vncConnection()->isConnected());
    EXPECT_TRUE(delegate->lastConnection().isDictionary()) << "kept for the return";
    app().simulateEnterForeground();
    EXPECT_TRUE(delegate->reconnectAlert());
    // The alert is already up when the foreground call returns, but the connection itself
    // completes later, on the running loop.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return notes.count("ReconnectCompleted") == 1; }, kRunawaySeconds));
    EXPECT_TRUE(delegate->vncConnection()->isConnected());
    EXPECT_FALSE(delegate->suspendTime().has_value());
    EXPECT_FALSE(delegate->reconnectAlert());
}

}  // namespace
}  // namespace zr::testing
