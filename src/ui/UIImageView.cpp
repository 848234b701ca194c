/*
 * Shows a picture in a view and sizes the view from it. Sizes come through a function pointer that
 * the drawing code installs, while drawRect calls UIImage directly.
 */
#include "ui/UIImageView.h"

#include <atomic>
#include "ui/CGContext.h"
#include "ui/UIImage.h"

namespace zr::ui {

namespace {
// Constant-initialised, so a provider installed during another file's static initialisation is not
// overwritten afterwards.
std::atomic<ImageSizeProvider> gProvider{nullptr};
}

void setImageSizeProvider(ImageSizeProvider provider) { gProvider = provider; }

CGSize imageSizeInPoints(const UIImagePtr& image) {
    // Loaded once, so the pointer tested is the one called.
    auto p = gProvider.load();
    return image && p ? p(*image) : CGSizeZero;
}

UIImageView::UIImageView(CGRect frame) : UIView(frame) { setUserInteractionEnabled(false); }

// The delegated constructor measures `image` before the body moves it away.
UIImageView::UIImageView(UIImagePtr image) : UIImageView(CGRect{CGPointZero, imageSizeInPoints(image)}) {
    image_ = std::move(image);
}

void UIImageView::setImage(UIImagePtr image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

CGSize UIImageView::sizeThatFits(CGSize) const { return imageSizeInPoints(image_); }

void UIImageView::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    const UIImagePtr& image = displayedImage();
    if (!ctx || !image) return;
    CGRect b = bounds();
    if (contentMode() == UIViewContentMode::ScaleToFill || contentMode() == UIViewContentMode::Redraw) {
        image->drawInRect(*ctx, b);  // 9-sliced when stretchable
        return;
    }
    // Other modes place the picture at a size of its own, and do not slice it.
    auto plain = UIImage::imageWithCGImageScale(image->cgImage(), image->scale());
    // The rewrapped copy shares the bitmap but has no caps.
    plain->drawInRect(*ctx, rectForContentMode(contentMode(), image->size(), b));
}

}  // namespace zr::ui
