/*
 * Turns picture files and bytes into UIImage objects and draws them. A path is read with a size
 * limit, decoded to a bitmap and wrapped with a scale taken from the file name; the
 * Result-returning loaders keep the reason for a failure, and thin wrappers turn it into nullptr.
 * Named bundle pictures go through the same path and then into a process-wide cache behind a
 * mutex. Drawing ends in drawInRect, which passes the bitmap on whole or, when caps are set, cuts
 * it into up to nine parts.
 */
#include "ui/UIImage.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/Bundle.h"
#include "platform/Files.h"
#include "ui/CGContext.h"
#include "ui/ImageCodec.h"
#include "ui/UIApplication.h"
#include "ui/UIImageView.h"

namespace zr::ui {

using platform::Data;
using platform::Error;
using platform::Result;

namespace {

// Picture files larger than this are refused before reading.
constexpr std::uintmax_t kMaxImageFileBytes = 64u * 1024 * 1024;

Result<Data> readPictureFile(const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    // When the size cannot be read the limit is skipped, and readFile below reports the failure
    // instead.
    if (!ec && size > kMaxImageFileBytes)
        return Error::withDescription(kImageErrorDomain, kImageErrorTooLarge, "The picture file is too large: " + path);
    auto data = platform::readFile(path);
    if (!data.ok())
        return Error::withDescription(kImageErrorDomain, kImageErrorFile,
                                      "Cannot read the picture file " + path + ": " + data.error().localizedDescription());
    return std::move(*data);
}

// Views learn picture sizes from here as soon as any picture code is linked in.
const bool kImageSizesInstalled = [] {
    installImageSizeProvider();
    return true;
}();

bool nameMarksRetina(const std::string& path) {
    std::filesystem::path p(path);
    std::string stem = p.stem().string();
    // The length test comes first because size() - 3 would wrap round for a shorter stem and make
    // compare throw.
    return stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0;
}

}  // namespace

void installImageSizeProvider() {
    setImageSizeProvider([](const UIImage& image) { return image.size(); });
}

std::string retinaTwinPath(const std::string& path) {
    std::filesystem::path p(path);
    std::filesystem::path twin = p.parent_path() / (p.stem().string() + "@2x" + p.extension().string());
    return twin.string();
}

Result<std::shared_ptr<UIImage>> UIImage::loadFile(const std::string& path, double screenScale) {
    // A path already marked "@2x" is loaded as it is, so no "@2x@2x" name is tried.
    if (screenScale >= 2 && !nameMarksRetina(path)) {
        std::string twin = retinaTwinPath(path);
        std::error_code ec;
        if (std::filesystem::is_regular_file(twin, ec)) {
            // The twin's scale of 2 comes from its name, not from the 1.0 passed here. If the twin
            // exists but fails to load, its error is dropped and the plain file is tried.
            auto r = loadFile(twin, 1.0);
            if (r.ok()) return r;
        }
    }
    auto data = readPictureFile(path);
    if (!data.ok()) return data.error();
    return decode(*data, nameMarksRetina(path) ? 2.0 : 1.0);
}

namespace {

// The key is the file name with its extension plus the screen scale, so "icon" and "icon.png"
// share an entry while scales 1 and 2 have separate ones.
struct NamedImageCache {
    std::mutex mutex;
    std::map<std::pair<std::string, double>, std::shared_ptr<UIImage>> images;  // guarded by mutex
};

NamedImageCache& namedImageCache() {
    static NamedImageCache cache;
    return cache;
}

}  // namespace

std::shared_ptr<UIImage> UIImage::imageNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    // Scales are folded to two values to match the two kinds of file: 3 counts as 2, and 1.5 as 1.
    double scale = UIScreen::mainScreen().scale() >= 2 ? 2.0 : 1.0;
    // Any dot suffix counts as an extension, so "icon.v2" does not get ".png" added.
    std::string file = std::filesystem::path(name).has_extension() ? name : name + ".png";
    NamedImageCache& cache = namedImageCache();
    auto key = std::make_pair(file, scale);
    {
        // The lock covers only the lookup. It is released before the file is read and decoded, so
        // a slow load does not hold up other threads.
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.images.find(key); it != cache.images.end()) return it->second;
    }
    const platform::Bundle& bundle = platform::Bundle::mainBundle();
    std::shared_ptr<UIImage> image;
    if (auto path = bundle.pathForResourceOfType(file, {})) image = imageWithContentsOfFile(*path, scale);
    else if (auto twin = bundle.pathForResourceOfType(retinaTwinPath(file), {}))
        image = imageWithContentsOfFile(*twin, 1.0);
    // Failures are not cached; the next call for this name searches the bundle again.
    if (!image) return nullptr;
    std::lock_guard lock(cache.mutex);
    // Two threads may have decoded the same picture meanwhile. emplace keeps the first entry, and
    // both callers get that one object.
    return cache.images.emplace(key, image).first->second;
}

