#include <gtest/gtest.h>

#include "UiTestSupport.h"

using namespace zr::ui;
using namespace zr::ui::testing;

namespace {

class TouchTest : public UiTest {};

TEST_F(TouchTest, TwoFingersTogetherMakeOneEventEach) {
    auto pad = addRecorder("pad", CGRectMake(0, 0, 320, 480));
    pad->setMultipleTouchEnabled(true);
    window->playTouchScript({
        down(1, 10, 10, 0), down(2, 50, 10, 0),
        move(1, 10, 20, 0.1),
        up(1, 10, 20, 0.2), up(2, 50, 10, 0.2),
    });
    EXPECT_EQ(*log, (Log{"pad began 2 (10,10) (50,10)", "pad moved 1 (10,20)", "pad ended 2 (10,20) (50,10)"}));
    EXPECT_EQ(pad->allTouchCounts, (std::vector<std::size_t>{2, 2, 2}));
    // Same touch objects from beginning to end.
    EXPECT_EQ(pad->calls[0][0], pad->calls[2][0]);
    EXPECT_EQ(pad->calls[0][1], pad->calls[2][1]);
    EXPECT_TRUE(window->activeTouches().empty());
}

TEST_F(TouchTest, LocationsTimestampsAndStationaryFingers) {
    auto outer = addRecorder("outer", CGRectMake(100, 100, 200, 200));
    auto pad = addRecorder("pad", CGRectMake(10, 10, 100, 100), outer);
    pad->setMultipleTouchEnabled(true);
    double t0 = clock->nowSeconds();
    window->playTouchScript({down(1, 120, 120, 0), down(2, 150, 150, 0.5), move(1, 125, 130, 1.0)});
    auto one = window->touchForFinger(1);
    auto two = window->touchForFinger(2);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->locationInView(pad.get()), CGPointMake(15, 20));
    EXPECT_EQ(one->previousLocationInView(pad.get()), CGPointMake(10, 10));
    EXPECT_EQ(one->locationInView(outer.get()), CGPointMake(25, 30));  // the superview's coordinates
    EXPECT_EQ(one->locationInView(nullptr), CGPointMake(125, 130));
    EXPECT_DOUBLE_EQ(one->timestamp() - t0, 1.0);
    EXPECT_EQ(two->phase(), UITouchPhase::Stationary);
    EXPECT_EQ(two->previousLocationInView(pad.get()), two->locationInView(pad.get()));
    EXPECT_DOUBLE_EQ(two->timestamp() - t0, 0.5);
    EXPECT_EQ(pad->allTouchCounts.back(), 2u);
}

TEST_F(TouchTest, TouchStaysWithItsHitViewAndSingleTouchViewsGetOneFinger) {
    auto left = addRecorder("L", CGRectMake(0, 0, 100, 100));
    auto right = addRecorder("R", CGRectMake(100, 0, 100, 100));
    window->playTouchScript({
        down(1, 50, 50, 0),
        move(1, 150, 50, 0.1),     // over R, still delivered to L
        down(2, 60, 60, 0.2),      // L takes one finger only
        move(2, 70, 70, 0.3),
        up(2, 70, 70, 0.4),
        up(1, 150, 50, 0.5),
    });
    EXPECT_EQ(*log, (Log{"L began 1 (50,50)", "L moved 1 (150,50)", "L ended 1 (150,50)"}));
    // The ignored finger was still on the screen: it showed in allTouches.
    EXPECT_EQ(left->allTouchCounts, (std::vector<std::size_t>{1, 1, 1}));
}

TEST_F(TouchTest, TapCountsFollowTheIntervalAndDistance) {
    auto pad = addRecorder("pad", CGRectMake(0, 0, 320, 480));
    struct Case {
        const char* name;
        double gap;        // from the previous lift to the next touch-down
        CGFloat dx;        // offset of the next touch-down
        unsigned expected;
    } cases[] = {
        {"quick second tap", 0.2, 0, 2},
        {"just inside the interval", 0.34, 0, 2},
        {"too late", 0.36, 0, 1},
        {"too far", 0.1, 46, 1},
    };
    for (const auto& c : cases) {
        window->playTouchScript({down(1, 100, 100, 0), up(1, 100, 100, 0.05),
                                 down(1, 100 + c.dx, 100, 0.05 + c.gap), up(1, 100 + c.dx, 100, 0.1 + c.gap)});
        EXPECT_EQ(pad->calls.back()[0]->tapCount(), c.expected) << c.name;
        advance(1);  // forget the taps
    }
    // Three quick taps count 1, 2, 3; a moved touch is not a tap.
    pad->calls.clear();
    window->playTouchScript({down(1, 10, 10, 0), up(1, 10, 10, 0.05), down(1, 10, 10, 0.1), up(1, 10, 10, 0.15),
                             down(1, 10, 10, 0.2), up(1, 10, 10, 0.25)});
    EXPECT_EQ(pad->calls.back()[0]->tapCount(), 3u);
    advance(1);
    window->playTouchScript({down(1, 10, 10, 0), move(1, 200, 10, 0.05), up(1, 200, 10, 0.1), down(1, 200, 10, 0.2)});
    EXPECT_EQ(window->touchForFinger(1)->tapCount(), 1u);
    // A script may fix the count.
    window->playTouchScript({up(1, 200, 10, 0), down(2, 10, 10, 0.5, 4)});
    EXPECT_EQ(window->touchForFinger(2)->tapCount(), 4u);
}

