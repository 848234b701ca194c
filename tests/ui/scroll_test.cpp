#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/UIScrollView.h"

using namespace zr::ui;
using namespace zr::ui::testing;

namespace {

struct ScrollLog : UIScrollViewDelegate {
    explicit ScrollLog(std::shared_ptr<Log> l) : log(std::move(l)) {}
    void scrollViewWillBeginDragging(UIScrollView&) override { log->push_back("willBeginDragging"); }
    void scrollViewDidEndDraggingWillDecelerate(UIScrollView&, bool d) override {
        log->push_back(d ? "didEndDragging decelerate" : "didEndDragging");
    }
    void scrollViewDidEndDecelerating(UIScrollView& s) override {
        log->push_back("didEndDecelerating " + std::to_string(static_cast<int>(s.contentOffset().x)));
    }
    void scrollViewDidEndScrollingAnimation(UIScrollView&) override { log->push_back("didEndScrollingAnimation"); }
    std::shared_ptr<Log> log;
};

class ScrollTest : public UiTest {
protected:
    void SetUp() override {
        scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 320, 200));
        scroll->setContentSize({960, 200});
        window->addSubview(scroll);
        delegate = std::make_shared<ScrollLog>(log);
        scroll->setDelegate(delegate);
    }
    std::shared_ptr<UIScrollView> scroll;
    std::shared_ptr<ScrollLog> delegate;
};

TEST_F(ScrollTest, DragMovesContentWithinItsEdges) {
    auto content = addRecorder("content", CGRectMake(20, 20, 100, 100), scroll);
    window->playTouchScript({down(1, 200, 50, 0), move(1, 195, 50, 0.1), move(1, 150, 50, 0.2),
                             move(1, 100, 50, 0.3), up(1, 100, 50, 0.4)});
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(100, 0));
    EXPECT_EQ(*log, (Log{"willBeginDragging", "didEndDragging"}));
    EXPECT_FALSE(scroll->isDragging());
    // Dragging the other way stretches past the start and springs back to it; a touch on content is
    // cancelled by the drag.
    log->clear();
    window->playTouchScript({down(1, 10, 50, 0), move(1, 40, 50, 0.1), move(1, 400, 50, 0.2), up(1, 400, 50, 0.3)});
    EXPECT_LT(scroll->contentOffset().x, 0);
    advance(UIScrollView::kBounceDuration + UIScrollView::kBounceFrameInterval);
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 0));
    EXPECT_EQ(*log, (Log{"content began 1 (90,30)", "content cancelled 1 (120,30)", "willBeginDragging",
                         "didEndDragging decelerate", "didEndDecelerating 0"}));
    // The content's coordinates follow the offset: hit-testing sees it where it is drawn.
    scroll->setContentOffset({50, 0});
    EXPECT_EQ(window->hitTestWithEvent({30, 50}, nullptr), content);
    EXPECT_EQ(window->hitTestWithEvent({100, 50}, nullptr), scroll);
    scroll->setScrollEnabled(false);
    window->playTouchScript({down(1, 200, 150, 0), move(1, 100, 150, 0.1), up(1, 100, 150, 0.2)});
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(50, 0));
}

TEST_F(ScrollTest, PagingSettlesOnAPage) {
    scroll->setPagingEnabled(true);
    struct Case {
        const char* name;
        std::vector<TouchStep> script;
        CGFloat page;
    } cases[] = {
        {"slow short drag goes back", {down(1, 300, 50, 0), move(1, 250, 50, 0.2), move(1, 200, 50, 0.4),
                                       up(1, 200, 50, 0.6)}, 0},
        {"slow long drag goes on", {down(1, 300, 50, 0), move(1, 200, 50, 0.3), move(1, 100, 50, 0.6),
                                    up(1, 100, 50, 0.9)}, 320},
        {"quick flick goes on", {down(1, 300, 50, 0), move(1, 285, 50, 0.02), move(1, 260, 50, 0.04),
                                 up(1, 260, 50, 0.06)}, 640},
    };
    for (const auto& c : cases) {
        log->clear();
        window->playTouchScript(c.script);
        EXPECT_TRUE(scroll->isDecelerating()) << c.name;
        advance(UIScrollView::kSettleDuration);
        EXPECT_EQ(scroll->contentOffset().x, c.page) << c.name;
        EXPECT_FALSE(scroll->isDecelerating()) << c.name;
        EXPECT_EQ(log->back(), "didEndDecelerating " + std::to_string(static_cast<int>(c.page))) << c.name;
    }
}

