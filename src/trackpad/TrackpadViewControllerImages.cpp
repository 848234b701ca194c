// The trackpad screen's pictures: a bounded in-memory cache by file path (overlay pictures), a
// loader that prefers the double-resolution file on a double-resolution screen, and a cropper
// that cuts one button out of a larger picture.
#include "core/ProfileFolder.h"
#include "platform/Check.h"
#include "trackpad/RenderedButtonCache.h"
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
    return RenderedButtonCache::cropPicture(image, rect, scale_);
}

}  // namespace zr
