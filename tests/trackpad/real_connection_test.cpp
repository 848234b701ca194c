// The surface end to end through the real VncConnection: against TigerVNC Xvnc on loopback
// (effects observed on the X display: pointer position with xdotool, buttons with the XInput2
// observer; also the footer's dial and the scroll button beside the surface), and against the scripted companion server (the JSON lines it parsed).
#include <gtest/gtest.h>

#include <algorithm>

#include "FooterTestSupport.h"
#include "common/NotificationRecorder.h"
#include "common/PythonPeer.h"
#include "common/RealServers.h"
#include "json/JSONDecoder.h"
#include "json/JsonSerializer.h"
#include "platform/NotificationCenter.h"
#include "remote/VncConnection.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

using Lines = std::vector<std::string>;

// Joins two kinds of time: gestures run on a clock the test moves by hand, while the servers
// answer in their own time. Tests therefore play a script first and then wait for its effect.
class EndToEnd : public FooterTest {
protected:
    // Members are initialized before this body runs, so vnc already exists although it is declared
    // further down.
    EndToEnd() {
        services->connectionOverride = vnc;
        clock->advance(1.0);  // the first pointer move after connecting is due at once
    }
    ~EndToEnd() override {
        // Momentum goes first, so that no glide step is still sending when the connection closes.
        stopMomentum();
        vnc->disconnect();
    }
    void connect(const std::string& port) {
        vnc->connectToHostOnPort("127.0.0.1", port);
        // Input played after this point finds an open connection.
        ASSERT_TRUE(notes.waitFor("ConnectionSuccess")) << "no connection";
        advanceTo(now() + 1.0);
    }
    /// Plays a script whose times count from now.
    void playFromNow(std::vector<TouchStep> steps, double thenWait = 1.0) {
        // The base is read once, before play() moves the clock. With now() at 5, a step at 0.1 is
        // played at 5.1. The steps are a copy, so a table row's script keeps its own times.
        const double base = now();
        for (auto& s : steps) s.time += base;
        play(steps);
        // Runs on past the last lift, so that actions waiting on a timer can still happen.
        advanceTo(now() + thenWait);
    }

    std::shared_ptr<VncConnection> vnc = VncConnection::create(std::make_shared<VncConnectionEnvironment>());
    // Built with the fixture, before connect() is called, so the notification cannot come too
    // early to be recorded.
    NotificationRecorder notes{"ConnectionSuccess"};
};

// One X server serves the whole suite, so the pointer stays where the last test left it. Tests
// compare with a position read at their start, and each gets a fresh observer.
class XvncEndToEnd : public EndToEnd {
protected:
    static void SetUpTestSuite() { desktop = new XvncServer(); }
    static void TearDownTestSuite() {
        delete desktop;
        desktop = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(desktop->ready()) << "Xvnc did not start";
        observer = std::make_unique<Observer>(desktop->display());
        ASSERT_TRUE(observer->waitReady());
        connect(desktop->port());
        ASSERT_TRUE(pollUntil([&] { return desktop->pointer().has_value(); }));
        // Away from the screen's edges, so no move is clamped.
        vnc->moveMouseByXAndY(400, 300);
        advanceTo(now() + 0.1);
        // The move is relative and its starting point unknown, so only a lower bound can be
        // expected.
        ASSERT_TRUE(pollUntil([&] {
            auto p = desktop->pointer();
            return p && p->first >= 400 && p->second >= 300;
        }));
        // Drops what the setup itself caused, leaving each test only its own events.
        observer->clear();
    }
    /// Waits until the observer has seen `n` button lines; returns them.
    std::vector<std::string> buttons(std::size_t n) {
        // The outcome of the wait is not checked: if too few lines come, the caller's comparison
        // fails and prints those that did.
        observer->waitFor([&](const auto& l) { return buttonLines(l).size() >= n; }, kRunawaySeconds);
        // Anything more that would follow (a stray release) shows too.
        pollUntil([] { return false; }, 0.2);
        return buttonLines(observer->lines());
    }
    static XvncServer* desktop;
    std::unique_ptr<Observer> observer;
};
XvncServer* XvncEndToEnd::desktop = nullptr;

