// Pictures in points: a bitmap (CGImage) with the scale that maps its pixels
// to points (2 for "@2x" pictures), and optional stretch caps for pictures
// that are drawn 9-sliced (button backgrounds, bars).
//
// Immutable: the "changing" operations return a new UIImage, so images are
// shared freely between views and threads.
#pragma once

#include <memory>
#include <string>

#include "platform/Error.h"
#include "platform/Value.h"
#include "ui/CGImage.h"
#include "ui/Geometry.h"

namespace zr::ui {

class CGContext;

/// How a view lays out its picture (defined with the views, in UIView.h).
enum class UIViewContentMode;

class UIImage {
public:
    /// Reads a picture file. A file whose name ends in "@2x" before the
    /// extension has scale 2. With `screenScale` >= 2, the "@2x" twin of the
    /// named file (same folder) is preferred when it exists. nullptr when the
    /// file is missing or no picture.
    static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path, double screenScale = 1.0);
    /// As above, with the reason for a failure.
    static platform::Result<std::shared_ptr<UIImage>> loadFile(const std::string& path, double screenScale = 1.0);

    /// A picture of the main bundle by name ("bg-headerbar.png", or "icon"
    /// for "icon.png"), cached: the same name gives the same object until
    /// clearImageCache(). On a screen of scale 2 the "@2x" twin is taken when
    /// the bundle has it; a name that only exists as "@2x" is used at any
    /// scale. nullptr when the bundle has no such picture (or the name is not
    /// a safe relative path). Any thread.
    static std::shared_ptr<UIImage> imageNamed(const std::string& name);
    /// Forgets the imageNamed cache (a memory warning, or a test that changed
    /// the bundle or the screen scale).
    static void clearImageCache();

    /// Decodes PNG, JPEG or ICO bytes; nullptr when they are no picture.
    static std::shared_ptr<UIImage> imageWithData(const platform::Data& data, double scale = 1.0);
    static platform::Result<std::shared_ptr<UIImage>> decode(const platform::Data& data, double scale = 1.0);

    /// Wraps a bitmap; a scale <= 0 counts as 1. nullptr for a null bitmap.
    static std::shared_ptr<UIImage> imageWithCGImageScale(std::shared_ptr<const CGImage> image, double scale = 1.0);

    /// Size in points: pixels divided by the scale.
    CGSize size() const;
    double scale() const { return scale_; }
    const std::shared_ptr<const CGImage>& cgImage() const { return image_; }
    int pixelWidth() const { return image_->width(); }
    int pixelHeight() const { return image_->height(); }

    /// The same picture, drawn 9-sliced: the left `leftCapWidth` and top
    /// `topCapHeight` points stay as they are, so do the columns right of the
    /// one-point middle column and the rows below the one-point middle row;
    /// the middle stretches. A cap of 0 stretches the whole picture along that
    /// axis.
    std::shared_ptr<UIImage> stretchableImageWithLeftCapWidthTopCapHeight(int leftCapWidth, int topCapHeight) const;
    int leftCapWidth() const { return leftCap_; }
    int topCapHeight() const { return topCap_; }
    bool isStretchable() const { return leftCap_ > 0 || topCap_ > 0; }

    /// The part within `rect` (points), at the same scale: the rectangle in
    /// pixels is `rect` times the scale. nullptr when nothing is left.
    std::shared_ptr<UIImage> imageByCroppingToRect(CGRect rect) const;

    /// A copy resampled to exactly `pixelWidth` x `pixelHeight` pixels (the
    /// aspect ratio is not kept), with the given scale.
    std::shared_ptr<UIImage> imageResizedToPixels(int pixelWidth, int pixelHeight, double scale = 1.0) const;

    /// Draws into `rect` (points) of `context`, 9-sliced when stretchable,
    /// with `alpha` on top of the context's own alpha.
    void drawInRect(CGContext& context, CGRect rect, double alpha = 1.0) const;
    /// Draws at its own point size with its top-left corner at `point`.
    void drawAtPoint(CGContext& context, CGPoint point, double alpha = 1.0) const;
    /// Draws into the current context of this thread (UIGraphics), if any.
    void drawInRect(CGRect rect, double alpha = 1.0) const;

private:
    UIImage(std::shared_ptr<const CGImage> image, double scale, int leftCap, int topCap)
        : image_(std::move(image)), scale_(scale), leftCap_(leftCap), topCap_(topCap) {}

    std::shared_ptr<const CGImage> image_;
    double scale_;
    int leftCap_;
    int topCap_;
};

/// PNG bytes of the picture; empty data when it cannot be encoded.
platform::Data UIImagePNGRepresentation(const UIImage& image);

/// Where a picture of `imageSize` lands when fitted into `bounds` by `mode`
/// (as an image view lays out its picture). Redraw counts as ScaleToFill.
CGRect rectForContentMode(UIViewContentMode mode, CGSize imageSize, CGRect bounds);

/// Makes image views and buttons take picture sizes from UIImage::size().
/// Done when the program starts, whenever this file is linked in; a test that
/// replaced the provider calls it to restore the real one.
void installImageSizeProvider();

/// The file name with "@2x" inserted before the extension ("a/b.png" -> "a/b@2x.png").
std::string retinaTwinPath(const std::string& path);

}  // namespace zr::ui
