// The scroll button on the trackpad surface, through the window on the virtual clock: turns
// around the surface's centre, the disc, the middle click, momentum.
#include <gtest/gtest.h>

#include <numeric>
#include <optional>

#include "FooterTestSupport.h"
#include "ui/UIImage.h"

namespace zr::testing {
namespace {

using Lines = std::vector<std::string>;
using ui::CGPoint;

class ScrollDial : public FooterTest {
protected:
    ScrollDial() {
        dial->setScrollingSpeed(5.0f);
        button = dial->convertPointToView({22, 22}, nullptr);
        centre = view->convertPointToView({kSurfaceWidth / 2, kSurfaceHeight / 2}, nullptr);
    }
    /// Angle of the button's centre about the surface's centre, in degrees (counter-clockwise).
    double buttonAngle() const { return std::atan2(centre.y - button.y, button.x - centre.x) * 180 / std::numbers::pi; }
    double radius() const { return std::hypot(button.x - centre.x, button.y - centre.y); }
    /// Down on the button at `t`, then `steps` moves of `by` degrees around the surface's centre
    /// 0.02 s apart, lifted where the last move ended.
    std::vector<TouchStep> turn(double t, double by, int steps) {
        std::vector<TouchStep> out{down(1, button.x, button.y, t)};
        CGPoint p = button;
        for (int i = 1; i <= steps; ++i) {
            p = onCircle(centre, radius(), buttonAngle() + by * i);
            out.push_back(move(1, p.x, p.y, t + 0.02 * i));
        }
        out.push_back(up(1, p.x, p.y, t + 0.02 * steps + 0.01));
        return out;
    }
    double sum() {
        const auto s = scrolls();
        return std::accumulate(s.begin(), s.end(), 0.0);
    }

