#include "ui/UIImageView.h"

#include <atomic>

namespace zr::ui {

namespace {
std::atomic<ImageSizeProvider> gProvider{nullptr};
}

void setImageSizeProvider(ImageSizeProvider provider) { gProvider = provider; }

CGSize imageSizeInPoints(const UIImagePtr& image) {
    auto p = gProvider.load();
    return image && p ? p(*image) : CGSizeZero;
}

UIImageView::UIImageView(CGRect frame) : UIView(frame) { setUserInteractionEnabled(false); }

UIImageView::UIImageView(UIImagePtr image) : UIImageView(CGRect{CGPointZero, imageSizeInPoints(image)}) {
    image_ = std::move(image);
}

void UIImageView::setImage(UIImagePtr image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

CGSize UIImageView::sizeThatFits(CGSize) const { return imageSizeInPoints(image_); }

}  // namespace zr::ui
