// Decoding, encoding, @2x twins, cropping, 9-slicing and resampling of pictures.
#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "ui/CGContext.h"
#include "ui/ImageCodec.h"
#include "ui/UIImage.h"

namespace zr::ui {
namespace {

using namespace zr::ui::testing;

// Builds small pictures in memory, encodes them with fixture helpers, puts them through the
// decoders, the PNG encoder and the UIImage operations, and compares sampled pixels with what went
// in. Many pictures have four coloured quadrants, so a sample from inside each shows up a flip, a
// swapped channel or a wrong scale. Damaged input is made by overwriting header bytes at known
// offsets or by cutting the data short, and then the error code is checked. Cases sit in tables
// walked by a loop, where a failed ASSERT ends the whole test and leaves the later rows unrun. The
// tests share no mutable state, so their order does not matter.
const Colour kRed{1, 0, 0}, kGreen{0, 1, 0}, kBlue{0, 0, 1}, kWhite{1, 1, 1};
const Colour kHalfBlack{0, 0, 0, 0.5}, kClear{0, 0, 0, 0};

TEST(ImageDecode, EachFormatGivesSizeAndSampledColours) {
    // The quadrants meet at x = 10 and y = 6. The samples below, at x 2 and 17 and y 2 and 9, stay
    // at least two pixels clear of those borders, where JPEG would mix the colours.
    auto quarters = quarteredBitmap(20, 12, kRed, kGreen, kBlue, kWhite);
    // Differs from the quartered picture in both size and colour, so choosing the wrong directory
    // entry fails on the width (8 instead of 20) before a pixel is looked at.
    auto smallPng = pngBytes(*solidBitmap(8, 8, kBlue));
    struct Case {
        const char* name;
        Data bytes;
        ImageFormat format;
        int width, height;
        // Largest difference allowed per channel: 0 for the lossless formats, 40 for JPEG, whose
        // compression shifts colours even at high quality.
        int tolerance;
    } cases[] = {
        {"png", pngBytes(*quarters), ImageFormat::PNG, 20, 12, 0},
        {"jpeg", jpegBytes(*quarters), ImageFormat::JPEG, 20, 12, 40},
        {"jpeg cmyk", jpegBytes(*quarters, 95, JpegColours::CMYK), ImageFormat::JPEG, 20, 12, 40},
        {"ico 32-bit bmp", icoFile({{20, 12, 32, icoBitmapEntry(*quarters, 32)}}), ImageFormat::ICO, 20, 12, 0},
        {"ico 24-bit bmp with mask", icoFile({{20, 12, 24, icoBitmapEntry(*quarters, 24)}}), ImageFormat::ICO, 20, 12,
         0},
        // The largest entry wins, whatever its place in the directory.
        {"ico largest entry", icoFile({{8, 8, 32, smallPng}, {20, 12, 32, pngBytes(*quarters)}}), ImageFormat::ICO, 20,
         12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sniffImageFormat(c.bytes), c.format);
        auto image = UIImage::imageWithData(c.bytes);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.width);
        EXPECT_EQ(image->pixelHeight(), c.height);
        // Size is in points. Data without a file name has no @2x mark, so the scale is 1 and
        // points equal pixels.
        EXPECT_EQ(image->size(), CGSizeMake(c.width, c.height));
        const auto& px = *image->cgImage();
        EXPECT_TRUE(near(px.pixelAt(2, 2), 255, 0, 0, 255, c.tolerance));
        EXPECT_TRUE(near(px.pixelAt(17, 2), 0, 255, 0, 255, c.tolerance));
        EXPECT_TRUE(near(px.pixelAt(2, 9), 0, 0, 255, 255, c.tolerance));
        EXPECT_TRUE(near(px.pixelAt(17, 9), 255, 255, 255, 255, c.tolerance));
    }
}

TEST(ImageDecode, TransparencySurvivesPngAndIcoMasks) {
    // Quadrants of 8 x 8: clear top left, half black top right, red bottom left, clear bottom
    // right. Half alpha is 0.5 * 255 = 127.5, hence the expected 128 with a tolerance of 1.
    auto holes = quarteredBitmap(16, 16, kClear, kHalfBlack, kRed, kClear);
    auto png = UIImage::imageWithData(pngBytes(*holes));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->cgImage()->pixelAt(1, 1).a, 0);
    EXPECT_TRUE(near(png->cgImage()->pixelAt(12, 2), 0, 0, 0, 128, 1));
    EXPECT_TRUE(near(png->cgImage()->pixelAt(2, 12), 255, 0, 0, 255, 0));

