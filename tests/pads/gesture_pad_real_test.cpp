// No key stays down on the computer: a gesture pad zone held through the real VncConnection,
// against TigerVNC Xvnc on loopback (key events seen on the X display by the XInput2 observer)
// and against the scripted companion server (the lines it parsed, in order). Whatever takes
// the finger away - a touch cancel, the screen leaving, the view taken out or destroyed - ends
// the held key with exactly one release.
#include <gtest/gtest.h>

#include <cstdio>

#include "GesturePadFixture.h"
#include "PadSurfaceSupport.h"
#include "ScreenOnXvnc.h"
#include "common/NotificationRecorder.h"
#include "common/PythonPeer.h"
#include "common/RealServers.h"
#include "json/JSONDecoder.h"
#include "json/JsonSerializer.h"
#include "remote/VncConnection.h"
#include "common/RunawayBound.h"

namespace zr::testing {

namespace {

using KeyLines = std::vector<std::string>;
constexpr unsigned kRightKey = 0xFF53;

/// The key lines of one keysym ("down" or "up"), in order.
KeyLines keyLines(const KeyLines& lines, unsigned keysym) {
    KeyLines out;
    for (const auto& l : lines) {
        char what[8] = {};
        unsigned sym = 0;
        if (std::sscanf(l.c_str(), "key %7s 0x%x", what, &sym) == 2 && sym == keysym) out.push_back(what);
    }
    return out;
}

/// A finger that drags into the right zone (x > 280) by 0.18 s and stays there.
std::vector<TouchStep> intoTheRightZone(double t0) {
    auto steps = std::vector<TouchStep>{down(1, 200, 150, t0, 1)} + moves({{200, 150}}, 10, 0, t0 + 0.1, 9, 0.01);
    return steps;
}

class PadOnVnc : public SurfaceTestOf<GesturePadView> {
protected:
    PadOnVnc() {
        services->connectionOverride = vnc;
        parent->addSubview(view);
    }
    ~PadOnVnc() override { vnc->disconnect(); }
    void connect(const std::string& port) {
        vnc->connectToHostOnPort("127.0.0.1", port);
        ASSERT_TRUE(notes.waitFor("ConnectionSuccess")) << "no connection";
        advanceTo(now() + 1.0);
    }

public:
    // What takes the finger away.
    void lift() { driver->sendTouchSteps({up(1, 290, 150, now())}); }
    void cancelTouch() { driver->sendTouchSteps({cancel(1, 290, 150, now())}); }
    GesturePadView& surface() { return *view; }

protected:
    /// The pad as the gesture pad screen sets it: hold-to-repeat, the right drag's action.
    void holdRight(const std::string& action) {
        view->setHoldToRepeat(true);
        GestureActions a;
        a.oneFingerDragRight = action;
        view->setActions(a);
        parent->addSubview(view);
    }
    /// Holds the zone for `seconds` after it armed, then runs `end` on the view.
    void holdThen(double seconds, const std::function<void(PadOnVnc&)>& end) {
        const double t0 = now();
        play([&] {
            auto s = intoTheRightZone(0);
            for (auto& step : s) step.time += t0;
            return s;
        }());
        advanceTo(t0 + 0.68 + seconds);
        end(*this);
        advanceTo(now() + 0.5);
    }

    std::shared_ptr<VncConnection> vnc = VncConnection::create(std::make_shared<VncConnectionEnvironment>());
    NotificationRecorder notes{"ConnectionSuccess"};
    std::shared_ptr<ui::UIView> parent = ui::UIView::create(ui::CGRectMake(0, 0, 320, 480));
};

class PadOnXvnc : public WithSuiteXvnc<PadOnVnc> {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop->ready()) << "Xvnc did not start";
        observer = std::make_unique<Observer>(desktop->display());
        ASSERT_TRUE(observer->waitReady());
        connect(desktop->port());
        observer->clear();
    }
    /// The RIGHT key's lines once a release came (and a little more, to show a stray one).
    KeyLines rightKey() {
        observer->waitFor(
            [](const KeyLines& l) { return !keyLines(l, kRightKey).empty() && keyLines(l, kRightKey).back() == "up"; });
        pollUntil([] { return false; }, 0.3);
        return keyLines(observer->lines(), kRightKey);
    }
    std::unique_ptr<Observer> observer;
};

