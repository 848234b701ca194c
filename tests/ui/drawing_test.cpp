// Bitmap contexts: scale, compositing and alpha, rounded clips and strokes,
// image drawing by content mode, and text drawn and measured with one font stack.
#include <gtest/gtest.h>

#include <thread>

#include "image_fixtures.h"
#include "ui/CGContext.h"
#include "ui/TextDrawing.h"
#include "ui/UIImage.h"

namespace zr::ui {
namespace {

using namespace zr::ui::testing;

// The bounding box of pixels whose alpha is at least `minAlpha`; empty when none.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0; }
};
Box inkBox(CGContext& ctx, int minAlpha = 1) {
    Box b;
    for (int y = 0; y < ctx.pixelHeight(); ++y)
        for (int x = 0; x < ctx.pixelWidth(); ++x)
            if (ctx.pixelAt(x, y).a >= minAlpha) {
                b.x0 = std::min(b.x0, x); b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x); b.y1 = std::max(b.y1, y);
            }
    return b;
}

TEST(BitmapContext, ScaleSetsPixelSizeAndPointDrawing) {
    auto ctx = CGContext::createBitmap(CGSizeMake(10, 5.25), 2);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->pixelWidth(), 20);
    EXPECT_EQ(ctx->pixelHeight(), 11);  // rounded up
    ctx->setRGBFillColor(1, 0, 0, 1);
    ctx->fillRect(CGRectMake(1, 1, 1, 1));  // one point = 2 x 2 pixels
    EXPECT_EQ(ctx->pixelAt(2, 2), (RGBA8{255, 0, 0, 255}));
    EXPECT_EQ(ctx->pixelAt(3, 3), (RGBA8{255, 0, 0, 255}));
    EXPECT_EQ(ctx->pixelAt(4, 4).a, 0);
    EXPECT_EQ(ctx->pixelAt(1, 1).a, 0);
    auto image = ctx->makeUIImage();
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->size(), CGSizeMake(10, 5.5));

    EXPECT_FALSE(CGContext::createBitmap(CGSizeMake(0, 10)));
    EXPECT_FALSE(CGContext::createBitmap(CGSizeMake(100000, 100000)));
}

TEST(BitmapContext, AlphaCompositingAndTransparencyLayers) {
    auto ctx = CGContext::createBitmapPixels(30, 10);
    ctx->setRGBFillColor(1, 0, 0, 1);
    ctx->fillRect(CGRectMake(0, 0, 30, 10));
    // Global alpha over a fill colour's own alpha: 0.5 x 1 blue over red.
    ctx->saveGState();
    ctx->setAlpha(0.5);
    ctx->setRGBFillColor(0, 0, 1, 1);
    ctx->fillRect(CGRectMake(0, 0, 10, 10));
    ctx->restoreGState();
    EXPECT_TRUE(near(ctx->pixelAt(5, 5), 127, 0, 128, 255, 1));
    EXPECT_EQ(ctx->alpha(), 1);  // restored

    // Two overlapping opaque fills in a half-transparent layer composite as one:
    // the overlap is no darker than the rest.
    ctx->beginTransparencyLayer(0.5);
    ctx->setRGBFillColor(0, 0, 0, 1);
    ctx->fillRect(CGRectMake(10, 0, 15, 10));
    ctx->fillRect(CGRectMake(15, 0, 15, 10));
    ctx->endTransparencyLayer();
    EXPECT_TRUE(near(ctx->pixelAt(12, 5), 128, 0, 0, 255, 1));
    EXPECT_EQ(ctx->pixelAt(20, 5), ctx->pixelAt(12, 5));

    // A half-transparent picture on a transparent bitmap keeps its alpha.
    auto clear = CGContext::createBitmapPixels(4, 4);
    clear->drawImage(*solidBitmap(4, 4, {0, 1, 0, 1}), CGRectMake(0, 0, 4, 4), 0.25);
    EXPECT_TRUE(near(clear->pixelAt(2, 2), 0, 255, 0, 64, 1));
    clear->clearRect(CGRectMake(0, 0, 2, 4));
    EXPECT_EQ(clear->pixelAt(1, 1).a, 0);
}

