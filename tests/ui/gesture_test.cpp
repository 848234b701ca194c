/*
 * Plays scripted touches into a window and checks which recogniser wins, in what order the actions
 * and the view's own touch callbacks run, and what position or translation is reported. Recorder
 * views and the actions added by attach write to one shared log, so a test compares a single list
 * that shows how the two interleave. Script times count from 0 again with each playTouchScript
 * call, and advance moves the clock between scripts, so timed gestures need no real waiting. The
 * last test sets states directly instead of playing touches.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/UIButton.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UISlider.h"

using namespace zr::ui;
using namespace zr::ui::testing;
using S = UIGestureRecognizerState;

namespace {

// Fixture on top of UiTest, which supplies the window, the log and the virtual clock that the
// tests share.
class GestureTest : public UiTest {
protected:
    // Adds `gr` to `view`, logging "<name> <state>" for every action call.
    template <class G>
    std::shared_ptr<G> attach(const std::shared_ptr<UIView>& view, const std::string& name) {
        auto gr = UIGestureRecognizer::create<G>();
        // The action holds its own copy of the log pointer. Tests must therefore empty the log
        // with clear(); putting a new log in its place would leave the actions writing to the old
        // one.
        auto l = log;
        gr->addTargetAction({}, name, [l, name](UIGestureRecognizer& r) {
            // Indexed by the numeric value of the state, so the order here must match the
            // enumerators of UIGestureRecognizerState, starting with Possible at 0.
            static const char* names[] = {"possible", "began", "changed", "ended", "cancelled", "failed"};
            l->push_back(name + " " + names[static_cast<int>(r.state())]);
        });
        view->addGestureRecognizer(gr);
        return gr;
    }
};

TEST_F(GestureTest, LongPressAndTapOnOneViewAreExclusive) {
    auto button = addRecorder("view", CGRectMake(0, 0, 100, 100));
    auto tap = attach<UITapGestureRecognizer>(button, "tap");
    auto hold = attach<UILongPressGestureRecognizer>(button, "hold");
    hold->setMinimumPressDuration(0.7);
    // The list needs one common pointer type, hence the casts to the base class. With cancelling
    // off, the view logs "ended" rather than "cancelled" when a gesture is recognised.
    for (auto* gr : {static_cast<UIGestureRecognizer*>(tap.get()), static_cast<UIGestureRecognizer*>(hold.get())})
        gr->setCancelsTouchesInView(false);

    // A quick tap: the tap wins, the long press never begins.
    window->playTouchScript({down(1, 50, 50, 0), up(1, 50, 50, 0.2)});
    // Runs well past 0.7 s after the finger has lifted, so a long press that was still waiting
    // would show up in the log.
    advance(1);
    // The recogniser acts on the lift before the view hears of it, so "tap ended" comes first.
    EXPECT_EQ(*log, (Log{"view began 1 (50,50)", "tap ended", "view ended 1 (50,50)"}));

    // A hold: the long press begins at 0.7 s on the virtual clock, moves, ends; no tap.
    log->clear();
    window->playTouchScript({down(1, 50, 50, 0), move(1, 52, 50, 0.8), up(1, 52, 50, 1.0)});
    // "hold began" stands before any movement because the press fires at 0.7 s, ahead of the move
    // at 0.8 s. That move is 2 points, small enough for the press to go on as "changed".
    EXPECT_EQ(*log, (Log{"view began 1 (50,50)", "hold began", "hold changed", "view moved 1 (52,50)", "hold ended",
                         "view ended 1 (52,50)"}));
    EXPECT_EQ(tap->state(), S::Possible);  // reset after the gesture

    // Moving too far fails the long press (and the tap).
    log->clear();
    // The 20 point move comes at 0.1 s, long before the press is due, so the log keeps just the
    // view's three entries.
    window->playTouchScript({down(1, 50, 50, 0), move(1, 70, 50, 0.1), up(1, 70, 50, 1.0)});
    EXPECT_EQ(*log, (Log{"view began 1 (50,50)", "view moved 1 (70,50)", "view ended 1 (70,50)"}));
}

TEST_F(GestureTest, LongPressDurationsOnTheVirtualClock) {
    auto v = addRecorder("view", CGRectMake(0, 0, 100, 100));
    auto hold = attach<UILongPressGestureRecognizer>(v, "hold");
    for (double duration : {0.5, 0.7, 1.0}) {
        log->clear();
        hold->setMinimumPressDuration(duration);
        window->playTouchScript({down(1, 10, 10, 0)});
        // Brackets the limit from both sides: for 0.7 the state is still Possible at 0.69 s and
        // Began at 0.71 s.
        advance(duration - 0.01);
        EXPECT_EQ(hold->state(), S::Possible) << duration;
        advance(0.02);
        EXPECT_EQ(hold->state(), S::Began) << duration;
        // Lifting the finger finishes this press, so the next duration starts from Possible with a
        // new touch.
        window->playTouchScript({up(1, 10, 10, 0)});
    }
}

TEST_F(GestureTest, SwipeDirections) {
    auto v = addRecorder("view", CGRectMake(0, 0, 320, 480));
    auto swipe = attach<UISwipeGestureRecognizer>(v, "swipe");
    // One drag from (150,200) by (dx, dy) lasting `duration` seconds; positive dy is downwards.
    // Each refused row differs from the accepted 60 points in 0.2 s in one respect: direction,
    // length, slant or time.
    struct Case {
        const char* name;
        unsigned mask;
        CGFloat dx, dy;
        double duration;
        bool recognised;
    } cases[] = {
        {"right", UISwipeGestureRecognizerDirectionRight, 60, 0, 0.2, true},
        {"left not allowed", UISwipeGestureRecognizerDirectionRight, -60, 0, 0.2, false},
        {"up or down: down", UISwipeGestureRecognizerDirectionUp | UISwipeGestureRecognizerDirectionDown, 0, 60, 0.2,
         true},
        {"up or down: up", UISwipeGestureRecognizerDirectionUp | UISwipeGestureRecognizerDirectionDown, 0, -60, 0.2,
         true},
        {"too short", UISwipeGestureRecognizerDirectionRight, 40, 0, 0.2, false},
        {"too slanted", UISwipeGestureRecognizerDirectionRight, 60, 40, 0.2, false},
        {"too slow", UISwipeGestureRecognizerDirectionRight, 60, 0, 0.6, false},
    };
    for (const auto& c : cases) {
        log->clear();
        swipe->setDirection(c.mask);
        window->playTouchScript({down(1, 150, 200, 0), move(1, 150 + c.dx, 200 + c.dy, c.duration),
                                 up(1, 150 + c.dx, 200 + c.dy, c.duration + 0.05)});
        // The view logs its own touches too, so the test looks for the swipe's entry instead of
        // comparing the whole log.
        bool got = std::find(log->begin(), log->end(), "swipe ended") != log->end();
        EXPECT_EQ(got, c.recognised) << c.name;
        advance(1);
    }
}

TEST_F(GestureTest, CancelsTouchesInViewSendsCancelToTheHitView) {
    // A footer with a pan, holding a tab button that records touches.
    auto footer = addRecorder("footer", CGRectMake(0, 380, 320, 100));
    // The tab's origin is (10,390) in the window, so a touch at (20,400) is logged by the tab as
    // (10,10).
    auto tab = addRecorder("tab", CGRectMake(10, 10, 60, 60), footer);
    auto pan = attach<UIPanGestureRecognizer>(footer, "pan");
    window->playTouchScript({down(1, 20, 400, 0), move(1, 25, 400, 0.1), move(1, 45, 400, 0.2),
                             move(1, 65, 400, 0.3), up(1, 65, 400, 0.4)});
    // The first move, 5 points, is too short for the pan and still reaches the tab. The second is
    // 25 points from the start: the tab is cancelled before the pan's action runs and gets nothing
    // afterwards.
    EXPECT_EQ(*log, (Log{"tab began 1 (10,10)", "tab moved 1 (15,10)", "tab cancelled 1 (35,10)", "pan began",
                         "pan changed", "pan ended"}));
    EXPECT_EQ(pan->state(), S::Possible);

    // With cancelsTouchesInView NO the tab sees the whole touch.
    log->clear();
    pan->setCancelsTouchesInView(false);
    window->playTouchScript({down(1, 20, 400, 0), move(1, 45, 400, 0.2), up(1, 45, 400, 0.4)});
    // Without a cancel, the pan handles each step first and the tab then gets the same step.
    EXPECT_EQ(*log, (Log{"tab began 1 (10,10)", "pan began", "tab moved 1 (35,10)", "pan ended",
                         "tab ended 1 (35,10)"}));
}

TEST_F(GestureTest, PanTranslationAndTouchCounts) {
    auto v = addRecorder("view", CGRectMake(0, 0, 320, 480));
    auto pan = attach<UIPanGestureRecognizer>(v, "pan");
    pan->setMinimumNumberOfTouches(2);
    std::vector<CGPoint> translations;
    // A second action beside the logging one. It captures the local vector by reference, so the
    // pan must not fire after this test body returns.
    pan->addTargetAction({}, "read", [&](UIGestureRecognizer& r) {
        translations.push_back(static_cast<UIPanGestureRecognizer&>(r).translationInView(v.get()));
    });
    v->setMultipleTouchEnabled(true);
    // One finger moving does not start a two-finger pan.
    window->playTouchScript({down(1, 100, 100, 0), move(1, 100, 130, 0.1)});
    EXPECT_EQ(pan->state(), S::Possible);
    // With the second finger the centroid moves 20 down: began with (0, 20), counted from where both were down.
    window->playTouchScript({down(2, 200, 130, 0), move(1, 100, 150, 0.1), move(2, 200, 150, 0.1),
                             move(1, 90, 150, 0.2), move(2, 190, 150, 0.2)});
    // Two entries mean that moves of both fingers at the same script time count as one step. The
    // centroid starts at (150,130), reaches (150,150) for the first entry and (140,150) for the
    // second.
    ASSERT_EQ(translations.size(), 2u);
    EXPECT_EQ(translations[0], CGPointMake(0, 20));
    EXPECT_EQ(translations[1], CGPointMake(-10, 20));
    // Zeroing makes the present centroid the new origin, so the next 10 points down read as (0,10)
    // and not (-10,30).
    pan->setTranslationInView(CGPointZero, v.get());
    window->playTouchScript({move(1, 90, 160, 0), move(2, 190, 160, 0)});
    EXPECT_EQ(translations.back(), CGPointMake(0, 10));
    // Lifting below the minimum ends it.
    window->playTouchScript({up(2, 190, 160, 0)});
    EXPECT_EQ(log->back(), "pan ended");
}

TEST_F(GestureTest, RequireToFailDelegateAndEnabled) {
    auto v = addRecorder("view", CGRectMake(0, 0, 320, 480));
    auto single = attach<UITapGestureRecognizer>(v, "single");
    auto twice = attach<UITapGestureRecognizer>(v, "double");
    twice->setNumberOfTapsRequired(2);
    single->requireGestureRecognizerToFail(twice);
    log->clear();

    // One tap: the single tap waits until the double tap gives up.
    window->playTouchScript({down(1, 10, 10, 0), up(1, 10, 10, 0.05)});
    // The finger is already up, but a second tap could still follow, so the single tap is held
    // back.
    EXPECT_EQ(single->state(), S::Possible);
    advance(0.5);
    EXPECT_EQ(std::count(log->begin(), log->end(), "single ended"), 1);
    EXPECT_EQ(std::count(log->begin(), log->end(), "double ended"), 0);

    // Two taps: the double tap wins and the single tap fails.
    log->clear();
    window->playTouchScript({down(1, 10, 10, 0), up(1, 10, 10, 0.05), down(1, 10, 10, 0.15), up(1, 10, 10, 0.2)});
    advance(0.5);
    EXPECT_EQ(std::count(log->begin(), log->end(), "double ended"), 1);
    EXPECT_EQ(std::count(log->begin(), log->end(), "single ended"), 0);

    // A delegate that refuses: the recogniser fails.
    struct Refuse : UIGestureRecognizerDelegate {
        // Turning the gesture down here keeps it from beginning, although the touch is held for a
        // full second.
        bool gestureRecognizerShouldBegin(UIGestureRecognizer&) override { return false; }
    };
    auto refuse = std::make_shared<Refuse>();
    auto hold = attach<UILongPressGestureRecognizer>(addRecorder("other", CGRectMake(200, 200, 50, 50)), "hold");
    hold->setDelegate(refuse);
    log->clear();
    window->playTouchScript({down(1, 210, 210, 0), up(1, 210, 210, 1.0)});
    EXPECT_EQ(std::count(log->begin(), log->end(), "hold began"), 0);

    // Disabled: no touches, no actions.
    hold->setDelegate({});
    hold->setEnabled(false);
    window->playTouchScript({down(1, 210, 210, 0), up(1, 210, 210, 1.0)});
    EXPECT_EQ(std::count(log->begin(), log->end(), "hold began"), 0);
    hold->setEnabled(true);
    window->playTouchScript({down(1, 210, 210, 0), up(1, 210, 210, 1.0)});
    // The same script now succeeds, which shows that the two zero counts came from the delegate
    // and the disabled state. The log was not cleared in between, so the count of 1 covers all
    // three runs.
    EXPECT_EQ(std::count(log->begin(), log->end(), "hold began"), 1);
}

TEST_F(GestureTest, ControlsKeepTheirOwnGestures) {
    auto pad = addRecorder("pad", CGRectMake(0, 0, 320, 480));
    // The returned pointers are dropped here; the view keeps its recognisers alive.
    attach<UITapGestureRecognizer>(pad, "tap");
    attach<UIPanGestureRecognizer>(pad, "pan");
    auto button = std::make_shared<UIButton>(CGRectMake(10, 10, 100, 40));
    auto slider = std::make_shared<UISlider>(CGRectMake(10, 100, 223, 23));
    pad->addSubview(button);
    pad->addSubview(slider);
    auto l = log;
    button->addTargetActionForControlEvents({}, "press", [l](UIControl&, UIEvent*) { l->push_back("press"); },
                                            UIControlEventTouchUpInside);
    slider->addTargetActionForControlEvents({}, "slide", [l](UIControl&, UIEvent*) { l->push_back("slide"); },
                                            UIControlEventValueChanged);
    // Two scripts start on a control, whose action is then the sole entry; the other two start on
    // the bare pad, whose recognisers take the touch and cancel it for the pad.
    struct Case {
        const char* name;
        std::vector<TouchStep> script;
        Log expected;
    } cases[] = {
        {"a tap on the button presses it", {down(1, 50, 30, 0), up(1, 50, 30, 0.1)}, {"press"}},
        {"a tap beside it is the pad's", {down(1, 200, 300, 0), up(1, 200, 300, 0.1)},
         {"pad began 1 (200,300)", "pad cancelled 1 (200,300)", "tap ended"}},
        {"a drag from the thumb moves the slider",
         {down(1, 21, 110, 0), move(1, 61, 110, 0.1), up(1, 61, 110, 0.2)}, {"slide"}},
        {"a drag beside the thumb is the pad's pan",
         {down(1, 150, 300, 0), move(1, 190, 300, 0.1), up(1, 190, 300, 0.2)},
         {"pad began 1 (150,300)", "pad cancelled 1 (190,300)", "pan began", "pan ended"}},
    };
    for (const auto& c : cases) {
        log->clear();
        window->playTouchScript(c.script);
        advance(1);
        EXPECT_EQ(*log, c.expected) << c.name;
    }
}

TEST_F(GestureTest, DirectDriveForScreenTests) {
    // A plain view records no touches, so the log holds the pan's actions alone.
    auto v = UIView::create(CGRectMake(10, 10, 100, 100));
    window->addSubview(v);
    auto pan = attach<UIPanGestureRecognizer>(v, "pan");
    pan->simulateLocation({5, 6});
    pan->setTranslationInView({30, 0}, v.get());
    pan->simulateState(S::Began);
    pan->simulateState(S::Changed);
    pan->simulateState(S::Ended);
    EXPECT_EQ(*log, (Log{"pan began", "pan changed", "pan ended"}));
    EXPECT_EQ(pan->translationInView(v.get()), CGPointMake(30, 0));
    EXPECT_EQ(pan->locationInView(v.get()), CGPointMake(5, 6));
    // With no view the location is in window coordinates: the view's origin (10,10) plus (5,6).
    EXPECT_EQ(pan->locationInView(nullptr), CGPointMake(15, 16));
    // A target that is gone is skipped.
    auto owner = std::make_shared<int>(0);
    int calls = 0;
    // The recogniser does not keep the owner alive. Began counts once; after the reset, Ended is
    // skipped and the count stays at 1. The empty owner passed by attach is different: such
    // actions still run.
    pan->addTargetAction(owner, "owned", [&](UIGestureRecognizer&) { ++calls; });
    pan->simulateState(S::Began);
    owner.reset();
    pan->simulateState(S::Ended);
    EXPECT_EQ(calls, 1);
}

}  // namespace
