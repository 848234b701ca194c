// Pictures of the media-centre remote for a person to look at: the remote with a cover (one
// larger than the 2048 px bound, shown scaled down) and the now-playing title from the scripted
// media centre, and its settings.
#include <gtest/gtest.h>

#include "common/RenderFolder.h"
#include "pads/BoxeeScreenFixture.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

TEST_F(BoxeeScreenTest, RendersTheRemoteWithArtworkAndItsSettings) {
    const auto dir = renderFolder("zr-boxee");
    writeTestPicture(dir / "cover.png", 2400, 2400, 0.85);
    writePadWithPeerPort();
    open();
    window->layoutIfNeeded();
    ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / "boxee-idle.png").string(), 2.0).ok());

    peer.set("\"thumbs\": {\"special://cover.tbn\": \"" + (dir / "cover.png").string() +
             "\"}, \"playing\": {\"Type\": \"Audio\", \"Artist\": \"The Quiet Set\", \"Title\": \"Night Drive\", "
             "\"Album\": \"Loopback\", \"Thumb\": \"special://cover.tbn\"}, \"gui\": {\"ActiveWindowName\": "
             "\"Audio visualisation\"}");
    screen->client()->startCommunicatingWithServer();
    settle();
    advance(2.0);
    world.advance(0.6);
    EXPECT_EQ(screen->titleLines(), (std::array<std::string, 3>{"The Quiet Set", "Night Drive", "Loopback"}));
    EXPECT_EQ(screen->gestureMode(), 2);
    ASSERT_TRUE(screen->gestureView()->artwork()->image());
    EXPECT_EQ(screen->gestureView()->artwork()->alpha(), 1);
    window->layoutIfNeeded();
    ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / "boxee-playing.png").string(), 2.0).ok());

    screen->raiseSettings();
    world.drain();
    window->layoutIfNeeded();
    ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / "boxee-settings.png").string(), 2.0).ok());
}

}  // namespace
}  // namespace zr::testing