TEST_F(ScrollTest, AFlickRunsOnOnlyWithMomentumAndAFingerCatchesIt) {
    const std::vector<TouchStep> flick = {down(1, 300, 50, 0), move(1, 290, 50, 0.02), move(1, 250, 50, 0.06),
                                          up(1, 250, 50, 0.07)};
    for (bool momentum : {false, true}) {
        SCOPED_TRACE(momentum ? "with momentum" : "without");
        scroll->setMomentum(momentum);
        scroll->setContentOffset({0, 0});
        log->clear();
        window->playTouchScript(flick);
        EXPECT_EQ(scroll->contentOffset().x, 50);
        EXPECT_EQ(scroll->isDecelerating(), momentum);
        advance(0.2);
        if (!momentum) {
            EXPECT_EQ(scroll->contentOffset().x, 50);
            EXPECT_EQ(*log, (Log{"willBeginDragging", "didEndDragging"}));
            continue;
        }
        // Running on, slowing: a finger that touches down and drags takes the content where it is.
        const CGFloat caught = scroll->contentOffset().x;
        EXPECT_GT(caught, 100);
        window->playTouchScript({down(1, 200, 50, 0)});
        EXPECT_FALSE(scroll->isDecelerating());
        window->playTouchScript({move(1, 190, 50, 0.1), move(1, 180, 50, 0.2)});
        EXPECT_FALSE(scroll->isDecelerating());
        EXPECT_EQ(scroll->contentOffset().x, caught + 20);
        window->playTouchScript({up(1, 180, 50, 0.3)});
        advance(1);
        EXPECT_EQ(scroll->contentOffset().x, caught + 20) << "a finger at rest throws nothing";
        EXPECT_EQ(*log, (Log{"willBeginDragging", "didEndDragging decelerate",
                             "didEndDecelerating " + std::to_string(static_cast<int>(caught)), "willBeginDragging",
                             "didEndDragging"}));
    }
}