TEST(BitmapContext, RoundedClipAndOnePixelStroke) {
    auto ctx = CGContext::createBitmapPixels(40, 30);
    ctx->saveGState();
    ctx->clipToRoundedRect(CGRectMake(0, 0, 40, 30), 5);
    ctx->setRGBFillColor(0, 0, 1, 1);
    ctx->fillRect(CGRectMake(0, 0, 40, 30));
    ctx->restoreGState();
    EXPECT_EQ(ctx->pixelAt(0, 0).a, 0);    // cut corner
    EXPECT_EQ(ctx->pixelAt(39, 29).a, 0);
    EXPECT_EQ(ctx->pixelAt(5, 0).a, 255);  // straight edge after the radius
    EXPECT_EQ(ctx->pixelAt(20, 15), (RGBA8{0, 0, 255, 255}));

    // A 1-point white border at alpha 0.2 lies on the outermost pixel row only.
    ctx->setRGBStrokeColor(1, 1, 1, 0.2);
    ctx->setLineWidth(1);
    ctx->strokeRoundedRectInside(CGRectMake(0, 0, 40, 30), 5);
    EXPECT_TRUE(near(ctx->pixelAt(20, 0), 51, 51, 255, 255, 1));
    EXPECT_TRUE(near(ctx->pixelAt(0, 15), 51, 51, 255, 255, 1));
    EXPECT_EQ(ctx->pixelAt(20, 1), (RGBA8{0, 0, 255, 255}));

    // At scale 2 the same border is two pixels wide.
    auto retina = CGContext::createBitmap(CGSizeMake(20, 10), 2);
    retina->setRGBStrokeColor(1, 1, 1, 1);
    retina->strokeRoundedRectInside(CGRectMake(0, 0, 20, 10), 0);
    EXPECT_EQ(retina->pixelAt(20, 1), (RGBA8{255, 255, 255, 255}));
    EXPECT_EQ(retina->pixelAt(20, 2).a, 0);
}

TEST(BitmapContext, ImagesByContentModeAndTransforms) {
    // A 10 x 10 picture drawn unscaled with mode "top" into (0, -5, 30, 25),
    // as a pad background is placed in a shifted frame.
    auto picture = UIImage::imageWithCGImageScale(quarteredBitmap(10, 10, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}));
    auto ctx = CGContext::createBitmapPixels(30, 20);
    CGRect frame = CGRectMake(0, -5, 30, 25);
    CGRect placed = rectForContentMode(UIViewContentMode::Top, picture->size(), frame);
    EXPECT_EQ(placed, CGRectMake(10, -5, 10, 10));
    picture->drawInRect(*ctx, placed);
    // The top half lies above the bitmap: the bottom quarters show.
    EXPECT_EQ(ctx->pixelAt(15, 2), (RGBA8{255, 255, 255, 255}));
    EXPECT_EQ(ctx->pixelAt(11, 4), (RGBA8{0, 0, 255, 255}));
    EXPECT_EQ(ctx->pixelAt(5, 2).a, 0);
    EXPECT_EQ(ctx->pixelAt(15, 6).a, 0);

    // A @2x picture draws at its point size: 20 x 20 pixels into 10 x 10 points.
    auto retina = UIImage::imageWithCGImageScale(quarteredBitmap(20, 20, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}), 2);
    auto c1 = CGContext::createBitmapPixels(10, 10);
    retina->drawAtPoint(*c1, CGPointZero);
    EXPECT_EQ(c1->pixelAt(7, 7), (RGBA8{255, 255, 255, 255}));
    EXPECT_EQ(c1->pixelAt(2, 2), (RGBA8{255, 0, 0, 255}));

    // Rotation by a quarter turn about the centre moves the top-left quarter to the top right.
    auto rotated = CGContext::createBitmapPixels(10, 10);
    rotated->translateCTM(5, 5);
    rotated->rotateCTM(M_PI / 2);
    rotated->translateCTM(-5, -5);
    picture->drawInRect(*rotated, CGRectMake(0, 0, 10, 10));
    EXPECT_EQ(rotated->pixelAt(7, 2), (RGBA8{255, 0, 0, 255}));
    EXPECT_EQ(rotated->pixelAt(2, 2), (RGBA8{0, 0, 255, 255}));
}

TEST(BitmapContext, GraphicsContextStackIsPerThread) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(4, 3), false, 2);
    ASSERT_TRUE(UIGraphicsGetCurrentContext());
    EXPECT_EQ(UIGraphicsGetCurrentContext()->pixelWidth(), 8);
    std::thread([] { EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr); }).join();
    auto picture = UIImage::imageWithCGImageScale(solidBitmap(2, 2, {1, 0, 0}));
    picture->drawInRect(CGRectMake(0, 0, 4, 3));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), CGSizeMake(4, 3));
    EXPECT_EQ(image->cgImage()->pixelAt(7, 5), (RGBA8{255, 0, 0, 255}));
    UIGraphicsEndImageContext();  // unbalanced: ignored
}