    // A 24-bit entry has no alpha channel: the AND mask cuts the holes.
    auto ico = UIImage::imageWithData(icoFile({{16, 16, 24, icoBitmapEntry(*holes, 24)}}));
    ASSERT_TRUE(ico);
    // Both clear corners are probed, but not the half-black quadrant: the mask has one bit per
    // pixel, so it can tell only shown from hidden and has no way to hold an alpha of 0.5.
    EXPECT_EQ(ico->cgImage()->pixelAt(1, 1).a, 0);
    EXPECT_EQ(ico->cgImage()->pixelAt(14, 14).a, 0);
    EXPECT_TRUE(near(ico->cgImage()->pixelAt(2, 12), 255, 0, 0, 255, 0));
}

TEST(ImageDecode, GreyAndPalettedPictures) {
    // 9 x 7 is not a multiple of the 8 x 8 JPEG block, so the decoder also has to drop the padding
    // of partly filled blocks. The single grey channel must come back as three equal ones.
    auto grey = UIImage::imageWithData(jpegBytes(*solidBitmap(9, 7, {0.5, 0.5, 0.5}), 95, JpegColours::Grey));
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->size(), CGSizeMake(9, 7));
    EXPECT_TRUE(near(grey->cgImage()->pixelAt(4, 3), 128, 128, 128, 255, 4));

    // A 1-bit icon: palette {black, white}, pixel bits 1010..., lower half masked out.
    Data bmp;
    put32(bmp, 40);
    put32(bmp, 8);
    // The height field is 16 for an 8-pixel icon because an icon's bitmap header counts the colour
    // rows and the mask rows together. A decoder that does not halve it would report a picture
    // twice as tall.
    put32(bmp, 16);
    put16(bmp, 1);
    put16(bmp, 1);
    put32(bmp, 0);
    // Fills the rest of the header: the fields above take 4 + 4 + 4 + 2 + 2 + 4 = 20 bytes, and
    // five more of 4 bytes reach the 40 declared first. The palette must start right after them.
    for (int i = 0; i < 5; ++i) put32(bmp, 0);
    put32(bmp, 0x000000);
    put32(bmp, 0xffffff);
    // Eight 1-bit pixels need one byte, and the other three pad the row. 0xAA is 10101010 with the
    // leftmost pixel in the top bit, so x = 0 takes palette entry 1 (white) and x = 1 entry 0
    // (black).
    for (int y = 0; y < 8; ++y) put32(bmp, 0xAA);                 // rows bottom-up, 4-byte stride
    for (int y = 0; y < 8; ++y) put32(bmp, y < 4 ? 0xFF : 0x00);  // bottom four rows transparent
    auto icon = UIImage::imageWithData(icoFile({{8, 8, 1, bmp}}));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->cgImage()->pixelAt(0, 0), (RGBA8{255, 255, 255, 255}));
    EXPECT_EQ(icon->cgImage()->pixelAt(1, 0), (RGBA8{0, 0, 0, 255}));
    // The mask rows are stored bottom-up as well, so the first four written, with their bits set,
    // hide y = 4 to 7. Reading them top-down would hide (0, 0) instead and fail the probe above.
    EXPECT_EQ(icon->cgImage()->pixelAt(0, 7).a, 0);
}

