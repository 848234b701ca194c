// Image views, and how the view layer learns an image's size.
//
// The image type belongs to the drawing layer; views only hold
// std::shared_ptr<UIImage>. For layout they need its size in points, which
// the drawing layer provides by installing an ImageSizeProvider (a null image,
// or no provider, has size zero).
#pragma once

#include <memory>

#include "ui/UIView.h"

namespace zr::ui {

class UIImage;
using UIImagePtr = std::shared_ptr<UIImage>;

using ImageSizeProvider = CGSize (*)(const UIImage& image);
void setImageSizeProvider(ImageSizeProvider provider);
CGSize imageSizeInPoints(const UIImagePtr& image);

class UIImageView : public UIView {
public:
    explicit UIImageView(CGRect frame = CGRectZero);
    // -initWithImage:: the frame takes the image's size.
    explicit UIImageView(UIImagePtr image);

    const UIImagePtr& image() const { return image_; }
    void setImage(UIImagePtr image);
    const UIImagePtr& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(UIImagePtr image) { highlightedImage_ = std::move(image); setNeedsDisplay(); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; setNeedsDisplay(); }
    // The image shown now: the highlighted one while highlighted (when set).
    const UIImagePtr& displayedImage() const { return highlighted_ && highlightedImage_ ? highlightedImage_ : image_; }

    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;

private:
    UIImagePtr image_;
    UIImagePtr highlightedImage_;
    bool highlighted_ = false;
};

}  // namespace zr::ui