TEST(TextDrawing, MeasurementMatchesDrawnInk) {
    UIFont bold = UIFont::fontWithNameSize("HelveticaNeue-Bold", 16);
    struct Case {
        const char* text;
        double scale;
    } cases[] = {{"Play", 1}, {"Volume Up", 2}, {"gjpqy WMW", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CGSize measured = measureText(c.text, bold, CGSizeZero, UILineBreakMode::WordWrap);
        EXPECT_GT(measured.width, 10);
        EXPECT_NEAR(measured.height, lineHeightOfFont(bold), 1);
        auto ctx = CGContext::createBitmap(CGSizeMake(200, 40), c.scale);
        TextStyle style;
        style.font = bold;
        CGSize drawn = drawTextInRect(*ctx, c.text, CGRectMake(10, 5, 0, 0), style);
        EXPECT_EQ(drawn, measured);
        Box ink = inkBox(*ctx, 64);
        ASSERT_FALSE(ink.empty());
        // The ink lies inside the measured box and covers most of its width.
        EXPECT_GE(ink.x0, 10 * c.scale - 1);
        EXPECT_LE(ink.x1, (10 + measured.width) * c.scale);
        EXPECT_GE(ink.y0, 5 * c.scale);
        EXPECT_LE(ink.y1, (5 + measured.height) * c.scale);
        EXPECT_GT(ink.x1 - ink.x0, measured.width * c.scale * 0.8);
    }
    // Bold is wider than regular; the same text measures the same however often.
    UIFont regular = UIFont::systemFontOfSize(16);
    EXPECT_GT(measureText("Volume Up", bold, {}, UILineBreakMode::WordWrap).width,
              measureText("Volume Up", regular, {}, UILineBreakMode::WordWrap).width);
    EXPECT_EQ(measureText("", regular, {}, UILineBreakMode::WordWrap), CGSizeZero);
    // Bytes that are no UTF-8 (and NULs) measure as replacement characters, quietly.
    CGSize bad = measureText(std::string("ab\xff\xfe\0cd", 7), regular, {}, UILineBreakMode::WordWrap);
    EXPECT_GT(bad.width, measureText("abcd", regular, {}, UILineBreakMode::WordWrap).width);
    auto ctx = CGContext::createBitmapPixels(100, 30);
    EXPECT_EQ(drawTextInRect(*ctx, std::string("\xc3(\x80", 3), CGRectMake(0, 0, 100, 30), TextStyle{}),
              measureText(std::string("\xc3(\x80", 3), TextStyle{}.font, CGSizeMake(100, 30), UILineBreakMode::WordWrap));
}

TEST(TextDrawing, WrappingLineLimitsAndTruncation) {
    UIFont font = UIFont::systemFontOfSize(13);
    CGFloat line = lineHeightOfFont(font);
    std::string text = "Turn the volume of the computer up and down";
    CGSize oneLine = measureText(text, font, {}, UILineBreakMode::WordWrap);
    struct Case {
        const char* name;
        CGSize box;
        UILineBreakMode mode;
        int lines;
        int expectedLines;
    } cases[] = {
        {"unbounded", {}, UILineBreakMode::WordWrap, 0, 1},
        {"wraps in 75", {75, 0}, UILineBreakMode::WordWrap, 0, 0},  // 0: more than 3, checked below
        {"three lines at most", {75, 0}, UILineBreakMode::WordWrap, 3, 3},
        {"height for two lines", {75, 2.5 * line}, UILineBreakMode::WordWrap, 0, 2},
        {"tail truncation, two lines", {75, 0}, UILineBreakMode::TailTruncation, 2, 2},
        {"too low for a line still gives one", {75, 3}, UILineBreakMode::WordWrap, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGSize s = measureText(text, font, c.box, c.mode, c.lines);
        int lines = static_cast<int>(std::lround(s.height / line));
        if (c.expectedLines) EXPECT_EQ(lines, c.expectedLines);
        else EXPECT_GT(lines, 3);
        if (c.box.width > 0) EXPECT_LE(s.width, c.box.width);
        else EXPECT_EQ(s.width, oneLine.width);
    }
    // One word wider than the box is broken rather than overflowing.
    CGSize word = measureText("Supercalifragilistic", font, {40, 0}, UILineBreakMode::WordWrap);
    EXPECT_LE(word.width, 40);
    EXPECT_GT(word.height, 1.5 * line);

    // The hook of the view layer answers with the same numbers once installed.
    installTextMeasurer();
    EXPECT_EQ(sizeWithFontConstrainedToSizeLineBreakMode(text, font, {75, 100}, UILineBreakMode::WordWrap),
              measureText(text, font, {75, 100}, UILineBreakMode::WordWrap));
    setTextMeasurer({});
}

// The part of an edited line too long for its field that shows through the field's window:
// whole characters only, an accent with its letter, and the line's end when the window is there.
TEST(TextDrawing, TheShownPartOfALongLine) {
    const UIFont font = UIFont::systemFontOfSize(17);
    std::string words;
    for (int i = 0; i < 400; ++i) words += "word" + std::to_string(i) + " ";
    const CGFloat width = measureText(words, font, CGSizeZero, UILineBreakMode::Clip).width;
    const std::string tail = textOfLineBetween(words, font, width - 100, width);
    ASSERT_FALSE(tail.empty());
    EXPECT_TRUE(words.ends_with(tail)) << tail;
    EXPECT_LT(measureText(tail, font, CGSizeZero, UILineBreakMode::Clip).width, 101);
    EXPECT_EQ(textOfLineBetween(words, font, 0, 80).substr(0, 6), "word0 ");

    // "e" with two accents: never an accent shown without its letter, whichever edge cuts it.
    const std::string accented = "caf\xc3\xa9 e\xcc\x81\xcc\x81 combining";
    const CGFloat end = measureText(accented, font, CGSizeZero, UILineBreakMode::Clip).width;
    for (CGFloat from = 0; from < end; from += 1) {
        const std::string shown = textOfLineBetween(accented, font, from, from + 40);
        SCOPED_TRACE(from);
        EXPECT_NE(accented.find(shown), std::string::npos) << shown;
        EXPECT_FALSE(shown.starts_with("\xcc\x81")) << shown;
    }
}

TEST(TextDrawing, CentringColourAndShadow) {
    auto ctx = CGContext::createBitmap(CGSizeMake(120, 60), 2);
    TextStyle style;
    style.font = UIFont::fontWithNameSize("HelveticaNeue-Bold", 14);
    style.color = UIColor::colorWithWhiteAlpha(0.73, 1);
    style.alignment = UITextAlignment::Center;
    style.numberOfLines = 3;
    // Centred lines: equal margins left and right (within a pixel or two of glyph bearings).
    CGSize s = drawTextInRect(*ctx, "Mute", CGRectMake(0, 0, 120, 60), style);
    Box ink = inkBox(*ctx, 64);
    ASSERT_FALSE(ink.empty());
    int left = ink.x0, right = ctx->pixelWidth() - 1 - ink.x1;
    EXPECT_NEAR(left, right, 4);
    EXPECT_LE(s.width, 120);
    // The text colour is found among the drawn pixels.
    bool found = false;
    for (int y = ink.y0; y <= ink.y1 && !found; ++y)
        for (int x = ink.x0; x <= ink.x1 && !found; ++x) found = ctx->pixelAt(x, y) == RGBA8{186, 186, 186, 255};
    EXPECT_TRUE(found);

    // A shadow (0, -1) in black adds dark pixels one point above the text.
    auto shadowed = CGContext::createBitmap(CGSizeMake(120, 60), 2);
    style.shadowColor = UIColor::blackColor();
    style.shadowOffset = CGSizeMake(0, -1);
    drawTextInRect(*shadowed, "Mute", CGRectMake(0, 10, 120, 50), style);
    Box withShadow = inkBox(*shadowed, 64);
    EXPECT_EQ(withShadow.y0, ink.y0 + 20 - 2);
    bool dark = false;
    for (int y = withShadow.y0; y < withShadow.y0 + 2; ++y)
        for (int x = withShadow.x0; x <= withShadow.x1 && !dark; ++x) {
            RGBA8 p = shadowed->pixelAt(x, y);
            dark = p.a >= 64 && p.r < 40;
        }
    EXPECT_TRUE(dark);
}

}  // namespace
}  // namespace zr::ui
