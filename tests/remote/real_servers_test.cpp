// VncConnection against real VNC servers on loopback: TigerVNC Xvnc (None and VncAuth) and
// x11vnc (protocol 3.3 and 3.7). Effects are checked on the X display itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "common/NotificationRecorder.h"
#include "common/RealServers.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "remote/KeyTables.h"
#include "remote/VncConnection.h"
#include "common/RunawayBound.h"

namespace zr {
namespace {

using platform::RunLoop;
using platform::Value;
using testing::keyDowns;
using testing::NotificationRecorder;
using testing::Observer;
using testing::WithSuiteXvnc;
using testing::X11vncServer;
using testing::XvncServer;

// Counts lost connections and then hands the call on to the base class, so its own handling still
// runs during the tests.
class CountingEnvironment : public VncConnectionEnvironment {
public:
    void connectionLost(VncConnection& c) override {
        ++lost;
        VncConnectionEnvironment::connectionLost(c);
    }
    // Atomic so that a report counted on another thread can be read and reset from the test's
    // thread.
    std::atomic<int> lost{0};
};

// Picks the button numbers out of the observer's lines, in order. sscanf returns 1 only when the
// fixed text matched and a number followed, so releases and key lines are passed over.
std::vector<int> buttonDowns(const std::vector<std::string>& lines) {
    std::vector<int> out;
    for (const auto& l : lines) {
        int b = 0;
        if (std::sscanf(l.c_str(), "button down %d", &b) == 1) out.push_back(b);
    }
    return out;
}

// Gives each test its own connection and environment. The main run loop is shared by the whole
// process, so it has to be emptied between tests.
class RealServerTest : public ::testing::Test {
protected:
    void SetUp() override { conn = VncConnection::create(env); }
    void TearDown() override {
        // Disconnecting comes before the loop is emptied, so that work it leaves queued there is
        // dropped too and cannot run in the next test.
        conn->disconnect();
        RunLoop::main().removeAllForTesting();
    }
    // The condition is never true, so the loop runs for the full 0.3 seconds. That gives a late or
    // second report time to arrive before the counts are checked.
    void settle() { RunLoop::main().runUntil([] { return false; }, 0.3); }
    /// Connects and checks the reports and the pointer's start position.
    void connectAndCheck(const XvncServer& desktop, const std::string& port) {
        conn->connectToHostOnPort("127.0.0.1", port);
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(notes.waitFor("ConnectionSuccess"));
        // Compares the whole list, so a test that connects again must clear the notes first or the
        // older reports make this fail.
        EXPECT_EQ(notes.names(), (std::vector<std::string>{"IsMacSettingChanged", "ConnectionSuccess"}));
        EXPECT_TRUE(desktop.waitForPointer(20, 30));
    }