TEST_F(PadOnXvnc, AHeldZoneEndsWithOneReleaseWhateverTakesTheFingerAway) {
    struct Row {
        const char* name;
        std::function<void(PadOnVnc&)> end;
    };
    const Row rows[] = {
        {"the finger lifts", [](PadOnVnc& t) { t.lift(); }},
        {"a touch cancel", [](PadOnVnc& t) { t.cancelTouch(); }},
        {"clearAllTouches (the screen going)", [](PadOnVnc& t) { t.surface().clearAllTouches(); }},
        {"the view taken out", [](PadOnVnc& t) { t.surface().removeFromSuperview(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        freshSurface();
        holdRight("[RIGHT]");
        observer->clear();
        holdThen(0.2, row.end);
        const KeyLines keys = rightKey();
        ASSERT_GE(keys.size(), 2u);
        EXPECT_EQ(std::count(keys.begin(), keys.end(), "up"), 1) << ::testing::PrintToString(keys);
        EXPECT_EQ(keys.back(), "up");
        // Pressed at 0.68 s and every 0.05 s while held.
        EXPECT_GE(std::count(keys.begin(), keys.end(), "down"), 3);
    }
}

TEST_F(PadOnXvnc, AHeldZoneIsReleasedWhenTheViewIsDestroyed) {
    holdRight("[RIGHT]");
    holdThen(0.1, [](PadOnVnc&) {});
    driver.reset();
    parent.reset();
    std::weak_ptr<GesturePadView> weak = view;
    view.reset();
    ASSERT_TRUE(weak.expired());
    const KeyLines keys = rightKey();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "up"), 1);
    EXPECT_EQ(keys.back(), "up");
}

class PadOnCompanion : public PadOnVnc {
protected:
    /// The key lines the peer parsed until one with "down": false came (or `limit` lines).
    KeyLines keyPresses(PythonPeer& peer, std::size_t limit = 200) {
        KeyLines out;
        while (out.size() < limit) {
            const auto e = peer.readJson(kRunawaySeconds);
            if (e.isNull()) break;
            if (e["line"].isNull() || e["line"]["id"].stringValue() == "mouseMove") continue;
            out.push_back(JSONString(e["line"]).value_or("?"));
            if (e["line"]["down"].isBool() && !e["line"]["down"].boolValue()) break;
        }
        return out;
    }
};

TEST_F(PadOnCompanion, ABurstOfPressesAndTheLiftArriveInOrder) {
    PythonPeer peer("zorvo_connect_server.py", {"--auth", "none", "--os", "Windows 10"});
    connect(peer.port());
    ASSERT_TRUE(vnc->isZorvoServer());
    holdRight("[RIGHT]");
    holdThen(0.3, [](PadOnVnc& t) { t.lift(); });
    const KeyLines got = keyPresses(peer);
    ASSERT_GE(got.size(), 2u) << peer.logPath();
    // Each line: which key, pressed or released (the first also brings the computer's focus).
    auto keyOf = [](const std::string& line) {
        const auto v = objectFromJSONString(line);
        return v["id"].stringValue() + " " + v["key"].stringValue() + (v["down"].boolValue() ? " down" : " up");
    };
    for (std::size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(keyOf(got[i]), "keyCodePress RIGHT down") << got[i];
    EXPECT_EQ(keyOf(got.back()), "keyCodePress RIGHT up") << got.back();
    // 0.68 s to 0.98 s: seven presses, none after the lift.
    EXPECT_GE(got.size(), 6u);
}

}  // namespace
}  // namespace zr::testing

namespace zr::testing {
namespace {

/// The whole screen on Xvnc: popping it while a zone is held releases the key once.
using PadScreenOnXvnc = ScreenOnXvnc<GesturePadTest>;

TEST_F(PadScreenOnXvnc, PoppingThePadWhileAZoneIsHeldReleasesTheKeyOnce) {
    auto screen = open();
    ASSERT_TRUE(screen);
    // The Playback mode's right swipe: "[SHIFT+RIGHT]"; the drag reaches the right zone.
    auto surface = screen->gestureView();
    ui::TouchDriver finger(surface);
    const double t0 = (*world.clock)->nowSeconds();
    finger.sendTouchSteps({down(1, 200, 150, t0, 1)});
    for (int e = 1; e <= 9; ++e) {
        world.advance(0.01);
        finger.sendTouchSteps({move(1, 200 + 10 * e, 150, t0 + 0.01 * e)});
    }
    for (int i = 0; i < 80; ++i) {
        world.advance(0.01);
        surface->operationQueue().waitUntilAllOperationsAreFinished();
    }
    nav->popViewControllerAnimated(false);
    world.drain();
    surface->operationQueue().waitUntilAllOperationsAreFinished();
    observer->waitFor(
        [](const KeyLines& l) { return !keyLines(l, kRightKey).empty() && keyLines(l, kRightKey).back() == "up"; });
    pollUntil([] { return false; }, 0.3);
    KeyLines keys = keyLines(observer->lines(), kRightKey);
    // First the swipe itself (one action per gesture in this mode): pressed and released.
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(KeyLines(keys.begin(), keys.begin() + 2), (KeyLines{"down", "up"}));
    keys.erase(keys.begin(), keys.begin() + 2);
    // Then the zone: pressed while held, released once by the pop.
    EXPECT_GE(std::count(keys.begin(), keys.end(), "down"), 2);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "up"), 1) << ::testing::PrintToString(keys);
    EXPECT_EQ(keys.back(), "up");
}

}  // namespace
}  // namespace zr::testing

