// The media-centre remote end to end: a real VncConnection to TigerVNC Xvnc on loopback (keys
// seen on the X display by the XInput2 observer) and the scripted media centre answering for
// the same computer. When the media centre shows a full-screen video, the pad turns to its
// video gestures and a swipe sends the video keys.
#include <gtest/gtest.h>

#include "pads/BoxeeScreenFixture.h"
#include "pads/ScreenOnXvnc.h"
#include "trackpad/SurfaceTestSupport.h"

namespace zr::testing {
namespace {

using BoxeeOnXvnc = ScreenOnXvnc<BoxeeScreenTest>;

TEST_F(BoxeeOnXvnc, AFullScreenVideoTurnsThePadToVideoKeys) {
    writePadWithPeerPort();
    peer.set(R"("gui": {"ActiveWindowName": "Home"})");
    open();
    settle();
    auto surface = screen->gestureView();
    ui::TouchDriver finger(surface);
    auto now = [&] { return (*world.clock)->nowSeconds(); };
    auto swipeUp = [&] {
        finger.sendTouchSteps({down(1, 150, 250, now(), 1)});
        for (int e = 1; e <= 8; ++e) {
            world.advance(0.01);
            finger.sendTouchSteps({move(1, 150, 250 - 20 * e, now())});
        }
        finger.sendTouchSteps({up(1, 150, 90, now())});
        for (int i = 0; i < 40; ++i) {
            world.advance(0.01);
            surface->operationQueue().waitUntilAllOperationsAreFinished();
        }
    };
    auto keysSeen = [&](std::size_t n) {
        observer->waitFor([&](const std::vector<std::string>& l) { return keyDowns(l).size() >= n; });
        pollUntil([] { return false; }, 0.2);
        return keyDowns(observer->lines());
    };

    // Navigation: a swipe up is the arrow key.
    swipeUp();
    const auto navigation = keysSeen(1);
    ASSERT_FALSE(navigation.empty());
    EXPECT_EQ(navigation.front(), 0xFF52u) << "Up";

    // The navigation mode glides on after a flick: let its momentum end first.
    for (int i = 0; i < 300; ++i) {
        world.advance(0.01);
        surface->operationQueue().waitUntilAllOperationsAreFinished();
    }
    pollUntil([] { return false; }, 0.3);

    // The media centre plays a video full screen: the next poll turns the pad over.
    peer.set(R"("gui": {"ActiveWindowName": "Fullscreen video"})");
    advance(MediaCentreClient::kPollInterval);
    ASSERT_EQ(screen->gestureMode(), 1);
    world.advance(BoxeeViewController::kFlipDuration);
    observer->clear();
    swipeUp();
    const auto video = keysSeen(1);
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(video.front(), static_cast<unsigned>('+')) << "louder";
}

}  // namespace
}  // namespace zr::testing