TEST(ImageDecode, BadBytesGiveErrorsNotCrashes) {
    Data png = pngBytes(*solidBitmap(32, 32, kRed));
    Data jpeg = jpegBytes(*solidBitmap(32, 32, kRed));
    Data hugePng = png;  // header claims 100000 x 100000 pixels
    // A PNG has 8 signature bytes, then a 4-byte length and a 4-byte chunk type, so the width is
    // at bytes 16 to 19 and the height at 20 to 23, high byte first: 0x000186A0 = 100000. The
    // chunk's checksum is left as it was, so expecting "too large" also expects the size to be
    // judged before the checksum.
    hugePng[16] = 0;
    hugePng[17] = 0x01;
    hugePng[18] = 0x86;
    hugePng[19] = 0xA0;
    hugePng[20] = 0;
    hugePng[21] = 0x01;
    hugePng[22] = 0x86;
    hugePng[23] = 0xA0;
    Data hugeJpeg = jpeg;  // SOF0 height and width set to 65000
    // After the marker FF C0 come two length bytes and one of precision, which puts the height at
    // i + 5 and the width at i + 7, high byte first: 0xFDE8 = 65000. The bound i + 8 < size keeps
    // the four writes inside the data.
    for (size_t i = 2; i + 8 < hugeJpeg.size(); ++i)
        if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) {
            hugeJpeg[i + 5] = 0xFD;
            hugeJpeg[i + 6] = 0xE8;
            hugeJpeg[i + 7] = 0xFD;
            hugeJpeg[i + 8] = 0xE8;
            break;
        }
    Data badOffset = icoFile({{16, 16, 32, png}});
    // The 6-byte file header is followed by a 16-byte entry whose last four bytes hold the data
    // offset, so it sits at bytes 18 to 21, low byte first. Setting three of them gives 0xFFFFFF,
    // about 16 million, in a far smaller file.
    badOffset[18] = 0xFF;
    badOffset[19] = 0xFF;
    badOffset[20] = 0xFF;  // entry offset far past the end
    Data bmp = icoBitmapEntry(*solidBitmap(16, 16, kRed), 32);
    // 200 bytes hold the 40-byte header and 160 bytes of colour. A row is 16 * 4 = 64 bytes, so
    // the data stops in the middle of the third row, after a header that is itself valid.
    Data shortBmp = icoFile({{16, 16, 32, Data(bmp.begin(), bmp.begin() + 200)}});
    // The last two bytes are the entry count, 0xFFFF = 65535, and nothing follows them. The
    // directory's length must be checked against the data before entries are read.
    Data manyEntries = {0, 0, 1, 0, 0xFF, 0xFF};
    struct Case {
        const char* name;
        Data bytes;
        long code;
    } cases[] = {
        {"empty", {}, kImageErrorUnknownFormat},
        {"text", platform::dataFromString("GIF89a not supported"), kImageErrorUnknownFormat},
        {"truncated png", Data(png.begin(), png.begin() + png.size() / 2), kImageErrorCorrupt},
        {"png signature only", Data(png.begin(), png.begin() + 8), kImageErrorCorrupt},
        {"huge png", hugePng, kImageErrorTooLarge},
        {"truncated jpeg", Data(jpeg.begin(), jpeg.begin() + 40), kImageErrorCorrupt},
        {"huge jpeg", hugeJpeg, kImageErrorTooLarge},
        {"ico entry out of range", badOffset, kImageErrorCorrupt},
        {"ico bitmap cut short", shortBmp, kImageErrorCorrupt},
        {"ico directory cut short", manyEntries, kImageErrorCorrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same bytes go through both entry points: decode says why it failed, while
        // imageWithData just returns null.
        auto r = UIImage::decode(c.bytes);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().domain, kImageErrorDomain);
        EXPECT_EQ(r.error().code, c.code) << r.error().localizedDescription();
        EXPECT_FALSE(UIImage::imageWithData(c.bytes));
    }
}

