// The main-thread check at the UI entry points: a view on screen touched
// from another thread ends the process in debug and sanitizer trees; a view
// built off screen may be made and drawn on a worker thread.
#include <gtest/gtest.h>

#include <thread>

#include "UiTestSupport.h"
#include "ui/ViewRendering.h"

namespace zr::ui {
namespace {

TEST(ThreadCheckTest, AnOffScreenViewMayBeBuiltAndDrawnOnAWorkerThread) {
    std::shared_ptr<UIImage> picture;
    std::thread worker([&] {
        auto v = UIView::create(CGRectMake(0, 0, 20, 20));
        v->setBackgroundColor(UIColor::redColor());
        v->addSubview(UIView::create(CGRectMake(5, 5, 5, 5)));
        picture = renderViewToImage(*v);
    });
    worker.join();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->cgImage()->pixelAt(1, 1), (RGBA8{255, 0, 0, 255}));
}

TEST(ThreadCheckDeathTest, AViewInAWindowTouchedFromAnotherThreadTrips) {
#if !ZR_DCHECK_IS_ON
    GTEST_SKIP() << "thread checks are compiled out of release trees (NDEBUG); run in a debug or sanitizer tree";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 480));
            auto view = UIView::create(CGRectMake(0, 0, 10, 10));
            window->addSubview(view);
            std::thread([&] { view->setFrame(CGRectMake(5, 5, 10, 10)); }).join();
        },
        "check failed");
#endif
}

}  // namespace
}  // namespace zr::ui
