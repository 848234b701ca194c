// The delegate's ways to the media-centre remote with the real screen: `raiseBoxee` (the
// trackpad's "[BOXEE" tab) and the "[BOXEE]" macro command, which may run on another thread,
// push it over the visible screen; its back button pops it; the per-computer "gesture" value
// "xbmc" brings it back after connecting.
#include <gtest/gtest.h>

#include <thread>

#include "AppFixture.h"
#include "core/SettingsManager.h"
#include "pads/BoxeeViewController.h"
#include "platform/Clock.h"
#include "remote/VncConnection.h"

namespace zr::testing {
namespace {

class BoxeePresentersTest : public PadScreenAppTest<BoxeeViewController> {
protected:
    BoxeePresentersTest() : PadScreenAppTest(buildBoxeeLayout, "BoxeeViewController") {}
};

TEST_F(BoxeePresentersTest, PushedByTheTabAndTheMacroCommandAndRestoredForTheComputer) {
    const auto before = delegate->navigationController()->viewControllers().size();
    struct Case {
        const char* name;
        std::function<void()> raise;
    };
    const Case cases[] = {
        {"raiseBoxee", [&] { delegate->raiseBoxee(); }},
        {"raiseBoxee on another thread", [&] { std::thread([d = delegate] { d->raiseBoxee(); }).join(); }},
        {"the [BOXEE] command from another thread",
         [&] { std::thread([conn = delegate->vncConnection()] { conn->doMacro("[BOXEE]"); }).join(); }},
        {"the computer's remembered pad", [&] { delegate->pushPadScreen(PadScreen::Boxee, false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.raise();
        platform::RunLoop::main().advance(0.5);
        auto remote = std::dynamic_pointer_cast<BoxeeViewController>(visible());
        ASSERT_TRUE(remote);
        EXPECT_EQ(delegate->navigationController()->viewControllers().size(), before + 1);
        EXPECT_EQ(delegate->padScreenOnNavigationStack(), PadScreen::Boxee);
        EXPECT_EQ(remote->title(), "Default");
        remote->dismiss();
        platform::RunLoop::main().advance(0.5);
        EXPECT_EQ(delegate->navigationController()->viewControllers().size(), before);
        EXPECT_EQ(delegate->padScreenOnNavigationStack(), PadScreen::None);
    }
}

}  // namespace
}  // namespace zr::testing
