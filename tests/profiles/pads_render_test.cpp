// Renders the trackpad screen with the default profiles' pads and overlay to PNG files for a
// person to look at (in $ZR_RENDER_DIR, else the temporary folder "zr-pads-renders"): two pads
// drawn live and from their cached pictures, a bottom pad alone, a page turn half way, and the
// overlay; and checks what the pictures must show.
#include "PadsTestSupport.h"
#include "common/RenderFolder.h"
#include "ui/ViewFinder.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

namespace fs = std::filesystem;

class PadsRenderTest : public PadsScreenTest {
protected:
    PadsRenderTest() { installDefaultProfiles(); }
    void render(const std::string& name) {
        ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / name).string(), 2.0)) << name;
    }
    fs::path dir = renderFolder("zr-pads-renders");
};

TEST_F(PadsRenderTest, PadsAndOverlayOnTheTrackpadScreen) {
    // A profile with the pads of two default profiles side by side, and a bottom pad alone.
    fs::copy_file(profileFolder("Presentation") / "Keys.plist", profileFolder("Web Browser") / "Keys.plist");
    const auto keys = platform::readPropertyListFile(profileFolder("Presentation") / "Keys.plist");
    ASSERT_TRUE(keys.ok());
    writePad("Web Browser", "Bottom", {}, (*keys)["smallBox"]);
    writeProfile("Web Browser", {tabRecord("Browse", "[CONTROLPAD:Browse]", "globe.png"),
                                 tabRecord("Keys", "[CONTROLPAD:Keys]", "keyboard.png"),
                                 tabRecord("Bottom", "[CONTROLPAD:Bottom]"), tabRecord("Copy", "[CTRL+c]")});
    setSetting("Profile", platform::Value("Web Browser"));
    show();
    appearAgain();

    tapTab(1);
    advance(1.0);
    render("pads-two-live.png");
    ASSERT_EQ(screen->controlPads().size(), 2u);
    EXPECT_TRUE(screen->trackpadView()->isHidden());
    EXPECT_FALSE(pad(0)->showsCachedButtons());
    EXPECT_TRUE(ui::containsVisibleText(*window, "Reload")) << "captions are drawn";

    cachePads();
    tapTab(1);
    advance(1.0);
    tapTab(1);
    advance(1.0);
    ASSERT_EQ(screen->controlPads().size(), 2u);
    EXPECT_TRUE(pad(0)->showsCachedButtons());
    render("pads-two-cached.png");

    // Half a page turn toward the Keys tab, as the finger holds it.
    auto pan = recognizerOf<ui::UIPanGestureRecognizer>(*pad(0));
    pan->setTranslationInView(ui::CGPointMake(-40, 0), pad(0).get());
    pan->simulateState(ui::UIGestureRecognizerState::Began);
    pan->setTranslationInView(ui::CGPointMake(-160, 0), pad(0).get());
    pan->simulateState(ui::UIGestureRecognizerState::Changed);
    render("pads-mid-slide.png");
    EXPECT_EQ(screen->rControlPads().size(), 2u);
    EXPECT_EQ(screen->rControlPads().front()->frame().origin.x, 165);
    pan->simulateState(ui::UIGestureRecognizerState::Ended);
    advance(1.0);
    EXPECT_EQ(screen->activeTabButton(), 2);

    tapTab(3);
    advance(1.0);
    render("pads-bottom-alone.png");
    ASSERT_EQ(screen->controlPads().size(), 1u);
    EXPECT_FALSE(screen->trackpadView()->isHidden());
    EXPECT_EQ(ui::CGRectGetMaxY(screen->trackpadView()->frame()), viewHeight() - 132);
    EXPECT_LT(ui::CGRectGetMaxY(screen->trackpadView()->frame()), pad(0)->frame().origin.y + 80 + 1);

    // The presentation's overlay opens with the profile (its first tab).
    setSetting("Profile", platform::Value("Presentation"));
    appearAgain();
    advance(1.0);
    settle();
    ASSERT_TRUE(screen->overlayView());
    EXPECT_EQ(screen->overlayName(), "Slides");
    render("overlay.png");
    EXPECT_TRUE(ui::containsVisibleText(*window, "Next")) << "overlay buttons are named by their ids";
}

}  // namespace
}  // namespace zr::testing