TEST(ImageDecode, PicturesOverABoundAreScaledDownWhileDecoded) {
    // Colours in quadrants, one half-transparent: what is sampled well inside each survives.
    auto quarters = [](int w, int h) { return quarteredBitmap(w, h, kRed, kGreen, kBlue, kHalfBlack); };
    const Data bigPng = pngBytes(*quarters(3000, 1500));
    Data farTooLarge = pngBytes(*solidBitmap(32, 32, kRed));  // its header claims 9000 x 9000
    // Bytes 18 and 19 are the low half of the width, 22 and 23 that of the height; the upper
    // halves are already zero for a 32-pixel picture. 0x2328 = 9000, just over the 8192 limit
    // passed below.
    farTooLarge[18] = 0x23, farTooLarge[19] = 0x28, farTooLarge[22] = 0x23, farTooLarge[23] = 0x28;
    // A progressive JPEG keeps the whole picture's coefficients until its last scan: one that
    // claims 8 000 x 8 000 pixels is refused rather than given 190 MiB.
    Data progressiveTooLarge = jpegBytes(*solidBitmap(32, 32, kRed), 95, JpegColours::RGB, true);
    // FF C2 starts the frame header of a progressive JPEG, laid out like the baseline one. 0x1F40
    // = 8000 is below the 8192 limit, so the size check lets it through and the refusal comes from
    // the memory bound, with a different code.
    for (size_t i = 2; i + 8 < progressiveTooLarge.size(); ++i)
        if (progressiveTooLarge[i] == 0xFF && progressiveTooLarge[i + 1] == 0xC2) {
            progressiveTooLarge[i + 5] = 0x1F, progressiveTooLarge[i + 6] = 0x40;  // height 8000
            progressiveTooLarge[i + 7] = 0x1F, progressiveTooLarge[i + 8] = 0x40;  // width 8000
            break;
        }
    struct Case {
        const char* name;
        Data bytes;
        int width, height;  // 0: refused with `code`
        long code;
        int tolerance;
    } cases[] = {
        {"png twice the bound", bigPng, 2048, 1024, 0, 2},
        {"png at the bound, as it is", pngBytes(*quarters(2048, 600)), 2048, 600, 0, 0},
        {"jpeg twice the bound", jpegBytes(*quarters(4096, 2048)), 2048, 1024, 0, 40},
        {"jpeg by an odd factor", jpegBytes(*quarters(3000, 1000)), 1875, 625, 0, 40},
        {"progressive jpeg twice the bound", jpegBytes(*quarters(4096, 2048), 95, JpegColours::RGB, true), 2048, 1024,
         0, 40},
        {"progressive jpeg past the memory bound", progressiveTooLarge, 0, 0, kImageErrorCorrupt, 0},
        {"past the much larger bound", farTooLarge, 0, 0, kImageErrorTooLarge, 0},
        {"large png cut short", Data(bigPng.begin(), bigPng.begin() + bigPng.size() / 2), 0, 0, kImageErrorCorrupt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pictures up to 2048 a side come back as they are, larger ones are shrunk to fit, and
        // sides past 8192 are refused. A PNG lands on the bound itself: 3000 x 1500 becomes 2048 x
        // 1024. A JPEG shrinks by whole eighths: for 3000 x 1000, 6/8 gives 2250, still too wide,
        // so 5/8 is used, giving 1875 x 625.
        auto r = decodeImageFitting(c.bytes, 2048, 8192);
        if (c.width == 0) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().code, c.code) << r.error().localizedDescription();
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error().localizedDescription();
        const CGImage& px = **r;
        EXPECT_EQ(px.width(), c.width);
        EXPECT_EQ(px.height(), c.height);
        const int w = c.width, h = c.height;
        // The quarter points are the middles of the quadrants at whatever size came out, far from
        // borders blurred by scaling.
        EXPECT_TRUE(near(px.pixelAt(w / 4, h / 4), 255, 0, 0, 255, c.tolerance));
        EXPECT_TRUE(near(px.pixelAt(3 * w / 4, h / 4), 0, 255, 0, 255, c.tolerance));
        EXPECT_TRUE(near(px.pixelAt(w / 4, 3 * h / 4), 0, 0, 255, 255, c.tolerance));
        // JPEG has no alpha channel, so the half-transparent quadrant is compared just for the PNG
        // rows, which are those with a tolerance below 40.
        if (c.tolerance < 40) EXPECT_TRUE(near(px.pixelAt(3 * w / 4, 3 * h / 4), 0, 0, 0, 128, c.tolerance));
    }
    // The JPEG decoder scales by eighths at the most: a picture past eight times a small bound
    // is refused, never handed back larger than the bound.
    auto pastEighths = decodeImageFitting(jpegBytes(*quarters(100, 40)), 8, 8192);
    ASSERT_FALSE(pastEighths.ok()) << (*pastEighths)->width();
    EXPECT_EQ(pastEighths.error().code, kImageErrorTooLarge);
}