TEST_F(XvncEndToEnd, PointerMovesByTheAcceleratedAmounts) {
    view->setTrackingSpeed(2.5f);
    const auto before = *desktop->pointer();
    // (4, 2) per event at speed 2.5: (8, 3) from the second event on; three such events.
    playFromNow(std::vector<TouchStep>{down(1, 150, 200, 0)} + moves({{150, 200}}, 4, 2, 0.1, 4) +
                std::vector<TouchStep>{up(1, 166, 208, 0.5)});
    EXPECT_TRUE(desktop->waitForPointer(before.first + 24, before.second + 9))
        << "from " << before.first << "," << before.second;
    // Moving the pointer with one finger must not end in a click when the finger lifts.
    EXPECT_EQ(buttonLines(observer->lines()), Lines{});
}

// X numbers the buttons 1 for left, 2 for middle and 3 for right. The zone rows touch near the top
// of the surface, at y 20, where the side decides the button; the tap rows touch at y 200.
TEST_F(XvncEndToEnd, TapsGiveLeftRightAndDoubleClicks) {
    struct Row {
        const char* name;
        std::vector<TouchStep> script;
        Lines expected;
    } rows[] = {
        {"a tap", {down(1, 150, 200, 0), up(1, 150, 200, 0.1)}, {"button down 1", "button up 1"}},
        {"a two-finger tap",
         {down(1, 100, 200, 0), down(2, 200, 200, 0), up(1, 100, 200, 0.1), up(2, 200, 200, 0.1)},
         {"button down 3", "button up 3"}},
        {"a double tap",
         {down(1, 150, 200, 0), up(1, 150, 200, 0.1), down(1, 150, 200, 0.2), up(1, 150, 200, 0.3)},
         {"button down 1", "button up 1", "button down 1", "button up 1"}},
        {"the left click zone", {down(1, 50, 20, 0), up(1, 50, 20, 0.3)}, {"button down 1", "button up 1"}},
        {"the right click zone", {down(1, 250, 20, 0), up(1, 250, 20, 0.3)}, {"button down 3", "button up 3"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        observer->clear();
        // The second that passes after each script also keeps one row's tap from pairing with the
        // next row's into a double tap.
        playFromNow(r.script);
        EXPECT_EQ(buttons(r.expected.size()), r.expected);
    }
}

TEST_F(XvncEndToEnd, DragLockHoldsTheButtonThroughTheDragUntilTheNextTap) {
    view->setTrackingSpeed(1.0f);
    view->setDragLock(true);
    const auto before = *desktop->pointer();
    playFromNow(std::vector<TouchStep>{down(1, 150, 200, 0), up(1, 150, 200, 0.1), down(1, 150, 200, 0.2)} +
                    moves({{150, 200}}, 10, 0, 0.3, 3) + std::vector<TouchStep>{up(1, 180, 200, 0.6)},
                2.0);
    // Pressed at the second move event, moved 20 + 20 with the button down, still down.
    EXPECT_TRUE(desktop->waitForPointer(before.first + 40, before.second));
    // Two seconds have passed since the lift, and buttons() lingers a little longer, so a release
    // would show up here.
    EXPECT_EQ(buttons(1), Lines{"button down 1"});
    const auto lines = observer->lines();
    // The search for motion starts at the press, so movement before it does not count. With no
    // press at all it starts at the end and fails too.
    const auto pressed = std::find(lines.begin(), lines.end(), "button down 1");
    EXPECT_NE(std::find(pressed, lines.end(), "motion"), lines.end()) << "no motion while held";
    playFromNow({down(1, 150, 200, 0), up(1, 150, 200, 0.1)});
    // The observer was not cleared, so the first line is the old press. The tap adds only the
    // release and no click of its own.
    EXPECT_EQ(buttons(2), (Lines{"button down 1", "button up 1"}));
}

// X reports the wheel as buttons, 4 for up and 5 for down, each step a press and a release. The
// two steps expected fit a total of 100: two times 45, with 10 left over.
TEST_F(XvncEndToEnd, TwoFingerScrollsAreWheelButtons) {
    view->setScrollingSpeed(5.0f);
    struct Row {
        const char* name;
        double dy;
        Lines expected;
    } rows[] = {
        // 50 per event: one wheel step per 45 accumulated.
        {"down", 10, {"button down 5", "button up 5", "button down 5", "button up 5"}},
        {"up", -10, {"button down 4", "button up 4", "button down 4", "button up 4"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        observer->clear();
        playFromNow(std::vector<TouchStep>{down(1, 100, 200, 0), down(2, 200, 200, 0)} +
                    moves({{100, 200}, {200, 200}}, 0, r.dy, 0.1, 3) +
                    std::vector<TouchStep>{up(1, 100, 200 + 3 * r.dy, 0.4), up(2, 200, 200 + 3 * r.dy, 0.4)});
        EXPECT_EQ(buttons(r.expected.size()), r.expected);
    }
}

TEST_F(XvncEndToEnd, DialTurnsAreWheelButtonsAndATapOnTheScrollButtonIsAMiddleClick) {
    bar->setScrollingSpeed(5.0f);
    dial->setScrollingSpeed(5.0f);
    // Steps of 9 degrees at speed 5 are 45 each: one wheel step apiece.
    const auto footerTurn = [&](double by) {
        const auto at = [&](int i) {
            return bar->convertPointFromView(onCircle(kFooterDialCentre, 100, by * i), screen.get());
        };
        auto& pan = *bar->panRecognizer();
        pan.simulateLocation(at(0));
        pan.simulateState(ui::UIGestureRecognizerState::Began);
        for (int i = 1; i <= 4; ++i) {  // the first move is under the threshold; the second sends 90
            pan.simulateLocation(at(i));
            // A pan's translation is measured from where it began, not from the previous move.
            pan.setTranslationInView({at(i).x - at(0).x, at(i).y - at(0).y}, bar.get());
            pan.simulateState(ui::UIGestureRecognizerState::Changed);
        }
        pan.simulateState(ui::UIGestureRecognizerState::Ended);
        runTo(now() + 0.5);
    };
    // Real touches this time: the finger lands on the scroll button and circles the centre of the
    // surface.
    const auto buttonTurn = [&](double by) {
        const auto b = dial->convertPointToView({22, 22}, nullptr);
        const auto c = view->convertPointToView({kSurfaceWidth / 2, kSurfaceHeight / 2}, nullptr);
        const double r = std::hypot(b.x - c.x, b.y - c.y);
        // Window y grows downward, so it is subtracted in reverse to get an angle that grows
        // counter-clockwise. Radius and angle together put the first move on the circle through
        // the touched point, without a jump.
        const double a = std::atan2(c.y - b.y, b.x - c.x) * 180 / std::numbers::pi;
        // playWindow() gets times on the clock itself, not counted from zero, so each step adds to
        // the current time.
        const double t = now();
        const auto p1 = onCircle(c, r, a + by), p2 = onCircle(c, r, a + 2 * by);
        playWindow({down(1, b.x, b.y, t), move(1, p1.x, p1.y, t + 0.02), move(1, p2.x, p2.y, t + 0.04),
                    up(1, p2.x, p2.y, t + 0.05)});
        runTo(now() + 0.5);
    };
    // wheel(5, 2) gives four lines: down 5, up 5, down 5, up 5.
    const auto wheel = [](int button, int times) {
        Lines out;
        for (int i = 0; i < times; ++i) {
            out.push_back("button down " + std::to_string(button));
            out.push_back("button up " + std::to_string(button));
        }
        return out;
    };
    struct Row {
        const char* name;
        // Rows hold functions rather than ready scripts because positions and now() must be read
        // when the row runs, after earlier rows have moved the clock.
        std::function<void()> act;
        Lines expected;
    } rows[] = {
        {"the footer's dial clockwise", [&] { footerTurn(-9); }, wheel(5, 3)},
        {"the footer's dial counter-clockwise", [&] { footerTurn(9); }, wheel(4, 3)},
        {"the scroll button clockwise", [&] { buttonTurn(-9); }, wheel(5, 2)},
        {"the scroll button counter-clockwise", [&] { buttonTurn(9); }, wheel(4, 2)},
        {"a tap on the scroll button",
         [&] {
             const auto b = dial->convertPointToView({22, 22}, nullptr);
             playWindow({down(1, b.x, b.y, now()), up(1, b.x, b.y, now() + 0.1)});
             runTo(now() + 0.5);
         },
         {"button down 2", "button up 2"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        observer->clear();
        r.act();
        EXPECT_EQ(buttons(r.expected.size()), r.expected);
    }
}

// Here the effect is read from the peer as JSON, one entry at a time, rather than seen on a
// display.
class CompanionEndToEnd : public EndToEnd {
protected:
    /// The client lines the peer parsed, without pointer moves, until `n` have come.
    Lines lines(PythonPeer& peer, std::size_t n) {
        Lines out;
        while (out.size() < n) {
            const auto e = peer.readJson(kRunawaySeconds);
            // Nothing more came within the bound. The short list goes back to the caller, whose
            // size check then fails.
            if (e.isNull()) break;
            // The peer also reports entries that carry no client line.
            if (e["line"].isNull()) continue;
            if (e["line"]["id"].stringValue() == "mouseMove") continue;
            out.push_back(JSONString(e["line"]).value_or("?"));
        }
        return out;
    }
};

TEST_F(CompanionEndToEnd, PinchAndThreeFingerSwipeArriveAsTheirLinesInOrder) {
    PythonPeer peer("zorvo_connect_server.py", {"--auth", "none", "--os", "Windows 10"});
    connect(peer.port());
    // The shortcuts below are expected in the companion's own line format, so the connection must
    // have recognized the server first.
    ASSERT_TRUE(vnc->isZorvoServer());
    // Fingers closing by 10 points per event: the pinch's zoom shortcut after 50.
    std::vector<TouchStep> pinch = {down(1, 100, 200, 0), down(2, 200, 200, 0)};
    // Each finger moves 5 points per event, so the gap shrinks from 100 to 40 in six events. It
    // passes 50 points at the fifth, and the sixth must not zoom again.
    for (int e = 1; e <= 6; ++e) {
        pinch.push_back(move(1, 100 + 5 * e, 200, 0.1 * e));
        pinch.push_back(move(2, 200 - 5 * e, 200, 0.1 * e));
    }
    pinch.push_back(up(1, 130, 200, 0.7));
    pinch.push_back(up(2, 170, 200, 0.7));
    playFromNow(pinch);
    // Three fingers down 60 points: the switcher, ALT released 1.5 s after the lift.
    playFromNow(std::vector<TouchStep>{down(1, 100, 200, 0), down(2, 150, 200, 0), down(3, 200, 200, 0)} +
                    moves({{100, 200}, {150, 200}, {200, 200}}, 0, 20, 0.1, 5) +
                    std::vector<TouchStep>{up(1, 100, 300, 0.6), up(2, 150, 300, 0.6), up(3, 200, 300, 0.6)},
                2.0);
    // Both shortcuts hold a modifier around one action: CTRL around a scroll step, ALT around TAB.
    // The last line, ALT released, comes only because the swipe is followed by 2 seconds, longer
    // than the 1.5 it takes.
    const Lines expected = {
        R"({"id":"keyCodePress","key":"CTRL","down":true,"switchToApp":true})",
        R"({"id":"mouseScroll","dy":-1})",
        R"({"id":"keyCodePress","key":"CTRL","down":false})",
        R"({"id":"keyCodePress","key":"ALT","down":true})",
        R"({"id":"keyCodePress","key":"TAB","down":true})",
        R"({"id":"keyCodePress","key":"TAB","down":false})",
        R"({"id":"keyCodePress","key":"ALT","down":false})",
    };
    const Lines got = lines(peer, expected.size());
    // Equal sizes are required before the loop indexes both lists; the peer's log path helps when
    // lines are lacking.
    ASSERT_EQ(got.size(), expected.size()) << peer.logPath();
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Both sides are parsed again, so the order of keys and the spacing of the text do not
        // matter.
        EXPECT_EQ(objectFromJSONString(got[i]), objectFromJSONString(expected[i])) << "line " << i << ": " << got[i];
    }
}

}  // namespace
}  // namespace zr::testing