void UIImage::clearImageCache() {
    NamedImageCache& cache = namedImageCache();
    std::lock_guard lock(cache.mutex);
    // Images still held elsewhere stay alive through their shared_ptr; a later imageNamed call
    // makes a new object.
    cache.images.clear();
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path, double screenScale) {
    auto r = loadFile(path, screenScale);
    return r.ok() ? *r : nullptr;
}

Result<std::shared_ptr<UIImage>> UIImage::decode(const Data& data, double scale) {
    auto image = decodeImage(data);
    if (!image.ok()) return image.error();
    return imageWithCGImageScale(*image, scale);
}

std::shared_ptr<UIImage> UIImage::imageWithData(const Data& data, double scale) {
    auto r = decode(data, scale);
    return r.ok() ? *r : nullptr;
}

std::shared_ptr<UIImage> UIImage::imageWithCGImageScale(std::shared_ptr<const CGImage> image, double scale) {
    if (!image) return nullptr;
    // Written as !(scale > 0) so that NaN is caught too. The scale is a divisor in size() and
    // splitAxis, so it must be positive and finite.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    return std::shared_ptr<UIImage>(new UIImage(std::move(image), scale, 0, 0));
}

CGSize UIImage::size() const { return {image_->width() / scale_, image_->height() / scale_}; }

std::shared_ptr<UIImage> UIImage::stretchableImageWithLeftCapWidthTopCapHeight(int leftCapWidth,
                                                                               int topCapHeight) const {
    // The bitmap is shared, not copied. The new caps replace any this image had, and negative ones
    // become 0.
    return std::shared_ptr<UIImage>(new UIImage(image_, scale_, std::max(0, leftCapWidth), std::max(0, topCapHeight)));
}

std::shared_ptr<UIImage> UIImage::imageByCroppingToRect(CGRect rect) const {
    rect = CGRectStandardize(rect);
    // At scale 2, the rectangle (10, 5, 20, 20) in points becomes (20, 10, 40, 40) in pixels.
    CGRect pixels = CGRectMake(rect.origin.x * scale_, rect.origin.y * scale_, rect.size.width * scale_,
                               rect.size.height * scale_);
    // The result has no stretch caps, even when this image has them.
    return imageWithCGImageScale(image_->createWithImageInRect(pixels), scale_);
}

std::shared_ptr<UIImage> UIImage::imageResizedToPixels(int pixelWidth, int pixelHeight, double scale) const {
    auto ctx = CGContext::createBitmapPixels(pixelWidth, pixelHeight);
    if (!ctx) return nullptr;
    ctx->drawImage(*image_, CGRectMake(0, 0, pixelWidth, pixelHeight));
    return imageWithCGImageScale(ctx->makeImage(), scale);
}

namespace {

// Splits one axis for 9-slice drawing: source pixel edges and destination
// point edges of the three bands (start cap, stretched middle, end cap).
struct Bands {
    double src[4];
    double dst[4];
};

Bands splitAxis(int capPoints, int pixels, double scale, double destStart, double destLength) {
    Bands b{};
    double sizePoints = pixels / scale;
    // The cap and the one-point middle must both fit. A cap of 10 on 20 pixels at scale 2 fails,
    // since 11 is more than 10 points.
    if (capPoints <= 0 || capPoints + 1 > sizePoints) {
        // No caps on this axis: the whole picture stretches (the end cap is empty).
        b.src[0] = 0; b.src[1] = 0; b.src[2] = pixels; b.src[3] = pixels;
        b.dst[0] = destStart; b.dst[1] = destStart; b.dst[2] = destStart + destLength; b.dst[3] = destStart + destLength;
        return b;
    }
    // With 42 pixels at scale 2 (21 points) and a cap of 10, the end cap is 10. Drawn from 0 over
    // 100 points, the source edges are 0, 20, 22, 42 and the destination edges 0, 10, 90, 100.
    double startCap = capPoints, endCap = sizePoints - capPoints - 1;
    if (startCap + endCap > destLength) {
        // Too small for both caps: the caps shrink in proportion, no middle.
        double k = destLength / (startCap + endCap);
        // For the same picture over 10 points, k is 0.5 and both caps become 5, so the middle band
        // is empty. The source edges stay unscaled, so the caps are squeezed, not cropped.
        startCap *= k;
        endCap *= k;
    }
    b.src[0] = 0;
    b.src[1] = capPoints * scale;
    b.src[2] = (capPoints + 1) * scale;
    b.src[3] = pixels;
    b.dst[0] = destStart;
    b.dst[1] = destStart + startCap;
    b.dst[2] = destStart + destLength - endCap;
    b.dst[3] = destStart + destLength;
    return b;
}

}  // namespace

