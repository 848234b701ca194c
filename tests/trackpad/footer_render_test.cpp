// Pictures of the footer bar (lowered, raised over the volume slider, turning its dial) and of
// the scroll button's disc, with the bundle's pictures, for a person to look at:
// $TMPDIR/zr-trackpad-render/footer-*.png and scroll-dial.png.
#include <gtest/gtest.h>

#include "FooterTestSupport.h"
#include "common/RenderFolder.h"
#include "ui/CGContext.h"
#include "ui/TextDrawing.h"
#include "ui/UIButton.h"
#include "ui/UIImage.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

class FooterRender : public FooterTest {
protected:
    FooterRender() {
        TrackpadView::setPictureLoader([](const std::string& name) { return ui::UIImage::imageNamed(name); });
        // The surface as the screen builds it, with its pictures.
        screen->removeFromSuperview();
        view->removeFromSuperview();
        view = TrackpadView::create(ui::CGRectMake(5, 0, kSurfaceWidth, kSurfaceHeight));
        view->trackpadInit();
        view->setShowButtons(true);
        dial = addScrollButton(*view);
        view->setShowScrollButton(true);
        screen->insertSubviewAtIndex(view, 0);
        window->addSubview(screen);
        dial->setScrollingSpeed(5.0f);
        view->setTabBarView(bar);
        screen->setBackgroundColor(ui::UIColor::colorWithWhiteAlpha(0.12, 1));
        window->setBackgroundColor(ui::UIColor::blackColor());
        ui::installTextMeasurer();
        // Three tabs as the trackpad screen lays them in: (40 + 80 i, 2, 80, 44).
        const char* titles[] = {"Media", "Browser", "Keys"};
        for (int i = 0; i < 3; ++i) {
            auto tab = std::make_shared<ui::UIButton>(ui::CGRectMake(40 + 80 * i, 2, 80, 44));
            tab->setTitleForState(titles[i], ui::UIControlStateNormal);
            tab->setTitleColorForState(ui::UIColor::whiteColor(), ui::UIControlStateNormal);
            bar->addSubview(tab);
        }
        folder = renderFolder("zr-trackpad-render");
    }
    ~FooterRender() override { TrackpadView::setPictureLoader(nullptr); }

    void save(const std::string& name) {
        ASSERT_TRUE(ui::saveViewToPNGFile(*window, (folder / name).string(), 2.0).ok());
    }
    /// The window's pixel at a window point.
    ui::RGBA8 pixel(double x, double y) {
        auto picture = ui::renderViewToImage(*window, 1.0);
        auto ctx = ui::CGContext::createBitmap({320, 480}, 1.0);
        picture->drawInRect(*ctx, ui::CGRectMake(0, 0, 320, 480));
        return ctx->pixelAt(static_cast<int>(x), static_cast<int>(y));
    }

    std::filesystem::path folder;
};

TEST_F(FooterRender, LoweredRaisedAndTurning) {
    ASSERT_TRUE(ui::UIImage::imageNamed("dial.png")) << "the bundle has no pictures";
    save("footer-normal.png");
    // The slider lies below the window's bottom edge until the bar rises.
    bar->showVolumeSlider();
    runTo(now() + 0.3);
    bar->volumeSlider()->setValue(0.8f);
    save("footer-raised.png");
    const auto slider = bar->volumeSlider()->convertPointToView({145, 11}, nullptr);
    EXPECT_LT(slider.y, kScreenTop + kScreenHeight);
    bar->volumeSlider()->setValue(0.5f);
    runTo(now() + 2.5);
    ASSERT_EQ(bar->frame().origin.y, kFooterY);

    // Turning the footer's dial: the picture over the screen, centred on (160, 183).
    auto& pan = *bar->panRecognizer();
    const auto at = [&](double deg) {
        return bar->convertPointFromView(onCircle(kFooterDialCentre, 90, deg), screen.get());
    };
    pan.simulateLocation(at(0));
    pan.simulateState(ui::UIGestureRecognizerState::Began);
    pan.simulateLocation(at(-40));
    pan.setTranslationInView({at(-40).x - at(0).x, at(-40).y - at(0).y}, bar.get());
    pan.simulateState(ui::UIGestureRecognizerState::Changed);
    ASSERT_NE(bar->discView(), nullptr);
    save("footer-dial.png");
    const auto centre = pixel(160, kScreenTop + 183);
    const auto empty = pixel(160, kScreenTop + 183 - 150);
    EXPECT_NE(std::make_tuple(centre.r, centre.g, centre.b), std::make_tuple(empty.r, empty.g, empty.b));
    pan.simulateState(ui::UIGestureRecognizerState::Ended);
    settleAll();

    // The scroll button held: highlighted, its disc over the surface.
    const auto b = dial->convertPointToView({22, 22}, nullptr);
    playWindow({down(1, b.x, b.y, now() + 0.1)});
    runTo(now() + 0.6);
    ASSERT_NE(dial->discView(), nullptr);
    save("scroll-dial.png");
    playWindow({cancel(1, b.x, b.y, now())});
}

}  // namespace
}  // namespace zr::testing
