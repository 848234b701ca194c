// Animations: final model values at once, completions at delay + duration
// on the virtual clock in order, everything recorded.
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"

namespace zr::ui::testing {
namespace {

// Time here is virtual and moves only when a test calls advance(), so a test can stop just short
// of an expected end, check that nothing fired, then step onto it.
class AnimationTest : public ControllerTest {
protected:
    double now() { return platform::Clock::current().nowSeconds(); }
};

TEST_F(AnimationTest, CompletionsFireAtTheirVirtualTimesInOrder) {
    auto v = UIView::create(CGRectMake(0, 0, 10, 10));
    // Taken before the first animation, so the times noted below are offsets from the commit. The
    // completions hold this and `fired` by reference and must therefore run before the test
    // returns.
    double t0 = now();
    std::vector<std::pair<std::string, double>> fired;
    UIViewAnimation::animateWithDurationAnimationsCompletion(
        0.3, [&] { v->setAlpha(0); },
        [&](bool finished) {
            EXPECT_TRUE(finished);
            fired.push_back({"fade", now() - t0});
        });
    // The model value is final at once.
    EXPECT_EQ(v->alpha(), 0);
    // Duration 0.1 after a delay of 0.05 ends at 0.15, the same moment as "tie", which lasts 0.15
    // with no delay.
    UIViewAnimation::animateWithDurationDelayOptionsAnimationsCompletion(
        0.1, 0.05, UIViewAnimationOptionCurveEaseIn | UIViewAnimationOptionAllowUserInteraction, nullptr, [&](bool) {
            fired.push_back({"short", now() - t0});
        });
    UIViewAnimation::animateWithDurationAnimationsCompletion(0.15, nullptr, [&](bool) {
        fired.push_back({"tie", now() - t0});
    });
    UIViewAnimation::animateWithDurationAnimationsCompletion(0, nullptr, [&](bool) {
        fired.push_back({"zero", now() - t0});
    });
    // Nothing runs inside the call, not even a zero-length animation.
    EXPECT_TRUE(fired.empty());

    // One millisecond short of 0.15, so only the zero-length animation is due.
    advance(0.149);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, "zero");
    advance(0.001);
    // Same end time (0.15): commit order.
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[1].first, "short");
    EXPECT_EQ(fired[2].first, "tie");
    EXPECT_NEAR(fired[2].second, 0.15, 1e-9);
    // The clock is now at 0.35, yet "fade" must note 0.3: a completion sees its own due time, not
    // the end of the advance that ran it.
    advance(0.2);
    ASSERT_EQ(fired.size(), 4u);
    EXPECT_EQ(fired[3].first, "fade");
    EXPECT_NEAR(fired[3].second, 0.3, 1e-9);

    // Records stand in commit order (fade, short, tie, zero), not in the order the completions
    // fired, so index 1 is "short".
    const auto& rec = UIViewAnimation::recordedAnimations();
    ASSERT_EQ(rec.size(), 4u);
    EXPECT_DOUBLE_EQ(rec[1].delay, 0.05);
    EXPECT_EQ(rec[1].curve, UIViewAnimationCurve::EaseIn);
    EXPECT_TRUE(rec[0].finished && rec[1].finished);
}

TEST_F(AnimationTest, BeginCommitRecordsContextAndCallsDidStop) {
    auto v = UIView::create(CGRectMake(0, 0, 10, 10));
    std::vector<std::string> stopped;
    UIViewAnimation::beginAnimationsContext("fadeOut");
    UIViewAnimation::setAnimationDuration(0.5);
    UIViewAnimation::setAnimationCurve(UIViewAnimationCurve::EaseInOut);
    UIViewAnimation::setAnimationBeginsFromCurrentState(true);
    UIViewAnimation::setAnimationTransitionForViewCache(UIViewAnimationTransition::FlipFromRight, v, true);
    // The callback belongs to the block opened above, so it is set before the commit; the name it
    // gets is the one given to beginAnimationsContext.
    UIViewAnimation::setAnimationDidStopCallback([&](const std::string& name, bool) { stopped.push_back(name); });
    EXPECT_TRUE(UIViewAnimation::isInsideAnimationBlock());
    v->setAlpha(0.5);
    UIViewAnimation::commitAnimations();
    EXPECT_FALSE(UIViewAnimation::isInsideAnimationBlock());
    EXPECT_EQ(v->alpha(), 0.5);
    // A commit without a begin does nothing.
    UIViewAnimation::commitAnimations();
    // One record proves that the second commit added nothing, and the assert guards the index
    // below.
    ASSERT_EQ(UIViewAnimation::recordedAnimations().size(), 1u);
    const auto& r = UIViewAnimation::recordedAnimations()[0];
    EXPECT_EQ(r.name, "fadeOut");
    EXPECT_EQ(r.transition, UIViewAnimationTransition::FlipFromRight);
    // The record holds its view weakly, so it has to be locked before it can be compared.
    EXPECT_EQ(r.view.lock(), v);
    EXPECT_TRUE(r.beginsFromCurrentState);
    advance(0.49);
    EXPECT_TRUE(stopped.empty());
    advance(0.01);
    EXPECT_EQ(stopped, std::vector<std::string>{"fadeOut"});
}

TEST_F(AnimationTest, TransitionWithViewRecordsTheFlip) {
    auto v = UIView::create(CGRectMake(0, 0, 10, 10));
    bool done = false;
    UIViewAnimation::transitionWithViewDurationOptionsAnimationsCompletion(
        v, 0.5, UIViewAnimationOptionTransitionFlipFromLeft, [&] { v->setHidden(true); }, [&](bool) { done = true; });
    // No time has passed yet: the animations block ran inside the call, and only the completion
    // waits for the 0.5 seconds.
    EXPECT_TRUE(v->isHidden());
    EXPECT_EQ(UIViewAnimation::recordedAnimations().back().transition, UIViewAnimationTransition::FlipFromLeft);
    advance(0.5);
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace zr::ui::testing
