// Rendering a view tree to a picture: backgrounds, image views, labels,
// buttons with per-state pictures, alpha, hidden views, transforms, borders;
// saving a window as PNG. Checked by geometry and sampled colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "image_fixtures.h"
#include "platform/Files.h"
#include "ui/TextDrawing.h"
#include "ui/UIButton.h"
#include "ui/UIImageView.h"
#include "ui/UILabel.h"
#include "ui/UIWindow.h"
#include "ui/ViewRendering.h"

namespace zr::ui {
namespace {

using namespace zr::ui::testing;

const RGBA8 kNavy{25, 25, 76, 255};  // 0.1, 0.1, 0.3 as the library rounds them

// 5 x 5 button shape: grey body with a 2-pixel dark-red corner block at each corner.
std::shared_ptr<UIImage> buttonShape(Colour corner) {
    auto ctx = CGContext::createBitmapPixels(5, 5);
    ctx->setRGBFillColor(0.5, 0.5, 0.5, 1);
    ctx->fillRect(CGRectMake(0, 0, 5, 5));
    ctx->setRGBFillColor(corner.r, corner.g, corner.b, 1);
    for (CGPoint p : {CGPoint{0, 0}, CGPoint{3, 0}, CGPoint{0, 3}, CGPoint{3, 3}}) ctx->fillRect(CGRectMake(p.x, p.y, 2, 2));
    return ctx->makeUIImage()->stretchableImageWithLeftCapWidthTopCapHeight(2, 2);
}

struct Screen {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIImageView> picture;
    std::shared_ptr<UILabel> label;
    std::shared_ptr<UIButton> button;
};

Screen buildScreen() {
    Screen s;
    s.window = UIView::create<UIWindow>(CGRectMake(0, 0, 200, 150));
    s.window->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0.1, 0.1, 0.3, 1));

    s.picture = UIView::create<UIImageView>(
        UIImage::imageWithCGImageScale(quarteredBitmap(40, 40, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}), 2));
    s.picture->setFrame(CGRectMake(10, 10, 40, 40));  // a 20 x 20 point picture scaled to fill 40 x 40
    s.picture->layer().borderWidth = 1;
    s.picture->layer().borderColor = UIColor::whiteColor();
    s.window->addSubview(s.picture);

    s.label = UIView::create<UILabel>(CGRectMake(60, 10, 130, 30));
    s.label->setText("Hello");
    s.label->setFont(UIFont::boldSystemFontOfSize(16));
    s.label->setTextColor(UIColor::whiteColor());
    s.label->setTextAlignment(UITextAlignment::Center);
    s.label->setBackgroundColor(std::nullopt);
    s.window->addSubview(s.label);

    s.button = UIButton::buttonWithType(UIButtonType::Custom);
    s.button->setFrame(CGRectMake(10, 60, 180, 50));
    s.button->setBackgroundImageForState(buttonShape({0.5, 0, 0}), UIControlStateNormal);
    s.button->setBackgroundImageForState(buttonShape({0, 0, 0.5}), UIControlStateHighlighted);
    s.button->setImageForState(UIImage::imageWithCGImageScale(solidBitmap(24, 24, {1, 1, 0})), UIControlStateNormal);
    s.button->setTitleForState("Play", UIControlStateNormal);
    s.button->setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
    s.window->addSubview(s.button);

    auto hidden = UIView::create<UIView>(CGRectMake(0, 120, 200, 30));
    hidden->setBackgroundColor(UIColor::redColor());
    hidden->setHidden(true);
    s.window->addSubview(hidden);

    // Half-transparent white panel with an opaque white child: one group, so
    // the child is no brighter than the panel.
    auto veil = UIView::create<UIView>(CGRectMake(0, 120, 60, 30));
    veil->setBackgroundColor(UIColor::whiteColor());
    veil->setAlpha(0.5);
    auto child = UIView::create<UIView>(CGRectMake(10, 10, 10, 10));
    child->setBackgroundColor(UIColor::whiteColor());
    veil->addSubview(child);
    s.window->addSubview(veil);

    // A 40 x 6 green bar turned a quarter about its centre (150, 130): 6 wide, 40 high.
    auto bar = UIView::create<UIView>(CGRectMake(130, 127, 40, 6));
    bar->setBackgroundColor(UIColor::greenColor());
    bar->setTransform(CGAffineTransformMakeRotation(M_PI / 2));
    s.window->addSubview(bar);

    // A clipping parent with a rounded corner and a child that overflows it.
    auto clip = UIView::create<UIView>(CGRectMake(80, 120, 30, 30));
    clip->setClipsToBounds(true);
    clip->layer().cornerRadius = 8;
    auto overflow = UIView::create<UIView>(CGRectMake(-20, -20, 70, 70));
    overflow->setBackgroundColor(UIColor::whiteColor());
    clip->addSubview(overflow);
    s.window->addSubview(clip);
    return s;
}

