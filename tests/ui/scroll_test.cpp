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
    // Dragging the other way stops at the start; a touch on content is cancelled by the drag.
    log->clear();
    window->playTouchScript({down(1, 10, 50, 0), move(1, 40, 50, 0.1), move(1, 400, 50, 0.2), up(1, 400, 50, 0.3)});
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 0));
    EXPECT_EQ(*log, (Log{"content began 1 (90,30)", "content cancelled 1 (120,30)", "willBeginDragging",
                         "didEndDragging"}));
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

}  // namespace
