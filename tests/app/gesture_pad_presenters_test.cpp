// The delegate's two ways to the gesture pad: pushed over the visible screen ("GESTUREPAD",
// the trackpad's tab), or raised with a mode as a modal root that flips in and leaves by
// dismissing itself; and the per-computer "gesture" value that remembers a pad on the stack.
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "core/SettingsManager.h"
#include "pads/GestureViewController.h"
#include "platform/Clock.h"

namespace zr::testing {
namespace {

using platform::Value;

class GesturePadPresentersTest : public PadScreenAppTest<GestureViewController> {
protected:
    GesturePadPresentersTest() : PadScreenAppTest(buildGestureLayout, "GestureViewController") {}
    // The Default profile's pad has three modes.
    void beforeLaunch() override {
        auto mode = [](const char* id) {
            return Value::dictionary({{"id", id}, {"1f_tap", Value::dictionary({{"text", id}, {"action", "x"}})}});
        };
        writePlist(bundle / "Apps" / "Default" / "gesturepad.plist",
                   Value::dictionary({{"modes", Value::array({mode("One"), mode("Two"), mode("Three")})}}));
    }
};

TEST_F(GesturePadPresentersTest, PushedOverTheVisibleScreenAndPoppedByItsBackButton) {
    const auto before = delegate->navigationController()->viewControllers().size();
    delegate->raiseGesturePad();
    platform::RunLoop::main().advance(0.5);
    auto pad = std::dynamic_pointer_cast<GestureViewController>(visible());
    ASSERT_TRUE(pad);
    EXPECT_EQ(delegate->navigationController()->viewControllers().size(), before + 1);
    EXPECT_EQ(pad->gestureMode(), 0);
    EXPECT_EQ(pad->titleButton()->currentTitle(), "One Mode");
    EXPECT_EQ(delegate->padScreenOnNavigationStack(), PadScreen::Gesture);
    pad->dismiss();
    platform::RunLoop::main().advance(0.5);
    EXPECT_EQ(delegate->navigationController()->viewControllers().size(), before);
    EXPECT_EQ(delegate->padScreenOnNavigationStack(), PadScreen::None);

    // A computer whose settings say "gesture": "yes" gets the pad back after connecting.
    delegate->pushPadScreen(PadScreen::Gesture, false);
    EXPECT_TRUE(std::dynamic_pointer_cast<GestureViewController>(visible()));
    EXPECT_EQ(delegate->padScreenOnNavigationStack(), PadScreen::Gesture);
}

TEST_F(GesturePadPresentersTest, RaisedWithAModeAsAFlippedModalRootThatDismissesItself) {
    struct Row {
        int mode;
        int shown;
        const char* title;
    };
    for (const Row row :
         {Row{2, 2, "Three Mode"}, Row{1, 1, "Two Mode"}, Row{7, 0, "One Mode"}, Row{-1, 0, "One Mode"}}) {
        SCOPED_TRACE(row.mode);
        delegate->raiseGesturePadMode(row.mode);
        platform::RunLoop::main().advance(0.5);
        auto modal = std::dynamic_pointer_cast<ui::UINavigationController>(
            delegate->navigationController()->modalViewController());
        ASSERT_TRUE(modal);
        auto pad = std::dynamic_pointer_cast<GestureViewController>(modal->viewControllers().at(0));
        ASSERT_TRUE(pad);
        EXPECT_EQ(pad->modalTransitionStyle(), ui::UIModalTransitionStyle::FlipHorizontal);
        EXPECT_EQ(pad->gestureMode(), row.shown);
        EXPECT_EQ(pad->titleButton()->currentTitle(), row.title);
        pad->dismiss();
        platform::RunLoop::main().advance(0.5);
        EXPECT_FALSE(delegate->navigationController()->modalViewController());
    }
}

}  // namespace
}  // namespace zr::testing
