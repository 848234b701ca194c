// Tracking and scrolling momentum traces on the virtual clock, and what stops them.
#include <gtest/gtest.h>

#include <algorithm>

#include "SurfaceTestSupport.h"

namespace zr::testing {
namespace {

using Lines = std::vector<std::string>;

class Momentum : public SurfaceTest {
protected:
    /// The lines from `from` seconds on.
    Lines linesFrom(double from) {
        Lines out;
        for (const auto& l : lines())
            if (std::stod(l) >= from - 1e-9) out.push_back(l);
        return out;
    }
    /// A flick: one finger, two move events of (10, 4), lifted at 0.3 s where it stood.
    std::vector<TouchStep> flick() {
        return {down(1, 100, 200, 0), move(1, 110, 204, 0.1), move(1, 120, 208, 0.2), up(1, 120, 208, 0.3)};
    }
    /// Two fingers scrolling 10 points down per event, lifted at `lift1` and `lift2`.
    std::vector<TouchStep> scroll(double lift1, double lift2) {
        return std::vector<TouchStep>{down(1, 100, 200, 0), down(2, 200, 200, 0)} +
               moves({{100, 200}, {200, 200}}, 0, 10, 0.1, 3) +
               std::vector<TouchStep>{up(1, 100, 230, lift1), up(2, 200, 230, lift2)};
    }
};

TEST_F(Momentum, TrackingGlidesFromTheCappedLastStep) {
    view->setTrackingSpeed(2.5f);
    view->setUseTrackingMomentum(true);
    play(flick());
    advanceTo(2.0);
    const Lines all = lines();
    // The last step (35, 8) is capped to 25 on the larger axis, direction kept: (25, 5.71).
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(
        Lines(all.begin(), all.begin() + 5),
        (Lines{"0.0000 q moveMouseByXAndY 0 0", "0.2000 q moveMouseByXAndY 35 8", "0.3000 q moveMouseByXAndY 25 5",
               "0.3080 q moveMouseByXAndY 24 5", "0.3160 q moveMouseByXAndY 23 5"}));
    // k = 0.96: 79 steps 8 ms apart until both components are below 1.
    const Lines glide = linesFrom(0.3);
    EXPECT_EQ(glide.size(), 79u);
    EXPECT_EQ(glide.back(), "0.9240 q moveMouseByXAndY 1 0");
    EXPECT_EQ(view->momentumLoopsRunning(), 0);
}

TEST_F(Momentum, ATouchDownStopsTheGlideBeforeItsNextStep) {
    view->setTrackingSpeed(2.5f);
    view->setUseTrackingMomentum(true);
    play(flick() + std::vector<TouchStep>{down(1, 150, 200, 0.505)});
    advanceTo(1.5);
    const Lines glide = linesFrom(0.3);
    ASSERT_EQ(glide.size(), 27u);  // steps at 0.300 ... 0.500, then the touch's zero step
    EXPECT_EQ(glide[25], "0.5000 q moveMouseByXAndY 9 2");
    EXPECT_EQ(glide[26], "0.5050 q moveMouseByXAndY 0 0");
    EXPECT_FALSE(view->inMomentumTracking());
}

TEST_F(Momentum, WithoutTrackingMomentumTheLiftEndsAllMovement) {
    view->setTrackingSpeed(2.5f);
    play(flick());
    advanceTo(1.5);
    EXPECT_EQ(linesFrom(0.3), Lines{});
}

TEST_F(Momentum, ScrollingGlidesUntilTheSpeedIsFourOrLess) {
    struct Row {
        const char* name;
        bool reverse;
        Lines first;
    } rows[] = {
        {"down", false,
         {"0.2000 q scrollMouse 0 50", "0.3000 q scrollMouse 0 50", "0.4000 q scrollMouse 0 50",
          "0.4529 q scrollMouse 0 47.2778"}},
        // The sign is applied when each scroll is sent: momentum goes the way the fingers went.
        {"reversed", true,
         {"0.2000 q scrollMouse 0 -50", "0.3000 q scrollMouse 0 -50", "0.4000 q scrollMouse 0 -50",
          "0.4529 q scrollMouse 0 -47.2778"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        freshSurface();
        view->setScrollingSpeed(5.0f);
        view->setUseScrollingMomentum(true);
        view->setReverseScrolling(r.reverse);
        play(scroll(0.4, 0.4));
        advanceTo(2.0);
        const Lines all = lines();
        ASSERT_GE(all.size(), 5u);
        EXPECT_EQ(Lines(all.begin() + 1, all.begin() + 5), r.first);
        // v = 10 decays by k = 0.9456 per step: 17 steps while v > 4.
        EXPECT_EQ(linesFrom(0.4).size(), 17u);
    }
}

TEST_F(Momentum, ASecondLiftRestartsTheGlideInsteadOfRunningTwo) {
    view->setScrollingSpeed(5.0f);
    view->setUseScrollingMomentum(true);
    play(scroll(0.4, 0.45));
    advanceTo(2.0);
    const Lines glide = linesFrom(0.4);
    ASSERT_GE(glide.size(), 3u);
    EXPECT_EQ(Lines(glide.begin(), glide.begin() + 3),
              (Lines{"0.4000 q scrollMouse 0 50", "0.4500 q scrollMouse 0 50", "0.5029 q scrollMouse 0 47.2778"}));
    EXPECT_EQ(glide.size(), 18u);  // the first loop's one step, then one whole glide
    EXPECT_EQ(view->momentumLoopsRunning(), 0);
}

TEST_F(Momentum, ScrollDragToMacroGlide) {
    view->setScrollingSpeed(5.0f);
    view->setUseScrollingMomentum(true);
    auto a = view->actions();
    a.twoFingerDragUp = "U";
    a.twoFingerDragDown = "D";
    a.twoFingerDragLeft = "L";
    a.twoFingerDragRight = "R";
    view->setActions(a);
    play(scroll(0.4, 0.4));
    advanceTo(2.0);
    // v = 10, 8, 6.4, 5.12, 4.096 (k = 0.8), each followed by a pause of 1 / (2 v).
    EXPECT_EQ(linesFrom(0.1),
              (Lines{"0.4000 q doMacroWithOptionOnProfile D 0 1", "0.4625 q doMacroWithOptionOnProfile D 0 1",
                     "0.5406 q doMacroWithOptionOnProfile D 0 1", "0.6383 q doMacroWithOptionOnProfile D 0 1",
                     "0.7604 q doMacroWithOptionOnProfile D 0 1"}));
}

TEST_F(Momentum, HighSpeedsStillComeToAStop) {
    // At tracking speed 10 (a doubled 2.5) the factor would be 1.05: the pointer would speed up
    // without end. Kept at 0.99, the glide from 25 ends after 321 steps.
    view->setTrackingSpeed(10.0f);
    view->setUseTrackingMomentum(true);
    play(flick());
    advanceTo(4.0);
    const Lines glide = linesFrom(0.3);
    ASSERT_EQ(glide.size(), 321u);
    EXPECT_EQ(glide.front(), "0.3000 q moveMouseByXAndY 25 4");
    EXPECT_EQ(glide.back(), "2.8600 q moveMouseByXAndY 1 0");
    EXPECT_EQ(view->momentumLoopsRunning(), 0);

    // Scrolling above its range is kept at the top of it; the glide ends too.
    freshSurface();
    view->setScrollingSpeed(50.0f);
    EXPECT_EQ(view->scrollingSpeed(), 20.0f);
    view->setUseScrollingMomentum(true);
    play(scroll(0.4, 0.4));
    advanceTo(12.0);
    EXPECT_EQ(view->momentumLoopsRunning(), 0);
    EXPECT_LT(linesFrom(0.4).size(), 200u);
}

TEST_F(Momentum, SpeedsAreKeptInTheirRanges) {
    struct Row {
        float given, tracking, scrolling;
    } rows[] = {{2.5f, 2.5f, 2.5f}, {0.0f, 0.1f, 0.1f}, {-3.0f, 0.1f, 0.1f}, {1e9f, 20.0f, 20.0f},
                {std::nanf(""), 0.1f, 0.1f}, {INFINITY, 0.1f, 0.1f}};
    for (const auto& r : rows) {
        view->setTrackingSpeed(r.given);
        view->setScrollingSpeed(r.given);
        EXPECT_EQ(view->trackingSpeed(), r.tracking) << r.given;
        EXPECT_EQ(view->scrollingSpeed(), r.scrolling) << r.given;
    }
}

}  // namespace
}  // namespace zr::testing