TEST_F(TouchTest, SystemCancelAndBadScripts) {
    auto pad = addRecorder("pad", CGRectMake(0, 0, 320, 480));
    pad->setMultipleTouchEnabled(true);
    window->playTouchScript({down(1, 10, 10, 0), down(2, 20, 20, 0)});
    // Steps for unknown fingers, or a second touch-down of a finger that is down, are ignored.
    window->sendTouchSteps({move(7, 1, 1), up(9, 1, 1), down(1, 99, 99)});
    window->cancelAllTouches();
    EXPECT_EQ(*log, (Log{"pad began 2 (10,10) (20,20)", "pad cancelled 2 (10,10) (20,20)"}));
    EXPECT_TRUE(window->activeTouches().empty());
    // A touch outside the window reaches no view and harms nothing.
    window->playTouchScript({down(3, 500, 500, 0), up(3, 500, 500, 0.1)});
    EXPECT_EQ(log->size(), 2u);
}

TEST_F(TouchTest, CancelFromInsideAHandlerCancelsOnce) {
    // A view that pops up something modal (a system cancel) when touched.
    struct Popper : RecordingView {
        using RecordingView::RecordingView;
        void touchesBeganWithEvent(const UITouchSet& t, UIEvent* e) override {
            RecordingView::touchesBeganWithEvent(t, e);
            if (auto w = window()) w->cancelAllTouches();
        }
    };
    auto pad = std::make_shared<Popper>("pad", CGRectMake(0, 0, 100, 100), log);
    pad->setMultipleTouchEnabled(true);
    window->addSubview(pad);
    window->playTouchScript({down(1, 10, 10, 0), down(2, 20, 20, 0), move(1, 30, 30, 0.1), up(2, 20, 20, 0.2)});
    EXPECT_EQ(*log, (Log{"pad began 2 (10,10) (20,20)", "pad cancelled 2 (10,10) (20,20)"}));
    EXPECT_TRUE(window->activeTouches().empty());
}

TEST_F(TouchTest, DirectDriverWithoutAWindow) {
    // A view on its own, inside a parent: points are in its own coordinates.
    auto parent = UIView::create(CGRectMake(0, 0, 300, 300));
    auto pad = std::make_shared<RecordingView>("pad", CGRectMake(50, 50, 100, 100), log);
    parent->addSubview(pad);
    TouchDriver driver(pad);
    driver.playTouchScript({down(1, 10, 10, 0), down(2, 500, 500, 0),  // off the view: still its finger
                            move(1, 20, 10, 0.1), up(2, 500, 500, 0.15), up(1, 20, 10, 0.2),
                            down(1, 20, 12, 0.3)});
    EXPECT_EQ(*log, (Log{"pad began 2 (10,10) (500,500)", "pad moved 1 (20,10)", "pad ended 1 (500,500)",
                         "pad ended 1 (20,10)", "pad began 1 (20,12)"}));
    EXPECT_EQ(pad->allTouchCounts, (std::vector<std::size_t>{2, 2, 2, 1, 1}));
    EXPECT_EQ(driver.touchForFinger(1)->tapCount(), 2u);
    EXPECT_EQ(driver.touchForFinger(1)->locationInView(parent.get()), CGPointMake(70, 62));
    driver.cancelAllTouches();
    EXPECT_EQ(log->back(), "pad cancelled 1 (20,12)");
    EXPECT_EQ(driver.touchForFinger(1), nullptr);
}

// A screen that makes room above the keyboard moves its window up: a finger on the glass lands
// on what shows under it, also below the window's bounds, where the keyboard keeps to.
TEST_F(TouchTest, AFingerOnAMovedWindowLandsOnWhatShowsUnderIt) {
    addRecorder("content", CGRectMake(0, 20, 320, 440));
    addRecorder("below", CGRectMake(0, 480, 320, 20));
    window->setFrame(CGRectMake(0, -20, 320, 480));
    struct Case {
        CGPoint onScreen;
        const char* delivered;
    };
    const Case cases[] = {
        {{160, 5}, "content began 1 (160,5)"},
        {{160, 430}, "content began 1 (160,430)"},
        {{160, 470}, "below began 1 (160,10)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(NSStringFromCGPoint(c.onScreen));
        log->clear();
        const CGPoint inWindow = window->convertPointFromScreen(c.onScreen);
        window->playTouchScript({down(1, inWindow.x, inWindow.y), up(1, inWindow.x, inWindow.y, 0.1)});
        ASSERT_FALSE(log->empty());
        EXPECT_EQ(log->front(), c.delivered);
    }
}

TEST_F(TouchTest, RemovedViewStillGetsItsFingerEnded) {
    auto pad = addRecorder("pad", CGRectMake(0, 0, 100, 100));
    window->playTouchScript({down(1, 10, 10, 0)});
    pad->removeFromSuperview();
    window->playTouchScript({up(1, 10, 10, 0.1)});
    ASSERT_EQ(log->size(), 2u);
    EXPECT_EQ(log->back().rfind("pad ended 1", 0), 0u);
}

}  // namespace
