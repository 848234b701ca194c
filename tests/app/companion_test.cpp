// The pause and resume macros around a phone call and the background worker, on the virtual
// clock, with the application's own connection to the scripted companion server.
#include <gtest/gtest.h>

#include <thread>

#include "AppFixture.h"
#include "common/PythonPeer.h"
#include "platform/Clock.h"
#include "ui/CTCallCenter.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

using platform::RunLoop;
using platform::Value;

// Each test starts with a live connection to a server that reports itself as a Mac, and with
// "Movie" as the current profile. Time moves only when a test advances the clock, and the outcome
// is read from the key lines the server parsed or from the delegate's state.
class CompanionAppTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Installed before launch(), so that what the launch starts is timed by the virtual clock.
        clock = std::make_unique<platform::ScopedVirtualClock>();
        launch();
        // A short advance lets the launch raise its modal screen, which is then dismissed to leave
        // the main screen free.
        RunLoop::main().advance(0.1);
        delegate->navigationController()->dismissModalViewControllerAnimated(false);
        // The three macros use different keys, so the key received tells which was chosen. On a
        // Mac, resume must give ESCAPE rather than ENTER, while pause has no Mac variant and falls
        // back to SPACE.
        writePlist(documents() / "Apps" / "Movie" / "trackpad.plist",
                   Value::dictionary(
                       {{"auto_pause", "[SPACE]"}, {"auto_resume", "[ENTER]"}, {"auto_resume_mac", "[ESCAPE]"}}));
        delegate->settings()->setCurrentProfile("Movie");
        peer = std::make_unique<PythonPeer>("zorvo_connect_server.py",
                                            std::vector<std::string>{"--auth", "none", "--os", "Mac OS X 10.7"});
        (*clock)->advance(1.0);
        delegate->vncConnection()->connectToHostOnPort("127.0.0.1", peer->port());
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->vncConnection()->isConnected(); }, kRunawaySeconds));
        // Reading also consumes what connecting produced, so each test begins with no lines
        // waiting.
        EXPECT_EQ(nextKeyLines(0), std::vector<std::string>{}) << "only the connect move so far";
    }
    // The connection is closed while the server still runs, and the clock goes last because the
    // base teardown still runs under it. The delegate may be null if set-up stopped early.
    void TearDown() override {
        if (delegate) delegate->vncConnection()->disconnect();
        peer.reset();
        AppTest::TearDown();
        clock.reset();
    }
    /// The next `n` key lines the server parsed ("SPACE down", ...); waits less for n = 0.
    std::vector<std::string> nextKeyLines(std::size_t n) {
        std::vector<std::string> out;
        // With n = 0 the second condition keeps the loop going until a read comes back null, so it
        // gathers all lines up to a 0.3 s silence. Otherwise it stops at n lines, or returns a
        // shorter list if a 5 s read yields nothing.
        while (out.size() < n || n == 0) {
            const Value e = peer->readJson(n == 0 ? 0.3 : 5.0);
            if (e.isNull()) break;
            const Value& line = e["line"];
            // Other messages, such as pointer moves, are dropped and do not count towards n.
            if (line["id"].stringValue() != "keyCodePress") continue;
            out.push_back(line["key"].stringValue() + (line["down"].boolValue() ? " down" : " up"));
        }
        return out;
    }
    void callEvent(const char* state) {
        // The call centre calls the handler installed at launch on a thread of its own.
        ui::CTCallCenter::shared().simulateCallEvent(state);
        // Waiting for the handler's thread first and then draining the main loop means that work
        // it passed to that loop has run before the caller checks anything.
        ui::CTCallCenter::shared().waitUntilDelivered();
        RunLoop::main().drain();
    }

    std::unique_ptr<platform::ScopedVirtualClock> clock;
    std::unique_ptr<PythonPeer> peer;
};

TEST_F(CompanionAppTest, IncomingCallPausesAndTheEndedCallResumesTwoSecondsLater) {
    // With "AutoPause" off neither macro runs.
    delegate->settings()->setValueForSetting(false, "AutoPause");
    callEvent("CTCallStateIncoming");
    callEvent("CTCallStateDisconnected");
    // Three seconds is past the two-second resume delay, so a late macro would show up here.
    RunLoop::main().advance(3);
    EXPECT_EQ(nextKeyLines(0), std::vector<std::string>{});

    delegate->settings()->setValueForSetting(true, "AutoPause");
    callEvent("CTCallStateIncoming");
    // A Mac without "auto_pause_mac": the plain macro.
    EXPECT_EQ(nextKeyLines(2), (std::vector<std::string>{"SPACE down", "SPACE up"}));
    // A dialing event between the two leaves the resume still due.
    callEvent("CTCallStateDialing");
    callEvent("CTCallStateDisconnected");
    // 1.9 s falls just short of the delay and the next 0.1 s completes it, which pins the resume
    // to two seconds after the call ends.
    RunLoop::main().advance(1.9);
    EXPECT_EQ(nextKeyLines(0), std::vector<std::string>{});
    RunLoop::main().advance(0.1);
    EXPECT_EQ(nextKeyLines(2), (std::vector<std::string>{"ESCAPE down", "ESCAPE up"}));
}