TEST(ViewRendering, SmallTreeToPngWithSampledColours) {
    installTextMeasurer();
    installImageSizeProvider();
    Screen s = buildScreen();
    TempDir dir;
    std::string path = dir.file("screen.png");
    ASSERT_TRUE(saveViewToPNGFile(*s.window, path, 2).ok());
    if (const char* keep = std::getenv("ZR_UI_RENDER_OUT")) std::filesystem::copy_file(path, keep,
                                                                    std::filesystem::copy_options::overwrite_existing);
    auto png = UIImage::imageWithContentsOfFile(path);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->pixelWidth(), 400);
    EXPECT_EQ(png->pixelHeight(), 300);
    const CGImage& px = *png->cgImage();
    auto at = [&](double x, double y) { return px.pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2)); };

    // Window background; the picture's quarters scaled to 40 x 40 with a white border.
    EXPECT_EQ(at(55, 55), kNavy);
    EXPECT_EQ(at(15, 15), (RGBA8{255, 0, 0, 255}));
    EXPECT_EQ(at(45, 15), (RGBA8{0, 255, 0, 255}));
    EXPECT_EQ(at(15, 45), (RGBA8{0, 0, 255, 255}));
    EXPECT_EQ(at(45, 45), (RGBA8{255, 255, 0, 255}));
    EXPECT_EQ(at(10, 30), (RGBA8{255, 255, 255, 255}));
    EXPECT_EQ(at(49.5, 30), (RGBA8{255, 255, 255, 255}));

    // The label's white text lies inside its rectangle, centred in it.
    int inkLeft = 1 << 30, inkRight = -1, inkOutside = 0, ink = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 110; x < 400; ++x) {
            RGBA8 p = px.pixelAt(x, y);
            if (p.r < 200 || p.b < 200) continue;
            bool inside = x >= 120 && x < 380 && y >= 20 && y < 80;
            if (!inside) ++inkOutside;
            ++ink;
            inkLeft = std::min(inkLeft, x);
            inkRight = std::max(inkRight, x);
        }
    EXPECT_EQ(inkOutside, 0);
    EXPECT_GT(ink, 100);
    EXPECT_LT(ink, 260 * 60 / 4);  // glyphs, not a filled box
    EXPECT_EQ(at(61, 11), kNavy);     // no background behind the text
    ASSERT_GE(inkRight, inkLeft);
    EXPECT_NEAR((inkLeft + inkRight) / 2.0, 250, 4);

    // The button: its stretched background keeps the 2-point corners; its
    // picture and title sit side by side, centred as a pair.
    EXPECT_EQ(at(10.5, 60.5), (RGBA8{128, 0, 0, 255}));
    EXPECT_EQ(at(189.5, 109.5), (RGBA8{128, 0, 0, 255}));
    EXPECT_EQ(at(100, 62.5), (RGBA8{128, 128, 128, 255}));
    CGRect icon = s.button->imageView()->frame();
    CGRect title = s.button->titleLabel()->frame();
    EXPECT_EQ(icon.size, CGSizeMake(24, 24));
    EXPECT_NEAR(CGRectGetMaxX(icon), title.origin.x, 0.01);
    EXPECT_NEAR(icon.origin.x - 0, 180 - CGRectGetMaxX(title), 0.01);
    EXPECT_EQ(at(10 + CGRectGetMidX(icon), 60 + CGRectGetMidY(icon)), (RGBA8{255, 255, 0, 255}));
    EXPECT_GT(title.size.width, 20);

    // Hidden: not drawn. Alpha 0.5 group: white over navy, the child no brighter.
    EXPECT_TRUE(near(at(5, 122), 140, 140, 166, 255, 1));
    EXPECT_EQ(at(15, 135), at(5, 122));
    // Rotated bar: tall and thin about its centre.
    EXPECT_EQ(at(150, 113), (RGBA8{0, 255, 0, 255}));
    EXPECT_EQ(at(150, 147), (RGBA8{0, 255, 0, 255}));
    EXPECT_EQ(at(135, 130), kNavy);
    // Clipping with a rounded corner: the overflowing child stops at the edges.
    EXPECT_EQ(at(95, 135), (RGBA8{255, 255, 255, 255}));
    EXPECT_EQ(at(78, 135), kNavy);
    EXPECT_EQ(at(80.5, 120.5), kNavy);

    // Pressed: the highlighted background picture replaces the normal one.
    s.button->setHighlighted(true);
    auto pressed = renderViewToImage(*s.window, 1);
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->cgImage()->pixelAt(10, 60), (RGBA8{0, 0, 128, 255}));
    setTextMeasurer({});
}

TEST(ViewRendering, ContentModesAndStretchableImageViews) {
    installImageSizeProvider();
    auto root = UIView::create<UIView>(CGRectMake(0, 0, 100, 40));
    auto picture = UIImage::imageWithCGImageScale(solidBitmap(10, 10, {1, 0, 0}));
    struct Case {
        UIViewContentMode mode;
        CGPoint red, empty;
    } cases[] = {
        {UIViewContentMode::Top, {50, 5}, {50, 15}},
        {UIViewContentMode::ScaleAspectFit, {50, 35}, {25, 20}},
        {UIViewContentMode::ScaleToFill, {2, 38}, {-1, -1}},
        {UIViewContentMode::BottomLeft, {5, 35}, {5, 25}},
    };
    for (const auto& c : cases) {
        auto view = UIView::create<UIImageView>(picture);
        view->setFrame(CGRectMake(0, 0, 100, 40));
        view->setContentMode(c.mode);
        root->addSubview(view);
        auto image = renderViewToImage(*root);
        view->removeFromSuperview();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->cgImage()->pixelAt(c.red.x, c.red.y), (RGBA8{255, 0, 0, 255})) << static_cast<int>(c.mode);
        if (c.empty.x >= 0) {
            EXPECT_EQ(image->cgImage()->pixelAt(c.empty.x, c.empty.y).a, 0) << static_cast<int>(c.mode);
        }
    }
    // The size provider: an image view made from a picture takes its point size.
    auto retina = UIImage::imageWithCGImageScale(solidBitmap(30, 20, {0, 0, 1}), 2);
    EXPECT_EQ(UIView::create<UIImageView>(retina)->frame().size, CGSizeMake(15, 10));
    EXPECT_FALSE(renderViewToImage(*UIView::create<UIView>(CGRectZero)));
}

}  // namespace
}  // namespace zr::ui
