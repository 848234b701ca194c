// The shared Xvfb fixture: a display that answers X clients while the
// fixture lives, and is gone after.
#include <gtest/gtest.h>

#include "common/Xvfb.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

TEST(XvfbFixtureTest, ADisplayOfTheAskedSizeThatGoesAwayWithTheFixture) {
    std::string socket;
    {
        XvfbServer xvfb(640, 480);
        ASSERT_TRUE(xvfb.ready()) << "Xvfb did not start (package xvfb)";
        socket = "/tmp/.X11-unix/X" + std::to_string(xvfb.display());
        std::string info = commandOutput("DISPLAY=" + xvfb.displayName() + " xdpyinfo 2>/dev/null");
        EXPECT_NE(info.find("640x480 pixels"), std::string::npos) << info.substr(0, 400);
    }
    EXPECT_TRUE(pollUntil([&] { return !std::filesystem::exists(socket); }, kRunawaySeconds));
}

}  // namespace
}  // namespace zr::testing