TEST(ImageDecode, MutatedBytesNeverCrash) {
    // Seeded byte flips and cuts of each format; every outcome is a picture
    // within the limits or an error (the sanitizer trees check the reads).
    auto quarters = quarteredBitmap(12, 10, kRed, kHalfBlack, kClear, kWhite);
    // The first icon holds the same picture as a bitmap and as a PNG, so damage to its directory
    // or data can lead into either decoder.
    const Data seeds[] = {pngBytes(*quarters), jpegBytes(*quarters),
                          icoFile({{12, 10, 32, icoBitmapEntry(*quarters, 32)}, {12, 10, 32, pngBytes(*quarters)}}),
                          icoFile({{12, 10, 24, icoBitmapEntry(*quarters, 24)}})};
    std::uint32_t state = 12345;
    // Unsigned arithmetic wraps at 32 bits, and with a fixed start the sequence is the same on
    // each run, so a failing round can be repeated. Adding a call to next() anywhere changes the
    // damage done in later rounds.
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    int decoded = 0;
    for (const Data& seed : seeds) {
        for (int round = 0; round < 300; ++round) {
            Data d = seed;
            int flips = 1 + next() % 4;
            for (int i = 0; i < flips; ++i) d[next() % d.size()] = static_cast<std::uint8_t>(next() >> 24);
            // The new length is below the old one and may be 0, so empty data reaches the decoder
            // too.
            if (next() % 4 == 0) d.resize(next() % d.size());
            auto r = UIImage::decode(d);
            if (!r.ok()) continue;
            ++decoded;
            EXPECT_TRUE(imageSizeAllowed((*r)->pixelWidth(), (*r)->pixelHeight()));
        }
    }
    // Without this the test would pass with nothing checked if all 4 * 300 damaged inputs were
    // refused.
    EXPECT_GT(decoded, 0);
}

TEST(ImageFile, RetinaTwinLoadsWithScaleTwo) {
    TempDir dir;
    writeFile(dir.file("icon.png"), pngBytes(*solidBitmap(10, 6, kRed)));
    // Twice the pixels of the plain file in both directions, so at scale 2 it measures the same 10
    // x 6 points. The pixel width, 10 or 20, then tells which file was loaded.
    writeFile(dir.file("icon@2x.png"), pngBytes(*solidBitmap(20, 12, kBlue)));
    writeFile(dir.file("only.png"), pngBytes(*solidBitmap(10, 6, kGreen)));
    struct Case {
        const char* file;
        double screenScale;
        double scale;
        int pixelWidth;
    } cases[] = {
        {"icon.png", 1, 1, 10},
        {"icon.png", 2, 2, 20},     // the twin is preferred on a scale-2 screen
        {"icon@2x.png", 1, 2, 20},  // the name alone gives scale 2
        {"only.png", 2, 1, 10},     // no twin: the plain file at scale 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " @" + std::to_string(c.screenScale));
        auto image = UIImage::imageWithContentsOfFile(dir.file(c.file), c.screenScale);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->scale(), c.scale);
        EXPECT_EQ(image->pixelWidth(), c.pixelWidth);
        EXPECT_EQ(image->size(), CGSizeMake(10, 6));  // the same size in points every time
    }
    // The mark goes before the last dot of the file name; the dot in the folder name b.c must not
    // be mistaken for it.
    EXPECT_EQ(retinaTwinPath("/a/b.c/pad.png"), "/a/b.c/pad@2x.png");
    EXPECT_FALSE(UIImage::imageWithContentsOfFile(dir.file("missing.png")));
    auto missing = UIImage::loadFile(dir.file("missing.png"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, kImageErrorFile);
}

