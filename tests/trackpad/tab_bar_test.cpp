// The footer bar on the virtual clock: the dial's steps, its threshold and momentum, the hold,
// the volume slider on a Mac and as a rocker elsewhere, and edit mode.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "FooterTestSupport.h"
#include "platform/NotificationCenter.h"

namespace zr::testing {
namespace {

using Lines = std::vector<std::string>;
using ui::CGPoint;
using ui::UIGestureRecognizerState;

class TabBar : public FooterTest {
protected:
    /// A screen point in the bar's coordinates (the bar lowered).
    CGPoint toBar(CGPoint p) const { return bar->convertPointFromView(p, screen.get()); }
    /// Drives the pan recogniser directly: the finger at `p` (screen coordinates).
    void panBegin(CGPoint p) {
        panStart = p;
        bar->panRecognizer()->simulateLocation(toBar(p));
        bar->panRecognizer()->simulateState(UIGestureRecognizerState::Began);
    }
    void panTo(CGPoint p) {
        bar->panRecognizer()->simulateLocation(toBar(p));
        bar->panRecognizer()->setTranslationInView({p.x - panStart.x, p.y - panStart.y}, bar.get());
        bar->panRecognizer()->simulateState(UIGestureRecognizerState::Changed);
    }
    void panEnd(UIGestureRecognizerState how = UIGestureRecognizerState::Ended) {
        bar->panRecognizer()->simulateState(how);
    }
    /// A pan around the dial centre: from `from` degrees in `steps` steps of `by` degrees.
    void turn(double from, double by, int steps, double radius = 100) {
        panBegin(onCircle(kFooterDialCentre, radius, from));
        for (int i = 1; i <= steps; ++i) panTo(onCircle(kFooterDialCentre, radius, from + by * i));
        panEnd();
        settleAll();
    }
    double sum() {
        const auto s = scrolls();
        return std::accumulate(s.begin(), s.end(), 0.0);
    }
    /// The slider's thumb centre at `value`, in the window's coordinates.
    CGPoint thumbAt(float value) {
        auto& s = *bar->volumeSlider();
        const auto b = s.bounds();
        const auto r = s.thumbRectForBoundsTrackRectValue(b, s.trackRectForBounds(b), value);
        return s.convertPointToView({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}, nullptr);
    }
    /// Raises the bar as a swipe would and lets the raise finish.
    void raise() {
        bar->showVolumeSlider();
        runTo(now() + 0.3);
    }

