// The surface as a view: clearing its touches when its screen goes away, what it releases
// when it is destroyed, its neighbours, its halos and button strip, and a render of it.
#include <gtest/gtest.h>

#include "SurfaceTestSupport.h"
#include "common/RenderFolder.h"
#include "ui/CGContext.h"
#include "ui/UIImage.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

using Lines = std::vector<std::string>;

/// A dial or footer bar that logs what the surface asks of it.
class RecordingNeighbour : public MomentumScrollingView {
public:
    // The name is put before every logged line, so the dial's calls and the bar's can be told
    // apart.
    explicit RecordingNeighbour(std::string name) : name_(std::move(name)) {}
    void setInMomentumScrolling(bool on) override {
        log.push_back(name_ + " setInMomentumScrolling " + (on ? "1" : "0"));
    }
    void clearTouches() override { log.push_back(name_ + " clearTouches"); }
    std::vector<std::string> log;

private:
    std::string name_;
};

class TrackpadViewTest : public SurfaceTest {
protected:
    // Three fingers start 50 points apart and move down 20 points in each of five steps, from y =
    // 200 to 300. There is no lift, so the surface still has their touches and holds the switch
    // modifier when the script ends.
    std::vector<TouchStep> swipeDownKeepingFingers() {
        return std::vector<TouchStep>{down(1, 100, 200, 0), down(2, 150, 200, 0), down(3, 200, 200, 0)} +
               moves({{100, 200}, {150, 200}, {200, 200}}, 0, 20, 0.1, 5);
    }
    // A tap, then a second touch that drags: three steps of 10 points take it from x = 150 to 180
    // before it lifts at 0.6 s. With drag lock on, that lift leaves the left button down.
    std::vector<TouchStep> lockedDrag() {
        return std::vector<TouchStep>{down(1, 150, 200, 0), up(1, 150, 200, 0.1), down(1, 150, 200, 0.2)} +
               moves({{150, 200}}, 10, 0, 0.3, 3) + std::vector<TouchStep>{up(1, 180, 200, 0.6)};
    }
};

TEST_F(TrackpadViewTest, ClearingTouchesEndsTheSwitcherHalfASecondLater) {
    play(swipeDownKeepingFingers());
    advanceTo(0.6);
    view->clearAllTouches();
    // The records go at once, while the switch modifier is let go later, so the two are checked
    // separately.
    EXPECT_EQ(view->touchRecordCount(), 0u);
    EXPECT_EQ(view->numTrackTouches(), 0);
    // The fingers lift later: they have no records any more and change nothing.
    play({up(1, 100, 300, 0.8), up(2, 150, 300, 0.8), up(3, 200, 300, 0.8)});
    // Runs well past the expected release at 1.1 s, so anything sent late would show up in the
    // list.
    advanceTo(3.0);
    // ALT goes down at 0.4 s and comes up at 1.1 s, which is 0.5 s after the clearing at 0.6 s.
    // The lifts at 0.8 s fall in between and add no line.
    EXPECT_EQ(lines(), (Lines{"0.0000 q moveMouseByXAndY 0 0", "0.4000 pressKeyOnProfile ALT 0",
                              "0.4000 doKeyOnProfile TAB 0", "1.1000 releaseKeyOnProfile ALT 0"}));
}

TEST_F(TrackpadViewTest, ClearingTouchesReleasesAHeldZoneButtonAndADrag) {
    view->setTrackingSpeed(1.0f);
    // A zone finger is released at once; the drag it started ends 0.5 s later.
    play({down(1, 50, 20, 0), move(1, 60, 20, 0.1), move(1, 70, 20, 0.2)});
    // The finger began at (50, 20), inside the left button's area, so the button has been down
    // since 0 s. Its two moves of 10 points went out as one move of 20.
    advanceTo(0.3);
    view->clearAllTouches();
    // Passes 0.8 s, when the drag ends. That end must not send a second release, because the
    // button is already up.
    advanceTo(2.0);
    EXPECT_EQ(lines(), (Lines{"0.0000 pressMouseLeft", "0.2000 q moveMouseByXAndY 20 0", "0.3000 releaseMouseLeft"}));
    EXPECT_FALSE(view->isDragging());
}

TEST_F(TrackpadViewTest, ClearingTouchesEndsADragLockedDrag) {
    // With drag lock the button stays down after the lift; leaving the screen must not leave it
    // held while the user types elsewhere.
    view->setTrackingSpeed(1.0f);
    // Must be on before the script plays, since the lift at its end is what drag lock acts on.
    view->setDragLock(true);
    play(lockedDrag());
    advanceTo(1.0);
    // Makes sure that the lift at 0.6 s did leave the button down; without this the release
    // checked below would prove little.
    EXPECT_TRUE(view->lButtonDown());
    view->clearAllTouches();
    advanceTo(2.0);
    // Cleared at 1.0 s and released half a second later.
    EXPECT_EQ(lines().back(), "1.5000 releaseMouseLeft");
    EXPECT_FALSE(view->lButtonDown());
    EXPECT_FALSE(view->isDragging());
}

