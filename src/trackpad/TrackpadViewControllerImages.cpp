// The trackpad screen's pictures: a bounded in-memory cache by file path (overlay pictures), a
// loader that prefers the double-resolution file on a double-resolution screen, and a cropper
// that cuts one button out of a larger picture.
#include "core/ProfileFolder.h"
#include "platform/Check.h"
#include "trackpad/TrackpadViewController.h"
#include "ui/UIImage.h"

namespace zr {

namespace {
constexpr std::size_t kMaxCachedImages = 150;
}  // namespace

std::shared_ptr<ui::UIImage> TrackpadViewController::getImage(const std::string& path) {
    ZR_DCHECK_MAIN_THREAD();
    if (auto cached = cacheData_.find(path); cached != cacheData_.end()) return cached->second;
    // A file that gives no picture is not remembered: it may be there on the next call.
    auto image = ui::UIImage::imageWithContentsOfFile(path);
    if (!image) return nullptr;
    cacheData_.emplace(path, image);
    cacheFifo_.push_back(path);
    if (cacheFifo_.size() > kMaxCachedImages) {
        cacheData_.erase(cacheFifo_.front());
        cacheFifo_.pop_front();
    }
    return image;
}

std::shared_ptr<ui::UIImage> TrackpadViewController::loadImage(const std::string& path) const {
    return zr::loadImage(path, scale_);
}

std::shared_ptr<ui::UIImage> TrackpadViewController::imageByCroppingToRect(const std::shared_ptr<ui::UIImage>& image,
                                                                           ui::CGRect rect) const {
    if (!image) return nullptr;
    if (scale_ == 2.0 && image->scale() == 2.0)
        rect = ui::CGRectMake(rect.origin.x * 2, rect.origin.y * 2, rect.size.width * 2, rect.size.height * 2);
    // The rectangle is in the bitmap's pixels now; the cut-out is a picture of scale 1.
    auto pixels = ui::UIImage::imageWithCGImageScale(image->cgImage(), 1.0);
    return pixels ? pixels->imageByCroppingToRect(rect) : nullptr;
}

}  // namespace zr