    CGPoint button, centre;  // window coordinates
};

TEST(DialArithmetic, StepsAreFoldedOnceAndTheCentreHasNone) {
    const CGPoint c{160, 183};
    const auto at = [&](double deg) { return onCircle(c, 100, deg); };
    struct Row {
        const char* name;
        double from, to;
        std::optional<double> expected;  // at speed 5
    } rows[] = {
        {"10 degrees clockwise", 10, 0, 50},
        {"across the wrap, counter-clockwise", 170, -170, -100},
        {"across the wrap, clockwise", -170, 170, 100},
        {"a jump of 120 degrees folds by pi", 0, 120, 300},
        {"and backwards", 0, -120, -300},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto step = DialScrolling::step(c, at(r.from), at(r.to), 5.0f, false);
        ASSERT_TRUE(step.has_value());
        EXPECT_NEAR(*step, *r.expected, 1e-3);
        EXPECT_NEAR(*DialScrolling::step(c, at(r.from), at(r.to), 5.0f, true), -*r.expected, 1e-3);
    }
    EXPECT_FALSE(DialScrolling::step(c, c, at(0), 5.0f, false));
    EXPECT_FALSE(DialScrolling::step(c, at(0), c, 5.0f, false));
    EXPECT_NEAR(DialScrolling::decay(5.0f), 0.89 + 5 * 0.1 / 9, 1e-12);
    EXPECT_EQ(DialScrolling::decay(9.9f), 0.99);
    EXPECT_EQ(DialScrolling::decay(20.0f), 0.99);
}

TEST_F(ScrollDial, ATurnScrollsByTheAngleAndNeverClicks) {
    struct Row {
        const char* name;
        bool reverse;
        double by;
        int steps;
        double expected;
    } rows[] = {
        {"a clockwise quarter turn", false, -5, 18, 450},
        {"reversed", true, -5, 18, -450},
        {"counter-clockwise", false, 5, 18, -450},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        connection->clear();
        dial->setReverseScrolling(r.reverse);
        playWindow(turn(now() + 1.0, r.by, r.steps));
        runTo(now() + 0.5);
        EXPECT_NEAR(sum(), r.expected, 0.01 * std::abs(r.expected));
        EXPECT_EQ(scrolls().size(), static_cast<std::size_t>(r.steps));
        for (const auto& c : connection->calls()) {
            EXPECT_EQ(c.text.rfind("scrollMouse", 0), 0u) << c.text;
            EXPECT_FALSE(c.onMainThread) << c.text;
        }
        EXPECT_EQ(dial->discView(), nullptr);
    }
}

TEST_F(ScrollDial, ATapIsOneMiddleClickAndShowsNoDisc) {
    dial->setUseScrollingMomentum(true);
    // A turn first, so a glide would have a step to start from.
    playWindow(turn(0, -20, 3));
    runTo(3.0);
    dial->setInMomentumScrolling(false);
    connection->clear();
    playWindow({down(1, button.x, button.y, 3.5)});
    EXPECT_EQ(dial->buttonView()->image(), ui::UIImage::imageNamed("trackpad-scrollbutton-click.png"));
    playWindow({up(1, button.x, button.y, 3.9)});
    EXPECT_EQ(dial->buttonView()->image(), ui::UIImage::imageNamed("trackpad-scrollbutton.png"));
    runTo(5.0);
    EXPECT_EQ(connection->texts(), (Lines{"pressMouseMiddle", "releaseMouseMiddle"}));
    for (const auto& c : connection->calls()) EXPECT_TRUE(c.onMainThread);
    EXPECT_EQ(view->subviews().back(), dial) << "a disc was shown";
}

TEST_F(ScrollDial, TheDiscShowsAfterHalfASecondOrAtTheFirstMoveAndFollowsTheFinger) {
    playWindow({down(1, button.x, button.y, 0.0)});
    runTo(0.49);
    ASSERT_NE(dial->discView(), nullptr);
    EXPECT_EQ(dial->discView()->superview(), nullptr);
    runTo(0.51);
    ASSERT_EQ(dial->discView()->superview(), view);
    EXPECT_EQ(dial->discView()->alpha(), 1.0);
    const auto f = dial->discView()->frame();
    EXPECT_DOUBLE_EQ(f.origin.x + f.size.width / 2, kSurfaceWidth / 2);
    EXPECT_DOUBLE_EQ(f.origin.y + f.size.height / 2, kSurfaceHeight / 2);
    EXPECT_EQ(dial->discView()->transform().a, 1.0);
    EXPECT_EQ(dial->discView()->transform().b, 0.0);
    // Straight above the centre the disc turns by -(pi/2 + pi/2).
    playWindow({move(1, centre.x, centre.y - 100, 0.6)});
    const auto t = dial->discView()->transform();
    EXPECT_NEAR(t.a, std::cos(-std::numbers::pi), 1e-9);
    EXPECT_NEAR(t.b, std::sin(-std::numbers::pi), 1e-9);
    // The surface forgetting its touches takes the disc away.
    view->clearAllTouches();
    EXPECT_EQ(dial->discView(), nullptr);
    EXPECT_EQ(view->subviews().back(), dial);
    playWindow({cancel(1, centre.x, centre.y - 100, 0.7)});
    connection->clear();
    // Moved at once: the disc shows at the first move, not half a second later.
    playWindow({down(1, button.x, button.y, 1.0), move(1, button.x - 5, button.y, 1.01)});
    ASSERT_NE(dial->discView(), nullptr);
    EXPECT_EQ(dial->discView()->superview(), view);
    playWindow({up(1, button.x - 5, button.y, 1.02)});
}

TEST_F(ScrollDial, AMoveOntoTheCentreSendsNothing) {
    playWindow({down(1, button.x, button.y, 0), move(1, centre.x, centre.y, 0.1), move(1, centre.x, centre.y - 50, 0.2),
                up(1, centre.x, centre.y - 50, 0.3)});
    runTo(1.0);
    EXPECT_EQ(connection->texts(), Lines{});
}

TEST_F(ScrollDial, MomentumGlidesFromTheCappedLastStepUntilATouchOnTheSurface) {
    dial->setUseScrollingMomentum(true);
    playWindow(turn(0, -20, 4));  // steps of 100: the glide starts from 45
    const double lift = now();
    runTo(lift + 0.2);
    auto s = scrolls();
    ASSERT_GT(s.size(), 5u);
    EXPECT_NEAR(s[3], 100, 0.01);
    EXPECT_NEAR(s[4], 45 * 5, 1e-3);
    EXPECT_NEAR(s[5], 45 * 5 * (0.89 + 5 * 0.1 / 9), 1e-3);
    EXPECT_TRUE(dial->inMomentumScrolling());
    // A finger on the surface stops the glide before its next step.
    window->sendTouchSteps({down(2, centre.x - 60, centre.y, 0)});
    settleAll();
    const auto before = scrolls().size();
    runTo(now() + 1.0);
    EXPECT_EQ(scrolls().size(), before);
    EXPECT_FALSE(dial->inMomentumScrolling());
    window->sendTouchSteps({up(2, centre.x - 60, centre.y, 0)});
    runTo(now() + 1.0);
    EXPECT_EQ(dial->dial().momentumLoopsRunning(), 0);
}

}  // namespace
}  // namespace zr::testing