    std::shared_ptr<CountingEnvironment> env = std::make_shared<CountingEnvironment>();
    std::shared_ptr<VncConnection> conn;
    NotificationRecorder notes{"IsMacSettingChanged", "ConnectionSuccess", "ConnectionFailure"};
};

// One desktop for the input cases (starting Xvnc is the slow part).
class XvncInputTest : public WithSuiteXvnc<RealServerTest> {
protected:
    void SetUp() override {
        // The base class creates conn, which connectAndCheck below needs.
        RealServerTest::SetUp();
        ASSERT_TRUE(desktop->ready()) << "Xvnc did not start";
        // The desktop outlives a single test, so a Caps Lock left on by an earlier one would
        // change the letters that arrive here.
        desktop->resetCapsLock();
        observer = std::make_unique<Observer>(desktop->display());
        // The observer must be listening before any input is sent, or the first events would be
        // missed.
        ASSERT_TRUE(observer->waitReady());
        connectAndCheck(*desktop, desktop->port());
        // Drops what connecting itself caused, so the tests see only their own input.
        observer->clear();
    }
    void TearDown() override {
        RealServerTest::TearDown();
        observer.reset();
    }
    std::unique_ptr<Observer> observer;
};

TEST_F(XvncInputTest, TypedTextArrivesAsItsKeysyms) {
    const std::string text = "Hello, World!";
    conn->doCharacters(text);
    std::vector<unsigned> expected;
    // For ASCII characters the X keysym equals the character code, so 'H' is expected as 0x48,
    // with no separate Shift press before it.
    for (char c : text) expected.push_back(static_cast<unsigned char>(c));
    // Waiting for "at least" the expected number keeps the wait from hanging on extra keys; the
    // exact comparison after it then catches extras and wrong order.
    EXPECT_TRUE(observer->waitFor([&](const auto& l) { return keyDowns(l).size() >= expected.size(); }));
    EXPECT_EQ(keyDowns(observer->lines()), expected);
}

TEST_F(XvncInputTest, NamedKeysArrive) {
    const std::vector<std::string> names = {"ENTER", "BACKSPACE", "F5", "LEFT", "RIGHT", "UP", "DOWN", "é", "€"};
    for (const auto& n : names) conn->doKey(n);
    std::vector<unsigned> expected;
    // The expected values come from the same table the client uses. This checks that the keysyms
    // survive the trip through the server, not that the table is right.
    for (const auto& n : names) expected.push_back(keyToKeySym(n));
    EXPECT_TRUE(observer->waitFor([&](const auto& l) { return keyDowns(l).size() >= expected.size(); }));
    EXPECT_EQ(keyDowns(observer->lines()), expected);
}

TEST_F(XvncInputTest, MacroChordTextAndKeyArriveInOrder) {
    conn->doMacro("[CTRL+a];;Hello;;[ENTER]");
    // 0xFFE3 is the left Control key and 0xFF0D is Return. Presses alone are listed, so the
    // release order needs the separate check below.
    std::vector<unsigned> expected = {0xFFE3, 'a', 'H', 'e', 'l', 'l', 'o', 0xFF0D};
    EXPECT_TRUE(observer->waitFor([&](const auto& l) { return keyDowns(l).size() >= expected.size(); }));
    EXPECT_EQ(keyDowns(observer->lines()), expected);
    // Every key went up again: the last lines are releases, CTRL released before typing.
    const auto lines = observer->lines();
    // rfind with position 0 tests whether the line starts with the text. Both searches run on one
    // copy of the lines, which makes their iterators comparable.
    const auto ctrlUp = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("key up 0xffe3", 0) == 0; });
    const auto firstH = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("key down 0x0048", 0) == 0; });
    EXPECT_TRUE(ctrlUp != lines.end() && ctrlUp < firstH);
}

TEST_F(XvncInputTest, ButtonsAndWheelArriveAsXButtons) {
    conn->pressMouseLeft();
    conn->releaseMouseLeft();
    conn->pressMouseRight();
    conn->releaseMouseRight();
    conn->pressMouseMiddle();
    conn->releaseMouseMiddle();
    conn->scrollMouseUp();
    conn->scrollMouseDown();
    // X numbers the buttons left 1, middle 2 and right 3, with the wheel as 4 for up and 5 for
    // down. The right button is pressed before the middle one, hence 3 before 2.
    const std::vector<int> expected = {1, 3, 2, 4, 5};
    EXPECT_TRUE(observer->waitFor([&](const auto& l) { return buttonDowns(l).size() >= expected.size(); }));
    EXPECT_EQ(buttonDowns(observer->lines()), expected);
}