void UIImage::drawInRect(CGContext& context, CGRect rect, double alpha) const {
    // splitAxis needs lengths of zero or more, so a negative width or height is normalised first.
    rect = CGRectStandardize(rect);
    if (!isStretchable()) {
        context.drawImage(*image_, rect, alpha);
        return;
    }
    Bands h = splitAxis(leftCap_, image_->width(), scale_, rect.origin.x, rect.size.width);
    Bands v = splitAxis(topCap_, image_->height(), scale_, rect.origin.y, rect.size.height);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            CGRect src = CGRectMake(h.src[col], v.src[row], h.src[col + 1] - h.src[col], v.src[row + 1] - v.src[row]);
            CGRect dst = CGRectMake(h.dst[col], v.dst[row], h.dst[col + 1] - h.dst[col], v.dst[row + 1] - v.dst[row]);
            // Skips empty bands. An axis without caps has only its middle band, so a picture with
            // just a left cap is drawn in at most three parts.
            if (src.size.width <= 0 || src.size.height <= 0 || dst.size.width <= 0 || dst.size.height <= 0) continue;
            context.drawImagePart(*image_, src, dst, alpha);
        }
    }
}

void UIImage::drawAtPoint(CGContext& context, CGPoint point, double alpha) const {
    CGSize s = size();
    drawInRect(context, CGRectMake(point.x, point.y, s.width, s.height), alpha);
}

void UIImage::drawInRect(CGRect rect, double alpha) const {
    if (CGContext* c = UIGraphicsGetCurrentContext()) drawInRect(*c, rect, alpha);
}

Data UIImagePNGRepresentation(const UIImage& image) {
    auto r = encodePNG(*image.cgImage());
    return r.ok() ? std::move(*r) : Data{};
}

CGRect rectForContentMode(UIViewContentMode mode, CGSize imageSize, CGRect bounds) {
    bounds = CGRectStandardize(bounds);
    CGFloat iw = imageSize.width, ih = imageSize.height;
    CGFloat bx = bounds.origin.x, by = bounds.origin.y, bw = bounds.size.width, bh = bounds.size.height;
    // An empty picture has no aspect ratio, and the divisions below would be by zero.
    if (iw <= 0 || ih <= 0) return bounds;
    auto centred = [&](CGFloat w, CGFloat h) { return CGRectMake(bx + (bw - w) / 2, by + (bh - h) / 2, w, h); };
    // The platform's numbering of UIViewContentMode.
    switch (static_cast<int>(mode)) {
        case 0:  // ScaleToFill
        case 3:  // Redraw
            return bounds;
        case 1: {  // ScaleAspectFit
            // A 100 x 50 picture in 200 x 200 gets the smaller factor, 2: it becomes 200 x 100,
            // placed 50 down.
            CGFloat s = std::min(bw / iw, bh / ih);
            return centred(iw * s, ih * s);
        }
        case 2: {  // ScaleAspectFill
            // The same picture gets the larger factor, 4: it becomes 400 x 200 and starts 100 left
            // of the bounds. Nothing is clipped here.
            CGFloat s = std::max(bw / iw, bh / ih);
            return centred(iw * s, ih * s);
        }
        case 4: return centred(iw, ih);                                        // Center
        case 5: return CGRectMake(bx + (bw - iw) / 2, by, iw, ih);             // Top
        case 6: return CGRectMake(bx + (bw - iw) / 2, by + bh - ih, iw, ih);   // Bottom
        case 7: return CGRectMake(bx, by + (bh - ih) / 2, iw, ih);             // Left
        case 8: return CGRectMake(bx + bw - iw, by + (bh - ih) / 2, iw, ih);   // Right
        case 9: return CGRectMake(bx, by, iw, ih);                             // TopLeft
        case 10: return CGRectMake(bx + bw - iw, by, iw, ih);                  // TopRight
        case 11: return CGRectMake(bx, by + bh - ih, iw, ih);                  // BottomLeft
        case 12: return CGRectMake(bx + bw - iw, by + bh - ih, iw, ih);        // BottomRight
    }
    // A mode outside the list fills the bounds, like ScaleToFill.
    return bounds;
}

}  // namespace zr::ui