    CGPoint panStart{};
};

TEST_F(TabBar, DialStepsFollowTheTurnWithoutAJumpAtTheWrap) {
    struct Row {
        const char* name;
        float speed;
        bool reverse;
        double from, by;
        int steps;
        double expected;
    } rows[] = {
        // Clockwise on the screen is positive (scrolls down); the turn crosses the left of
        // the centre, where the angle wraps from pi to -pi.
        {"a clockwise circle at speed 5", 5.0f, false, 0, -5, 72, 1800},
        {"the same circle reversed", 5.0f, true, 0, -5, 72, -1800},
        {"counter-clockwise from the left", 5.0f, false, 170, 5, 72, -1800},
        {"a clockwise quarter turn", 5.0f, false, 90, -2, 45, 450},
        {"a clockwise circle at speed 1", 1.0f, false, 30, -10, 36, 360},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        connection->clear();
        bar->setScrollingSpeed(r.speed);
        bar->setReverseScrolling(r.reverse);
        turn(r.from, r.by, r.steps);
        EXPECT_NEAR(sum(), r.expected, 0.01 * std::abs(r.expected));
        // Every step is one move's worth (the first covers the moves under the threshold).
        const auto s = scrolls();
        ASSERT_FALSE(s.empty());
        for (std::size_t i = 1; i < s.size(); ++i)
            EXPECT_NEAR(s[i], r.expected / r.steps, 0.01 * std::abs(r.expected / r.steps)) << "step " << i;
        for (const auto& c : connection->calls()) EXPECT_FALSE(c.onMainThread) << c.text;
    }
}

TEST_F(TabBar, AFingerOnTheCentreSendsNothing) {
    panBegin({260, 183});
    panTo({160, 183});                             // onto the centre: no angle
    panTo({160, 83});                              // from the centre: no angle either
    panTo(onCircle(kFooterDialCentre, 100, 170));  // 80 degrees counter-clockwise
    panEnd();
    settleAll();
    const auto s = scrolls();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s[0], -400, 0.01);
}

TEST_F(TabBar, EveryPanMustPassTheThresholdAndTheDialIsBracketed) {
    for (int pan = 1; pan <= 2; ++pan) {
        SCOPED_TRACE(pan);
        connection->clear();
        delegate->log.clear();
        panBegin(onCircle(kFooterDialCentre, 100, 0));
        panTo(onCircle(kFooterDialCentre, 100, -5));  // 8.7 pt: under the threshold
        panTo(onCircle(kFooterDialCentre, 100, -6));  // 10.5 pt: 19.2 in all, still under
        settleAll();
        EXPECT_EQ(connection->texts(), Lines{});
        EXPECT_FALSE(bar->isShowingDisc());
        EXPECT_EQ(bar->discView(), nullptr);
        panTo(onCircle(kFooterDialCentre, 100, -10));  // past 20: the dial shows and scrolls
        ASSERT_TRUE(bar->isShowingDisc());
        ASSERT_NE(bar->discView(), nullptr);
        EXPECT_EQ(bar->discView()->superview(), screen);
        const auto disc = bar->discView()->frame();
        EXPECT_DOUBLE_EQ(disc.origin.x + disc.size.width / 2, 160);
        EXPECT_DOUBLE_EQ(disc.origin.y + disc.size.height / 2, 183);
        EXPECT_GT(disc.size.width, 0);
        panTo(onCircle(kFooterDialCentre, 100, -20));
        panEnd();
        settleAll();
        EXPECT_EQ(scrolls().size(), 2u);
        EXPECT_NEAR(sum(), 100, 1);
        EXPECT_FALSE(bar->isShowingDisc());
        EXPECT_EQ(bar->discView(), nullptr);
        EXPECT_EQ(screen->subviews().size(), 2u);  // the surface and the bar: the dial is gone
        EXPECT_EQ(delegate->log, (Lines{"isScrolling 1", "isScrolling 0"}));
    }
    // clearTouches removes a dial that shows, and says so once.
    delegate->log.clear();
    panBegin(onCircle(kFooterDialCentre, 100, 0));
    panTo(onCircle(kFooterDialCentre, 100, -30));
    bar->clearTouches();
    bar->clearTouches();
    EXPECT_EQ(bar->discView(), nullptr);
    EXPECT_EQ(delegate->log, (Lines{"isScrolling 1", "isScrolling 0"}));
    panEnd(UIGestureRecognizerState::Cancelled);
    EXPECT_EQ(delegate->log, (Lines{"isScrolling 1", "isScrolling 0"}));
}

TEST_F(TabBar, APanThroughTheWindowBecomesTheDialAndCancelsTheTabUnderIt) {
    // A tab button in the bar, as the trackpad screen lays them in.
    auto tab = std::make_shared<ui::UIButton>(ui::CGRectMake(120, 2, 80, 44));
    int tabPresses = 0;
    tab->addTargetActionForControlEvents(
        platform::Target(delegate), "tab", [&](ui::UIControl&, ui::UIEvent*) { ++tabPresses; },
        ui::UIControlEventTouchUpInside);
    bar->addSubview(tab);
    bar->setScrollingSpeed(5.0f);
    // Down on the tab, left along the bar (the swipe up fails at 50 pt), then up and around
    // the dial's centre clockwise.
    const double wy = kScreenTop + kFooterY + 20;
    std::vector<TouchStep> steps{down(1, 160, wy, 0)};
    double t = 0;
    for (int i = 1; i <= 6; ++i) steps.push_back(move(1, 160 - 10 * i, wy, t += 0.02));
    for (int d = 200; d >= 90; d -= 10) {
        const auto p = onCircle(kFooterDialCentre, 150, d);
        steps.push_back(move(1, p.x, p.y + kScreenTop, t += 0.02));
    }
    const auto last = onCircle(kFooterDialCentre, 150, 90);
    steps.push_back(up(1, last.x, last.y + kScreenTop, t += 0.02));
    playWindow(steps);
    runTo(t + 0.1);
    EXPECT_EQ(delegate->log, (Lines{"isScrolling 1", "isScrolling 0"}));
    // The first steps run from where the pan began (on the bar, below the centre) along it and
    // up to the circle, all clockwise; then 10 degrees clockwise a move at speed 5.
    const auto s = scrolls();
    ASSERT_GE(s.size(), 12u);
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_GE(s[i], 0) << i;
    for (std::size_t i = s.size() - 11; i < s.size(); ++i) EXPECT_NEAR(s[i], 50, 0.01) << i;
    EXPECT_EQ(tabPresses, 0);
    EXPECT_EQ(bar->discView(), nullptr);
}

TEST_F(TabBar, MomentumGlidesFromTheLastStepOfThisPanOnly) {
    bar->setScrollingSpeed(5.0f);
    bar->setUseScrollingMomentum(true);
    // A fast turn: 20 degrees a move gives steps of 100, so the glide starts from 45.
    turn(0, -20, 6);
    const std::size_t turnSteps = 6;
    runTo(5.0);
    EXPECT_NEAR(scrolls()[turnSteps - 1], 100, 0.01);
    auto glide = scrolls();
    glide.erase(glide.begin(), glide.begin() + static_cast<long>(turnSteps));
    ASSERT_FALSE(glide.empty());
    EXPECT_NEAR(glide.front(), 45 * 5, 1e-3);
    // k = 0.89 + 5 x 0.1 / 9; the last step is the last v above 4.
    const double k = 0.89 + 5 * 0.1 / 9;
    EXPECT_NEAR(glide[1], 45 * k * 5, 1e-3);
    EXPECT_EQ(glide.size(), static_cast<std::size_t>(std::floor(std::log(4.0 / 45) / std::log(k))) + 1);
    EXPECT_GT(glide.back(), 4 * 5);
    EXPECT_EQ(bar->dial().momentumLoopsRunning(), 0);
    // A short pan afterwards (no dial) does not glide on with the old step.
    connection->clear();
    panBegin({100, 420});
    panTo({105, 420});
    panEnd();
    runTo(now() + 2.0);
    EXPECT_EQ(connection->texts(), Lines{});
}

TEST_F(TabBar, OneGlideAtATimeAndEveryGlideEnds) {
    struct Row {
        const char* name;
        float speed;
    } rows[] = {{"speed 9", 9.0f}, {"speed 9.9 (the decay would reach 1)", 9.9f}, {"speed 20", 20.0f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        bar->setScrollingSpeed(r.speed);
        bar->setUseScrollingMomentum(true);
        turn(0, -20, 3);
        turn(0, -20, 3);  // a second pan's glide takes over from the first
        runTo(now() + 0.2);
        EXPECT_LE(bar->dial().momentumLoopsRunning(), 1);
        runTo(now() + 60);
        EXPECT_EQ(bar->dial().momentumLoopsRunning(), 0);
    }
    // A touch on the surface stops a glide before its next step.
    connection->clear();
    bar->setScrollingSpeed(5.0f);
    turn(0, -20, 3);
    runTo(now() + 0.1);
    play({down(1, 150, 200, now())});
    const auto before = scrolls().size();
    runTo(now() + 1.0);
    EXPECT_EQ(scrolls().size(), before);
    EXPECT_FALSE(bar->inMomentumScrolling());
}

TEST_F(TabBar, AHoldIsReportedAtEveryStepAndItsBeginningIsMarked) {
    const double wy = kScreenTop + kFooterY + 20;
    playWindow({down(1, 200, wy, 0), move(1, 203, wy, 0.9), up(1, 203, wy, 1.0)});
    runTo(1.2);
    EXPECT_EQ(delegate->log, (Lines{"wasHeld 200 began", "wasHeld 203", "wasHeld 203"}));
    EXPECT_EQ(connection->texts(), Lines{});
    // Shorter than 0.7 s is no hold.
    delegate->log.clear();
    playWindow({down(1, 200, wy, 1.5), up(1, 200, wy, 2.1)});
    runTo(2.5);
    EXPECT_EQ(delegate->log, Lines{});
}

TEST_F(TabBar, EditModeTurnsOffAllThreeGestures) {
    bar->setEditMode(true);
    bar->setUseScrollingMomentum(true);
    const auto frame = bar->frame();
    panBegin(onCircle(kFooterDialCentre, 100, 0));
    panTo(onCircle(kFooterDialCentre, 100, -90));
    panEnd();
    bar->longPressRecognizer()->simulateState(UIGestureRecognizerState::Began);
    bar->longPressRecognizer()->simulateState(UIGestureRecognizerState::Ended);
    bar->swipeRecognizer()->simulateState(UIGestureRecognizerState::Recognized);
    runTo(3.0);
    EXPECT_EQ(connection->texts(), Lines{});
    EXPECT_EQ(delegate->log, Lines{});
    EXPECT_EQ(bar->frame(), frame);
    EXPECT_FALSE(bar->inMomentumScrolling());
    for (const auto& r : bar->gestureRecognizers()) EXPECT_TRUE(r->isEnabled());
}

TEST_F(TabBar, OnAMacTheSliderSetsTheVolume) {
    struct Row {
        const char* name;
        bool answer;
    } rows[] = {{"a server that reports the volume", true}, {"one that cannot", false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        connection->clear();
        connection->mac = true;
        connection->volumeAnswer = r.answer;
        const double t0 = now();
        bar->swipeRecognizer()->simulateState(UIGestureRecognizerState::Recognized);
        EXPECT_EQ(bar->frame().origin.y, kFooterY - 50);
        EXPECT_EQ(bar->volumeSlider()->isEnabled(), r.answer);
        EXPECT_EQ(bar->volumeSlider()->minimumTrackImageForState(ui::UIControlStateNormal), nullptr);
        runTo(t0 + 0.3);
        for (const auto& g : bar->gestureRecognizers()) EXPECT_FALSE(g->isEnabled());
        // While raised a second swipe does nothing (its recogniser is off).
        bar->swipeRecognizer()->simulateState(UIGestureRecognizerState::Recognized);
        EXPECT_EQ(bar->frame().origin.y, kFooterY - 50);
        if (r.answer) {
            platform::NotificationCenter::defaultCenter().postNotificationName(
                "GetSystemVolume", platform::Object(platform::Value::dictionary({{"volume", 0.3}})));
            EXPECT_FLOAT_EQ(bar->volumeSlider()->value(), 0.3f);
            runTo(t0 + 1.0);
            bar->volumeSlider()->simulateDragToValue(0.75f);
            EXPECT_EQ(connection->texts(), (Lines{"getVolume", "setVolume 0.75"}));
            // The bar drops 1.7 s after the last change, not after the raise.
            runTo(t0 + 2.69);
            EXPECT_EQ(bar->frame().origin.y, kFooterY - 50);
            runTo(t0 + 2.71);
        } else {
            EXPECT_EQ(connection->texts(), Lines{"getVolume"});
            runTo(t0 + 1.99);
            EXPECT_EQ(bar->frame().origin.y, kFooterY - 50);
            runTo(t0 + 2.01);
        }
        EXPECT_EQ(bar->frame().origin.y, kFooterY);
        runTo(now() + 0.3);
        for (const auto& g : bar->gestureRecognizers()) EXPECT_TRUE(g->isEnabled());
    }
}

TEST_F(TabBar, VolumeNotificationsThatCarryNoVolumeChangeNothing) {
    auto& centre = platform::NotificationCenter::defaultCenter();
    centre.postNotificationName("GetSystemVolume", {});
    centre.postNotificationName("GetSystemVolume", platform::Object(platform::Value("loud")));
    centre.postNotificationName("GetSystemVolume", platform::Object(platform::Value::dictionary({{"volume", "loud"}})));
    EXPECT_FLOAT_EQ(bar->volumeSlider()->value(), 0.5f);
    centre.postNotificationName("GetSystemVolume", platform::Object(platform::Value::dictionary({{"volume", 7}})));
    EXPECT_FLOAT_EQ(bar->volumeSlider()->value(), 1.0f);
}

TEST_F(TabBar, ElsewhereTheSliderIsARockerThatStopsHoweverTheFingerLeaves) {
    enum class Leave { Inside, Outside, Cancel };
    struct Row {
        const char* name;
        float value;
        Leave leave;
        Lines expected;  // the macros, with their times after the thumb reached the value
    } rows[] = {
        {"held at 0.9, lifted inside",
         0.9f,
         Leave::Inside,
         {"0.0000 [VOLUMEUP]", "0.1000 [VOLUMEUP]", "0.2000 [VOLUMEUP]", "0.3000 [VOLUMEUP]"}},
        {"held at 0.9, lifted outside",
         0.9f,
         Leave::Outside,
         {"0.0000 [VOLUMEUP]", "0.1000 [VOLUMEUP]", "0.2000 [VOLUMEUP]", "0.3000 [VOLUMEUP]"}},
        {"held at 0.9, cancelled",
         0.9f,
         Leave::Cancel,
         {"0.0000 [VOLUMEUP]", "0.1000 [VOLUMEUP]", "0.2000 [VOLUMEUP]", "0.3000 [VOLUMEUP]"}},
        {"held at 0.2", 0.2f, Leave::Inside, {"0.0000 [VOLUMEDOWN]", "0.2000 [VOLUMEDOWN]"}},
        {"at the top end: no faster than every 0.05 s",
         1.0f,
         Leave::Outside,
         {"0.0000 [VOLUMEUP]", "0.0500 [VOLUMEUP]", "0.1000 [VOLUMEUP]", "0.1500 [VOLUMEUP]", "0.2000 [VOLUMEUP]",
          "0.2500 [VOLUMEUP]", "0.3000 [VOLUMEUP]"}},
        {"in the middle: nothing", 0.55f, Leave::Inside, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        connection->clear();
        raise();
        ASSERT_TRUE(bar->volumeSlider()->isEnabled());
        ASSERT_NE(bar->volumeSlider()->minimumTrackImageForState(ui::UIControlStateNormal), nullptr);
        const auto from = thumbAt(0.5f);
        const auto to = thumbAt(r.value);
        const double t0 = now() + 0.1;
        playWindow({down(1, from.x, from.y, t0), move(1, to.x, to.y, t0 + 0.05)});
        EXPECT_NEAR(bar->volumeSlider()->value(), r.value, 0.01);
        const double reached = now();
        runTo(reached + 0.32);
        switch (r.leave) {
            case Leave::Inside: playWindow({up(1, to.x, to.y, now())}); break;
            case Leave::Outside:
                playWindow({move(1, to.x, to.y - 120, now()), up(1, to.x, to.y - 120, now() + 0.001)});
                break;
            case Leave::Cancel: playWindow({cancel(1, to.x, to.y, now())}); break;
        }
        const double released = now();
        runTo(released + 1.0);
        Lines got;
        for (const auto& c : connection->calls()) {
            char line[64];
            std::snprintf(
                line, sizeof line, "%.4f %s", std::round((c.time - start - reached) * 1e4) / 1e4,
                c.text.substr(c.text.find(' ') + 1, c.text.find(' ', c.text.find(' ') + 1) - c.text.find(' ') - 1)
                    .c_str());
            got.push_back(line);
        }
        EXPECT_EQ(got, r.expected);
        EXPECT_FLOAT_EQ(bar->volumeSlider()->value(), 0.5f);
        EXPECT_FALSE(bar->volumeRepeating());
        // Lowered 1.7 s after the finger left.
        EXPECT_EQ(bar->frame().origin.y, kFooterY - 50);
        runTo(released + 1.71);
        EXPECT_EQ(bar->frame().origin.y, kFooterY);
        runTo(now() + 0.3);
    }
}

TEST_F(TabBar, ARockerShowingEnablesASliderThatAMacLeftDisabled) {
    connection->mac = true;
    connection->volumeAnswer = false;
    raise();
    EXPECT_FALSE(bar->volumeSlider()->isEnabled());
    runTo(now() + 2.3);
    ASSERT_EQ(bar->frame().origin.y, kFooterY);
    connection->mac = false;
    raise();
    EXPECT_TRUE(bar->volumeSlider()->isEnabled());
    connection->clear();
    bar->volumeSlider()->simulateDragToValue(0.9f);
    EXPECT_EQ(connection->texts(), Lines{"doMacroWithOptionOnProfile [VOLUMEUP] 0 1"});
}

}  // namespace
}  // namespace zr::testing