TEST_F(XvncInputTest, MovesClampToTheScreen) {
    // Moves are relative to the start position: (20, 30) plus (100, 50) gives (120, 80). On a
    // screen of 1440 x 900 the largest position is (1439, 899).
    conn->moveMouseByXAndY(100, 50);
    EXPECT_TRUE(desktop->waitForPointer(120, 80));
    RunLoop::main().runUntil([] { return false; }, 0.05);  // past the pointer interval
    conn->moveMouseByXAndY(5000, 5000);
    EXPECT_TRUE(desktop->waitForPointer(1439, 899));
    RunLoop::main().runUntil([] { return false; }, 0.05);
    conn->moveMouseByXAndY(-9000, -9000);
    EXPECT_TRUE(desktop->waitForPointer(0, 0));
}

TEST_F(RealServerTest, XvncVncAuthRightAndWrongPassword) {
    XvncServer desktop("s3cret");
    ASSERT_TRUE(desktop.ready()) << "Xvnc did not start";
    conn->setPassword("s3cret");
    connectAndCheck(desktop, desktop.port());
    EXPECT_EQ(conn->clientProtocolVersion(), "RFB 003.008\n");
    conn->disconnect();

    // The reports of the successful connection must go, since the check below expects exactly one
    // entry.
    notes.clear();
    conn->setPassword("wrong");
    conn->connectToHostOnPort("127.0.0.1", desktop.port());
    ASSERT_TRUE(notes.waitFor("ConnectionFailure"));
    settle();
    // One entry means that the refusal is reported once and that no IsMacSettingChanged comes
    // before it.
    ASSERT_EQ(notes.posted().size(), 1u);
    EXPECT_EQ(notes.posted()[0].userInfo, Value::dictionary({{"error", "password"}}));
    EXPECT_FALSE(conn->isConnected());
}

TEST_F(RealServerTest, X11vncOlderProtocols) {
    XvncServer desktop("s3cret");
    ASSERT_TRUE(desktop.ready()) << "Xvnc did not start";
    struct Row {
        const char* version;
        bool withPassword;
    };
    for (const Row r : {Row{"3.3", true}, Row{"3.7", false}, Row{"3.3", false}}) {
        SCOPED_TRACE(std::string("x11vnc ") + r.version + (r.withPassword ? " with a password" : ""));
        // x11vnc shares the display that Xvnc already runs. The client connects to the x11vnc
        // port, while the pointer is checked on the Xvnc desktop.
        X11vncServer server(desktop.display(), r.version, r.withPassword ? desktop.passwordFile() : std::string());
        ASSERT_TRUE(server.ready()) << "x11vnc did not start";
        notes.clear();
        // Move the pointer away first, so that the start position shows.
        testing::commandOutput("DISPLAY=:" + std::to_string(desktop.display()) + " xdotool mousemove 700 700");
        ASSERT_TRUE(desktop.waitForPointer(700, 700));
        if (r.withPassword) conn->setPassword("s3cret");
        connectAndCheck(desktop, server.port());
        // Index 2 is the digit after the dot, so "3.7" gives "RFB 003.007\n".
        EXPECT_EQ(conn->clientProtocolVersion(), std::string("RFB 003.00") + r.version[2] + "\n");
        conn->disconnect();
        settle();
    }
}

TEST_F(RealServerTest, KilledServerIsOneConnectionErrorInTheForegroundNoneInTheBackground) {
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "foreground");
        // The server is killed in each round, so the next one needs a new one.
        XvncServer desktop;
        ASSERT_TRUE(desktop.ready()) << "Xvnc did not start";
        notes.clear();
        env->lost = 0;
        conn->setInBackground(background);
        connectAndCheck(desktop, desktop.port());
        // SIGKILL leaves the server no chance to say goodbye; the client just sees its socket end.
        desktop.process().kill(SIGKILL);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !conn->isConnected(); }, testing::kRunawaySeconds));
        settle();
        // Losing an established connection goes through connectionLost and not through
        // ConnectionFailure, which must stay at 0 either way.
        EXPECT_EQ(env->lost.load(), background ? 0 : 1);
        EXPECT_EQ(notes.count("ConnectionFailure"), 0);
        conn->setInBackground(false);
    }
}

}  // namespace
}  // namespace zr