TEST_F(TrackpadViewTest, DestroyingTheSurfaceReleasesWhatItHolds) {
    struct Row {
        const char* name;
        // Each script ends with something still held: the first by drag lock after its lift, the
        // other two by fingers that have not lifted.
        std::vector<TouchStep> script;
        std::string released;
    } rows[] = {
        {"a drag-locked button", lockedDrag(), "releaseMouseLeft"},
        {"a right zone finger", {down(1, 250, 20, 0)}, "releaseMouseRight"},
        {"the switch modifier", swipeDownKeepingFingers(), "releaseKeyOnProfile ALT 0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The previous round destroyed its surface, so each row needs a new one.
        freshSurface();
        view->setDragLock(true);
        play(r.script);
        advanceTo(1.0);
        // Drops the lines the script itself caused, so that what is left comes from the
        // destruction.
        connection->clear();
        driver.reset();
        view.reset();
        // Exactly one release is expected. The connection outlives the view, so it can still be
        // read here.
        ASSERT_EQ(connection->texts(), Lines{r.released});
    }
}

TEST_F(TrackpadViewTest, ATouchStopsTheNeighboursMomentumAndClearingClearsTheDial) {
    auto dial = std::make_shared<RecordingNeighbour>("dial");
    auto bar = std::make_shared<RecordingNeighbour>("bar");
    view->setScrollButtonView(dial);
    view->setTabBarView(bar);
    play({down(1, 150, 200, 0)});
    view->clearAllTouches();
    // The first line comes from the finger going down, the second from the clearing.
    EXPECT_EQ(dial->log, (Lines{"dial setInMomentumScrolling 0", "dial clearTouches"}));
    // The bar is told to stop its momentum like the dial, but clearing the surface's touches does
    // not reach it.
    EXPECT_EQ(bar->log, (Lines{"bar setInMomentumScrolling 0"}));
    view->setShowScrollButton(false);
    EXPECT_TRUE(dial->isHidden());
    view->setShowScrollButton(true);
    EXPECT_FALSE(dial->isHidden());
}

TEST_F(TrackpadViewTest, HalosFollowTrackingFingersOnly) {
    play({down(1, 150, 200, 0), down(2, 50, 20, 0)});
    const auto& halos = view->wallpaperView()->subviews();
    ASSERT_EQ(halos.size(), 1u);  // the zone finger has none
    // The halo is centred 20 points above the touch, where the finger does not cover it: a touch
    // at y = 200 gives 180, and the later move to 230 gives 210.
    EXPECT_EQ(halos[0]->center(), ui::CGPointMake(150, 180));
    play({move(1, 170, 230, 0.1)});
    EXPECT_EQ(halos[0]->center(), ui::CGPointMake(170, 210));
    play({up(1, 170, 230, 0.2), up(2, 50, 20, 0.2)});
    EXPECT_TRUE(view->wallpaperView()->subviews().empty());
}

TEST_F(TrackpadViewTest, ButtonStripGeometryByOrientation) {
    // The two buttons meet at x = 156 and together span 310 points. In landscape they meet at 236
    // and span 470.
    EXPECT_EQ(view->lButtonView()->frame(), ui::CGRectMake(0, 0, 156, 52));
    EXPECT_EQ(view->rButtonView()->frame(), ui::CGRectMake(156, 0, 154, 52));
    EXPECT_FALSE(view->lButtonView()->isHidden());
    view->setIsLandscape(true);
    view->setShowButtons(true);
    EXPECT_EQ(view->lButtonView()->frame(), ui::CGRectMake(0, 0, 236, 52));
    EXPECT_EQ(view->rButtonView()->frame(), ui::CGRectMake(236, 0, 234, 52));
    view->setShowButtons(false);
    EXPECT_TRUE(view->lButtonView()->isHidden());
    EXPECT_TRUE(view->rButtonView()->isHidden());
    // Points on either side of each edge. The dividing line itself belongs to neither button: x =
    // 155.9 is left, 156 is neither and 156.1 is right. The lower edge at y = 52 is outside as
    // well.
    struct Row {
        bool landscape;
        double x, y;
        bool left, right;
    } rows[] = {{false, 155.9, 51.9, true, false}, {false, 156, 10, false, false}, {false, 156.1, 10, false, true},
                {false, 10, 52, false, false},     {true, 235, 10, true, false},   {true, 236, 10, false, false},
                {true, 237, 51, false, true}};
    // The buttons were hidden above and the zones still answer, so the zones depend on the
    // orientation and not on whether the buttons are shown.
    for (const auto& r : rows) {
        view->setIsLandscape(r.landscape);
        EXPECT_EQ(view->isInLButtonZone({r.x, r.y}), r.left) << r.x << "," << r.y;
        EXPECT_EQ(view->isInRButtonZone({r.x, r.y}), r.right) << r.x << "," << r.y;
    }
}

/// Stand-in pictures drawn here (the bundle's artwork is built elsewhere): a dark wallpaper,
/// the two zone buttons in their normal and pressed looks, a round halo.
ui::UIImagePtr drawnPicture(const std::string& name) {
    // Sizes are in points; the bitmap has two pixels to a point.
    auto paint = [](ui::CGSize size, auto draw) {
        auto ctx = ui::CGContext::createBitmap(size, 2.0);
        draw(*ctx, size);
        return ctx->makeUIImage();
    };
    if (name == "trackpad-bg.png") {
        return paint({320, 480}, [](ui::CGContext& c, ui::CGSize s) {
            c.setRGBFillColor(0.16, 0.17, 0.2, 1);
            c.fillRect({{0, 0}, s});
            c.setRGBFillColor(0.2, 0.21, 0.25, 1);
            for (int y = 0; y < 480; y += 8) c.fillRect(ui::CGRectMake(0, y, 320, 1));
        });
    }
    // Every button picture has "click" in its name, so this test comes first. The ending
    // "-click.png" then marks the pressed look.
    if (name.find("click") != std::string::npos) {
        const bool pressed = name.find("-click.png") != std::string::npos;
        const bool landscape = name.find("landscape") != std::string::npos;
        const bool left = name.find("left") != std::string::npos;
        // The same widths as the button frames checked in ButtonStripGeometryByOrientation, so the
        // pictures are not stretched.
        const double w = left ? (landscape ? 236 : 156) : (landscape ? 234 : 154);
        return paint({w, 52}, [=](ui::CGContext& c, ui::CGSize s) {
            const double shade = pressed ? 0.45 : 0.3;
            c.setRGBFillColor(shade, shade, shade + 0.04, 1);
            c.fillRoundedRect(ui::CGRectMake(3, 3, s.width - 6, s.height - 6), 6);
            c.setRGBStrokeColor(0.6, 0.6, 0.65, 1);
            c.strokeRoundedRectInside(ui::CGRectMake(3, 3, s.width - 6, s.height - 6), 6);
        });
    }
    if (name == "Images/halo.png") {
        return paint({44, 44}, [](ui::CGContext& c, ui::CGSize) {
            c.setRGBFillColor(0.55, 0.75, 1.0, 0.55);
            c.fillRoundedRect(ui::CGRectMake(2, 2, 40, 40), 20);
        });
    }
    if (name == "trackpad-shadow.png") {
        return paint({40, 40}, [](ui::CGContext& c, ui::CGSize) {
            c.setRGBFillColor(0, 0, 0, 0.35);
            c.fillRoundedRect(ui::CGRectMake(0, 0, 40, 40), 8);
        });
    }
    return nullptr;
}

TEST_F(TrackpadViewTest, RendersItsStripHalosAndPressedZone) {
    // Set before freshSurface(), so that the new view gets its pictures from here.
    TrackpadView::setPictureLoader(drawnPicture);
    freshSurface();
    // A backdrop like the trackpad screen's, so the shadow and rounded corners show.
    auto screen = ui::UIView::create(ui::CGRectMake(0, 0, 320, 400));
    screen->setBackgroundColor(ui::UIColor::colorWithWhiteAlpha(0.08, 1));
    // The surface sits at (5, 10) in the backdrop, and the pixel positions below add that offset.
    view->setFrame(ui::CGRectMake(5, 10, kSurfaceWidth, kSurfaceHeight));
    screen->addSubview(view);
    play({down(1, 60, 20, 0), down(2, 150, 220, 0.1), down(3, 230, 300, 0.1)});
    EXPECT_TRUE(view->lButtonDown());
    // For a person to look at: surface.png in the render folder ($TMPDIR/zr-trackpad-render).
    const auto folder = renderFolder("zr-trackpad-render");
    ASSERT_TRUE(ui::saveViewToPNGFile(*screen, (folder / "surface.png").string(), 2.0).ok());
    // The pressed left zone is lighter than the right one; a halo sits above each tracking finger.
    auto picture = ui::renderViewToImage(*screen, 1.0);
    ASSERT_TRUE(picture);
    auto ctx = ui::CGContext::createBitmap({320, 400}, 1.0);
    picture->drawInRect(*ctx, ui::CGRectMake(0, 0, 320, 400));
    // A point near the middle of each button, away from the rounded border. The fills are 0.45 and
    // 0.3, about 38 steps apart out of 255, which leaves room above the required 20.
    const auto pressed = ctx->pixelAt(5 + 80, 10 + 26);
    const auto normal = ctx->pixelAt(5 + 230, 10 + 26);
    EXPECT_GT(pressed.r, normal.r + 20);
    // The second finger is at (150, 220), so its halo is centred at (150, 200). The halo's blue
    // over a nearly grey wallpaper lifts blue well above red, which the bare wallpaper would not
    // do.
    const auto halo = ctx->pixelAt(5 + 150, 10 + 200);
    EXPECT_GT(halo.b, halo.r + 40);
    driver->cancelAllTouches();
    // The loader is static and would otherwise stay in place for surfaces made by later tests.
    TrackpadView::setPictureLoader(nullptr);
}

}  // namespace
}  // namespace zr::testing