namespace zr::testing {
namespace {

TEST_F(PadScreenOnXvnc, SwipesTapsARowButtonAndAModeSwitchReachTheDesktop) {
    auto screen = open();
    ASSERT_TRUE(screen);
    auto surface = screen->gestureView();
    ui::TouchDriver finger(surface);
    auto settle = [&](double seconds) {
        for (double t = 0; t < seconds; t += 0.01) {
            world.advance(0.01);
            surface->operationQueue().waitUntilAllOperationsAreFinished();
        }
    };
    auto now = [&] { return (*world.clock)->nowSeconds(); };
    auto tapPad = [&] {
        finger.sendTouchSteps({down(1, 150, 150, now(), 1)});
        world.advance(0.05);
        finger.sendTouchSteps({up(1, 150, 150, now())});
        settle(0.4);
    };
    auto swipeRight = [&] {
        finger.sendTouchSteps({down(1, 60, 150, now(), 1)});
        for (int e = 1; e <= 8; ++e) {
            world.advance(0.01);
            finger.sendTouchSteps({move(1, 60 + 15 * e, 150, now())});
        }
        finger.sendTouchSteps({up(1, 180, 150, now())});
        settle(0.4);
    };
    auto keysSeen = [&](std::size_t n) {
        observer->waitFor([&](const KeyLines& l) { return keyDowns(l).size() >= n; });
        pollUntil([] { return false; }, 0.2);
        return keyDowns(observer->lines());
    };

    // Playback: a tap plays, a swipe skips forward (shift is left out of the keys).
    tapPad();
    swipeRight();
    EXPECT_EQ(keysSeen(2), (std::vector<unsigned>{' ', kRightKey}));
    // A button of the mode's row runs its macro.
    observer->clear();
    ASSERT_EQ(tap("Next"), "");
    EXPECT_EQ(keysSeen(1), (std::vector<unsigned>{'n'}));
    // The Menu mode: the same tap now selects.
    observer->clear();
    screen->handleTapRight();
    world.advance(0.5);
    ASSERT_EQ(screen->gestureMode(), 1);
    tapPad();
    EXPECT_EQ(keysSeen(1), (std::vector<unsigned>{0xFF0D}));
}

}  // namespace
}  // namespace zr::testing

namespace zr::testing {
namespace {

/// The pad's volume slider against the scripted ZorvoVNC server announcing a Mac (security
/// type 81): the level asked for when the pad shows, and set with every slider movement, byte
/// for byte as the server logged them.
TEST_F(GesturePadTest, MacVolumeReachesTheCompanionServer) {
    PythonPeer peer("zorvo_vnc_server.py", {"--types", "81", "--password", "pw"});
    auto vnc = VncConnection::create(std::make_shared<VncConnectionEnvironment>());
    NotificationRecorder notes{"ConnectionSuccess"};
    services->connectionOverride = vnc;
    vnc->setPassword(std::string("pw"));
    vnc->connectToHostOnPort("127.0.0.1", peer.port());
    ASSERT_TRUE(notes.waitFor("ConnectionSuccess")) << peer.logPath();
    ASSERT_TRUE(vnc->isZorvoVNC() && vnc->isMac());
    auto messages = [&](std::size_t n) {
        std::vector<std::string> out;
        while (out.size() < n) {
            const auto e = peer.readJson(kRunawaySeconds);
            if (e.isNull()) break;
            // The connection's own first pointer move is not the pad's.
            if (!e["message"].isNull() && e["message"].stringValue().rfind("19", 0) != 0)
                out.push_back(e["message"].stringValue());
        }
        return out;
    };

    auto screen = open();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->volumeSlider()->isEnabled());
    screen->volumeSlider()->simulateDragToValue(0.75f);
    const auto got = messages(2);
    ASSERT_EQ(got.size(), 2u) << peer.logPath();
    EXPECT_EQ(got[0], "5803000100");    // what is the volume?
    EXPECT_EQ(got[1], "5803000201bf");  // set it to 0.75 (191 of 255)
    vnc->disconnect();
}

}  // namespace
}  // namespace zr::testing