TEST_F(ScrollTest, ATouchThatStopsTheContentIsNoTouchOfTheContent) {
    auto content = addRecorder("content", CGRectMake(0, 0, 960, 200), scroll);
    scroll->setMomentum(true);
    const std::vector<TouchStep> flick = {down(1, 300, 50, 0), move(1, 290, 50, 0.02), move(1, 250, 50, 0.06),
                                          up(1, 250, 50, 0.07)};
    // At rest, a tap reaches the content.
    window->playTouchScript({down(2, 100, 50, 0), up(2, 100, 50, 0.05)});
    EXPECT_EQ(*log, (Log{"content began 1 (100,50)", "content ended 1 (100,50)"}));
    struct Case {
        const char* name;
        double after;  // seconds from the flick's lift to the touch
        bool drags;    // the stopping finger then drags on
    } cases[] = {{"a tap while it runs on", 0.1, false},
                 {"a tap at the very start of the run", 0, false},
                 {"a finger that stops it and drags", 0.2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset({0, 0});
        window->playTouchScript(flick);
        log->clear();
        advance(c.after);
        ASSERT_TRUE(scroll->isDecelerating());
        const CGFloat caught = scroll->contentOffset().x;
        if (c.drags) {
            window->playTouchScript(
                {down(2, 200, 50, 0), move(2, 190, 50, 0.1), move(2, 180, 50, 0.2), up(2, 180, 50, 0.3)});
            EXPECT_EQ(scroll->contentOffset().x, caught + 20);
        } else {
            window->playTouchScript({down(2, 100, 50, 0), up(2, 100, 50, 0.05)});
            EXPECT_EQ(scroll->contentOffset().x, caught);
        }
        EXPECT_FALSE(scroll->isDecelerating());
        advance(1);
        for (const auto& line : *log) EXPECT_EQ(line.rfind("content", 0), std::string::npos) << line;
    }
    // Springing back from past an edge, the content takes no touch either; the spring-back goes on.
    scroll->setContentOffset({0, 0});
    window->playTouchScript({down(1, 10, 50, 0), move(1, 40, 50, 0.1), move(1, 200, 50, 0.2), up(1, 200, 50, 0.5)});
    ASSERT_LT(scroll->contentOffset().x, 0);
    log->clear();
    window->playTouchScript({down(2, 100, 50, 0), up(2, 100, 50, 0.05)});
    advance(UIScrollView::kBounceDuration + UIScrollView::kBounceFrameInterval);
    EXPECT_EQ(scroll->contentOffset().x, 0);
    for (const auto& line : *log) EXPECT_EQ(line.rfind("content", 0), std::string::npos) << line;
    // Once still, the next tap is the content's again.
    log->clear();
    window->playTouchScript({down(2, 100, 50, 0), up(2, 100, 50, 0.05)});
    EXPECT_EQ(*log, (Log{"content began 1 (100,50)", "content ended 1 (100,50)"}));
}

TEST_F(ScrollTest, ATouchThatStopsTheContentIsNoGestureOnIt) {
    // Content as a list's rows have it: a hold, and a tap that waits for a double tap to fail.
    auto content = std::make_shared<UIView>(CGRectMake(0, 0, 960, 200));
    scroll->addSubview(content);
    scroll->setMomentum(true);
    // What the recognisers did (the fixture's log also hears the scroll view's delegate).
    auto heard = std::make_shared<Log>();
    const auto attach = [heard](const std::shared_ptr<UIGestureRecognizer>& gr, UIView& view, const std::string& name) {
        gr->addTargetAction({}, name, [l = heard, name](UIGestureRecognizer& r) {
            if (r.state() == UIGestureRecognizerState::Began || r.state() == UIGestureRecognizerState::Ended)
                l->push_back(name + (r.state() == UIGestureRecognizerState::Began ? " began" : " ended"));
        });
        view.addGestureRecognizer(gr);
    };
    auto hold = UIGestureRecognizer::create<UILongPressGestureRecognizer>();
    auto tap = UIGestureRecognizer::create<UITapGestureRecognizer>();
    auto doubleTap = UIGestureRecognizer::create<UITapGestureRecognizer>();
    doubleTap->setNumberOfTapsRequired(2);
    tap->requireGestureRecognizerToFail(doubleTap);
    attach(hold, *content, "content hold");
    attach(tap, *content, "content tap");
    attach(doubleTap, *content, "content double tap");
    // The scroll view's own recognisers still hear the finger that stops it: a longer hold of
    // its own, which the content's hold wins at rest.
    auto ownHold = UIGestureRecognizer::create<UILongPressGestureRecognizer>();
    ownHold->setMinimumPressDuration(1);
    attach(ownHold, *scroll, "scroll hold");

    enum class Before { Rest, Flick, Bounce };
    const std::vector<TouchStep> holding = {down(2, 100, 50, 0), up(2, 100, 50, 1.5)};
    const std::vector<TouchStep> tapping = {down(2, 100, 50, 0), up(2, 100, 50, 0.05)};
    const std::vector<TouchStep> doubleTapping = {down(2, 100, 50, 0), up(2, 100, 50, 0.05), down(2, 100, 50, 0.15),
                                                  up(2, 100, 50, 0.2)};
    struct Case {
        const char* name;
        Before before;
        std::vector<TouchStep> script;
        Log recognised;
    } cases[] = {
        {"a hold at rest", Before::Rest, holding, {"content hold began", "content hold ended"}},
        {"a tap at rest", Before::Rest, tapping, {"content tap ended"}},
        {"a double tap at rest", Before::Rest, doubleTapping, {"content double tap ended"}},
        {"a hold that stops a flick", Before::Flick, holding, {"scroll hold began", "scroll hold ended"}},
        {"a tap that stops a flick", Before::Flick, tapping, {}},
        // Its first tap only stops the content: the second is a tap on content at rest.
        {"a double tap whose first tap stops a flick", Before::Flick, doubleTapping, {"content tap ended"}},
        {"a hold during a spring-back", Before::Bounce, holding, {"scroll hold began", "scroll hold ended"}},
        {"a tap during a spring-back", Before::Bounce, tapping, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset({0, 0});
        if (c.before == Before::Flick) {
            window->playTouchScript({down(1, 300, 50, 0), move(1, 290, 50, 0.02), move(1, 250, 50, 0.06),
                                     up(1, 250, 50, 0.07)});
            advance(0.1);
        } else if (c.before == Before::Bounce) {
            window->playTouchScript(
                {down(1, 10, 50, 0), move(1, 40, 50, 0.1), move(1, 200, 50, 0.2), up(1, 200, 50, 0.5)});
            ASSERT_LT(scroll->contentOffset().x, 0);
        }
        ASSERT_EQ(scroll->isDecelerating(), c.before != Before::Rest);
        heard->clear();
        window->playTouchScript(c.script);
        advance(1);
        EXPECT_EQ(*heard, c.recognised);
        EXPECT_FALSE(scroll->isDecelerating());
    }
}

TEST_F(ScrollTest, TheOffsetStaysWithinTheContentWhenASizeChanges) {
    struct OffsetLog : UIScrollViewDelegate {
        void scrollViewDidScroll(UIScrollView& s) override { offsets.push_back(s.contentOffset().x); }
        std::vector<CGFloat> offsets;
    };
    auto offsets = std::make_shared<OffsetLog>();
    scroll->setDelegate(offsets);
    // Read to the end, then the content grows shorter (a page laid out again, fewer rows).
    window->playTouchScript({down(1, 300, 50, 0), move(1, 200, 50, 0.2), move(1, 10, 50, 0.6), up(1, 10, 50, 1)});
    window->playTouchScript({down(1, 300, 50, 0), move(1, 200, 50, 0.2), move(1, 10, 50, 0.6), up(1, 10, 50, 1)});
    ASSERT_EQ(scroll->contentOffset().x, 580);
    offsets->offsets.clear();
    scroll->setContentSize({700, 200});
    EXPECT_EQ(scroll->contentOffset().x, 380);
    EXPECT_EQ(offsets->offsets, (std::vector<CGFloat>{380}));
    // Turned: the view is wider, its end comes nearer.
    scroll->setFrame(CGRectMake(0, 0, 480, 200));
    EXPECT_EQ(scroll->contentOffset().x, 220);
    // Content smaller than the view: back at its start; with an inset, at the inset.
    scroll->setContentSize({100, 200});
    EXPECT_EQ(scroll->contentOffset().x, 0);
    scroll->setContentInset(UIEdgeInsetsMake(0, 30, 0, 0));
    scroll->setContentOffset({-30, 0});
    scroll->setFrame(CGRectMake(0, 0, 320, 200));
    EXPECT_EQ(scroll->contentOffset().x, -30);
    // An offset within the content stays where it is.
    scroll->setContentInset(UIEdgeInsetsZero);
    scroll->setContentSize({960, 200});
    scroll->setContentOffset({300, 0});
    scroll->setFrame(CGRectMake(0, 0, 400, 200));
    scroll->setContentSize({900, 200});
    EXPECT_EQ(scroll->contentOffset().x, 300);
    // While a finger holds the content past its end, the edge waits for the lift; then it springs
    // back to the new end.
    window->playTouchScript({down(1, 300, 50, 0), move(1, 200, 50, 0.2), move(1, 10, 50, 0.4)});
    ASSERT_GT(scroll->contentOffset().x, 500);
    const CGFloat held = scroll->contentOffset().x;
    scroll->setContentSize({600, 200});
    EXPECT_EQ(scroll->contentOffset().x, held);
    window->playTouchScript({up(1, 10, 50, 0.9)});
    advance(UIScrollView::kBounceDuration + UIScrollView::kBounceFrameInterval);
    EXPECT_EQ(scroll->contentOffset().x, 200);
    // A screen that places the content past its end on purpose (a header scrolled out of sight
    // over a short list) keeps it there through new sizes, until a finger drags it.
    scroll->setContentOffset({300, 0});
    scroll->setContentSize({500, 200});
    scroll->setFrame(CGRectMake(0, 0, 320, 200));
    EXPECT_EQ(scroll->contentOffset().x, 300);
    window->playTouchScript({down(1, 300, 50, 0), move(1, 290, 50, 0.1), move(1, 280, 50, 0.2), up(1, 280, 50, 0.6)});
    advance(UIScrollView::kBounceDuration + UIScrollView::kBounceFrameInterval);
    EXPECT_EQ(scroll->contentOffset().x, 180);
    scroll->setContentSize({400, 200});
    EXPECT_EQ(scroll->contentOffset().x, 80);
}

TEST_F(ScrollTest, AnimatedOffsetAndVisibleRects) {
    scroll->setContentOffsetAnimated({320, 0}, true);
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(320, 0));
    EXPECT_TRUE(log->empty());
    advance(UIScrollView::kSettleDuration);
    EXPECT_EQ(*log, (Log{"didEndScrollingAnimation"}));
    scroll->scrollRectToVisibleAnimated(CGRectMake(900, 0, 50, 10), false);
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(630, 0));
    scroll->scrollRectToVisibleAnimated(CGRectMake(10, 0, 50, 10), false);
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(10, 0));
    scroll->setContentInset(UIEdgeInsetsMake(0, 20, 0, 0));
    EXPECT_EQ(scroll->minimumContentOffset(), CGPointMake(-20, 0));
    EXPECT_EQ(scroll->maximumContentOffset(), CGPointMake(640, 0));
}