TEST(ImageEncode, PngRoundTripKeepsPixelsAndAlpha) {
    // With alpha the file keeps four channels; an opaque picture is written as RGB and read back
    // through the opaque path (its pixels reused in place as ARGB), which must give the same pixels
    // and stay valid after cropping, drawing and the decoder's own surfaces are gone.
    struct Case {
        const char* name;
        std::shared_ptr<const CGImage> original;
        int pngColourType;  // 6: RGBA, 2: RGB
    } cases[] = {
        {"with alpha", quarteredBitmap(7, 5, kRed, kHalfBlack, kClear, {0.2, 0.4, 0.6, 0.8}), 6},
        {"opaque", quarteredBitmap(8, 6, kRed, kGreen, kBlue, {0.2, 0.4, 0.6}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = UIImage::imageWithCGImageScale(c.original, 2);
        Data png = UIImagePNGRepresentation(*image);
        ASSERT_EQ(sniffImageFormat(png), ImageFormat::PNG);
        ASSERT_GT(png.size(), 25u);
        // Byte 25 is the colour type: 16 bytes of signature, length and chunk type, 8 of width and
        // height, and 1 of bit depth come before it. The assertion on the size above keeps this
        // read in range.
        EXPECT_EQ(png[25], c.pngColourType);
        auto back = UIImage::imageWithData(png);
        ASSERT_TRUE(back);
        const int w = c.original->width(), h = c.original->height();
        ASSERT_EQ(back->pixelWidth(), w);
        ASSERT_EQ(back->pixelHeight(), h);
        // The expected values are read from the original bitmap, not worked out from the colours
        // it was made with, so rounding while it was drawn cannot cause a mismatch.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(back->cgImage()->pixelAt(x, y), c.original->pixelAt(x, y)) << x << "," << y;
        auto corner = back->cgImage()->createWithImageInRect(CGRectMake(w - 3, h - 2, 3, 2));
        ASSERT_TRUE(corner);
        auto ctx = CGContext::createBitmapPixels(w, h);
        ctx->drawImage(*back->cgImage(), CGRectMake(0, 0, w, h));
        // Dropped before the reads below on purpose: the crop and the drawn copy must not depend
        // on the decoded picture still being held. The crop starts at (w - 3, h - 2), so its (2,
        // 1) is the original's last pixel.
        back.reset();
        EXPECT_EQ(ctx->pixelAt(0, 0), c.original->pixelAt(0, 0));
        EXPECT_EQ(ctx->pixelAt(w - 1, h - 1), c.original->pixelAt(w - 1, h - 1));
        EXPECT_EQ(corner->pixelAt(2, 1), c.original->pixelAt(w - 1, h - 1));
    }
}

TEST(ImageCrop, PointRectangleDoublesAtScaleTwo) {
    // 40 x 20 pixels at scale 2: 20 x 10 points, quarters of 10 x 5 points.
    auto image = UIImage::imageWithCGImageScale(quarteredBitmap(40, 20, kRed, kGreen, kBlue, kWhite), 2);
    // Rectangles are in points and double into pixels. The third starts at pixel (30, 16), leaving
    // 40 - 30 = 10 by 20 - 16 = 4. The last covers 19.5 to 20.5 by 9.5 to 10.5 and grows to 19 to
    // 21 by 9 to 11; its first pixel, (19, 9), is the last one of the red quadrant.
    struct Case {
        CGRect rect;
        int pixelWidth, pixelHeight;
        RGBA8 topLeft;
    } cases[] = {
        {CGRectMake(10, 0, 10, 5), 20, 10, {0, 255, 0, 255}},
        {CGRectMake(0, 5, 5, 5), 10, 10, {0, 0, 255, 255}},
        {CGRectMake(15, 8, 100, 100), 10, 4, {255, 255, 255, 255}},  // cut to the picture
        {CGRectMake(9.75, 4.75, 0.5, 0.5), 2, 2, {255, 0, 0, 255}},  // made integral outwards in pixels
    };
    for (const auto& c : cases) {
        auto part = image->imageByCroppingToRect(c.rect);
        ASSERT_TRUE(part);
        EXPECT_EQ(part->scale(), 2);
        EXPECT_EQ(part->pixelWidth(), c.pixelWidth);
        EXPECT_EQ(part->pixelHeight(), c.pixelHeight);
        EXPECT_EQ(part->cgImage()->pixelAt(0, 0), c.topLeft);
    }
    // x = 30 points is pixel 60, past the 40-pixel width, so nothing is left to cut out. That,
    // like a rectangle of no width, gives null and not an empty picture.
    EXPECT_FALSE(image->imageByCroppingToRect(CGRectMake(30, 0, 5, 5)));
    EXPECT_FALSE(image->imageByCroppingToRect(CGRectMake(0, 0, 0, 5)));
}

TEST(ImageStretch, NineSliceKeepsCornersAndStretchesMiddle) {
    // 5 x 5: four 2 x 2 corners in their own colours, the middle row and column grey.
    auto ctx = CGContext::createBitmapPixels(5, 5);
    ctx->setRGBFillColor(0.5, 0.5, 0.5, 1);
    // Grey covers the whole square first and the corners are painted over it, which leaves column
    // 2 and row 2 as the grey cross that gets stretched.
    ctx->fillRect(CGRectMake(0, 0, 5, 5));
    Colour corners[4] = {kRed, kGreen, kBlue, kWhite};
    CGPoint at[4] = {{0, 0}, {3, 0}, {0, 3}, {3, 3}};
    for (int i = 0; i < 4; ++i) {
        ctx->setRGBFillColor(corners[i].r, corners[i].g, corners[i].b, 1);
        ctx->fillRect(CGRectMake(at[i].x, at[i].y, 2, 2));
    }
    auto plain = ctx->makeUIImage();
    auto caps = plain->stretchableImageWithLeftCapWidthTopCapHeight(2, 2);
    EXPECT_EQ(caps->leftCapWidth(), 2);
    EXPECT_EQ(caps->topCapHeight(), 2);
    EXPECT_EQ(caps->size(), CGSizeMake(5, 5));

    auto out = CGContext::createBitmapPixels(40, 20);
    caps->drawInRect(*out, CGRectMake(0, 0, 40, 20));
    // The corners keep their 2 pixels, so grey runs over x 2 to 37 and y 2 to 17. The probes sit
    // on both sides of these edges: (1, 1) is still red and (2, 0) already grey, (37, 19) still
    // grey and (38, 18) already white.
    struct Probe {
        int x, y;
        RGBA8 colour;
    } probes[] = {
        {0, 0, {255, 0, 0, 255}},       {1, 1, {255, 0, 0, 255}},       {38, 0, {0, 255, 0, 255}},
        {39, 1, {0, 255, 0, 255}},      {0, 18, {0, 0, 255, 255}},      {1, 19, {0, 0, 255, 255}},
        {38, 18, {255, 255, 255, 255}}, {39, 19, {255, 255, 255, 255}}, {2, 0, {128, 128, 128, 255}},
        {20, 10, {128, 128, 128, 255}}, {37, 19, {128, 128, 128, 255}},
    };
    for (const auto& p : probes) EXPECT_EQ(out->pixelAt(p.x, p.y), p.colour) << p.x << "," << p.y;

    // Without caps the corners smear over the whole rectangle instead.
    auto smeared = CGContext::createBitmapPixels(40, 20);
    plain->drawInRect(*smeared, CGRectMake(0, 0, 40, 20));
    // Plain scaling is 8 times across and 4 times down, so the red corner spreads over about 16 x
    // 8 pixels and takes in (5, 3). The grey centre pixel covers x 16 to 23 and y 8 to 11, which
    // keeps (20, 10) grey in both drawings.
    EXPECT_EQ(smeared->pixelAt(20, 10), (RGBA8{128, 128, 128, 255}));
    EXPECT_NE(smeared->pixelAt(5, 3), (RGBA8{128, 128, 128, 255}));
}

TEST(ImageResize, ExactPixelSizeWithoutKeepingAspect) {
    auto image = UIImage::imageWithCGImageScale(quarteredBitmap(50, 20, kRed, kGreen, kBlue, kWhite));
    // The width grows by 1.28 and the height by 3.2, so the aspect is given up. The scale changes
    // no pixels, just the size in points: 64 / 2 = 32.
    auto square = image->imageResizedToPixels(64, 64, 2.0);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->pixelWidth(), 64);
    EXPECT_EQ(square->pixelHeight(), 64);
    EXPECT_EQ(square->size(), CGSizeMake(32, 32));
    EXPECT_TRUE(near(square->cgImage()->pixelAt(5, 5), 255, 0, 0));
    EXPECT_TRUE(near(square->cgImage()->pixelAt(58, 5), 0, 255, 0));
    EXPECT_TRUE(near(square->cgImage()->pixelAt(5, 58), 0, 0, 255));
    EXPECT_TRUE(near(square->cgImage()->pixelAt(58, 58), 255, 255, 255));
    // The edges are not faded: the corner pixel is fully opaque.
    EXPECT_EQ(square->cgImage()->pixelAt(63, 63).a, 255);

    // A downscale averages: 3000 x 2000 to 1380 x 920 (a wallpaper at scale 2).
    auto big = UIImage::imageWithCGImageScale(solidBitmap(3000, 2000, {0.2, 0.4, 0.6}));
    auto wallpaper = big->imageResizedToPixels(1380, 920, 2.0);
    ASSERT_TRUE(wallpaper);
    EXPECT_EQ(wallpaper->size(), CGSizeMake(690, 460));
    // One colour in must give the same colour out: 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153. A
    // filter whose weights do not add up to one would darken or lighten it.
    EXPECT_TRUE(near(wallpaper->cgImage()->pixelAt(700, 460), 51, 102, 153, 255, 1));
    EXPECT_FALSE(image->imageResizedToPixels(0, 10));
}

TEST(ImageContentMode, RectanglesForEachMode) {
    // The origin is not zero, so a mode that forgets to add it fails. The picture has the same 2:1
    // shape as the box, so aspect fit scales it by 2.5 and fills the box completely.
    CGRect bounds = CGRectMake(10, 20, 100, 50);
    CGSize picture = CGSizeMake(40, 20);
    struct Case {
        UIViewContentMode mode;
        CGRect expected;
    } cases[] = {
        {UIViewContentMode::ScaleToFill, bounds},
        {UIViewContentMode::ScaleAspectFit, CGRectMake(10, 20, 100, 50)},
        {UIViewContentMode::Top, CGRectMake(40, 20, 40, 20)},
        {UIViewContentMode::Center, CGRectMake(40, 35, 40, 20)},
        {UIViewContentMode::BottomRight, CGRectMake(70, 50, 40, 20)},
    };
    // The modes that do not scale just place the 40 x 20 picture: centred, x = 10 + (100 - 40) / 2
    // = 40 and y = 20 + (50 - 20) / 2 = 35; at the bottom right, x = 110 - 40 = 70 and y = 70 - 20
    // = 50.
    for (const auto& c : cases) EXPECT_EQ(rectForContentMode(c.mode, picture, bounds), c.expected);
    // Aspect fit and fill of a tall picture in a wide box.
    EXPECT_EQ(rectForContentMode(UIViewContentMode::ScaleAspectFit, CGSizeMake(10, 50), bounds),
              CGRectMake(55, 20, 10, 50));
    // Fit takes the smaller of the ratios 100 / 10 and 50 / 50, fill the larger. At 10 times the
    // picture is 100 x 500, and centring it gives y = 20 + (50 - 500) / 2 = -205, sticking out
    // above and below the box.
    EXPECT_EQ(rectForContentMode(UIViewContentMode::ScaleAspectFill, CGSizeMake(10, 50), bounds),
              CGRectMake(10, -205, 100, 500));
}

}  // namespace
}  // namespace zr::ui
