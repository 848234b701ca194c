// Independent surfaces drawn on several threads at once (as pad caching and
// overlay cutting do) give the same pictures as on one thread. Run under the
// sanitizer trees too.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "image_fixtures.h"
#include "ui/CGContext.h"
#include "ui/TextDrawing.h"
#include "ui/UIImage.h"

namespace zr::ui {
namespace {

using namespace zr::ui::testing;

// A pad-like picture: rounded background, 9-sliced button shapes sharing one
// picture, an icon, captions with shadows; then each button cut out and encoded.
std::vector<Data> renderPad(const std::shared_ptr<UIImage>& shape, const std::shared_ptr<UIImage>& icon, int variant) {
    auto ctx = CGContext::createBitmap(CGSizeMake(160, 60), 2);
    ctx->saveGState();
    ctx->clipToRoundedRect(CGRectMake(0, 0, 160, 60), 5);
    ctx->setRGBFillColor(0.1, 0.1, 0.2, 1);
    ctx->fillRect(CGRectMake(0, 0, 160, 60));
    TextStyle caption;
    caption.font = UIFont::fontWithNameSize("HelveticaNeue-Bold", 12);
    caption.color = UIColor::colorWithWhiteAlpha(0.73, 1);
    caption.shadowColor = UIColor::blackColor();
    caption.shadowOffset = CGSizeMake(0, -1);
    caption.alignment = UITextAlignment::Center;
    const char* titles[] = {"Play", "Stop", "Next", "Back"};
    for (int i = 0; i < 4; ++i) {
        CGRect button = CGRectMake(i * 40 + 2, 2, 36, 56);
        shape->drawInRect(*ctx, button, variant ? 0.8 : 1.0);
        icon->drawInRect(*ctx, CGRectMake(button.origin.x + 8, 8, 20, 20));
        drawTextInRect(*ctx, titles[(i + variant) % 4], CGRectMake(button.origin.x, 34, 36, 20), caption);
    }
    ctx->restoreGState();
    ctx->setRGBStrokeColor(1, 1, 1, 0.2 * 0.7);
    ctx->strokeRoundedRectInside(CGRectMake(0, 0, 160, 60), 5);
    auto whole = ctx->makeUIImage();
    std::vector<Data> pieces;
    for (int i = 0; i < 4; ++i) {
        auto piece = whole->imageByCroppingToRect(CGRectMake(i * 40, 0, 40, 60));
        pieces.push_back(UIImagePNGRepresentation(*piece));
    }
    return pieces;
}

TEST(DrawingThreads, FourThreadsRenderTheSameAsOne) {
    auto shape = UIImage::imageWithData(pngBytes(*quarteredBitmap(5, 5, {0.3, 0.3, 0.3}, {0.4, 0.4, 0.4},
                                                                  {0.5, 0.5, 0.5}, {0.6, 0.6, 0.6})))
                     ->stretchableImageWithLeftCapWidthTopCapHeight(2, 2);
    auto icon = UIImage::imageWithData(jpegBytes(*quarteredBitmap(16, 16, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0})));
    ASSERT_TRUE(icon);
    std::vector<Data> expected[2] = {renderPad(shape, icon, 0), renderPad(shape, icon, 1)};
    ASSERT_EQ(expected[0].size(), 4u);
    EXPECT_NE(expected[0], expected[1]);

    constexpr int kThreads = 4, kRounds = 3;
    std::vector<std::vector<Data>> results(kThreads * kRounds);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) results[t * kRounds + r] = renderPad(shape, icon, (t + r) % 2);
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRounds; ++r) EXPECT_EQ(results[t * kRounds + r], expected[(t + r) % 2]) << t << "/" << r;

    // Every piece decodes back to 40 x 60 points at scale 2 = 80 x 120 pixels.
    auto back = UIImage::imageWithData(expected[0][0]);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 80);
    EXPECT_EQ(back->pixelHeight(), 120);
}

}  // namespace
}  // namespace zr::ui
