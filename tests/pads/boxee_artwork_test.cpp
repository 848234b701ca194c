// The media-centre surface's artwork: the size a picture takes, the cross-fade, and the last
// picture winning however fast they come, with no faded view left behind.
#include <gtest/gtest.h>

#include "common/ScreenWorld.h"
#include "pads/BoxeeGesturePadView.h"
#include "ui/CGContext.h"

namespace zr {
namespace {

// Puts pictures of chosen proportions on a 300 x 290 media-centre surface and looks at the artwork
// view that results. setWallpaper starts a fade on the virtual clock, so the tests advance the
// world before they read frame, alpha or the number of picture views. The fixture remembers the
// subviews present at the start, which lets it tell the artwork and leftovers of earlier fades
// from the fixed parts. A last test covers the gesture actions the surface accepts.
std::shared_ptr<ui::UIImage> picture(double width, double height) {
    ui::UIGraphicsBeginImageContextWithOptions({width, height}, true, 1.0);
    ui::UIGraphicsGetCurrentContext()->setRGBFillColor(0.8, 0.3, 0.1, 1);
    ui::UIGraphicsGetCurrentContext()->fillRect(ui::CGRectMake(0, 0, width, height));
    auto image = ui::UIGraphicsGetImageFromCurrentImageContext();
    ui::UIGraphicsEndImageContext();
    return image;
}

class BoxeeArtworkTest : public ::testing::Test {
protected:
    BoxeeArtworkTest() {
        view = BoxeeGesturePadView::create(ui::CGRectMake(10, 5, 300, 290));
        world.window->addSubview(view);
        // Taken before any picture is set: an image view that turns up later and is not in this
        // list is the artwork or one still fading out.
        for (const auto& v : view->subviews())
            if (v != view->artwork()) built.push_back(v);
    }
    /// The picture views: the artwork and any still fading (not the background or shadow).
    std::size_t pictureViews() {
        std::size_t n = 0;
        for (const auto& v : view->subviews())
            if (std::dynamic_pointer_cast<ui::UIImageView>(v) &&
                std::find(built.begin(), built.end(), v) == built.end())
                ++n;
        return n;
    }

    testing::ScreenWorld world;
    std::shared_ptr<BoxeeGesturePadView> view;
    std::vector<ui::UIViewPtr> built;
};

TEST_F(BoxeeArtworkTest, WideAndTallPictures) {
    struct Row {
        const char* name;
        double width, height;
        ui::CGRect frame;
    };
    // The frames follow from the 300 x 290 surface. 200 x 100 scales by 2.9 to 580 x 290 and is
    // centred at (300 - 580) / 2 = -140; 100 x 200 scales by 3 to 300 x 600 from the top; 50 x 50
    // becomes 290 x 290 at x = 5.
    for (const Row& row : {Row{"wide: fits the height, sides cut", 200, 100, {{-140, 0}, {580, 290}}},
                           Row{"tall: fits the width, bottom cut", 100, 200, {{0, 0}, {300, 600}}},
                           Row{"square fits the height", 50, 50, {{5, 0}, {290, 290}}}}) {
        SCOPED_TRACE(row.name);
        view->setWallpaper(picture(row.width, row.height));
        // The fade has to run out first, or the previous row's view would still be counted below.
        world.advance(BoxeeGesturePadView::kArtworkFade);
        const auto art = view->artwork();
        EXPECT_EQ(art->frame(), row.frame);
        EXPECT_EQ(art->alpha(), 1);
        EXPECT_EQ(art->image()->size(), row.frame.size) << "drawn once at the size it shows";
        EXPECT_EQ(pictureViews(), 1u);
    }
    EXPECT_TRUE(view->clipsToBounds());
    // The artwork sits right above the background.
    const auto& subs = view->subviews();
    const auto bg = std::find(subs.begin(), subs.end(), view->imageView());
    ASSERT_NE(bg, subs.end());
    EXPECT_EQ(*(bg + 1), view->artwork());
}

TEST_F(BoxeeArtworkTest, ClearedKeepsThePictureAndTheLastOneWins) {
    view->setWallpaper(picture(200, 100));
    world.advance(0.5);
    const auto first = view->artwork();
    view->setWallpaper(nullptr);
    world.advance(0.5);
    EXPECT_EQ(view->artwork(), first) << "cleared: the same view, hidden, picture kept";
    EXPECT_EQ(first->alpha(), 0);
    EXPECT_TRUE(first->image());

    // Three pictures in quick succession: the last shows, nothing else stays.
    view->setWallpaper(picture(200, 100));
    world.advance(0.1);
    view->setWallpaper(picture(100, 200));
    world.advance(0.1);
    view->setWallpaper(picture(120, 60));
    world.advance(0.5);
    // 120 x 60 has the 2:1 shape that gives 580 x 290, so this size rules out the tall picture set
    // before it, which would show 300 x 600.
    EXPECT_EQ(view->artwork()->image()->size(), (ui::CGSize{580, 290}));
    EXPECT_EQ(view->artwork()->alpha(), 1);
    EXPECT_EQ(pictureViews(), 1u);

    // A picture without pixels counts as none.
    view->setWallpaper(ui::UIImage::imageWithCGImageScale(ui::CGImage::createTransparent(0, 0)));
    world.advance(0.5);
    EXPECT_EQ(view->artwork()->alpha(), 0);
    // The hidden artwork stays among the subviews, so the count is one and not zero.
    EXPECT_EQ(pictureViews(), 1u);
}

TEST_F(BoxeeArtworkTest, NoThreeFingerTap) {
    GestureActions actions;
    actions.threeFingerTap = "[F5]";
    actions.oneFingerTap = "[RETURN]";
    view->setActions(actions);
    // setActions drops the three-finger action and keeps the others it is given, as the one-finger
    // tap shows.
    EXPECT_FALSE(view->actions().threeFingerTap);
    EXPECT_EQ(view->actions().oneFingerTap, "[RETURN]");
}

}  // namespace
}  // namespace zr