TEST_F(CompanionAppTest, BackgroundWorkerEndsTheTaskBelowThirtySecondsRemaining) {
    delegate->settings()->setValueForSetting(true, "StayConnected");
    app().simulateEnterBackground();
    ASSERT_NE(delegate->bgTask(), ui::kUIBackgroundTaskInvalid);
    EXPECT_TRUE(delegate->vncConnection()->inBackground());
    // The worker must already be asleep on the virtual clock before time moves, or its 15 s steps
    // would be counted from a later start.
    ASSERT_TRUE((*clock)->waitForSleepingThreads(1));
    // Checks at 15 s, 30 s, ... : at 570 s 30 s remain (go on), at 585 s 15 s (end).
    RunLoop::main().advance(584);
    // At 584 s the last check was at 570 s, where exactly 30 s remained; the limit is strict, so
    // the task is still open.
    EXPECT_NE(delegate->bgTask(), ui::kUIBackgroundTaskInvalid);
    EXPECT_TRUE(delegate->vncConnection()->isConnected());
    // This reaches 586 s, just past the check at 585 s that closes the connection and ends the
    // task.
    RunLoop::main().advance(2);
    EXPECT_EQ(delegate->bgTask(), ui::kUIBackgroundTaskInvalid);
    EXPECT_FALSE(delegate->vncConnection()->isConnected());
    EXPECT_EQ(app().openBackgroundTaskCount(), 0u);
    EXPECT_TRUE(app().expiredBackgroundTasks().empty()) << "ended before the system's deadline";
    EXPECT_EQ(alerts(), std::vector<std::string>{});
}

TEST_F(CompanionAppTest, ReturnWithTheConnectionKeptLeavesItAndTheWorkerStops) {
    delegate->settings()->setValueForSetting(true, "StayConnected");
    app().simulateEnterBackground();
    ASSERT_TRUE((*clock)->waitForSleepingThreads(1));
    // At 20 s the worker has made its first check and sleeps until 30 s, so the return to the
    // foreground happens in the middle of a sleep.
    RunLoop::main().advance(20);
    app().simulateEnterForeground();
    EXPECT_FALSE(delegate->reconnectAlert());
    EXPECT_FALSE(delegate->vncConnection()->inBackground());
    EXPECT_FALSE(delegate->suspendTime().has_value());
    // Now at 35 s, the worker has woken at 30 s, found the application in the foreground and ended
    // its task.
    RunLoop::main().advance(15);
    EXPECT_EQ(delegate->bgTask(), ui::kUIBackgroundTaskInvalid);
    EXPECT_TRUE(delegate->vncConnection()->isConnected()) << "the end step leaves a foreground connection";
    EXPECT_TRUE(listPresentations().size() == 1u) << "only the start's";
}

// The sheet lists the macros in file order with "Disconnect" after them: here 0 is Tab, 1 is Play
// and 2 is Disconnect.
TEST_F(CompanionAppTest, GlobalMacroSheetRunsTheChosenMacroAndDisconnects) {
    writePlist(documents() / "global.plist",
               Value::array({Value::dictionary({{"text", "Tab"}, {"action", "[TAB]"}}),
                             Value::dictionary({{"text", "Play"}, {"action", "[SPACE]"}})}));
    delegate->raiseGlobalMacros();
    ASSERT_TRUE(delegate->actionSheet());
    EXPECT_EQ(delegate->actionSheet()->buttonTitleAtIndex(2), "Disconnect");
    delegate->actionSheet()->tapButtonAtIndex(1);
    EXPECT_EQ(nextKeyLines(2), (std::vector<std::string>{"SPACE down", "SPACE up"}));
    // The delegate lets go of the sheet once a button is tapped, so the second raise below
    // presents a new one.
    EXPECT_FALSE(delegate->actionSheet());

    delegate->raiseGlobalMacros();
    delegate->actionSheet()->tapButtonAtIndex(2);
    RunLoop::main().drain();
    EXPECT_FALSE(delegate->vncConnection()->isConnected());
    // A chosen disconnect also forgets the last connection, and the connection list comes up
    // again.
    EXPECT_TRUE(delegate->lastConnection().isNull());
    EXPECT_EQ(listPresentations().back(), "list autoConnectAttempted 1");
    EXPECT_EQ(alerts(), std::vector<std::string>{}) << "a chosen disconnect is no lost connection";
}

}  // namespace
}  // namespace zr::testing