// --- Rubber band and insets ---

struct PullLog : UIScrollViewDelegate {
    void scrollViewDidScroll(UIScrollView& s) override { offsets.push_back(s.contentOffset().y); }
    void scrollViewDidEndDraggingWillDecelerate(UIScrollView& s, bool decelerate) override {
        releasedAt = s.contentOffset().y;
        willDecelerate = decelerate;
        // A pull-to-refresh header holds itself open when pulled far enough.
        if (holdAtInset && s.contentOffset().y <= -65) s.setContentInset(UIEdgeInsetsMake(55, 0, 0, 0));
    }
    void scrollViewDidEndDecelerating(UIScrollView&) override { ++ended; }
    bool holdAtInset = false;
    std::vector<CGFloat> offsets;
    CGFloat releasedAt = 0;
    bool willDecelerate = false;
    int ended = 0;
};

// A busy main thread runs a flick's steps late, a few at once: the content still runs on as far
// in the same time (a step makes up the frames it stands for), and comes to rest where it would.
TEST_F(ScrollTest, AFlickRunsAsFarInTheSameTimeWhenItsStepsComeLate) {
    const std::vector<TouchStep> flick = {down(1, 300, 50, 0), move(1, 290, 50, 0.02), move(1, 250, 50, 0.06),
                                          up(1, 250, 50, 0.07)};
    scroll->setMomentum(true);
    std::vector<CGFloat> quiet, busy;
    for (auto* offsets : {&quiet, &busy}) {
        scroll->setContentOffset({0, 0});
        window->playTouchScript(flick);
        for (double seconds : {0.3, 0.3, 3.0}) {
            if (offsets == &quiet) {
                advance(seconds);
            } else {
                // The clock runs on while nothing runs the loop, then one pass.
                clock->advance(seconds);
                zr::platform::RunLoop::main().drain();
            }
            offsets->push_back(scroll->contentOffset().x);
        }
    }
    EXPECT_GT(quiet[0], 100);
    EXPECT_LT(quiet[0], quiet[1]);
    ASSERT_EQ(quiet.size(), busy.size());
    for (std::size_t i = 0; i < quiet.size(); ++i) EXPECT_NEAR(busy[i], quiet[i], 1) << "after step " << i;
    EXPECT_FALSE(scroll->isDecelerating());
}

class PullTest : public UiTest {
protected:
    void SetUp() override {
        // A short list in a tall view: it bounces vertically only when asked to.
        list = std::make_shared<UIScrollView>(CGRectMake(0, 0, 320, 416));
        list->setContentSize({320, 200});
        list->setAlwaysBounceVertical(true);
        window->addSubview(list);
        pull = std::make_shared<PullLog>();
        list->setDelegate(pull);
    }
    // A finger pulls the content down by `distance` points and lifts.
    void pullDown(CGFloat distance) {
        double t = zr::platform::Clock::current().nowSeconds();
        window->playTouchScript({down(1, 160, 100, t), move(1, 160, 120, t + 0.1),
                                 move(1, 160, 100 + distance, t + 0.3), up(1, 160, 100 + distance, t + 0.5)});
    }
    std::shared_ptr<UIScrollView> list;
    std::shared_ptr<PullLog> pull;
};

TEST_F(PullTest, APullToMinus80SpringsBackToZeroOnTheClock) {
    pullDown(160);  // the rubber band halves the finger's motion
    EXPECT_EQ(pull->releasedAt, -80);
    EXPECT_TRUE(pull->willDecelerate);
    EXPECT_EQ(list->contentOffset().y, -80);
    advance(UIScrollView::kBounceDuration / 2);
    CGFloat halfway = list->contentOffset().y;
    EXPECT_GT(halfway, -80);
    EXPECT_LT(halfway, 0);
    EXPECT_EQ(pull->ended, 0);
    advance(UIScrollView::kBounceDuration / 2 + UIScrollView::kBounceFrameInterval);
    EXPECT_EQ(list->contentOffset().y, 0);
    EXPECT_EQ(pull->ended, 1);
    EXPECT_TRUE(std::is_sorted(pull->offsets.begin() + 3, pull->offsets.end())) << "springs back monotonically";
}

TEST_F(PullTest, WithAnInsetItSettlesAtTheInset) {
    pull->holdAtInset = true;
    pullDown(160);
    advance(1);
    EXPECT_EQ(list->contentOffset().y, -55);
    EXPECT_EQ(list->minimumContentOffset().y, -55);
    // A short pull that does not pass the trigger springs back to the inset, not to zero.
    pullDown(16);
    EXPECT_EQ(pull->releasedAt, -55 - 16 * UIScrollView::kRubberBandFactor);
    advance(1);
    EXPECT_EQ(list->contentOffset().y, -55);
}

TEST_F(PullTest, WithoutBouncingTheEdgeHolds) {
    list->setBounces(false);
    pullDown(160);
    EXPECT_EQ(list->contentOffset().y, 0);
    EXPECT_FALSE(pull->willDecelerate);
    list->setBounces(true);
    list->setAlwaysBounceVertical(false);  // the content fits: nothing to bounce
    pullDown(160);
    EXPECT_EQ(list->contentOffset().y, 0);
}

}  // namespace
